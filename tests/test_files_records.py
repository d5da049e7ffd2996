"""Open-sheet records: path keys, names, cell texts, flags, groups, release, title and rename."""
import math
import os

import numpy as np
import pandas as pd
import pytest

from files_support import area  # noqa: F401


@pytest.mark.parametrize("path, cwd, windows, key", [
    ("/data/run.qvx", "/home/u", False, "/data/run.qvx"),
    ("run.qvx", "/home/u", False, "/home/u/run.qvx"),
    ("./a/../Run.QVX", "/home/u", False, "/home/u/Run.QVX"),
    ("/data//x/./y/../z.qvx", "/", False, "/data/x/z.qvx"),
    ("../../../../etc/x", "/home/u", False, "/etc/x"),
    ("//srv/x", "/", False, "//srv/x"),
    ("///srv/x", "/", False, "/srv/x"),
    ("a\\b.qvx", "/w", False, "/w/a\\b.qvx"),
    (r"C:\Data\Trial.qvx", r"C:\work", True, r"c:\data\trial.qvx"),
    ("c:/data/trial.qvx", r"C:\work", True, r"c:\data\trial.qvx"),
    (r"trial.QVX", r"C:\Work", True, r"c:\work\trial.qvx"),
    (r"..\x\.\y.qvx", r"C:\Work\Sub", True, r"c:\work\x\y.qvx"),
    (r"\top.qvx", r"D:\w", True, r"d:\top.qvx"),
    (r"\\Server\Share\A\..\b.qvx", r"C:\w", True, r"\\server\share\b.qvx"),
])
def test_path_key_table(app, path, cwd, windows, key):
    assert app._path_key(path, cwd, windows) == key


@pytest.mark.parametrize("path", ["run.qvx", "./x/../Y.qvx", "/tmp//a/./b", "a/b/../../..", "."])
def test_path_key_of_this_platform_matches_os_path(app, path, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert app._path_key(path) == os.path.normpath(os.path.abspath(path))


@pytest.mark.parametrize("open_names, wanted, result", [
    ([], None, "Sheet1"),
    ([], "", "Sheet1"),
    (["Sheet1"], "", "Sheet1 (2)"),
    (["Sheet1", "Sheet1 (2)"], None, "Sheet1 (3)"),
    (["Data", "Data (2)"], "Data", "Data (3)"),
    (["Data", "Data (3)"], "Data", "Data (2)"),
    (["data"], "Data", "Data"),
    (["Data (2)"], "Data (2)", "Data (2) (2)"),
    (["Data "], "Data", "Data"),
])
def test_unique_sheet_name_table(area, open_names, wanted, result):
    for name in open_names:
        area.sheets[name] = object()
    assert area._unique_sheet_name(wanted) == result


@pytest.mark.parametrize("value, text", [
    (None, ""), (math.nan, ""), (np.float64("nan"), ""), (pd.NaT, ""), (pd.NA, ""),
    (" ", " "), ("x ", "x "), (2.0, "2.0"), (True, "True"), (7, "7"), (np.int64(3), "3"),
    ([1, None], "[1, None]"), (pd.Timestamp("2020-01-02"), "2020-01-02 00:00:00"),
])
def test_cell_text_table(app, value, text):
    assert app._cell_text(value) == text


def test_sheet_has_values(area):
    class Grid:
        pass

    g = Grid()
    assert area._sheet_has_values(None) is False
    assert area._sheet_has_values(g) is False
    for df, expected in [
        (pd.DataFrame(columns=["a", "b"]), False),
        (pd.DataFrame(), False),
        (pd.DataFrame({"a": ["", math.nan], "b": [None, ""]}, dtype=object), False),
        (pd.DataFrame({"a": ["", ""], "b": ["", " "]}), True),
        (pd.DataFrame({"a": [0.0]}), True),
    ]:
        g.model = type("M", (), {"df": df})()
        assert area._sheet_has_values(g) is expected


def test_title_follows_the_current_sheets_link(area):
    assert area._set_title_from_current() is None
    assert area.main.title() == "Morvane"
    area.addSheet("a", pd.DataFrame({"x": ["1"]}), source_path=r"C:\data\trial.qvx",
                  source_kind="qvx", select=True)
    assert area.main.title() == "trial.qvx - Morvane"
    area.addSheet("b", None, select=True)
    assert area.main.title() == "Morvane"
    area.sheets["b"].source_path = "/tmp/x/run.csv"
    area._set_title_from_current()
    assert area.main.title() == "run.csv - Morvane"
    area.main.destroy()
    area._set_title_from_current()  # a window that is gone is left alone


def _linked(area, name, path, kind, dirty=False):
    area.addSheet(name, pd.DataFrame({"x": ["1"]}), source_path=path, source_kind=kind)
    area.sheets[name].sheet_dirty = dirty


def test_group_release_and_flags(area, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    study = str(tmp_path / "Trial.qvx")
    _linked(area, "A", study, "qvx")
    _linked(area, "B", "./sub/../Trial.qvx", "qvx", dirty=True)
    _linked(area, "C", study, "csv")
    _linked(area, "D", str(tmp_path / "trial.qvx"), "qvx")  # another file on this platform
    _linked(area, "E", "", "qvx")
    assert area._qvx_sheet_names(study) == ["A", "B"]
    assert area._qvx_sheet_names("") == [] and area._qvx_sheet_names(None) == []
    assert area._names_are_dirty(["A", "B"]) is True
    assert area._names_are_dirty(["A", "gone"]) is False
    assert area._names_are_dirty([]) is False
    assert area._current_sheet_dirty(area.sheets["A"]) is True
    assert area._current_sheet_dirty(area.sheets["C"]) is False
    area._clear_sheet_dirty(["B", "gone"])
    assert area._sheet_is_dirty(area.sheets["B"]) is False

    book = str(tmp_path / "X.xlsx")
    _linked(area, "W", book, "xlsx")
    _linked(area, "V", book, "xlsx")
    _linked(area, "U", book, "xls")
    area._release_other_file_sheets(book, "xlsx", ["W"])
    # The rewritten file holds only W now, whatever kind another sheet's link named it by.
    for name in ("V", "U"):
        assert (area.sheets[name].source_path, area.sheets[name].source_kind,
                area.sheets[name].sheet_dirty) == (None, None, True)
    assert area.sheets["W"].source_path == book
    area._release_other_file_sheets("", "xlsx", [])

    area._remember_sheet_source("V", "/x.csv", "csv")
    area._remember_sheet_source("nope", "/x.csv", "csv")
    assert (area.sheets["V"].source_path, area.sheets["V"].sheet_dirty) == ("/x.csv", True)


@pytest.mark.parametrize("exists", [False, True])
def test_a_file_is_the_same_file_through_any_link(area, tmp_path, monkeypatch, exists):
    (tmp_path / "real").mkdir()
    (tmp_path / "alias").symlink_to(tmp_path / "real")
    monkeypatch.chdir(tmp_path / "real")
    study = tmp_path / "real" / "trial.qvx"
    if exists:
        study.write_bytes(b"x")
        (tmp_path / "hard.qvx").hardlink_to(study)
    _linked(area, "A", str(study), "qvx")
    _linked(area, "B", "trial.qvx", "qvx")
    _linked(area, "X", str(tmp_path / "alias" / "trial.qvx"), "qvx")
    _linked(area, "O", str(tmp_path / "real" / "other.qvx"), "qvx")
    assert area._qvx_sheet_names(tmp_path / "alias" / "./trial.qvx") == ["A", "B", "X"]
    if exists:
        assert area._qvx_sheet_names(str(tmp_path / "hard.qvx")) == ["A", "B", "X"]
    area._release_other_file_sheets(str(tmp_path / "alias" / "trial.qvx"), "qvx", ["X"])
    assert [area.sheets[n].source_path for n in "ABXO"] == [
        None, None, str(tmp_path / "alias" / "trial.qvx"), str(tmp_path / "real" / "other.qvx")]


def test_paths_that_are_not_utf8_keep_their_bytes(area, tmp_path):
    raw = os.fsencode(tmp_path) + b"/caf\xe9.qvx"
    path = os.fsdecode(raw)
    (tmp_path / "x.qvx").write_bytes(b"")
    _linked(area, "A", path, "qvx")
    _linked(area, "B", raw, "qvx")
    assert area._qvx_sheet_names(path) == ["A", "B"]
    assert os.fsencode(area._path_key(path)) == raw
    area._on_sheet_tab_button("A")
    assert area.main.title() == "caf\ufffd.qvx - Morvane"


def test_rename_open_sheet(area):
    df = pd.DataFrame({"x": ["1"]})
    area.addSheet("one", df)
    area.addSheet("two", pd.DataFrame({"y": ["2"]}), select=True)
    grid = area.sheets["one"]
    grid.model.df.attrs["morvane_converted"] = True
    grid.morvane_converted = True
    for old, new in [("one", ""), ("one", None), ("one", "one"), ("one", "two"), ("nope", "x"),
                     ("", "x")]:
        assert area._rename_open_sheet(old, new) == old
    assert list(area.sheets) == ["one", "two"]
    pages = area.nb.tabs()
    assert area._rename_open_sheet("one", "uno") == "uno"
    assert list(area.sheets) == ["two", "uno"] and list(area.sheetframes) == ["two", "uno"]
    assert area.nb.tabs() == pages and area.nb.tab(pages[0], "text") == "uno"
    assert area.sheets["uno"] is grid and grid.morvane_converted is True
    assert grid.model.df.attrs["morvane_converted"] is True
