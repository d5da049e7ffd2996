"""No save, export or close loses data: the file writer, the links of rewritten files, typed
cells, replaced files and the failures the user is told about."""
import contextlib
import gzip
import io
import json
import logging
import os
import pathlib
import pickle
import resource
import signal
import stat
import subprocess
import sys

import numpy as np
import openpyxl
import openpyxl.chart
import openpyxl.comments
import openpyxl.drawing.image
import openpyxl.worksheet.formula
import pandas as pd
import PIL.Image
import pytest

import sheet_grid
from harness import Recorder, pump, run_child, window_closed
from sheet_helpers import frame
from sheet_io_support import OFFSPRING, PARENT, PLAIN, answer, repack, shown, workbook  # noqa: F401



def worksheets(path):
    wb = openpyxl.load_workbook(path)
    try:
        return {ws.title: [[c.value for c in row] for row in ws.iter_rows()] for ws in wb.worksheets}
    finally:
        wb.close()


def record(grid):
    return (getattr(grid, "source_path", None), getattr(grid, "source_kind", None),
            getattr(grid, "sheet_dirty", False))


@contextlib.contextmanager
def file_size_limit(limit):
    """The disk is full past `limit` bytes of any one file (the session's log file aside)."""
    root = logging.getLogger()
    log_files = [h for h in root.handlers if isinstance(h, logging.FileHandler)]
    for h in log_files:
        root.removeHandler(h)
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    handler = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
        signal.signal(signal.SIGXFSZ, handler)
        for h in log_files:
            root.addHandler(h)


def big_frame():
    """About 200,000 bytes that do not compress."""
    return frame(*[(str(i), os.urandom(1000).hex()) for i in range(100)], columns=("Dose", "Note"))


# ------------------------------------------------------------------ the file writer

def save_linked(app, name, answer):
    app._save_named_sheet(name)


def export_excel(app, name, answer):
    app._on_sheet_tab_button(name)
    answer("asksaveasfilename", app.sheets[name].source_path)
    app.exportExcel()


def export_csv(app, name, answer):
    app._on_sheet_tab_button(name)
    answer("asksaveasfilename", app.sheets[name].source_path)
    app.exportCSV()


@pytest.mark.parametrize("kind, run, title", [
    ("csv", save_linked, "Save Error"),
    ("xlsx", save_linked, "Save Error"),
    ("xlsx", export_excel, "Export Error"),
    ("csv", export_csv, "Export Error"),
])
def test_a_full_disk_leaves_the_old_file_byte_for_byte(shown, tmp_path, quiet_dialogs, answer, kind,
                                                      run, title):
    folder = tmp_path / "out"
    folder.mkdir()
    path = str(folder / f"old.{kind}")
    shown.addSheet("S", df=frame(("1", "2")), source_path=path, source_kind=kind, select=True)
    if kind == "csv":
        shown._write_csv_values(frame(("0", "5")), path)
    else:
        shown._write_xlsx_values(frame(("0", "5")), path)
    before = open(path, "rb").read()
    grid = shown.sheets["S"]
    grid.model.df = big_frame()
    grid.sheet_dirty = True
    with file_size_limit(len(before) + 4096):
        run(shown, "S", answer)
    notices, _ = quiet_dialogs
    assert notices.titles == [title] and "File too large" in notices.calls[0][0][1]
    assert open(path, "rb").read() == before
    assert os.listdir(folder) == [f"old.{kind}"]
    assert record(grid) == (path, kind, True)


def test_a_replaced_file_keeps_its_mode_and_a_new_one_follows_the_umask(shown, tmp_path, monkeypatch,
                                                                        quiet_dialogs):
    old = tmp_path / "old.csv"
    old.write_text("A,B\n")
    os.chmod(old, 0o604)
    shown.addSheet("Old", df=frame(("1", "2")), source_path=str(old), source_kind="csv")
    shown.addSheet("New", df=frame(("3", "4")), source_path=str(tmp_path / "new.xlsx"),
                   source_kind="xlsx")
    shown.addSheet("Study", df=frame(("5", "6")), source_path=str(tmp_path / "new.qvx"),
                   source_kind="qvx")

    def umask_untouched(value):
        raise AssertionError("the umask is process-wide: the writer must not set it")
    mask = os.umask(0o027)
    try:
        with monkeypatch.context() as patch:
            patch.setattr(os, "umask", umask_untouched)
            saved = {name: shown._save_named_sheet(name) for name in ("Old", "New", "Study")}
    finally:
        os.umask(mask)
    assert saved == {"Old": True, "New": True, "Study": True} and quiet_dialogs[0].calls == []
    assert stat.S_IMODE(os.stat(old).st_mode) == 0o604
    assert stat.S_IMODE(os.stat(tmp_path / "new.xlsx").st_mode) == 0o640
    assert stat.S_IMODE(os.stat(tmp_path / "new.qvx").st_mode) == 0o640
    assert old.read_text().splitlines() == ["A,B", "1,2"]


def test_a_linked_file_is_replaced_at_its_target_and_the_folder_is_synced(shown, tmp_path,
                                                                          monkeypatch):
    real = tmp_path / "data"
    real.mkdir()
    target = real / "t.csv"
    target.write_text("A,B\n0,0\n")
    link = tmp_path / "link.csv"
    link.symlink_to(target)
    shown.addSheet("S", df=frame(("1", "2")), source_path=str(link), source_kind="csv")
    synced = []
    fsync = os.fsync

    def recording_fsync(fd):
        synced.append(stat.S_ISDIR(os.fstat(fd).st_mode))
        return fsync(fd)
    monkeypatch.setattr(os, "fsync", recording_fsync)
    assert shown._save_named_sheet("S") is True
    assert link.is_symlink() and os.readlink(link) == str(target)
    assert target.read_text().splitlines() == ["A,B", "1,2"]
    assert sorted(os.listdir(real)) == ["t.csv"]
    assert synced == [False, True]


SAVE_CHILD = os.path.join(os.path.dirname(__file__), "save_child.py")


def without_override(command):
    """`command` as run by a user whom file permissions bind: the administrator loses the
    override of read and write permissions (in its bounding set too, so the exec keeps none)."""
    if os.geteuid() != 0:
        return command
    caps = "-dac_override,-dac_read_search"
    return ["setpriv", f"--inh-caps={caps}", f"--bounding-set={caps}", *command]


def test_a_write_protected_file_is_not_replaced_and_notices_name_the_users_file(shown, tmp_path):
    folder = tmp_path / "files"
    folder.mkdir()
    shown._write_csv_values(frame(("0", "5")), str(folder / "data.csv"))
    shown._write_xlsx_values(frame(("0", "5")), str(folder / "book.xlsx"))
    shown.addSheet("Old", df=frame(("0", "5")))
    shown._write_qvx_values(str(folder / "trial.qvx"), ["Old"])
    (folder / "locked").mkdir()
    protected = ["data.csv", "book.xlsx", "trial.qvx"]
    before = {name: (folder / name).read_bytes() for name in protected}
    for name in protected:
        os.chmod(folder / name, 0o444)
    os.chmod(folder / "locked", 0o555)
    try:
        run = subprocess.run(without_override([sys.executable, SAVE_CHILD, str(folder)]),
                             capture_output=True, text=True, timeout=120)
    finally:
        os.chmod(folder / "locked", 0o755)
    assert run.returncode == 0, run.stderr
    results = json.loads(run.stdout)
    for case, target in [("save csv", "data.csv"), ("save xlsx", "book.xlsx"),
                         ("save study", "trial.qvx"), ("export excel", "book.xlsx"),
                         ("export csv", "data.csv"), ("study save as", "trial.qvx"),
                         ("locked folder", os.path.join("locked", "new.csv"))]:
        [(title, text)] = results[case]["notices"]
        path = str(folder / target)
        assert title == ("Export Error" if case.startswith("export") else "Save Error"), case
        reason = "Permission denied" if case == "locked folder" else "The file is write-protected"
        assert text.endswith(f"[Errno 13] {reason}: {path!r}"), (case, text)
        assert ".tmp" not in text, case
        linked = case.startswith("save") or case == "locked folder"
        kind = os.path.splitext(target)[1][1:]
        assert results[case]["record"] == ([path, kind, True] if linked else [None, None, True]), case
    assert {name: (folder / name).read_bytes() for name in protected} == before
    assert sorted(os.listdir(folder)) == ["book.xlsx", "data.csv", "locked", "trial.qvx"]
    assert os.listdir(folder / "locked") == []


# ------------------------------------------------------------------ links of a rewritten file

def link_all(app, path):
    for grid in app.sheets.values():
        grid.source_path, grid.source_kind, grid.sheet_dirty = path, "xlsx", False


def test_saving_one_sheet_of_a_workbook_releases_the_sheets_it_no_longer_holds(shown, tmp_path,
                                                                              quiet_dialogs):
    path = workbook(tmp_path / "b.xlsx", ("O", OFFSPRING, [["0", "9"]]), ("P", PARENT, [["0", "1"]]),
                    ("Notes", ["Note"], [["kept apart"]]))
    shown.importExcel(path)
    # A set workbook holding more than its set opens unlinked; linked here as one the program
    # wrote sheet by sheet would be.
    assert [record(g) for g in shown.sheets.values()] == [(None, None, True)] * 3
    link_all(shown, path)
    shown.sheets["Notes"].sheet_dirty = True
    assert shown._save_named_sheet("Notes") is True
    assert list(worksheets(path)) == ["Sheet"]
    assert {n: record(g) for n, g in shown.sheets.items()} == {
        "O": (None, None, True), "P": (None, None, True), "Notes": (path, "xlsx", False)}
    _, choices = quiet_dialogs
    choices.answers = [None]
    assert shown._confirm_save_open_sheets() is False and choices.titles == ["Close Study"]

    # Saving a set member writes the set and releases the sheet it leaves out.
    shown.sheets["O"].source_path, shown.sheets["O"].source_kind = path, "xlsx"
    assert shown._save_named_sheet("O") is True
    assert list(worksheets(path)) == ["O", "P"]
    assert record(shown.sheets["Notes"]) == (None, None, True)


def test_quitting_saves_the_sheets_a_save_released_on_the_way(shown, tmp_path, quiet_dialogs, answer):
    path = workbook(tmp_path / "b.xlsx", ("O", OFFSPRING, [["0", "9"]]), ("P", PARENT, [["0", "1"]]),
                    ("Notes", ["Note"], [["kept apart"]]))
    shown.importExcel(path)
    link_all(shown, path)
    type_into_cell(shown.sheets["Notes"], 0, 0, "changed")
    _, choices = quiet_dialogs
    choices.answers = [True]
    dialog = answer("asksaveasfilename", "")
    shown.quit()
    # Notes went into the workbook alone; the set it pushed out is offered a file of its own, and
    # cancelling that keeps the program running with the set unsaved.
    assert worksheets(path) == {"Sheet": [["Note"], ["changed"]]}
    assert [kwargs["initialfile"] for _, kwargs in dialog.calls] == ["O"]
    assert shown.main.winfo_exists()
    assert [record(g) for g in shown.sheets.values()] == [
        (None, None, True), (None, None, True), (path, "xlsx", False)]


def excel_export_of(app, name, path, answer):
    app._on_sheet_tab_button(name)
    answer("asksaveasfilename", path)
    app.exportExcel()


def csv_export_of(app, name, path, answer):
    app._on_sheet_tab_button(name)
    answer("asksaveasfilename", path)
    app.exportCSV()


@pytest.mark.parametrize("export, kind", [(excel_export_of, "xlsx"), (csv_export_of, "csv")])
def test_an_export_over_a_linked_file_releases_its_other_sheet(shown, tmp_path, quiet_dialogs,
                                                               answer, export, kind):
    path = str(tmp_path / f"r.{kind}")
    shown.addSheet("A", df=frame(("1", "2")))
    shown.addSheet("B", df=frame(("3", "4")))
    export(shown, "A", path, answer)
    assert record(shown.sheets["A"]) == (path, kind, False)
    export(shown, "B", path, answer)
    assert record(shown.sheets["A"]) == (None, None, True)
    assert record(shown.sheets["B"]) == (path, kind, False)
    assert shown._needs_save_prompt() is True


@pytest.mark.parametrize("second_answer", ["other.csv", ""])
def test_quitting_saves_until_no_sheet_is_left_that_the_user_was_not_asked_about(
        shown, tmp_path, quiet_dialogs, answer, second_answer):
    path = tmp_path / "data.csv"
    path.write_text("Dose,Dead\n0,1\n10,7\n")
    shown.importCSV(str(path))
    shown.importCSV(str(path))
    shown.main.update()
    assert list(shown.sheets) == ["data", "data (2)"]
    type_into_cell(shown.sheets["data"], 0, 1, "2")
    type_into_cell(shown.sheets["data (2)"], 1, 1, "8")
    _, choices = quiet_dialogs
    choices.answers = [True]
    other = str(tmp_path / "other.csv") if second_answer else ""
    # "data" goes to data.csv, which releases "data (2)"; its Save As is answered with data.csv,
    # which releases "data" in turn: the user is asked for a file for it too.
    dialog = answer("asksaveasfilename", str(path), other)
    shown.quit()
    assert [kwargs["initialfile"] for _, kwargs in dialog.calls] == ["data (2)", "data"]
    assert path.read_text().splitlines() == ["Dose,Dead", "0,1", "10,8"]
    if second_answer:
        assert open(other).read().splitlines() == ["Dose,Dead", "0,2", "10,7"]
        assert window_closed(shown.main)
    else:
        assert not window_closed(shown.main)
        assert record(shown.sheets["data"]) == (None, None, True)
        assert record(shown.sheets["data.csv"]) == (str(path), "csv", False)


@pytest.mark.parametrize("first, export", [
    ("trial.qvx", excel_export_of), ("book.xlsx", csv_export_of), ("data.csv", excel_export_of)])
def test_a_file_rewritten_as_another_kind_releases_the_sheets_linked_to_it(
        shown, tmp_path, quiet_dialogs, answer, first, export):
    path = str(tmp_path / first)
    shown.addSheet("A", df=frame(("1", "2")))
    shown.addSheet("B", df=frame(("3", "4")))
    answer("asksaveasfilename", path)
    assert shown._save_sheet_as("A") is True
    a = shown.sheets[first]
    assert record(a) == (path, first.rsplit(".", 1)[1], False)
    export(shown, "B", path, answer)
    assert quiet_dialogs[0].titles == (["Export Success"] if export is excel_export_of else [])
    assert record(a) == (None, None, True)
    _, choices = quiet_dialogs
    choices.answers = [None]
    shown.quit()
    assert choices.titles == ["Close Study"] and not window_closed(shown.main)


def linked_folders(tmp_path):
    """A folder and a symbolic link to it: two paths to every file in it."""
    real = tmp_path / "real"
    real.mkdir()
    alias = tmp_path / "alias"
    alias.symlink_to(real, target_is_directory=True)
    return real, alias


def save_as_of(app, name, path, answer):
    answer("asksaveasfilename", path)
    assert app._save_sheet_as(name) is True


@pytest.mark.parametrize("write", [save_as_of, excel_export_of, csv_export_of])
def test_a_file_reached_through_a_link_is_the_same_file(shown, tmp_path, quiet_dialogs, answer, write):
    real, alias = linked_folders(tmp_path)
    study = str(real / "trial.qvx")
    shown.addSheet("A", df=frame(("1", "2")), select=True)
    shown.addSheet("B", df=frame(("3", "4")))
    answer("asksaveasfilename", study)
    shown.saveasStudy()
    assert [record(g) for g in shown.sheets.values()] == [(study, "qvx", False)] * 2
    shown.addSheet("X", df=frame(("5", "6")))
    write(shown, "X", str(alias / "trial.qvx"), answer)
    assert record(shown.sheets["A"]) == (None, None, True)
    assert record(shown.sheets["B"]) == (None, None, True)
    _, choices = quiet_dialogs
    choices.answers = [None]
    shown.quit()
    assert choices.titles == ["Close Study"] and not window_closed(shown.main)


def test_a_study_file_group_gathers_every_path_to_the_file(shown, tmp_path, quiet_dialogs, answer):
    real, alias = linked_folders(tmp_path)
    shown.addSheet("A", df=frame(("1", "2")), select=True)
    shown.addSheet("B", df=frame(("3", "4")))
    answer("asksaveasfilename", str(real / "trial.qvx"))
    shown.saveasStudy()
    shown.sheets["B"].source_path = str(alias / "trial.qvx")  # the file as another path names it
    shown.addSheet("C", df=frame(("5", "6")), source_path=str(real / "trial.qvx"), source_kind="csv")
    assert shown._qvx_sheet_names(str(alias / ".." / "real" / "trial.qvx")) == ["A", "B"]
    type_into_cell(shown.sheets["B"], 0, 0, "9")
    # Saving A rewrites the file with both members of its group; the sheet that read the file as
    # CSV no longer finds its data there.
    assert shown._save_named_sheet("A") is True
    with gzip.open(real / "trial.qvx") as f:
        assert {name: entry["table"].values.tolist() for name, entry in pickle.load(f).items()} == {
            "A": [["1", "2"]], "B": [["9", "4"]]}
    assert [record(shown.sheets[n])[2] for n in ("A", "B")] == [False, False]
    assert record(shown.sheets["C"]) == (None, None, True)
    shown.sheets["C"].sheet_dirty = False
    shown._close_sheet("A")
    assert list(shown.sheets) == ["C"]


def first_save_asks_for_a_file(app, name, answer):
    """Save of the unlinked sheet `name` opens the Save As dialog proposing its name; the dialog
    is cancelled, so nothing is written."""
    dialog = answer("asksaveasfilename", "")
    saved = app._save_named_sheet(name)
    [(_, kwargs)] = dialog.calls
    return saved is False and kwargs["initialfile"] == name


def test_a_stacked_workbook_is_not_linked_and_its_first_save_asks_for_a_file(shown, tmp_path,
                                                                             quiet_dialogs, answer):
    path = workbook(tmp_path / "trial.xlsx", ("Control", PLAIN, [["0", "5"]]),
                    ("Treated", PLAIN, [["10", "3"]]))
    before = open(path, "rb").read()
    shown.importExcel(path)
    grid = shown.sheets["trial"]
    assert record(grid) == (None, None, True) and shown.main.title() == "Morvane"
    assert first_save_asks_for_a_file(shown, "trial", answer)
    assert open(path, "rb").read() == before

    single = workbook(tmp_path / "one.xlsx", ("Control", PLAIN, [["0", "5"]]))
    shown.importExcel(single)
    assert record(shown.sheets["one"]) == (single, "xlsx", False)


# ------------------------------------------------------------------ what a workbook holds beyond cells

VBA_PROJECT = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(504)  # a compound file's header


def macro_workbook(path):
    """A one-worksheet macro-enabled workbook with its macro project, packaged as office programs
    package one."""
    workbook(path, ("Data", PLAIN, [["0", "5"], ["10", "3"]]))
    plain = b"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"
    macros = b"application/vnd.ms-excel.sheet.macroEnabled.main+xml"
    vba_type = b'<Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject" />'
    vba_link = (b'<Relationship Id="rIdVba" Target="vbaProject.bin" '
                b'Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" />')
    return repack(path, add={"xl/vbaProject.bin": VBA_PROJECT}, replace=[
        ("[Content_Types].xml", (plain, macros)),
        ("[Content_Types].xml", (b'<Default Extension="xml"', vba_type + b'<Default Extension="xml"')),
        ("xl/_rels/workbook.xml.rels", (b"</Relationships>", vba_link + b"</Relationships>")),
    ])


def openpyxl_book(path, extra):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for row in (PLAIN, [0, 5], [10, 3]):
        ws.append(row)
    extra(wb, ws)
    wb.save(path)
    return str(path)


def bar_chart(ws):
    chart = openpyxl.chart.BarChart()
    chart.add_data(openpyxl.chart.Reference(ws, min_col=2, min_row=1, max_row=3), titles_from_data=True)
    return chart


def png_image():
    buffer = io.BytesIO()
    PIL.Image.new("RGB", (4, 4), "red").save(buffer, format="PNG")
    buffer.seek(0)
    return openpyxl.drawing.image.Image(buffer)


BEYOND_CELLS = {
    "chart sheet": lambda wb, ws: wb.create_chartsheet("Chart").add_chart(bar_chart(ws)),
    "chart": lambda wb, ws: ws.add_chart(bar_chart(ws), "D2"),
    "image": lambda wb, ws: ws.add_image(png_image(), "D2"),
    "note": lambda wb, ws: setattr(ws["B2"], "comment", openpyxl.comments.Comment("checked", "lab")),
    "formula": lambda wb, ws: ws.cell(row=3, column=3, value="=B3*2"),
    "array formula": lambda wb, ws: ws.cell(
        row=2, column=3, value=openpyxl.worksheet.formula.ArrayFormula("C2", "=SUM(A2:B2*2)")),
}


def book_beyond_cells(kind, folder):
    if kind == "macros":
        return macro_workbook(folder / "Book.xlsm")
    if kind == "pivot table":
        path = openpyxl_book(folder / "Book.xlsx", lambda wb, ws: None)
        return repack(path, add={"xl/pivotTables/pivotTable1.xml": b"<pivotTableDefinition/>"})
    return openpyxl_book(folder / "Book.xlsx", BEYOND_CELLS[kind])


@pytest.mark.parametrize("kind", ["macros", "pivot table", *BEYOND_CELLS])
def test_a_workbook_holding_more_than_cells_opens_unlinked_and_is_never_rewritten(
        shown, tmp_path, quiet_dialogs, answer, kind):
    path = book_beyond_cells(kind, tmp_path)
    before = open(path, "rb").read()
    shown.importExcel(path)
    [(name, grid)] = shown.sheets.items()
    assert name == "Book" and quiet_dialogs[0].calls == []
    assert grid.model.df.iloc[:, :2].values.tolist() == [["0", "5"], ["10", "3"]]
    assert record(grid) == (None, None, True) and shown.main.title() == "Morvane"
    assert first_save_asks_for_a_file(shown, "Book", answer)
    assert open(path, "rb").read() == before


def test_a_plain_workbook_stays_linked(shown, tmp_path, quiet_dialogs):
    path = openpyxl_book(tmp_path / "Book.xlsx", lambda wb, ws: ws.cell(row=2, column=3, value="f"))
    shown.importExcel(path)
    assert record(shown.sheets["Book"]) == (path, "xlsx", False)


def test_a_set_workbook_with_a_formula_opens_its_sheets_unlinked(shown, tmp_path, quiet_dialogs):
    path = workbook(tmp_path / "set.xlsx", ("O", OFFSPRING, [["0", "9"]]), ("P", PARENT, [["0", "=1+1"]]))
    shown.importExcel(path)
    assert {n: record(g) for n, g in shown.sheets.items()} == {
        "O": (None, None, True), "P": (None, None, True)}
    assert shown.sheets["O"].oecd211_set == shown.sheets["P"].oecd211_set


# ------------------------------------------------------------------ a typed value

def type_into_cell(grid, row, col, text):
    grid.currentrow, grid.currentcol = row, col
    editor = grid.sheet.open_cell(initial=text[0])
    editor.insert("end", text[1:])
    return editor


def type_into_cell_bar(grid, row, col, text):
    grid.currentrow, grid.currentcol = row, col
    grid.update_cell_bar()
    grid.cell_entry.focus_force()
    pump(grid.cell_entry, 30, until=lambda: grid.cell_entry.focus_get() is grid.cell_entry)
    grid.cell_entry.delete(0, "end")
    grid.cell_entry.insert("end", text)


def linked_csv(app, tmp_path):
    path = tmp_path / "d.csv"
    path.write_text("Dose,Dead\n0,1\n10,7\n")
    app.importCSV(str(path))
    app.main.update()
    return app.sheets["d"], path


def quit_saving(app, grid):
    app.quit()


def close_saving(app, grid):
    app._close_sheet("d")


def save(app, grid):
    app._save_named_sheet("d")


@pytest.mark.parametrize("typing", [type_into_cell, type_into_cell_bar])
@pytest.mark.parametrize("action", [quit_saving, close_saving, save])
def test_a_value_typed_but_not_confirmed_is_saved(shown, tmp_path, quiet_dialogs, action, typing):
    grid, path = linked_csv(shown, tmp_path)
    typing(grid, 1, 1, "42")
    assert grid.model.df.iat[1, 1] == "42" and grid.sheet_dirty is True
    _, choices = quiet_dialogs
    choices.answers = [True]
    action(shown, grid)
    assert path.read_text().splitlines() == ["Dose,Dead", "0,1", "10,42"]
    assert choices.titles == ([] if action is save else ["Close Study"])


@pytest.mark.parametrize("exporter, suffix", [("exportCSV", "csv"), ("exportExcel", "xlsx")])
def test_a_value_typed_but_not_confirmed_is_exported(shown, tmp_path, quiet_dialogs, answer,
                                                     exporter, suffix):
    grid, _ = linked_csv(shown, tmp_path)
    type_into_cell(grid, 0, 0, "5")
    out = str(tmp_path / f"out.{suffix}")
    answer("asksaveasfilename", out)
    getattr(shown, exporter)()
    if suffix == "csv":
        assert open(out).read().splitlines() == ["Dose,Dead", "5,1", "10,7"]
    else:
        assert worksheets(out)["Sheet"][1] == [5, 1]
    assert grid.model.df.iat[0, 0] == "5"


def press(editor, key):
    """A key pressed in an editor that has the keyboard focus."""
    editor.focus_force()
    pump(editor, 30)
    editor.event_generate(key)
    pump(editor, 30)


def type_into_heading(grid, col, text):
    editor = grid.sheet.open_heading(col)
    editor.delete(0, "end")
    editor.insert("end", text)
    return editor


@pytest.mark.parametrize("action", [quit_saving, close_saving, save])
def test_a_label_typed_but_not_confirmed_is_saved(shown, tmp_path, quiet_dialogs, action):
    grid, path = linked_csv(shown, tmp_path)
    type_into_heading(grid, 1, "Mortality")
    assert list(grid.model.df.columns) == ["Dose", "Mortality"] and grid.sheet_dirty is True
    _, choices = quiet_dialogs
    choices.answers = [True]
    action(shown, grid)
    assert path.read_text().splitlines() == ["Dose,Mortality", "0,1", "10,7"]
    assert choices.titles == ([] if action is save else ["Close Study"])


def test_escape_or_the_old_text_takes_a_typed_label_back(shown, tmp_path, quiet_dialogs):
    grid, _ = linked_csv(shown, tmp_path)
    editor = type_into_heading(grid, 1, "Mortality")
    editor.delete(0, "end")
    editor.insert("end", "  ")  # a label is never blank: the old one stays
    assert list(grid.model.df.columns) == ["Dose", "Dead"] and grid.sheet_dirty is False
    editor.insert("end", "Dead ")
    assert list(grid.model.df.columns) == ["Dose", "Dead"] and grid.sheet_dirty is False
    editor.insert("end", "x")
    assert list(grid.model.df.columns) == ["Dose", "Dead x"] and grid.sheet_dirty is True
    press(editor, "<Escape>")
    assert not editor.winfo_exists()
    assert list(grid.model.df.columns) == ["Dose", "Dead"] and grid.sheet_dirty is False
    assert grid.sheet.heading("c1", "text") == "Dead"

    editor = type_into_heading(grid, 0, "Conc")
    press(editor, "<Return>")
    assert not editor.winfo_exists()
    assert list(grid.model.df.columns) == ["Conc", "Dead"] and grid.sheet_dirty is True


def test_escape_still_cancels_a_typed_value(shown, tmp_path, quiet_dialogs):
    grid, path = linked_csv(shown, tmp_path)
    before = grid.model.df
    editor = type_into_cell(grid, 1, 1, "42")
    press(editor, "<Escape>")
    assert grid.sheet.editor is None and grid.model.df is before
    assert grid.model.df.iat[1, 1] == "7" and grid.sheet_dirty is False
    assert grid.sheet.set("1", "c1") == "7"
    assert shown._needs_save_prompt() is False

    # Typed, saved while the editor was open, then cancelled: the file holds the typed value, the
    # sheet the old one again, and that counts as a change.
    editor = type_into_cell(grid, 1, 1, "42")
    assert shown._save_named_sheet("d") is True and grid.sheet_dirty is False
    grid.sheet.close_editor(commit=False)
    assert grid.model.df.iat[1, 1] == "7" and grid.sheet_dirty is True
    assert path.read_text().splitlines()[-1] == "10,42"


def test_typing_a_cell_back_to_its_text_is_no_change(shown, tmp_path, quiet_dialogs):
    grid, _ = linked_csv(shown, tmp_path)
    grid.model.df.iat[0, 1] = float("nan")
    editor = type_into_cell(grid, 0, 1, "3")
    assert grid.sheet_dirty is True
    editor.delete(0, "end")
    assert pd.isna(grid.model.df.iat[0, 1]) and grid.sheet_dirty is False


# ------------------------------------------------------------------ replacing a file

def test_saving_an_xls_sheet_asks_before_replacing_the_xlsx_beside_it(shown, tmp_path, quiet_dialogs):
    xls = str(tmp_path / "Book.xls")
    other = workbook(tmp_path / "Book.xlsx", ("Other", PLAIN, [["1", "2"]]))
    before = open(other, "rb").read()
    shown.addSheet("S", df=frame(("7", "8")), source_path=xls, source_kind="xls", select=True)
    shown.sheets["S"].sheet_dirty = True
    notices, choices = quiet_dialogs
    choices.answers = [False]
    assert shown._save_named_sheet("S") is False
    [(args, kwargs)] = choices.calls
    assert args == ("Replace File", other + " already exists.\n\nDo you want to replace it?")
    assert kwargs == {"parent": shown.main, "buttons": "yesno", "steady": True}
    assert open(other, "rb").read() == before and notices.calls == []
    assert record(shown.sheets["S"]) == (xls, "xls", True)
    assert shown.main.title() == "Book.xls - Morvane"

    choices.answers = [True]
    assert shown._save_named_sheet("S") is True
    assert worksheets(other) == {"Sheet": [["A", "B"], [7, 8]]}
    assert record(shown.sheets["S"]) == (other, "xlsx", False)
    assert notices.titles == ["Excel File"] and shown.main.title() == "Book.xlsx - Morvane"


def test_saving_an_xls_sheet_without_an_xlsx_beside_it_asks_nothing(shown, tmp_path, quiet_dialogs):
    xls = str(tmp_path / "Book.xls")
    shown.addSheet("S", df=frame(("7", "8")), source_path=xls, source_kind="xls", select=True)
    assert shown._save_named_sheet("S") is True
    notices, choices = quiet_dialogs
    assert choices.calls == [] and notices.titles == ["Excel File"]
    assert shown.main.title() == "Book.xlsx - Morvane"


@pytest.mark.parametrize("yes", [False, True])
def test_save_as_asks_before_replacing_the_study_file_it_names(shown, tmp_path, quiet_dialogs, answer,
                                                               yes):
    notes = tmp_path / "notes.qvx"
    notes.write_bytes(b"another study")
    shown.addSheet("S", df=frame(("1", "2")))
    answer("asksaveasfilename", str(tmp_path / "notes"))
    _, choices = quiet_dialogs
    choices.answers = [yes]
    assert shown._save_sheet_as("S") is yes
    assert choices.calls[0][0][1] == str(notes) + " already exists.\n\nDo you want to replace it?"
    if yes:
        assert list(shown.sheets) == ["notes.qvx"] and notes.read_bytes() != b"another study"
    else:
        assert list(shown.sheets) == ["S"] and notes.read_bytes() == b"another study"
        assert record(shown.sheets["S"]) == (None, None, True)


# ------------------------------------------------------------------ failures the user is told about

def test_a_failed_study_save_as_is_reported_and_changes_nothing(shown, tmp_path, quiet_dialogs,
                                                                answer):
    shown.addSheet("S", df=frame(("1", "2")), select=True)
    shown.filename, shown.defaultsavedir = None, str(tmp_path)
    target = str(tmp_path / "gone" / "study.qvx")
    answer("asksaveasfilename", target)
    shown.saveasStudy()
    notices, _ = quiet_dialogs
    [(args, kwargs)] = notices.calls
    assert args[0] == "Save Error" and kwargs == {"parent": shown.main}
    assert args[1].startswith(f"Could not save the study file {target}.\n\n[Errno 2]")
    assert (shown.filename, shown.defaultsavedir) == (None, str(tmp_path))
    assert record(shown.sheets["S"]) == (None, None, True)


def test_a_failed_csv_export_is_reported(shown, tmp_path, quiet_dialogs, answer, caplog):
    shown.addSheet("S", df=frame(("1", "2")), select=True)
    grid = shown.sheets["S"]
    before = grid.model.df
    answer("asksaveasfilename", str(tmp_path / "gone" / "s.csv"))
    shown.exportCSV()
    notices, _ = quiet_dialogs
    [(args, kwargs)] = notices.calls
    assert args[0] == "Export Error" and kwargs == {"parent": shown.main}
    assert args[1].startswith("Error exporting data to CSV: [Errno 2]")
    assert caplog.records[-1].message.startswith("Failed to export CSV: [Errno 2]")
    assert caplog.records[-1].exc_info is not None
    assert grid.model.df is before and record(grid) == (None, None, True)


LONG = "x" * 32768


def save_to_linked_workbook(app, path, answer):
    app.sheets["Notes"].source_path, app.sheets["Notes"].source_kind = path, "xlsx"
    return app._save_named_sheet("Notes")


def save_as_from_the_tab_menu(app, path, answer):
    answer("asksaveasfilename", path)
    return app._save_sheet_as_reported("Notes")


def export_to_excel(app, path, answer):
    answer("asksaveasfilename", path)
    app.exportExcel()


@pytest.mark.parametrize("run, title, prefix", [
    (save_to_linked_workbook, "Save Error", "Could not save the sheet.\n\n"),
    (save_as_from_the_tab_menu, "Save Error", "Could not save the sheet.\n\n"),
    (export_to_excel, "Export Error", "Error exporting data to Excel: "),
])
def test_a_cell_too_long_for_a_workbook_stops_the_save(shown, tmp_path, quiet_dialogs, answer, run,
                                                       title, prefix):
    path = workbook(tmp_path / "n.xlsx", ("Old", PLAIN, [["1", "2"]]))
    before = open(path, "rb").read()
    shown.addSheet("Notes", df=frame(("1", "ok"), ("2", "y" * 32767), ("3", LONG)), select=True)
    run(shown, path, answer)
    notices, _ = quiet_dialogs
    assert notices.calls == [((title, prefix + "The text in cell B4 of sheet 'Notes' is longer than "
                               "the 32,767 characters a workbook cell can hold."),
                              {"parent": shown.main})]
    assert open(path, "rb").read() == before
    assert "Notes" in shown.sheets and shown.sheets["Notes"].sheet_dirty is True


@pytest.mark.parametrize("run, title, prefix", [
    (save_to_linked_workbook, "Save Error", "Could not save the sheet.\n\n"),
    (save_as_from_the_tab_menu, "Save Error", "Could not save the sheet.\n\n"),
    (export_to_excel, "Export Error", "Error exporting data to Excel: "),
])
def test_a_failure_without_a_message_is_named_by_its_kind(shown, tmp_path, quiet_dialogs, answer,
                                                          run, title, prefix):
    def out_of_memory(*args, **kwargs):
        raise MemoryError()

    for name in ("_write_xlsx_values", "_write_xlsx_typed"):
        setattr(shown, name, out_of_memory)
    path = workbook(tmp_path / "n.xlsx", ("Old", PLAIN, [["1", "2"]]))
    shown.addSheet("Notes", df=frame(("1", "2")), select=True)
    run(shown, path, answer)
    notices, _ = quiet_dialogs
    assert notices.calls == [((title, prefix + "MemoryError"), {"parent": shown.main})]


@pytest.mark.parametrize("shape, text", [
    ((1, 16385), "Sheet 'Notes' has 16,385 columns, more than the 16,384 columns a worksheet can hold."),
    ((1048576, 1), "Sheet 'Notes' has 1,048,577 rows with its header row, more than the 1,048,576 "
                   "rows a worksheet can hold."),
])
@pytest.mark.parametrize("run, title, prefix", [
    (save_to_linked_workbook, "Save Error", "Could not save the sheet.\n\n"),
    (save_as_from_the_tab_menu, "Save Error", "Could not save the sheet.\n\n"),
    (export_to_excel, "Export Error", "Error exporting data to Excel: "),
])
def test_a_sheet_past_a_worksheets_size_stops_the_save(shown, tmp_path, quiet_dialogs, answer, run,
                                                       title, prefix, shape, text):
    path = workbook(tmp_path / "n.xlsx", ("Old", PLAIN, [["1", "2"]]))
    before = open(path, "rb").read()
    shown.addSheet("Notes", df=frame(("1", "2")), select=True)
    grid = shown.sheets["Notes"]
    grid.model.df = pd.DataFrame(np.full(shape, "1", dtype=object))  # not drawn: too big for that
    grid.sheet_dirty = True
    run(shown, path, answer)
    notices, _ = quiet_dialogs
    assert notices.calls == [((title, prefix + text), {"parent": shown.main})]
    assert open(path, "rb").read() == before and record(grid)[2] is True


def test_a_sheet_as_wide_as_a_worksheet_is_written(shown, tmp_path, quiet_dialogs, answer):
    shown.addSheet("Wide", df=frame(("1", "2")), select=True)
    shown.sheets["Wide"].model.df = pd.DataFrame([["1"] * 16384], columns=[f"c{i}" for i in range(16384)])
    path = str(tmp_path / "w.xlsx")
    answer("asksaveasfilename", path)
    shown.exportExcel()
    assert quiet_dialogs[0].titles == ["Export Success"]
    assert openpyxl.load_workbook(path, read_only=True).active.max_column == 16384


def test_a_long_label_or_wide_characters_count_too(shown, tmp_path, quiet_dialogs, answer):
    shown.addSheet("Wide", df=frame(("\U0001F600" * 16384, "1"), columns=("A", "B" * 40000)),
                   select=True)
    answer("asksaveasfilename", str(tmp_path / "w.xlsx"), str(tmp_path / "w.xlsx"))
    shown.exportExcel()
    notices, _ = quiet_dialogs
    assert "cell B1 of sheet 'Wide'" in notices.calls[0][0][1]
    shown.sheets["Wide"].model.df.columns = ["A", "B"]
    shown.exportExcel()
    assert "cell A2 of sheet 'Wide'" in notices.calls[1][0][1]
    assert not os.path.exists(tmp_path / "w.xlsx")


# ------------------------------------------------------------------ files the readers open again

def old_file(tmp_path, kind):
    if kind == "csv":
        path = tmp_path / "old.csv"
        path.write_bytes(b"Dose,Dead\n0,1\n")
        return str(path)
    return workbook(tmp_path / "old.xlsx", ("Old", PLAIN, [["1", "2"]]))


def save_linked_big(app, path, kind, answer):
    grid = app.sheets["Big"]
    grid.source_path, grid.source_kind = path, kind
    app._save_named_sheet("Big")


def save_as_big(app, path, kind, answer):
    answer("asksaveasfilename", path)
    app._save_sheet_as_reported("Big")


def export_big(app, path, kind, answer):
    answer("asksaveasfilename", path)
    app.exportCSV() if kind == "csv" else app.exportExcel()


SAVE_PREFIX = ("Save Error", "Could not save the sheet.\n\n")
EXPORT_PREFIX = {"csv": ("Export Error", "Error exporting data to CSV: "),
                 "xlsx": ("Export Error", "Error exporting data to Excel: ")}


def refused_unwritten(app, quiet_dialogs, path, before, run, kind, text):
    notices, _ = quiet_dialogs
    title, prefix = EXPORT_PREFIX[kind] if run is export_big else SAVE_PREFIX
    assert notices.calls == [((title, prefix + text), {"parent": app.main})]
    assert open(path, "rb").read() == before and app.sheets["Big"].sheet_dirty is True
    assert [p.name for p in pathlib.Path(path).parent.iterdir()] == [pathlib.Path(path).name]


@pytest.mark.parametrize("kind", ["csv", "xlsx"])
@pytest.mark.parametrize("run", [save_linked_big, save_as_big, export_big])
def test_a_sheet_of_more_cells_than_the_readers_open_is_not_written(shown, tmp_path, quiet_dialogs,
                                                                    answer, run, kind):
    (tmp_path / "out").mkdir()
    path = old_file(tmp_path / "out", kind)
    before = open(path, "rb").read()
    shown.addSheet("Big", df=frame(("1", "2")), select=True)
    grid = shown.sheets["Big"]
    # As wide as a worksheet, and 612 rows with the header row; not drawn: too big for that.
    grid.model.df = pd.DataFrame(np.full((611, 16384), "", dtype=object))
    grid.sheet_dirty = True
    run(shown, path, kind, answer)
    refused_unwritten(shown, quiet_dialogs, path, before, run, kind,
                      "Sheet 'Big' has 10,027,008 cells with its header row, more than the "
                      "10,000,000 cells Morvane can open again.")


@pytest.mark.parametrize("run", [save_linked_big, save_as_big, export_big])
def test_a_sheet_of_more_text_than_the_workbook_reader_opens_is_not_written(
        shown, tmp_path, quiet_dialogs, answer, run):
    (tmp_path / "out").mkdir()
    path = old_file(tmp_path / "out", "xlsx")
    before = open(path, "rb").read()
    # 51.2 million characters in 1,600 cells.
    shown.addSheet("Big", df=frame(*[("x" * 32_000,)] * 1600, columns=("Note",)), select=True)
    shown.sheets["Big"].sheet_dirty = True
    run(shown, path, "xlsx", answer)
    refused_unwritten(shown, quiet_dialogs, path, before, run, "xlsx",
                      "Sheet 'Big' holds more than the 50,000,000 characters of cell text Morvane "
                      "can open again from a workbook.")


@pytest.mark.parametrize("run", [save_linked_big, save_as_big, export_big])
def test_a_csv_file_of_more_text_than_the_reader_opens_is_not_written(shown, tmp_path, quiet_dialogs,
                                                                      answer, run):
    (tmp_path / "out").mkdir()
    path = old_file(tmp_path / "out", "csv")
    before = open(path, "rb").read()
    shown.addSheet("Big", df=frame(("1",), columns=("A",)), select=True)
    grid = shown.sheets["Big"]
    # The label's character and 100,000,000 more.
    grid.model.df = pd.DataFrame({"A": ["x" * 1_000_000] * 100}, dtype=object)
    grid.sheet_dirty = True
    run(shown, path, "csv", answer)
    refused_unwritten(shown, quiet_dialogs, path, before, run, "csv",
                      "Sheet 'Big' holds more than the 100,000,000 characters of cell text Morvane "
                      "can open again from a CSV file.")


@pytest.mark.parametrize("df", [
    # The reader's bounds exactly: 10,000,000 cells with the header row, 100,000,000 characters.
    lambda: pd.DataFrame(np.full((9_999, 1000), "", dtype=object)),
    lambda: pd.DataFrame({"A": ["x" * 1_000_000] * 99 + ["x" * 999_999]}, dtype=object),
])
def test_a_csv_file_at_the_readers_bounds_is_written_and_opens_again(shown, tmp_path, quiet_dialogs,
                                                                     monkeypatch, wm, df):
    path = old_file(tmp_path, "csv")
    shown.addSheet("Big", df=frame(("1",), columns=("A",)), select=True)
    grid = shown.sheets["Big"]
    grid.model.df, grid.source_path, grid.source_kind = df(), path, "csv"
    assert shown._save_named_sheet("Big") is True
    # The import's reader, without a grid for millions of cells.
    opened = []
    monkeypatch.setattr(wm, "sheet_text_is_english", lambda *args, **kwargs: True)
    monkeypatch.setattr(shown, "addSheet", lambda sheetname=None, df=None, **kw: opened.append(df))
    shown.importCSV(path)
    [read] = opened
    assert list(read.columns) == [str(c) for c in grid.model.df.columns]
    assert np.array_equal(read.to_numpy(), grid.model.df.to_numpy())
    assert quiet_dialogs[0].calls == []


def test_a_set_whose_sheets_together_pass_the_bound_is_not_written(shown, tmp_path, quiet_dialogs):
    (tmp_path / "out").mkdir()
    path = workbook(tmp_path / "out" / "set.xlsx", ("O", OFFSPRING, [["0", "9"]]),
                    ("P", PARENT, [["0", "1"]]))
    before = open(path, "rb").read()
    shown.importExcel(path)
    # Each sheet alone fits; the workbook holds them together.
    for name, labels in (("O", OFFSPRING), ("P", PARENT)):
        df = pd.DataFrame(np.full((400, 16384), "", dtype=object))
        shown.sheets[name].model.df = df.rename(columns=dict(enumerate(labels)))
        shown.sheets[name].sheet_dirty = True
    shown._save_named_sheet("O")
    notices, _ = quiet_dialogs
    assert notices.calls == [(("Save Error", "Could not save the sheet.\n\nSheets 'O' and 'P' have "
                               "13,139,968 cells with their header rows, more than the 10,000,000 "
                               "cells Morvane can open again."), {"parent": shown.main})]
    assert open(path, "rb").read() == before
    assert [p.name for p in (tmp_path / "out").iterdir()] == ["set.xlsx"]


def opened_in_child(path):
    """What the Excel import opens of `path`, in a child process with bounded memory and time."""
    child = os.path.join(os.path.dirname(os.path.abspath(__file__)), "import_child.py")
    return run_child(child, [path], 1 << 30, 60, env={"OPENBLAS_NUM_THREADS": "1"})["results"][0]


def set_with_text(characters):
    """The frames of a TG 211 set whose labels and cells hold `characters` characters together."""
    cells = ["x" * 31_250] * 1600  # 50,000,000 characters
    cells[-1] = cells[-1][:31_250 + characters - 50_000_000 - sum(map(len, OFFSPRING + PARENT))]
    frames = []
    for labels, part in ((OFFSPRING, cells[:800]), (PARENT, cells[800:])):
        rows = [[text] + [""] * (len(labels) - 1) for text in part]
        frames.append(pd.DataFrame(rows, columns=labels, dtype=object))
    return frames


@pytest.mark.parametrize("characters", [50_000_000, 50_000_001])
def test_a_set_workbook_is_written_exactly_when_the_reader_opens_it(shown, tmp_path, quiet_dialogs,
                                                                     characters):
    (tmp_path / "out").mkdir()
    path = workbook(tmp_path / "out" / "set.xlsx", ("O", OFFSPRING, [["0", "9"]]),
                    ("P", PARENT, [["0", "1"]]))
    shown.importExcel(path)
    offspring, parent = set_with_text(characters)
    shown.sheets["O"].model.df, shown.sheets["P"].model.df = offspring, parent
    shown.sheets["O"].sheet_dirty = True
    saved = shown._save_named_sheet("O")
    notices, _ = quiet_dialogs
    if characters == 50_000_000:
        assert saved is True and notices.calls == []
    else:
        assert saved is False and notices.calls == [(("Save Error", "Could not save the sheet.\n\n"
                                                      "Sheets 'O' and 'P' hold more than the "
                                                      "50,000,000 characters of cell text Morvane "
                                                      "can open again from a workbook."),
                                                     {"parent": shown.main})]
        # The same workbook, written by another program: the reader refuses it.
        path = workbook(tmp_path / "other.xlsx", ("O", OFFSPRING, offspring.values.tolist()),
                        ("P", PARENT, parent.values.tolist()))
    read = opened_in_child(path)
    if characters == 50_000_000:
        assert read["added"] == {"O": [800, len(OFFSPRING)], "P": [800, len(PARENT)]}
    else:
        [(title, text)] = read["notices"]
        assert text == ("Could not read data: the workbook's cells would hold more than 50,000,000 "
                        'characters of text, reached in worksheet "P"')
