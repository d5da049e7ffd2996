"""The study file: exact round trips, the restricted reader, atomic saves and damaged files."""
import decimal
import gzip
import logging
import os
import pathlib
import pickle
import tkinter as tk

import numpy as np
import pandas as pd
import pytest

import gui_toolbox
from files_support import area, respell_pickle, study_as_read, write_study  # noqa: F401


def text_frame():
    df = pd.DataFrame({"Dose": ["0", "1.50", "007", ""], "Note": ["a", " ", "", "x,y"]})
    df.attrs["morvane_converted"] = True
    return df


def multi_frame():
    cols = pd.MultiIndex.from_tuples([("g", "a"), ("g", "b")])
    return pd.DataFrame([["1", "2"], ["", "4"]], columns=cols, dtype=object)


def test_round_trip_is_exact(area, tmp_path):
    area.addSheet("Dose", text_frame())
    area.addSheet("Multi", multi_frame())
    area.sheets["Dose"].columnwidths = {0: 120}
    area.sheets["Dose"].fontsize = 14
    path = str(tmp_path / "trial.qvx")
    area.doSaveStudy(path)
    assert area.filename == path
    assert [(g.source_path, g.source_kind, g.sheet_dirty) for g in area.sheets.values()] == \
        [(path, "qvx", False)] * 2

    area.loadStudy(path)
    assert list(area.sheets) == ["Dose", "Multi", "trial", "trial (2)"]
    dose, multi = area.sheets["trial"], area.sheets["trial (2)"]
    pd.testing.assert_frame_equal(dose.model.df, text_frame())
    assert dose.model.df.attrs == {"morvane_converted": True}
    pd.testing.assert_frame_equal(multi.model.df, multi_frame())
    assert (dose.columnwidths, dose.fontsize, dose.fontstyle) == ({0: 120}, 14, "")
    assert (dose.source_path, dose.source_kind, dose.sheet_dirty) == (path, "qvx", False)
    assert area.main.title() == "trial.qvx - Morvane"
    assert area.projopen is True
    assert area._qvx_sheet_names(path) == ["Dose", "Multi", "trial", "trial (2)"]


def drag_column_border(grid, col, by):
    """Drags the right border of a column's heading by `by` pixels, as the user does."""
    tree = grid.sheet
    x = sum(int(tree.column(c, "width")) for c in ["#0"] + [tree._colid(i) for i in range(col + 1)]) - 1
    y = 5
    assert tree.identify_region(x, y) == "separator"
    tree.event_generate("<ButtonPress-1>", x=x, y=y)
    tree.event_generate("<B1-Motion>", x=x + by // 2, y=y)
    tree.event_generate("<B1-Motion>", x=x + by, y=y)
    tree.event_generate("<ButtonRelease-1>", x=x + by, y=y)
    tree.update()


def test_a_dragged_column_width_survives_the_study_round_trip(area, tmp_path):
    area.addSheet("Dose", text_frame())
    area.main.geometry("800x500+0+0")
    area.main.update()
    grid = area.sheets["Dose"]
    before = int(grid.sheet.column("c1", "width"))
    drag_column_border(grid, 1, 60)
    dragged = int(grid.sheet.column("c1", "width"))
    assert dragged > before + 40
    assert grid.columnwidths == {1: dragged}
    path = str(tmp_path / "widths.qvx")
    area.doSaveStudy(path)
    area.loadStudy(path)
    reopened = area.sheets["widths"]
    assert reopened.columnwidths == {1: dragged}
    area.main.update()
    assert int(reopened.sheet.column("c1", "width")) == dragged


def test_the_text_check_of_an_opened_study_says_what_happened(area, tmp_path, quiet_dialogs):
    """The real toolbox check: its notice waits like every notice and does not claim a refusal."""
    notices, _ = quiet_dialogs
    path = str(tmp_path / "greek.qvx")
    area.addSheet("Dose", pd.DataFrame({"Dose": ["1", "\u0394\u03cc\u03c3\u03b7"]}, dtype=object))
    area.doSaveStudy(path)
    area.loadStudy(path)
    assert "greek" in area.sheets
    [(title, text)] = [args for args, _ in notices.calls]
    assert title == "Non-English Data" and "'greek'" in text
    assert "not opened" not in text and "stays open" in text


REAL_NOTICE = gui_toolbox.show_plain_notice


@pytest.mark.parametrize("where", ["cell", "label"])
def test_a_lone_surrogate_that_the_text_check_quotes_shows_as_a_replacement(area, tmp_path, where,
                                                                            monkeypatch):
    """The real notice, in Tk: the quoted text shows "\ufffd" for each lone surrogate, and the
    sheet stays open."""
    monkeypatch.setattr(gui_toolbox, "show_plain_notice", REAL_NOTICE)
    odd = "\u0416\ud800x\udfff"  # a letter the check refuses, and surrogates Tk would refuse
    frame = pd.DataFrame({"a": [odd]}) if where == "cell" else pd.DataFrame({odd: ["1"]})
    path = write_study(tmp_path / "odd.qvx", {"s": frame})
    shown = []

    def read_and_close():
        for window in area.main.winfo_children():
            if isinstance(window, tk.Toplevel) and window.winfo_exists():
                shown.append(window.title())
                shown.extend(w.cget("text") for w in descendants(window) if isinstance(w, tk.Label))
                window.destroy()
                return
        area.main.after(20, read_and_close)

    area.main.after(20, read_and_close)
    area.loadStudy(path)
    assert list(area.sheets) == ["odd"]
    assert shown[0] == "Non-English Data"
    assert any("\u0416\ufffdx\ufffd" in text for text in shown[1:]), shown


def descendants(widget):
    for child in widget.winfo_children():
        yield child
        yield from descendants(child)


def test_file_format_gzip_header_and_entry_order(area, tmp_path):
    area.addSheet("Ctrl", pd.DataFrame({"a": ["1"]}), source_path=str(tmp_path / "c.csv"),
                  source_kind="csv")
    area.addSheet("Dose", pd.DataFrame({"b": ["2"]}))
    (tmp_path / "s").mkdir()
    path = tmp_path / "s" / "study.qvx"
    area.doSaveStudy(str(path))
    raw = path.read_bytes()
    assert raw[:3] == b"\x1f\x8b\x08" and raw[3] & 0x08  # gzip with a file name field
    assert raw[10:raw.index(b"\0", 10)] == b"study.qvx"
    assert raw[8] == 2  # the best compression
    data = pickle.loads(gzip.decompress(raw))
    assert list(data) == ["Ctrl", "Dose"]
    assert list(data["Ctrl"]) == ["table", "meta"] and list(data["Ctrl"]["meta"]) == ["table"]
    assert not (tmp_path / "c.csv").exists()
    assert [p.name for p in path.parent.iterdir()] == ["study.qvx"]  # no temporary file left


def test_opening_orders_by_key_and_names_after_the_file(area, tmp_path):
    frames = {k: pd.DataFrame({"k": [k]}) for k in ("b", "B", "A")}
    frames["meta"] = pd.DataFrame({"k": ["never"]})
    path = write_study(tmp_path / "trial.qvx", frames)
    area.loadStudy(path)
    assert {n: g.model.df["k"][0] for n, g in area.sheets.items()} == \
        {"trial": "A", "trial (2)": "B", "trial (3)": "b"}
    assert area.nb.tab(area.nb.select(), "text") == "trial"
    area.loadStudy(str(path))
    assert list(area.sheets)[3:] == ["trial (4)", "trial (5)", "trial (6)"]


def test_a_reopened_study_restores_no_set_token(area, tmp_path):
    """The file keeps no token: each reopened set member stands alone until a set is stamped."""
    frames = {"1 offspring": pd.DataFrame({"Dose": ["0"], "Living Offspring": ["9"]}),
              "2 parent": pd.DataFrame({"Dose": ["0"], "Parent Alive": ["1"]}),
              "3 embryo": pd.DataFrame({"Dose": ["0"], "Hatched Embryos": ["1"]}),
              "4 larva": pd.DataFrame({"Dose": ["0"], "Surviving Larvae": ["1"]}),
              "5 fish": pd.DataFrame({"Dose": ["0"], "Total Length (mm)": ["1"]})}
    area.loadStudy(write_study(tmp_path / "set.qvx", frames))
    names = list(area.sheets)
    assert [(getattr(g, "oecd211_set", ""), getattr(g, "oecd210_set", ""))
            for g in area.sheets.values()] == [("", "")] * 5
    assert area._oecd211_set_names(area.sheets[names[0]]) == [names[0]]
    assert area._oecd210_set_names(area.sheets[names[3]]) == [names[3]]


def test_plain_pickle_capital_extension_and_display_form(area, tmp_path):
    df = pd.DataFrame({"n": [1.5, np.nan], "t": [None, "x"]})
    path = tmp_path / "Plain.QVX"
    path.write_bytes(pickle.dumps({"s": {"table": df}}))
    area.loadStudy(str(path))
    shown = area.sheets["Plain"].model.df
    assert shown.dtypes.tolist() == [object, object]
    assert shown.values.tolist() == [[1.5, ""], ["", "x"]]


def test_a_sheet_named_meta_comes_back(area, tmp_path):
    area.addSheet("meta", pd.DataFrame({"a": ["kept"]}))
    area.addSheet("meta (2)", pd.DataFrame({"a": ["other"]}))
    path = str(tmp_path / "m.qvx")
    area.doSaveStudy(path)
    with gzip.open(path) as f:
        assert sorted(pickle.load(f)) == ["meta (2)", "meta (3)"]
    area.newStudy({}, confirm=False)
    area.loadStudy(path)
    assert sorted(g.model.df["a"][0] for g in area.sheets.values()) == ["kept", "other"]


def test_write_named_sheets_changes_nothing_else(area, tmp_path):
    area.addSheet("a", pd.DataFrame({"x": ["1"]}))
    path = str(tmp_path / "w.qvx")
    area._write_qvx_values(path, [])
    area._write_qvx_values(path, ["gone"])
    with gzip.open(path) as f:
        assert pickle.load(f) == {}
    assert area.sheets["a"].source_path is None and area.sheets["a"].sheet_dirty is True
    assert area._prepare_df_for_save(None) is None and area._prepare_df_for_display(None) is None


@pytest.mark.parametrize("content", [{}, {"meta": {"table": None}}])
def test_empty_studies_open_nothing(area, tmp_path, caplog, quiet_dialogs, content):
    path = tmp_path / "e.qvx"
    path.write_bytes(gzip.compress(pickle.dumps(content)))
    with caplog.at_level(logging.INFO):
        area.loadStudy(str(path))
    assert list(area.sheets) == [] and caplog.records == [] and quiet_dialogs[0].calls == []
    assert not hasattr(area, "brought_forward")


class Boom:
    def __reduce__(self):
        return (os.system, ("touch BOOM",))


def framed(obj, protocol):
    return pickle.dumps(obj, protocol=protocol)


@pytest.mark.parametrize("wrap", ["gzip", "plain"])
def test_a_pickle_that_runs_code_is_refused(area, tmp_path, monkeypatch, caplog, quiet_dialogs, wrap):
    monkeypatch.chdir(tmp_path)
    payload = pickle.dumps({"s": {"table": Boom()}})
    path = tmp_path / "evil.qvx"
    path.write_bytes(gzip.compress(payload) if wrap == "gzip" else payload)
    area.loadStudy(str(path))
    assert not (tmp_path / "BOOM").exists()
    assert list(area.sheets) == []
    notices = quiet_dialogs[0].calls
    assert notices[0][0][0] == "Load Error" and str(path) in notices[0][0][1]
    assert "posix.system" in notices[0][0][1] or "os.system" in notices[0][0][1]
    assert any(r.levelno == logging.ERROR and str(path) in r.getMessage() for r in caplog.records)


def frames_of_every_kind():
    base = pd.DataFrame({
        "text": ["a", "", None], "int": [1, 2, 3], "float": [1.5, np.nan, -0.0],
        "bool": [True, False, True],
        "when": pd.to_datetime(["2020-01-01", None, "2021-06-30 12:00"], format="ISO8601"),
        "utc": pd.to_datetime(["2020-01-01", "2020-01-02", "2020-01-03"]).tz_localize("UTC"),
        "mixed": [pd.Timestamp("2020-01-01"), np.float64(2.0), pd.NaT],
    })
    base.attrs = {"morvane_converted": True, "note": ("x", 1)}
    yield "range index", base
    yield "text index", base.set_index(pd.Index(["r1", "r2", "r3"], name="row"))
    yield "multi index", base.set_index(["text", "int"])
    yield "datetime index", base.set_index("when")
    yield "multi columns", pd.DataFrame([[1, "2"]], columns=pd.MultiIndex.from_tuples(
        [("a", "b"), ("a", "c")]))
    yield "float index", pd.DataFrame({"x": ["1"]}, index=pd.Index([2.5]))
    yield "empty", pd.DataFrame()
    yield "columns only", pd.DataFrame(columns=["a", "b"])


KINDS = list(frames_of_every_kind())


@pytest.mark.parametrize("protocol", [2, 4, 5])
@pytest.mark.parametrize("spelling", ["numpy._core", "numpy.core"])
@pytest.mark.parametrize("kind, frame", KINDS, ids=[k for k, _ in KINDS])
def test_restricted_reader_reads_dataframes_of_every_kind(area, tmp_path, kind, frame, protocol,
                                                          spelling, quiet_dialogs):
    study = {"s": {"table": frame, "meta": {"table": gui_toolbox.getAttributes(object())}}}
    raw = pickle.dumps(study, protocol=protocol)
    other = "numpy.core" if spelling == "numpy._core" else "numpy._core"
    raw = respell_pickle(raw, other, spelling)
    assert spelling.encode() in raw or b"numpy" not in raw
    opened = study_as_read(area, raw, tmp_path / "k.qvx")
    assert quiet_dialogs[0].calls == []
    shown = opened["s"]["table"]
    pd.testing.assert_frame_equal(shown, area._prepare_df_for_display(frame))
    assert shown.attrs == frame.attrs


def test_damaged_files_are_reported(area, tmp_path, caplog, quiet_dialogs):
    good = tmp_path / "good.qvx"
    area.addSheet("a", pd.DataFrame({"x": ["1"] * 100}))
    area.doSaveStudy(str(good))
    raw = good.read_bytes()
    cases = {"cut.qvx": raw[: len(raw) // 2], "noise.qvx": b"not a study at all",
             "empty.qvx": b"", "list.qvx": gzip.compress(pickle.dumps([1, 2])),
             "entry.qvx": gzip.compress(pickle.dumps({"s": {"no": 1}})),
             "badtable.qvx": gzip.compress(pickle.dumps({"s": {"table": [1]}}))}
    for name, content in cases.items():
        (tmp_path / name).write_bytes(content)
        area.loadStudy(str(tmp_path / name))
    titles = [args[0] for args, _ in quiet_dialogs[0].calls]
    assert titles == ["Load Error"] * len(cases)
    for (args, _), name in zip(quiet_dialogs[0].calls, cases):
        assert str(tmp_path / name) in args[1]
    assert list(area.sheets) == ["a"]
    assert sum(r.levelno == logging.ERROR for r in caplog.records) == len(cases)


def test_a_damaged_start_up_study_is_reported_and_opens_nothing(area, tmp_path, quiet_dialogs):
    bad = tmp_path / "bad.qvx"
    bad.write_bytes(b"\x1f\x8b garbage")
    area.loadProjectstudy(str(bad))
    assert quiet_dialogs[0].titles == ["Load Error"]
    assert list(area.sheets) == [] and area.projopen is False


@pytest.mark.parametrize("name, title, text, level", [
    ("missing.qvx", "Load Error", "No such file: {p}", logging.ERROR),
    ("study.csv", "Load Warning", "File {p} does not appear to be a project file", logging.WARNING),
    ("noext", "Load Warning", "File {p} does not appear to be a project file", logging.WARNING),
    ("folder.qvx", "Load Error", "No such file: {p}", logging.ERROR),
])
def test_checks_before_reading(area, tmp_path, caplog, quiet_dialogs, name, title, text, level):
    path = tmp_path / name
    if name != "missing.qvx":
        path.mkdir() if name == "folder.qvx" else path.write_bytes(b"x")
    notices = quiet_dialogs[0]
    ended = []
    area.quit = lambda: ended.append(len(notices.calls))
    area.loadStudy(str(path))
    assert notices.calls == [((title, text.format(p=path)), {})]
    assert [r.levelno for r in caplog.records] == [level]
    # Only a path that is there but no file ends the program, after its notice.
    assert ended == ([1] if name == "folder.qvx" else [])
    if name == "noext":
        assert caplog.records[0].getMessage() == "Invalid file extension: . Expected .qvx"
    if name == "folder.qvx":
        assert caplog.records[0].getMessage() == "File not found or not a file: " + str(path)


def test_open_dialog_and_cancel(area, wm, monkeypatch, recorder):
    ask = recorder("")
    monkeypatch.setattr(wm.filedialog, "askopenfilename", ask)
    area.loadStudy(asksave=True)
    (_, kw), = ask.calls
    assert kw["parent"] is area.main and kw["defaultextension"] == ".qvx"
    assert kw["initialdir"] == os.getcwd()
    assert kw["filetypes"] == [("study", "*.qvx"), ("All files", "*.*")]
    assert list(area.sheets) == []


def test_text_check_stops_at_the_first_refusal(area, wm, tmp_path, monkeypatch, recorder, caplog):
    data = {k: {"table": pd.DataFrame({"k": [k]})} for k in "abc"}
    path = tmp_path / "t.qvx"
    path.write_bytes(gzip.compress(pickle.dumps(data)))
    check = recorder(True, False, True)
    monkeypatch.setattr(wm, "sheet_text_is_english", check)
    with caplog.at_level(logging.INFO):
        area.loadStudy(str(path))
    assert [c[0][2] for c in check.calls] == ["t", "t (2)"]
    assert len(area.sheets) == 3
    msgs = [r.getMessage() for r in caplog.records]
    assert f"Non-English text found in Morvane file: {path}" in msgs
    assert f"Study loaded successfully from {path}" in msgs


def test_failed_save_keeps_the_previous_file(area, tmp_path):
    area.addSheet("a", pd.DataFrame({"x": ["1"]}))
    (tmp_path / "k").mkdir()
    path = tmp_path / "k" / "keep.qvx"
    area.doSaveStudy(str(path))
    before = path.read_bytes()
    area.sheets["a"].sheet_dirty = True
    area.sheets["a"].model.df.attrs["bad"] = lambda: None  # cannot be pickled
    area.filename = "untouched"
    with pytest.raises(Exception):
        area.doSaveStudy(str(path))
    assert path.read_bytes() == before
    assert sorted(p.name for p in path.parent.iterdir()) == ["keep.qvx"]
    assert area.filename == "untouched" and area.sheets["a"].sheet_dirty is True


def test_save_keeps_the_files_permissions(area, tmp_path):
    area.addSheet("a", pd.DataFrame({"x": ["1"]}))
    path = tmp_path / "p.qvx"
    path.write_bytes(b"old")
    os.chmod(path, 0o640)
    area.doSaveStudy(str(path))
    assert os.stat(path).st_mode & 0o777 == 0o640


def test_mixed_keys_and_other_foreign_content_end_in_a_notice(area, tmp_path, caplog, quiet_dialogs):
    area.addSheet("open", pd.DataFrame({"x": ["kept"]}))
    frame = pd.DataFrame({"a": ["1"]})
    cases = {"mixed.qvx": {"a": {"table": frame}, 1: {"table": frame}},
             "number.qvx": 7,
             "entry_list.qvx": {"s": [frame]},
             "table_text.qvx": {"s": {"table": "text"}}}
    for name, content in cases.items():
        (tmp_path / name).write_bytes(gzip.compress(pickle.dumps(content)))
        area.loadStudy(str(tmp_path / name))
    shown = quiet_dialogs[0].calls
    assert [args[0] for args, _ in shown] == ["Load Error"] * len(cases)
    assert all(str(tmp_path / name) in args[1] for (args, _), name in zip(shown, cases))
    assert shown[0][0][1].endswith("the sheet names in the file cannot be put in order")
    assert list(area.sheets) == ["open"] and area.sheets["open"].model.df["x"][0] == "kept"
    assert sum(r.levelno == logging.ERROR for r in caplog.records) == len(cases)


@pytest.mark.parametrize("record", [{"table": "not a record"}, {"no table": {}},
                                    {"table": {"columnwidths": {"x": "wide"}, "fontsize": 30}},
                                    {"table": {"fontsize": 30, "font": pd.Timestamp("2020-01-01")}},
                                    {"table": {"fontsize": 30, "note": pd.DataFrame()}}])
def test_a_refused_settings_record_opens_the_sheet_with_default_settings(area, tmp_path, caplog,
                                                                          quiet_dialogs, record):
    frame = pd.DataFrame({"a": ["1", "2"]})
    path = tmp_path / "rec.qvx"
    path.write_bytes(gzip.compress(pickle.dumps({"a": {"table": frame},
                                                 "b": {"table": frame, "meta": record}})))
    area.loadStudy(str(path))
    assert list(area.sheets) == ["rec", "rec (2)"] and quiet_dialogs[0].calls == []
    plain, refused = (area.sheets[n] for n in ("rec", "rec (2)"))
    pd.testing.assert_frame_equal(refused.model.df, frame)
    assert gui_toolbox.getAttributes(refused) == gui_toolbox.getAttributes(plain)
    warnings = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]
    assert len(warnings) == 1 and warnings[0].startswith("Display settings of sheet rec (2) ")


def test_a_sheet_the_grid_refuses_ends_in_the_notice(area, wm, tmp_path, monkeypatch, quiet_dialogs):
    path = tmp_path / "g.qvx"
    path.write_bytes(gzip.compress(pickle.dumps({k: {"table": pd.DataFrame({"k": [k]})} for k in "ab"})))

    def refuse_b(parent, df, name=None):
        if df["k"][0] == "b":
            raise ValueError("cannot show this")
        return True
    monkeypatch.setattr(wm, "sheet_text_is_english", refuse_b)
    area.addSheet("open", pd.DataFrame({"x": ["kept"]}))
    current = area.currenttable
    area.loadProjectstudy(str(path))
    (args, _), = quiet_dialogs[0].calls
    assert args[0] == "Load Error" and str(path) in args[1] and args[1].endswith("cannot show this")
    # A study opens whole or not at all.
    assert list(area.sheets) == ["open"] and area.currenttable is current
    assert list(area.sheetframes) == ["open"]


def test_a_study_whose_sheet_fails_once_added_leaves_nothing_open(area, tmp_path, quiet_dialogs):
    odd = pd.DataFrame({"a": ["1"]})
    odd.attrs = {"morvane_converted": np.array([1, 2])}
    path = tmp_path / "half.qvx"
    path.write_bytes(gzip.compress(pickle.dumps({"a": {"table": pd.DataFrame({"a": ["2"]})},
                                                 "b": {"table": odd}})))
    area.addSheet("open", pd.DataFrame({"x": ["kept"]}))
    area.loadStudy(str(path))
    (args, _), = quiet_dialogs[0].calls
    assert args[0] == "Load Error" and str(path) in args[1]
    assert list(area.sheets) == ["open"] and area._qvx_sheet_names(str(path)) == []
    assert area.main.title() != "half.qvx - Morvane"


def test_each_opened_sheet_owns_its_cells(area, tmp_path):
    """pandas writes a frame that two entries hold once; a crafted block may also be the index."""
    from pickle_craft import block, frame, get, object_array, plain_index, put, sheets, slice_of, text
    shared = pd.DataFrame({"a": ["1", "2"]})
    twice = tmp_path / "twice.qvx"
    twice.write_bytes(gzip.compress(pickle.dumps({"x": {"table": shared}, "y": {"table": shared}})))
    cells = object_array(text("r1"), text("r2")) + put(0)
    index_too = tmp_path / "index.qvx"
    index_too.write_bytes(sheets(frame([block(cells, slice_of(0, 1))],
                                       plain_index(object_array(text("a"))), plain_index(get(0)))))
    area.loadStudy(str(twice))
    area.loadStudy(str(index_too))
    first, second, crafted = (area.sheets[n] for n in ("twice", "twice (2)", "index"))
    assert first.set_cell(0, 0, "typed") and crafted.set_cell(0, 0, "typed")
    assert second.model.df["a"].tolist() == ["1", "2"]
    assert crafted.model.df.index.tolist() == ["r1", "r2"]
    assert crafted.model.df["a"].tolist() == ["typed", "r2"]


def extension_frame():
    return pd.DataFrame({
        "cat": pd.Categorical(["a", None, "b"]), "Int64": pd.array([1, None, 3], dtype="Int64"),
        "Float64": pd.array([1.5, None, 2], dtype="Float64"),
        "boolean": pd.array([True, None, False], dtype="boolean"),
        "string": pd.array(["x", None, "z"], dtype="string"),
        "period": pd.period_range("2020-01", periods=3, freq="M"),
        "interval": pd.interval_range(0, 3),
        "decimal": [decimal.Decimal("1.50"), None, decimal.Decimal("-2")],
    })


@pytest.mark.parametrize("save", ["study", "sheet", "sheet as"])
def test_what_the_program_saves_it_opens(area, wm, tmp_path, monkeypatch, quiet_dialogs, save):
    """Categorical, nullable, text, period, interval and Decimal columns, as a frame handed to
    the grid or a converted sheet holds them."""
    frame = extension_frame()
    area.addSheet("kinds", frame.copy())
    path = tmp_path / "kinds.qvx"
    if save == "study":
        area.doSaveStudy(str(path))
    elif save == "sheet":
        area.sheets["kinds"].source_path, area.sheets["kinds"].source_kind = str(path), "qvx"
        assert area._save_named_sheet("kinds")
    else:
        monkeypatch.setattr(wm.filedialog, "asksaveasfilename", lambda **kw: str(path))
        assert area._save_sheet_as("kinds")
    assert quiet_dialogs[0].calls == []
    area.newStudy({}, confirm=False)
    area.loadStudy(str(path))
    assert quiet_dialogs[0].calls == []
    pd.testing.assert_frame_equal(area.sheets["kinds"].model.df, area._prepare_df_for_display(frame))


def test_a_study_the_reader_would_refuse_never_replaces_the_file(area, wm, tmp_path, monkeypatch,
                                                                 quiet_dialogs):
    path = tmp_path / "kept.qvx"
    area.addSheet("plain", pd.DataFrame({"a": ["1"]}))
    area.doSaveStudy(str(path))
    before = path.read_bytes()
    area.addSheet("odd", pd.DataFrame({"s": pd.arrays.SparseArray([1.0, 0.0])}),
                  source_path=str(path), source_kind="qvx")
    grid = area.sheets["odd"]
    grid.sheet_dirty = True
    assert area._save_named_sheet("odd") is False
    monkeypatch.setattr(wm.filedialog, "asksaveasfilename", lambda **kw: str(path))
    area.saveasStudy()
    notices = [args for args, _ in quiet_dialogs[0].calls]
    assert [title for title, _ in notices] == ["Save Error", "Save Error"]
    for _, text in notices:
        assert "sheet 'odd', column 's' (Sparse[float64, nan])" in text and "SparseArray" in text
    assert path.read_bytes() == before and sorted(p.name for p in tmp_path.iterdir()) == \
        sorted(p.name for p in tmp_path.iterdir() if not p.name.endswith(".tmp"))
    assert grid.sheet_dirty is True and area.sheets["plain"].source_path == str(path)


@pytest.mark.parametrize("spelled", [str, pathlib.Path])
def test_a_study_whose_name_is_not_utf8_opens_saves_and_shows_its_name(area, wm, tmp_path,
                                                                       monkeypatch, quiet_dialogs,
                                                                       spelled):
    folder = tmp_path / "studies"
    folder.mkdir()
    path = spelled(os.path.join(str(folder), os.fsdecode(b"\xe9tude.qvx")))
    area.addSheet("Dose", text_frame())
    area.doSaveStudy(path)
    assert os.listdir(folder) == [os.fsdecode(b"\xe9tude.qvx")]
    area.newStudy({}, confirm=False)
    area.loadStudy(path)
    assert quiet_dialogs[0].calls == []
    assert list(area.sheets) == ["\ufffdtude"]
    assert area.main.title() == "\ufffdtude.qvx - Morvane"
    grid = area.sheets["\ufffdtude"]
    pd.testing.assert_frame_equal(grid.model.df, text_frame())
    grid.set_cell(0, 0, "typed")
    assert area._save_named_sheet("\ufffdtude") and grid.sheet_dirty is False
    other = os.path.join(str(folder), os.fsdecode(b"copie \xff.qvx"))
    monkeypatch.setattr(wm.filedialog, "asksaveasfilename", lambda **kw: other)
    assert area._save_sheet_as("\ufffdtude")
    area.newStudy({}, confirm=False)
    area.loadStudy(other)
    assert quiet_dialogs[0].calls == [] and area.sheets["copie \ufffd"].model.df.iat[0, 0] == "typed"
