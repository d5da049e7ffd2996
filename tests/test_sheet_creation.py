"""Data sheets made by the maker windows, single sheets and the TG 210 and TG 211 sets."""
import logging
import os
import re
import sys

import pytest

import sheet_grid
from sheet_helpers import frame
from sheet_io_support import app_support, drive_maker, shown  # noqa: F401

CANCELED_LINES = ["Data Sheet creation was canceled or failed.",
                  "Please start over by selecting a data sheet type from the 'Create Data Sheet' menu."]


def cards(quiet_dialogs):
    return quiet_dialogs[0].others["show_card_info_notice"].calls


def width_of(grid, col):
    return int(grid.sheet.column(grid.sheet._colid(col), "width"))


@pytest.mark.parametrize("mode, labels", [(0, ["Dose", "Replicate", "N", "Affected"]),
                                          (1, ["Dose", "Animal", "Response"])])
def test_saved_quantal_maker_adds_a_clean_selected_sheet_beside_sheet1(
        shown, monkeypatch, quiet_dialogs, mode, labels):
    shown.addSheet("Sheet1", df=frame(("x", "y")))
    drive_maker(monkeypatch, "make_quantal_sheet", before=lambda m: m.mode_var.set(mode))
    shown.make_quantal_sheet()
    grid = shown.sheets["Sheet1 (2)"]
    assert shown.getCurrentSheet() == "Sheet1 (2)" and shown.currenttable is grid
    assert list(grid.model.df.columns) == labels and grid.model.df.shape[0] > 0
    assert grid.sheet_dirty is False and shown.projopen is True
    assert grid.importpath == os.path.dirname(app_support("x.csv"))
    assert grid._snapshot.equals(grid.model.df)   # original entry began on the maker's values
    assert cards(quiet_dialogs) == []


@pytest.mark.parametrize("mode, label", [(None, "Ecotox"), (0, "Ecotox"), (1, "Statistical")])
def test_quantitative_file_and_import_folder_follow_the_saved_mode(shown, monkeypatch, mode, label):
    def both_files(maker, parsed):
        if mode is None:
            del maker.saved_mode
        else:
            maker.saved_mode = mode
        for name, text in (("quantitative_initial_data.csv", "Ecotox"),
                           ("statistical_quantitative_initial_data.csv", "Statistical")):
            with open(app_support(name), "w") as fh:
                fh.write(f"Dose,{text}\n0\n")
    drive_maker(monkeypatch, "make_quantitative_sheet", write=both_files)
    shown.make_quantitative_sheet()
    grid = shown.sheets["Sheet1"]
    assert list(grid.model.df.columns) == ["Dose", label] and grid.model.df.iat[0, 1] == ""
    # a sheet whose blanks were filled is not tied to the maker's folder
    assert hasattr(grid, "importpath") is (label == "Statistical")


def test_created_sheet_source_compares_modes_by_value(app):
    class Mode:
        def __init__(self, v):
            self.v = v

        def get(self):
            return self.v

    class Maker:
        pass

    quantal, quantitative = Maker(), Maker()
    assert app._created_sheet_source("quantal", quantal) == ("ecotox_quantal_initial_data.csv", False)
    for value, name in ((0, "ecotox"), (0.0, "ecotox"), (1, "statistic"), ("0", "statistic")):
        quantal.analysis_mode = Mode(value)
        assert app._created_sheet_source("quantal", quantal)[0] == f"{name}_quantal_initial_data.csv"
    assert app._created_sheet_source("quantitative", quantitative) == ("quantitative_initial_data.csv", True)
    quantitative.saved_mode = "1"
    assert app._created_sheet_source("quantitative", quantitative)[1] is True
    quantitative.saved_mode = 1
    assert app._created_sheet_source("quantitative", quantitative) == (
        "statistical_quantitative_initial_data.csv", False)
    assert app._created_sheet_source("oecd211", Maker()) == (None, False)


def test_cancelled_maker_shows_one_canceled_notice_and_adds_nothing(shown, monkeypatch, quiet_dialogs):
    shown.projopen = "untouched"
    drive_maker(monkeypatch, "make_count_sheet", action="cancel")
    shown.make_count_sheet()
    assert shown.sheets == {} and shown.projopen == "untouched"
    [(args, kwargs)] = cards(quiet_dialogs)
    assert args == (shown.main, [("", {"bullets": CANCELED_LINES})])
    assert kwargs == {"wait": True, "title": "Creation Canceled", "heading": "Creation Canceled",
                      "drawn_once": True}


@pytest.mark.parametrize("key, narrowed", [("oecd202", True), ("oecd203", False)])
def test_dose_column_width_by_maker(shown, monkeypatch, key, narrowed):
    drive_maker(monkeypatch, f"make_{key}_sheet")
    getattr(shown, f"make_{key}_sheet")()
    grid = shown.sheets["Sheet1"]
    assert (width_of(grid, 0) < sheet_grid.DEFAULT_COLUMN_WIDTH) is narrowed
    assert (width_of(grid, 1) == sheet_grid.DEFAULT_COLUMN_WIDTH)


def test_missing_dose_column_is_logged_and_the_sheet_still_made(shown, monkeypatch, caplog):
    def no_dose(maker, parsed):
        with open(app_support("oecd203_initial_data.csv"), "w") as fh:
            fh.write("Conc,Dead\n1,0\n")
    drive_maker(monkeypatch, "make_oecd203_sheet", write=no_dose)
    shown.make_oecd203_sheet()
    assert list(shown.sheets) == ["Sheet1"]
    assert "Could not widen the Dose column" in caplog.messages


# Without the maker's file the new sheet is filled by the grid's own loaders: key, saved mode of the
# quantitative maker, the loader that runs, the generated file looked for (None: not looked for).
MISSING_FILE_FILLS = [
    ("range_finding", None, "load_range", None),
    ("algae", None, "load_algae_data", None),
    ("quantitative", None, "load_quantitative", None),
    ("quantitative", 1, "load_quantitative", "statistical_quantitative_initial_data.csv"),
    ("count", None, "load_count", "count_initial_data.csv"),
    ("quantal", None, "load_quantal", "ecotox_quantal_initial_data.csv"),
    ("historical_data", None, "load_hcd", "hcd_initial_data.csv"),
    ("ordinal", None, None, "ordinal_initial_data.csv"),
    ("oecd203", None, None, "oecd203_initial_data.csv"),
]
LOADERS = ["load_range", "load_algae_data", "load_quantitative", "load_count", "load_quantal", "load_hcd"]


@pytest.mark.parametrize("key, mode, loader, generated", MISSING_FILE_FILLS)
def test_saved_maker_whose_file_is_missing_adds_a_sheet_filled_by_its_key(
        shown, monkeypatch, caplog, quiet_dialogs, key, mode, loader, generated):
    loaded = []

    def recording(name):
        def load(grid):
            loaded.append((name, grid))
        load.__name__ = name
        return load
    for name in LOADERS:
        monkeypatch.setattr(sheet_grid.SpreadSheet, name, recording(name), raising=False)
    drive_maker(monkeypatch, f"make_{key}_sheet",
                write=lambda maker, parsed: setattr(maker, "saved_mode", mode))
    shown.projopen = False
    getattr(shown, f"make_{key}_sheet")()
    assert list(shown.sheets) == ["Sheet1"] and shown.getCurrentSheet() == "Sheet1"
    grid = shown.sheets["Sheet1"]
    assert loaded == ([(loader, grid)] if loader else [])
    assert not hasattr(grid, "importpath")
    assert shown.projopen is True and cards(quiet_dialogs) == [] and quiet_dialogs[0].calls == []
    missing = [m for m in caplog.messages if m.startswith("Generated CSV file not found: ")]
    assert missing == ([f"Generated CSV file not found: {app_support(generated)}"] if generated else [])
    assert (f"Fallback load method executed: {loader}" in caplog.messages) is bool(generated and loader)


def test_missing_tg203_file_still_widens_the_dose_column_of_what_the_grid_loaded(
        shown, monkeypatch, caplog):
    """The generated file is looked for once; a Dose column is widened only when there is one."""
    drive_maker(monkeypatch, "make_oecd203_sheet", write=lambda m, p: None)
    shown.make_oecd203_sheet()
    assert list(shown.sheets) == ["Sheet1"]
    assert "Could not widen the Dose column" in caplog.messages


def test_saved_maker_whose_file_cannot_be_read_adds_no_sheet_and_says_why(shown, monkeypatch, caplog, quiet_dialogs):
    def broken(maker, parsed):
        with open(app_support("ordinal_initial_data.csv"), "w") as fh:
            fh.write('Dose,Score\n"0,1\n')
    drive_maker(monkeypatch, "make_ordinal_sheet", write=broken)
    shown.make_ordinal_sheet()
    assert shown.sheets == {}
    record = next(r for r in caplog.records if r.getMessage() == "Could not read the new data sheet before it was drawn")
    assert record.exc_info
    [(args, _)] = cards(quiet_dialogs)
    [(_, card)] = args[1]
    assert card["bullets"][1].startswith(
        "The data sheet the maker saved could not be read: ordinal_initial_data.csv: ")
    assert "EOF inside string" in card["bullets"][1]


def test_generated_csv_loading(app, caplog, tmp_path):
    assert app._load_generated_csv_to_current_table(None, "x.csv") is False
    assert caplog.messages[-1] == "Current table is None. CSV load skipped: x.csv"

    def load_count():
        calls.append(1)
    calls = []
    assert app._load_generated_csv_to_current_table(object(), "none.csv", fallback_load_method=load_count)
    assert calls == [1] and caplog.messages[-1] == "Fallback load method executed: load_count"


@pytest.mark.parametrize("name", [None, "", "../outside.csv", "sub/data.csv", "/tmp/data.csv"])
def test_a_refused_maker_file_name_is_a_failed_load(app, caplog, name):
    loaded = []

    class Grid:
        def importCSV(self, path):
            loaded.append(path)

    assert app._load_generated_csv_to_current_table(Grid(), name, fallback_load_method=loaded.append) is False
    assert loaded == []
    failed = [r for r in caplog.records if r.getMessage().startswith(f"Failed to load generated CSV '{name}': ")]
    assert len(failed) == 1 and failed[0].levelno == logging.ERROR and failed[0].exc_info


def test_tg211_maker_without_created_sheets_adds_an_empty_sheet(shown, monkeypatch, quiet_dialogs):
    drive_maker(monkeypatch, "make_oecd211_sheet", write=lambda m, p: None)
    shown.make_oecd211_sheet()
    assert list(shown.sheets) == ["Sheet1"] and cards(quiet_dialogs) == []


def test_unknown_key_raises_before_anything_opens(app, monkeypatch):
    with pytest.raises(ValueError, match=r"^Unknown data type: abc$"):
        app.create_data("abc")


def test_unimportable_maker_ends_the_command_without_a_notice(shown, monkeypatch, quiet_dialogs):
    monkeypatch.setitem(sys.modules, "make_count_sheet", None)
    with pytest.raises(ImportError):
        shown.make_count_sheet()
    assert cards(quiet_dialogs) == []


def test_main_window_closed_while_the_maker_was_open_ends_silently(shown, monkeypatch, quiet_dialogs):
    def save_then_close(maker):
        maker.save()
        shown.main.destroy()
    drive_maker(monkeypatch, "make_count_sheet", action=save_then_close)
    shown.make_count_sheet()
    assert cards(quiet_dialogs) == []


# ------------------------------------------------------------------ sets

def tokens(app, attr):
    return {name: getattr(grid, attr, None) for name, grid in app.sheets.items()}


def test_tg211_set_opens_in_maker_order_stamped_with_one_token(shown, monkeypatch):
    shown.addSheet("OECD211 Parent", df=frame(("x", "y")))
    drive_maker(monkeypatch, "make_oecd211_sheet")
    shown.make_oecd211_sheet()
    assert list(shown.sheets) == ["OECD211 Parent", "OECD211 Offspring", "OECD211 Parent (2)"]
    first, second = shown.sheets["OECD211 Offspring"], shown.sheets["OECD211 Parent (2)"]
    assert re.fullmatch(r"[0-9a-f]{32}", first.oecd211_set) and first.oecd211_set == second.oecd211_set
    assert getattr(shown.sheets["OECD211 Parent"], "oecd211_set", None) in (None, "")
    assert shown.getCurrentSheet() == "OECD211 Offspring" and shown.currenttable is first
    assert first.sheet_dirty is False and second.sheet_dirty is False
    assert first.importpath == os.path.dirname(app_support("x.csv"))
    assert shown.projopen is True and getattr(first, "source_path", None) is None


def test_missing_set_file_stops_the_set_and_cancels(shown, monkeypatch, caplog, quiet_dialogs):
    def write_then_lose_larva(maker, parsed):
        type(maker).__mro__[1].write(maker, parsed)
        os.remove(app_support("oecd210_larva_data.csv"))
    drive_maker(monkeypatch, "make_oecd210_sheet", write=write_then_lose_larva)
    shown.projopen = False
    shown.make_oecd210_sheet()
    # A set opens whole or not at all: the embryo sheet, whose file was there, is not left open.
    assert shown.sheets == {}
    assert "OECD TG 210 sheet was not found: oecd210_larva_data.csv" in caplog.messages
    assert shown.projopen is False and len(cards(quiet_dialogs)) == 1


@pytest.mark.parametrize("failure", ["refused", "raises", "unreadable"])
def test_set_that_fails_part_way_leaves_nothing_open(shown, monkeypatch, caplog, quiet_dialogs, wm, failure):
    shown.addSheet("Study", df=frame(("x", "y")), select=True)
    study = shown.sheets["Study"]
    shown.projopen, shown.filename = "before", "kept.qvx"
    real_add = wm.DRAV.addSheet
    calls = []

    def add_twice(self, *args, **kwargs):
        calls.append(args)
        if len(calls) == 2 and failure == "refused":
            return None
        if len(calls) == 2 and failure == "raises":
            raise RuntimeError("no room")
        return real_add(self, *args, **kwargs)

    def write_then_break_parent(maker, parsed):
        type(maker).__mro__[1].write(maker, parsed)
        if failure == "unreadable":
            with open(app_support("oecd211_parent_data.csv"), "w") as fh:
                fh.write('Dose,"Parent Alive\n')
    monkeypatch.setattr(wm.DRAV, "addSheet", add_twice)
    drive_maker(monkeypatch, "make_oecd211_sheet", write=write_then_break_parent)
    if failure == "raises":
        with pytest.raises(RuntimeError, match="no room"):
            shown.make_oecd211_sheet()
    else:
        shown.make_oecd211_sheet()
        assert len(cards(quiet_dialogs)) == 1
    assert list(shown.sheets) == ["Study"] and shown.getCurrentSheet() == "Study"
    assert shown.currenttable is study and (shown.projopen, shown.filename) == ("before", "kept.qvx")
    assert len(shown.nb.tabs()) == 1
    if failure == "unreadable":
        assert calls == []
        record = caplog.records[-1]
        assert record.getMessage() == "OECD TG 211 sheet could not be read: oecd211_parent_data.csv"
        assert record.exc_info


@pytest.mark.parametrize("escape", ["../outside.csv", "ABSOLUTE", "sub/../../outside.csv", "..\\outside.csv"])
def test_set_files_outside_the_output_folder_are_not_read(shown, monkeypatch, caplog, quiet_dialogs, escape):
    outside = os.path.join(os.path.dirname(app_support("")), "..", "outside.csv")
    with open(outside, "w") as fh:
        fh.write("Dose,Living Offspring\n0,5\n")
    name = os.path.abspath(outside) if escape == "ABSOLUTE" else escape

    def claim_outside(maker, parsed):
        maker.created_sheets = [("Leak", name)]
    drive_maker(monkeypatch, "make_oecd211_sheet", write=claim_outside)
    shown.make_oecd211_sheet()
    assert shown.sheets == {} and len(cards(quiet_dialogs)) == 1
    assert f"OECD TG 211 sheet was not found: {name}" in caplog.messages
    assert f"A data-sheet maker named a file outside its output folder; it was not read: {name}" in caplog.messages


def test_set_dose_widening_only_for_an_exact_dose_label(shown, monkeypatch, wm):
    for file, label in (("a.csv", "Dose"), ("b.csv", "dose")):
        with open(app_support(file), "w") as fh:
            fh.write(f"{label},Living Offspring\n0,1\n")
    widened = []
    original = wm.DRAV._show_full_dose_name
    monkeypatch.setattr(wm.DRAV, "_show_full_dose_name",
                        lambda self, table, keep_column_width=False: widened.append(
                            (list(table.model.df.columns)[0], keep_column_width)) or original(self, table, keep_column_width))

    def two(maker, parsed):
        maker.created_sheets = [("A", "a.csv"), ("B", "b.csv")]
    drive_maker(monkeypatch, "make_oecd211_sheet", write=two)
    shown.make_oecd211_sheet()
    assert list(shown.sheets) == ["A", "B"] and widened == [("Dose", True)]


def test_read_created_sheet(app):
    assert app._read_created_sheet("", False) == (None, None)
    assert app._read_created_sheet("nothing.csv", False) == (None, app_support("nothing.csv"))
    with open(app_support("t.csv"), "w") as fh:
        fh.write("A,B\n007,NA\n1e3\n")
    df, path = app._read_created_sheet("t.csv", True)
    assert path == app_support("t.csv") and df.values.tolist() == [["007", "NA"], ["1e3", ""]]
