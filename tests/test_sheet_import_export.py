"""Excel and CSV import and export, and conversion to the program's data layout."""
import codecs
import os
import re
import shutil

import openpyxl
import pandas as pd
import pytest

import morvane_layout_converter
import ui_widgets
from harness import Recorder
from sheet_helpers import NameDialog, frame
from sheet_io_support import OFFSPRING, PARENT, PLAIN, answer, shown, workbook  # noqa: F401

DATA = os.path.join(os.path.dirname(__file__), "data")
EMBRYO, LARVA, FISH = ["Dose", "Hatched Embryos"], ["Dose", "Surviving Larvae"], ["Dose", "Total Length (mm)"]


def token(grid, attr):
    return getattr(grid, attr, None) or None


# ------------------------------------------------------------------ Excel import

@pytest.mark.parametrize("sheets, order", [
    ([("P", PARENT), ("O", OFFSPRING)], ["O", "P"]),
    ([("P", PARENT), ("O", OFFSPRING), ("X", PLAIN)], ["O", "P", "X"]),
    ([("O1", OFFSPRING), ("P", PARENT), ("O2", OFFSPRING)], ["O1", "O2", "P"]),
    ([("E", EMBRYO), ("O", OFFSPRING), ("F", FISH), ("L", LARVA), ("P", PARENT)], ["O", "P", "E", "F", "L"]),
])
def test_tg211_workbook_opens_one_sheet_per_worksheet_in_role_order(shown, tmp_path, sheets, order):
    path = workbook(tmp_path / "b.xlsx", *[(t, labels, [["1", "2"]]) for t, labels in sheets])
    shown.importExcel(path)
    assert list(shown.sheets) == order
    # Only a workbook that is one set and nothing beside stays linked: a Save of a member writes
    # its set alone, which would drop every other worksheet.
    alone = len(sheets) == 2
    assert shown.getCurrentSheet() == order[0]
    assert shown.main.title() == ("b.xlsx - Morvane" if alone else "Morvane")
    assert shown.currenttable is shown.sheets[order[-1]] and shown.projopen is True
    grids = shown.sheets
    link = (path, "xlsx", False) if alone else (None, None, True)
    assert all((g.source_path, g.source_kind, g.sheet_dirty) == link for g in grids.values())
    first = token(grids[order[0]], "oecd211_set")
    assert re.fullmatch(r"[0-9a-f]{32}", first) and token(grids["P"], "oecd211_set") == first
    for name, grid in grids.items():
        if name not in ("O", "O1", "P"):
            assert token(grid, "oecd210_set") is None
    if "X" in grids:
        assert token(grids["X"], "oecd211_set") is None


def test_tg210_workbook_opens_as_a_set(shown, tmp_path):
    path = workbook(tmp_path / "b.xlsx", ("F", FISH, []), ("L", LARVA, []), ("E", EMBRYO, []))
    shown.importExcel(path)
    assert list(shown.sheets) == ["E", "L", "F"]
    assert len({token(g, "oecd210_set") for g in shown.sheets.values()}) == 1


def test_other_workbook_stacks_its_worksheets_into_one_sheet(shown, tmp_path, monkeypatch, wm):
    checks = Recorder(True)
    monkeypatch.setattr(wm, "sheet_text_is_english", checks)
    shown.addSheet("study", df=frame(("x", "y")))
    path = workbook(tmp_path / "study.data.xlsx", ("E", EMBRYO, [["0", "5"]]), ("L", LARVA, [["1", "4"], ["2", "3"]]))
    shown.importExcel(path)
    grid = shown.sheets["study.data"]
    df = grid.model.df
    assert list(df.columns) == ["Dose", "Hatched Embryos", "Surviving Larvae"]
    assert list(df.index) == [("E", 0), ("L", 0), ("L", 1)]
    assert df.iat[0, 1] == "5" and pd.isna(df.iat[0, 2]) and pd.isna(df.iat[1, 1])
    assert shown.getCurrentSheet() == "study.data" and shown.currenttable is grid
    # Two worksheets in one sheet: not linked to the workbook, so a Save cannot flatten it.
    assert (grid.source_path, grid.source_kind, grid.sheet_dirty) == (None, None, True)
    [(args, kwargs)] = checks.calls
    assert args[0] is shown.main and args[2] == "study.data.xlsx" and kwargs == {"row_offset": 2}


def test_capital_xls_goes_through_the_legacy_reader(shown, tmp_path):
    path = str(tmp_path / "BOOK.XLS")
    shutil.copy(os.path.join(DATA, "office_suite.xls"), path)
    read = shown._read_xls_tables

    def first_worksheet_only(filename):  # one worksheet, so that the sheet is linked
        tables = read(filename)
        return {title: tables[title] for title in list(tables)[:1]}
    shown._read_xls_tables = first_worksheet_only
    shown.importExcel(path)
    [(name, grid)] = shown.sheets.items()
    assert name == "BOOK" and grid.source_kind == "xls" and grid.model.df.shape[0] > 0


def test_macro_workbook_extension_reads_as_xlsx(shown, tmp_path):
    path = workbook(tmp_path / "m.xlsm", ("S", PLAIN, [["1", "2"]]))
    shown.importExcel(path)
    assert shown.sheets["m"].source_kind == "xlsx"


def test_worksheet_title_taken_gets_a_number(shown, tmp_path):
    shown.addSheet("O", df=frame(("x", "y")))
    shown.importExcel(workbook(tmp_path / "b.xlsx", ("O", OFFSPRING, []), ("P", PARENT, [])))
    assert list(shown.sheets) == ["O", "O (2)", "P"] and shown.getCurrentSheet() == "O (2)"


def test_non_english_last_worksheet_stops_a_set_import(shown, tmp_path, caplog, monkeypatch, wm):
    monkeypatch.setattr(wm, "sheet_text_is_english", Recorder(True, False))
    path = workbook(tmp_path / "b.xlsx", ("O", OFFSPRING, []), ("P", PARENT, []))
    shown.importExcel(path)
    assert shown.sheets == {} and caplog.messages == ["Excel not opened. Non-English text found: " + path]


def test_unreadable_file_and_dialog(shown, tmp_path, answer, caplog, quiet_dialogs):
    notices = quiet_dialogs[0]
    dialog = answer("askopenfilename", "")
    shown.importExcel()
    assert dialog.calls == [((), {"parent": shown.master, "defaultextension": ".xlsx", "initialdir": os.getcwd(),
                                  "filetypes": [("xlsx", "*.xlsx"), ("xls", "*.xls"), ("All files", "*.*")]})]
    assert caplog.messages == [] and notices.calls == []
    csv = tmp_path / "d.csv"
    csv.write_text("A,B\n1,2\n")
    answer("askopenfilename", str(csv))
    shown.importExcel()
    [(args, kwargs)] = notices.calls
    assert args[0] == "Import Error" and args[1].startswith("Could not read data: ") and kwargs == {}
    assert caplog.messages == ["Failed to import Excel: " + args[1][len("Could not read data: "):]]
    assert shown.sheets == {}


# ------------------------------------------------------------------ Excel export

def test_export_excel_without_sheet_or_when_cancelled_does_nothing(shown, answer, quiet_dialogs):
    dialog = answer("asksaveasfilename", "")
    shown.exportExcel()
    assert dialog.calls == []
    shown.addSheet("S", df=frame(("1", "x")))
    shown.defaultsavedir = "/somewhere"
    shown.exportExcel()
    assert dialog.calls == [((), {"parent": shown.main, "defaultextension": ".xlsx", "initialdir": "/somewhere",
                                  "filetypes": [("Excel files", "*.xlsx"), ("All files", "*.*")]})]
    assert quiet_dialogs[0].calls == [] and shown.sheets["S"].sheet_dirty is True


def test_export_plain_sheet_links_it_to_the_workbook(shown, tmp_path, answer, quiet_dialogs):
    shown.addSheet("S", df=frame(("1.50", "x")), source_path=str(tmp_path / "s.qvx"), source_kind="qvx", select=True)
    out = str(tmp_path / "out.anything")
    answer("asksaveasfilename", out)
    shown.exportExcel()
    grid = shown.sheets["S"]
    assert (grid.source_path, grid.source_kind, grid.sheet_dirty) == (out, "xlsx", False)
    assert quiet_dialogs[0].calls == [(("Export Success", "Data exported to Excel successfully!"), {"parent": shown.main})]
    assert shown.defaultsavedir == str(tmp_path) and shown.main.title() == "out.anything - Morvane"
    shutil.copy(out, tmp_path / "out.xlsx")
    ws = openpyxl.load_workbook(tmp_path / "out.xlsx").active
    assert [c.value for c in ws[2]] == [1.5, "x"]


@pytest.mark.parametrize("sheets, written", [
    ([("F", FISH), ("X", PLAIN), ("E", EMBRYO), ("L", LARVA)], ["E", "L", "F"]),
    ([("P", PARENT), ("O", OFFSPRING)], ["O", "P"]),
])
def test_export_set_member_writes_the_whole_set(shown, tmp_path, answer, sheets, written):
    for name, labels in sheets:
        shown.addSheet(name, df=frame(("1", "2"), columns=labels))
    getattr(shown, "_stamp_oecd210_set" if "E" in written else "_stamp_oecd211_set")(written)
    shown._on_sheet_tab_button(sheets[0][0])
    out = str(tmp_path / "set.xlsx")
    answer("asksaveasfilename", out)
    shown.exportExcel()
    assert openpyxl.load_workbook(out).sheetnames == written
    for name in written:
        assert (shown.sheets[name].source_path, shown.sheets[name].sheet_dirty) == (out, False)
    if "X" in shown.sheets:
        assert getattr(shown.sheets["X"], "source_path", None) is None


def test_export_error_keeps_the_former_link(shown, tmp_path, answer, quiet_dialogs, caplog):
    shown.addSheet("S", df=frame(("1", "x")), source_path="old.csv", source_kind="csv", select=True)
    shown.defaultsavedir = "before"
    answer("asksaveasfilename", str(tmp_path / "missing" / "out.xlsx"))
    shown.exportExcel()
    grid = shown.sheets["S"]
    assert (grid.source_path, grid.source_kind) == ("old.csv", "csv") and shown.defaultsavedir == "before"
    [(args, kwargs)] = quiet_dialogs[0].calls
    assert args[0] == "Export Error" and args[1].startswith("Error exporting data to Excel: ")
    record = caplog.records[-1]
    assert record.getMessage().startswith("Failed to export Excel: ") and record.exc_info


# ------------------------------------------------------------------ CSV import

def test_csv_import_keeps_texts_and_names_after_the_file(shown, tmp_path, answer, caplog):
    path = tmp_path / "data.csv"
    path.write_text('A,B,C\n007,1e3,NA\n\n"x,y",,null\n')
    dialog = answer("askopenfilename", str(path), str(path))
    shown.importCSV()
    shown.importCSV()
    assert dialog.calls[0] == ((), {"parent": shown.master, "defaultextension": ".csv", "initialdir": os.getcwd(),
                                    "filetypes": [("csv", "*.csv"), ("txt", "*.txt"), ("All files", "*.*")]})
    assert list(shown.sheets) == ["data", "data (2)"]
    grid = shown.sheets["data (2)"]
    assert grid.model.df.values.tolist() == [["007", "1e3", "NA"], ["x,y", "", "null"]]
    assert (grid.source_path, grid.source_kind, grid.sheet_dirty) == (str(path), "csv", False)
    assert shown.projopen is True and shown.getCurrentSheet() == "data (2)"
    assert caplog.messages[-1] == "CSV imported successfully as sheet 'data (2)'"


@pytest.mark.parametrize("file, sheet", [("results.final.csv", "results.final"), ("notes", "notes"), (".csv", ".csv")])
def test_csv_sheet_name_is_the_stem(shown, tmp_path, file, sheet):
    (tmp_path / file).write_text("A\n1\n")
    shown.importCSV(str(tmp_path / file))
    assert list(shown.sheets) == [sheet]


# The window title and the sheet's name come from the same base name: a drive's colon ends the
# folder part, any other colon belongs to the name.
@pytest.mark.parametrize("path, sheet, title", [
    ("C:data.csv", "data", "data.csv"),
    ("C:book.xlsx", "book", "book.xlsx"),
    ("sub/run 12:30.csv", "run 12:30", "run 12:30.csv"),
    ("sub/run 12:30.xlsx", "run 12:30", "run 12:30.xlsx"),
])
def test_title_and_sheet_name_agree_on_a_path_with_a_colon(shown, tmp_path, monkeypatch, path, sheet, title):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "sub").mkdir()
    if path.endswith(".csv"):
        (tmp_path / path).write_text("A\n1\n")
        shown.importCSV(path)
    else:
        workbook(tmp_path / path, ("S", PLAIN, [["0", "1"]]))
        shown.importExcel(path)
    assert list(shown.sheets) == [sheet]
    assert shown.main.title() == title + " - Morvane"


def test_csv_that_is_not_utf8_gets_the_non_english_notice(shown, tmp_path, caplog, quiet_dialogs):
    path = tmp_path / "latin.csv"
    path.write_bytes("Name\nM\xfcller\n".encode("latin-1"))
    shown.importCSV(str(path))
    assert shown.sheets == {} and caplog.messages == ["CSV not opened. Non-English text found: " + str(path)]
    assert quiet_dialogs[0].others["show_non_english_data_notice"].calls == [((shown.main,), {"source": "latin.csv"})]


def test_csv_refused_by_the_text_check_adds_nothing(shown, tmp_path, caplog, monkeypatch, wm, quiet_dialogs):
    checks = Recorder(False)
    monkeypatch.setattr(wm, "sheet_text_is_english", checks)
    path = tmp_path / "d.csv"
    path.write_text("A\n1\n")
    shown.importCSV(str(path))
    assert shown.sheets == {} and caplog.messages == ["CSV not opened. Non-English text found: " + str(path)]
    assert checks.calls[0][0][2] == "d.csv" and checks.calls[0][1] == {"row_offset": 2}
    assert quiet_dialogs[0].calls == []


def test_empty_csv_shows_the_readers_message(shown, tmp_path, caplog, quiet_dialogs):
    path = tmp_path / "empty.csv"
    path.write_text("")
    shown.importCSV(str(path))
    [(args, kwargs)] = quiet_dialogs[0].calls
    assert args == ("Import Error", "Could not read data: No columns to parse from file") and kwargs == {}
    assert caplog.messages == ["Failed to import CSV: No columns to parse from file"]


# ------------------------------------------------------------------ CSV export

def test_export_csv(shown, tmp_path, answer, quiet_dialogs):
    shown.exportCSV()  # no sheet: nothing
    shown.addSheet("E", df=frame(("1", None), columns=EMBRYO), select=True)
    grid = shown.sheets["E"]
    before = grid.model.df
    dialog = answer("asksaveasfilename", "")
    shown.exportCSV()
    assert quiet_dialogs[0].titles == ["CSV File"] and len(dialog.calls) == 1
    assert getattr(grid, "source_path", None) is None and grid.sheet_dirty is True
    out = str(tmp_path / "e.csv")
    answer("asksaveasfilename", out)
    shown.exportCSV()
    assert grid.model.df is before and pd.isna(before.iat[0, 1])
    assert open(out).read().splitlines() == ["Dose,Hatched Embryos", "1,"]
    assert (grid.source_path, grid.source_kind, grid.sheet_dirty) == (out, "csv", False)
    assert shown.defaultsavedir == str(tmp_path) and shown.main.title() == "e.csv - Morvane"


def test_export_csv_failure_restores_the_frame(shown, monkeypatch, quiet_dialogs):
    shown.addSheet("S", df=frame(("1", "2")), select=True)
    grid = shown.sheets["S"]
    before = grid.model.df
    monkeypatch.setattr(grid, "doExport", lambda: 1 / 0, raising=False)
    shown.exportCSV()
    assert quiet_dialogs[0].calls == [
        (("Export Error", "Error exporting data to CSV: division by zero"), {"parent": shown.main})]
    assert grid.model.df is before and getattr(grid, "source_path", None) is None


# ------------------------------------------------------------------ conversion

def drive_converter(monkeypatch, action):
    base = morvane_layout_converter.ConvertMorvaneData
    made = []

    class Driven(base):
        def __init__(self, *a, **k):
            super().__init__(*a, **k)
            made.append(self)
            self.main.after(30, getattr(self, action))
    monkeypatch.setattr(morvane_layout_converter, "ConvertMorvaneData", Driven)
    return made


def test_convert_without_a_usable_sheet(shown, quiet_dialogs, monkeypatch):
    made = drive_converter(monkeypatch, "convert")
    shown.convert_to_morvane_data()
    shown.addSheet("S", df=pd.DataFrame(), select=True)
    shown.convert_to_morvane_data()
    assert quiet_dialogs[0].calls == [
        (("No Data Sheet", "Please open a CSV or Excel file first."), {"parent": shown.main}),
        (("No Data Sheet", "The current sheet has no columns to convert."), {"parent": shown.main})]
    assert made == []


@pytest.mark.parametrize("action, name, added", [("cancel", "C", False), ("convert", None, False),
                                                 ("convert", "C", True)])
def test_convert(shown, quiet_dialogs, monkeypatch, action, name, added):
    monkeypatch.setattr(ui_widgets, "MultipleValDialog", NameDialog(name))
    made = drive_converter(monkeypatch, action)
    source = pd.DataFrame({" conc ": [" 1"]}, dtype=object)
    shown.addSheet("S", df=source, select=True)
    shown.convert_to_morvane_data()
    assert made[0].source_df is source and made[0].source_sheet_name == "S"
    assert shown.sheets["S"].model.df is source
    if not added:
        assert list(shown.sheets) == ["S"] and quiet_dialogs[0].calls == []
        return
    grid = shown.sheets["C"]
    assert grid.morvane_converted is True and grid.model.df.attrs["morvane_converted"] is True
    assert shown.getCurrentSheet() == "C" and list(grid.model.df.columns) == ["Dose"]
    text = morvane_layout_converter.format_verification_message("S", "C", made[0].verify_report, made[0].result_meta)
    assert quiet_dialogs[0].calls == [(("Conversion Verified", text), {"parent": shown.main})]


@pytest.fixture
def ansi_code_page():
    """The "mbcs" codec of Windows, here standing for the Western code page."""
    def search(name):
        return codecs.lookup("cp1252") if name == "mbcs" else None
    codecs.register(search)
    yield
    codecs.unregister(search)


def test_csv_not_utf8_is_read_again_as_ansi_on_windows(shown, tmp_path, monkeypatch, wm, ansi_code_page):
    monkeypatch.setattr(wm.platform, "system", lambda: "Windows")
    (tmp_path / "w.csv").write_bytes("Name,Dose\nM\xfcller,0\n".encode("cp1252"))
    shown.importCSV(str(tmp_path / "w.csv"))
    assert shown.sheets["w"].model.df.values.tolist() == [["M\u00fcller", "0"]]
