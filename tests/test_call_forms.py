"""Operations are called by name on the main window object in the form each caller writes the
call: what a call gives by position arrives by position, what it names arrives by keyword, and
what it leaves out is not passed. An operation replaced on the object sees exactly that call."""
import gzip
import pickle

import pandas as pd
import pytest

import morvane_layout_converter
import ui_widgets
from harness import run_start_up
from sheet_helpers import NameDialog
from sheet_io_support import OFFSPRING, PARENT, drive_maker, shown, workbook  # noqa: F401


def record(app, operation):
    """Replaces `operation` on the object by one that notes each call and then runs the real one."""
    calls = []
    real = getattr(app, operation)

    def noting(*args, **kwargs):
        calls.append((args, kwargs))
        return real(*args, **kwargs)

    setattr(app, operation, noting)
    return calls


def add_unrecorded(app, name, df):
    type(app).addSheet(app, name, df, select=True)


def form(call):
    """A call as (the values given by position, the names of the keywords given)."""
    args, kwargs = call
    return args, sorted(kwargs)


def text_frame(**columns):
    return pd.DataFrame({k: [str(v) for v in vs] for k, vs in columns.items()}, dtype=object)


MAKER_KEYWORDS = ["before_show", "df", "original_entry", "prepared", "select"]
LINKED_KEYWORDS = ["df", "select", "sheetname", "source_kind", "source_path"]


def new_study(app, tmp_path, monkeypatch):
    app.newStudy(confirm=False)
    return [(("Sheet1",), [])]


def new_study_of_data(app, tmp_path, monkeypatch):
    df = text_frame(x=[1])
    app.newStudy({"b": {"table": df}}, confirm=False)
    return [(("b", df, None), ["source_kind", "source_path"])]


def study_opened(app, tmp_path, monkeypatch):
    path = tmp_path / "trial.qvx"
    with gzip.open(path, "wb") as out:
        pickle.dump({"A": {"table": text_frame(x=[1])}}, out)
    app.loadStudy(str(path))
    grid = app.sheets["trial"]
    return [(("trial", grid.model.df, None), ["select", "source_kind", "source_path"])]


def copy(app, tmp_path, monkeypatch):
    add_unrecorded(app, "S", text_frame(x=[1]))
    app.copySheet("C")
    return [(("C",), ["df", "meta", "select"])]


def maker_sheet(app, tmp_path, monkeypatch):
    drive_maker(monkeypatch, "make_quantal_sheet")
    app.make_quantal_sheet()
    return [(("Sheet1",), MAKER_KEYWORDS)]


def maker_set(app, tmp_path, monkeypatch):
    drive_maker(monkeypatch, "make_oecd211_sheet")
    app.make_oecd211_sheet()
    return [(("OECD211 Offspring",), MAKER_KEYWORDS), (("OECD211 Parent",), MAKER_KEYWORDS)]


def conversion(app, tmp_path, monkeypatch):
    add_unrecorded(app, "S", text_frame(conc=[1]))
    monkeypatch.setattr(ui_widgets, "MultipleValDialog", NameDialog("C"))
    base = morvane_layout_converter.ConvertMorvaneData

    class Converting(base):
        def __init__(self, *a, **k):
            super().__init__(*a, **k)
            self.main.after(30, self.convert)
    monkeypatch.setattr(morvane_layout_converter, "ConvertMorvaneData", Converting)
    app.convert_to_morvane_data()
    return [((), ["df", "select", "sheetname"])]


def workbook_stacked(app, tmp_path, monkeypatch):
    app.importExcel(workbook(tmp_path / "plate.xlsx", ("A", ["x"], [[1]])))
    return [((), LINKED_KEYWORDS)]


def workbook_set(app, tmp_path, monkeypatch):
    app.importExcel(workbook(tmp_path / "set.xlsx", ("O", OFFSPRING, [[1, 2]]),
                             ("P", PARENT, [[1, 1]])))
    return [((), LINKED_KEYWORDS)] * 2


def csv_import(app, tmp_path, monkeypatch):
    path = tmp_path / "data.csv"
    path.write_text("A\n1\n")
    app.importCSV(str(path))
    return [((), LINKED_KEYWORDS)]


def frame_from_a_companion(app, tmp_path, monkeypatch):
    app.load_dataframe(text_frame(x=[1]), "Given", select=True)
    return [((), ["df", "select", "sheetname"])]


ADDING = [new_study, new_study_of_data, study_opened, copy, maker_sheet, maker_set, conversion,
          workbook_stacked, workbook_set, csv_import, frame_from_a_companion]


@pytest.mark.parametrize("flow", ADDING, ids=[f.__name__ for f in ADDING])
def test_sheets_are_added_in_the_form_each_caller_writes(shown, tmp_path, monkeypatch, quiet_dialogs,
                                                         flow):
    calls = record(shown, "addSheet")
    expected = flow(shown, tmp_path, monkeypatch)
    got = [form(call) for call in calls]
    assert len(got) == len(expected)
    for (args, keywords), (want_args, want_keywords) in zip(got, expected):
        assert keywords == want_keywords
        assert len(args) == len(want_args)
        for value, wanted in zip(args, want_args):
            assert value is wanted if not isinstance(wanted, str) else value == wanted


def test_the_start_up_adds_its_sheets_in_the_form_it_writes(make_app, no_timers, tmp_path):
    path = tmp_path / "run.1.csv"
    path.write_text("A\n1\n")
    app = make_app()
    calls = record(app, "addSheet")
    run_start_up(app, csv=str(path))
    assert [form(call) for call in calls] == [(("Sheet1",), []), ((), ["select", "sheetname"])]
    assert calls[1][1] == {"sheetname": "run.1", "select": True}


def test_a_start_up_study_is_opened_through_the_open_command(make_app, no_timers, tmp_path,
                                                             quiet_dialogs):
    path = str(tmp_path / "gone.qvx")
    app = make_app()
    calls = record(app, "loadStudy")
    run_start_up(app, studyfile=path)
    assert calls == [((path,), {"asksave": False})]


@pytest.mark.parametrize("key, keywords", [("ordinal", []), ("count", ["fallback_load_method"])])
def test_a_maker_file_gone_is_loaded_with_a_fallback_only_where_the_kind_has_one(
        shown, monkeypatch, quiet_dialogs, key, keywords):
    drive_maker(monkeypatch, f"make_{key}_sheet", write=lambda maker, parsed: None)
    calls = record(shown, "_load_generated_csv_to_current_table")
    getattr(shown, f"make_{key}_sheet")()
    (args, kwargs), = calls
    assert args == (shown.sheets["Sheet1"], f"{key}_initial_data.csv")
    assert sorted(kwargs) == keywords
