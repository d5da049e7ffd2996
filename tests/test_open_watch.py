"""What an open really costs is watched while it is paid: past the time or the memory an open may
take (settings of the module, lowered here) a study stops with the one "Load Error" naming the
limit, opens nothing, leaves the open sheets as they were and gives its memory back; the options
file falls back to its default. Wide and long tables open at the speed of their size: the grid
holds the rows and columns in view, the text check and the display preparation take a table in one
piece."""
import ctypes
import gc
import logging
import pickle
import time

import numpy as np
import pandas as pd
import pytest

import gui_toolbox
import sheet_grid
from files_support import area, write_study  # noqa: F401
from harness import SANITIZED, SLOWER, Recorder, pump


def text_table(rows, cols=10, seed=0):
    rng = np.random.default_rng(seed)
    values = rng.integers(0, 100_000, size=(rows, cols)).astype(str).astype(object)
    return pd.DataFrame(values, columns=[f"C{c}" for c in range(cols)])


def resident_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096 / 2**20


def settled():
    """Frees what earlier tests left and gives the allocator's free pages back, so that memory the
    process holds free cannot hide what an open makes it take."""
    gc.collect()
    if not SANITIZED:  # the sanitizer's allocator is its own
        ctypes.CDLL(None).malloc_trim(0)


@pytest.fixture
def limits(wm, monkeypatch):
    def lower(**settings):
        for name, value in settings.items():
            monkeypatch.setattr(wm, name, value)
    return lower


@pytest.fixture
def opened_before(area, tmp_path, quiet_dialogs):
    """A study opened and a sheet added before the open under test: what must stay as it was."""
    area.loadStudy(write_study(tmp_path / "earlier.qvx", {"a": pd.DataFrame({"Dose": ["1", "2"]})}))
    area.addSheet("Added", pd.DataFrame({"N": ["3"]}), select=True)
    return area


def state_of(app):
    grids = list(app.sheets.items())
    return (grids, [id(g.model.df) for _, g in grids], [g.model.df.copy() for _, g in grids],
            app.currenttable, app.filename, app.projopen, app.main.title(), app.nb.tabs(),
            app.nb.select(), [(g.source_path, g.sheet_dirty) for _, g in grids])


def assert_state(app, before):
    after = state_of(app)
    assert after[0] == before[0] and after[1] == before[1] and after[3:] == before[3:]
    for was, now in zip(before[2], after[2]):
        pd.testing.assert_frame_equal(was, now)


def sleeping(seconds, then=None):
    def wait(*args, **kwargs):
        time.sleep(seconds)
        return then(*args, **kwargs) if then else None
    return wait


def test_the_limits_are_settings_of_the_module(wm):
    assert (wm.OPEN_TIME_LIMIT, wm.OPEN_SECONDS_PER_MIB, wm.OPEN_MEMORY_LIMIT,
            wm.OPEN_MEMORY_PER_BYTE) == (20.0, 0.25, 1 << 30, 64)


TOOK_LONGER = "opening it took longer than the {} seconds an open may take"
NEEDED_MORE = "opening it needed more than the {} MiB of memory an open may take"


def slow_preparation(app, monkeypatch):
    prepare = type(app)._prepare_df_for_display
    monkeypatch.setattr(app, "_prepare_df_for_display",
                        sleeping(0.8 * SLOWER, lambda df: prepare(app, df)), raising=False)


def grids_that(then):
    """Grids that, once shown, do `then` to themselves; the patch gives a count of the shows (the
    grids themselves are not kept)."""
    def patch(app, monkeypatch):
        show = sheet_grid.SpreadSheet.show
        shown = Recorder()

        def costly_show(grid):
            shown()
            show(grid)
            then(grid)
        monkeypatch.setattr(sheet_grid.SpreadSheet, "show", costly_show)
        return shown
    return patch


def hold_ballast(grid):
    grid.ballast = np.ones(40_000_000)  # 320 MB


slow_grids = grids_that(lambda grid: time.sleep(0.4 * SLOWER))
heavy_grids = grids_that(hold_ballast)


def seconds(limit):
    """A time limit (a build under the sanitizers runs slower) and the words that name it."""
    return dict(OPEN_TIME_LIMIT=limit * SLOWER), TOOK_LONGER.format(f"{limit * SLOWER:g}")


# (what is lowered, the limit's words, the study, what makes the open cost, where it must stop)
STOPS = [
    ("time, reading", *seconds(0.05), 100_000, None, "read"),
    ("time, preparing", *seconds(0.5), 20, slow_preparation, "read"),
    ("time, opening", *seconds(0.6), 20, slow_grids, "grid"),
    ("memory, reading", dict(OPEN_MEMORY_LIMIT=16 << 20), NEEDED_MORE.format(16), 100_000, None, "read"),
    ("memory, opening", dict(OPEN_MEMORY_LIMIT=200 << 20), NEEDED_MORE.format(200), 20, heavy_grids, "grid"),
]


@pytest.mark.parametrize("lowered, words, rows, cost, where", [s[1:] for s in STOPS],
                         ids=[s[0] for s in STOPS])
def test_an_open_past_a_limit_stops_and_leaves_everything_as_it_was(
        opened_before, tmp_path, quiet_dialogs, limits, monkeypatch, caplog, lowered, words, rows,
        cost, where):
    app = opened_before
    notices, _ = quiet_dialogs
    limits(OPEN_SECONDS_PER_MIB=0, OPEN_MEMORY_PER_BYTE=0, **lowered)
    path = write_study(tmp_path / "costly.qvx", {f"s{i}": text_table(rows, seed=i) for i in range(3)})
    shown = cost(app, monkeypatch) if cost else None
    opened = Recorder(False)
    open_sheets = type(app)._open_qvx_sheets
    monkeypatch.setattr(app, "_open_qvx_sheets", lambda data, filename: (
        opened(data, filename), open_sheets(app, data, filename))[1], raising=False)
    before = state_of(app)
    notices.calls.clear()
    settled()
    resident = resident_mib()

    app.loadStudy(path)
    pump(app.main, 20)

    assert notices.titles == ["Load Error"]
    text = notices.calls[0][0][1]
    assert text.startswith(f"Could not read the study file {path}.") and text.endswith(words)
    assert_state(app, before)
    if where == "read":
        assert opened.calls == []
    else:
        assert len(opened.calls) == 1 and len(shown.calls) >= 1  # sheets were added, then taken out
    errors = [r.getMessage() for r in caplog.records if r.levelno == logging.ERROR]
    assert errors and errors[-1] == f"Could not read study file {path}: {words}"
    if not SANITIZED:  # the sanitizer keeps freed memory aside
        assert resident_mib() - resident < 64


def test_the_time_a_refusal_notice_is_read_is_not_the_opens(area, tmp_path, quiet_dialogs, limits,
                                                             monkeypatch):
    notices, _ = quiet_dialogs
    limits(OPEN_TIME_LIMIT=0.5 * SLOWER, OPEN_SECONDS_PER_MIB=0)
    monkeypatch.setattr(gui_toolbox, "show_plain_notice", sleeping(1.0 * SLOWER, notices))
    path = write_study(tmp_path / "greek.qvx", {"a": pd.DataFrame({"Dose": ["Δόση"]}),
                                                "b": pd.DataFrame({"Dose": ["1"]})})
    area.loadStudy(path)
    assert notices.titles == ["Non-English Data"]
    assert list(area.sheets) == ["greek", "greek (2)"]


@pytest.mark.parametrize("lowered, words", [
    (dict(OPEN_TIME_LIMIT=0), TOOK_LONGER.format("0")),
    (dict(OPEN_MEMORY_LIMIT=1 << 20), NEEDED_MORE.format(1)),
])
def test_an_options_file_past_a_limit_gives_the_default(app, limits, caplog, lowered, words):
    app.setConfigDir()
    limits(OPEN_SECONDS_PER_MIB=0, OPEN_MEMORY_PER_BYTE=0, **lowered)
    with open(f"{app.configpath}/app.p", "wb") as f:
        pickle.dump({"recent": [f"/studies/trial {i:07d}.qvx" for i in range(1_000_000)]}, f)
    settled()
    app.loadAppOptions()
    assert app.appoptions == {"recent": []}
    assert [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING] == [
        "Could not load app options file, resetting to default: " + words]


def test_with_no_limits_nothing_is_watched(area, tmp_path, quiet_dialogs, limits):
    limits(OPEN_TIME_LIMIT=None, OPEN_MEMORY_LIMIT=None)
    area.loadStudy(write_study(tmp_path / "trial.qvx", {"a": text_table(1000)}))
    assert quiet_dialogs[0].calls == [] and list(area.sheets) == ["trial"]


# ------------------------------------------------------------------ wide and long tables

def tree_texts(grid):
    tree = grid.sheet
    return {(int(iid), int(col[1:])): tree.set(iid, col) for iid in tree.get_children()
            for col in tree["columns"]}


def test_a_wide_table_opens_with_its_cells_and_shows_what_is_in_view(area, tmp_path, quiet_dialogs):
    df = pd.DataFrame(np.zeros((100, 16_384)))
    df.iat[0, 16_383], df.iat[99, 16_383], df.iat[42, 8_000] = 1.5, 7.25, np.nan
    area.loadStudy(write_study(tmp_path / "wide.qvx", {"wide": df}))
    grid = area.sheets["wide"]
    shown = df.astype(object).mask(df.isna(), "")
    pd.testing.assert_frame_equal(grid.model.df, shown)
    tree = grid.sheet
    assert 0 < len(tree["columns"]) < 40 and 0 < len(tree.get_children()) <= 100
    assert tree_texts(grid)[(0, 0)] == "0.0"
    tree.xview("moveto", 1.0)
    tree.yview("moveto", 1.0)
    assert tree.shown_columns.stop == 16_384 and tree.shown_rows.stop == 100
    assert tree.heading("c16383", "text") == "16383"
    texts = tree_texts(grid)
    assert texts[(99, 16_383)] == "7.25" and len(texts) == len(tree.get_children()) * len(tree["columns"])
    grid.currentrow, grid.currentcol = 42, 8_000
    tree._show_current()
    assert tree_texts(grid)[(42, 8_000)] == "" and 8_000 in tree.shown_columns


def typed_columns(rows=6):
    return {
        "zoned": pd.date_range("2024-03-01 08:00", periods=rows, freq="D", tz="Europe/Berlin"),
        "naive": pd.Series(pd.date_range("2024-01-01", periods=rows)).where(lambda d: d.dt.day != 2),
        "seconds": pd.Series(pd.date_range("1990-01-01", periods=rows)).astype("datetime64[s]"),
        "count": pd.array([1, None] + [3] * (rows - 2), dtype="Int64"),
        "group": pd.Categorical(["ctrl", None] + ["low"] * (rows - 2)),
        "dose": [0.5, np.nan] + [2.0] * (rows - 2),
        "note": ["a", None] + ["b"] * (rows - 2),
        "flag": [True, False] * (rows // 2),
        "span": pd.to_timedelta(range(rows), unit="h"),
    }


def shown_as(df):
    """Each cell as the object it shows, a missing one as "", column by column."""
    shown = {}
    for i in range(df.shape[1]):
        column = df.iloc[:, i]
        values = column.astype(object).to_numpy() if column.dtype.kind == "M" else \
            column.to_numpy(dtype=object)
        shown[i] = np.where(column.isna().to_numpy(), "", values)
    out = pd.DataFrame(shown, index=df.index, dtype=object)
    out.columns = df.columns
    return out


@pytest.mark.parametrize("copies", [1, 12], ids=["narrow", "wide"])
def test_typed_columns_open_as_the_objects_they_show_in_a_narrow_and_a_wide_table(
        area, tmp_path, quiet_dialogs, copies):
    df = pd.concat([pd.DataFrame(typed_columns())] * copies, axis=1)
    area.loadStudy(write_study(tmp_path / "typed.qvx", {"t": df}))
    opened = area.sheets["typed"].model.df
    pd.testing.assert_frame_equal(opened, shown_as(df))
    assert [type(v) for v in opened.iloc[0]] == [type(v) for v in shown_as(df).iloc[0]]


@pytest.mark.parametrize("copies", [1, 70], ids=["narrow", "wide"])
def test_repeated_numbers_open_as_the_numbers_they_are_to_the_bit(area, tmp_path, quiet_dialogs,
                                                                   copies):
    rows = 8_000
    one = pd.DataFrame({"f": np.resize([0.0, -0.0, 1.5, np.nan], rows),
                        "i": np.resize(np.array([7, -3, 2**40], dtype=np.int64), rows)})
    df = pd.concat([one] * copies, axis=1)
    area.loadStudy(write_study(tmp_path / "repeats.qvx", {"r": df}))
    opened = area.sheets["repeats"].model.df
    pd.testing.assert_frame_equal(opened, shown_as(df))
    assert [str(v) for v in opened.iloc[:4, 0]] == ["0.0", "-0.0", "1.5", ""]
    assert [type(v) for v in opened.iloc[:3, 1]] == [int] * 3 and opened.iat[2, 1] == 2**40


def test_a_long_table_opens_holding_only_the_rows_in_view(area, tmp_path, quiet_dialogs):
    df = pd.DataFrame({"dose": np.arange(1_000_000) / 4})
    path = write_study(tmp_path / "long.qvx", {"long": df})
    settled()
    resident = resident_mib()
    area.loadStudy(path)
    pump(area.main, 20)
    if not SANITIZED:
        assert resident_mib() - resident < 200  # the frame's million numbers, not a million rows
    grid = area.sheets["long"]
    assert grid.model.df["dose"].tolist() == df["dose"].tolist()
    tree = grid.sheet
    rows_in_view = len(tree.get_children())
    assert 0 < rows_in_view < 100 and tree_texts(grid)[(0, 0)] == "0.0"
    tree.yview("moveto", 1.0)
    assert tree.item("999999", "text").strip() == "1000000"
    assert tree_texts(grid)[(999_999, 0)] == "249999.75"
    tree.yview("moveto", 0.5)
    grid.currentrow = tree.shown_rows.stop - 1
    tree.move(1, 0)  # the next row comes into view
    assert grid.currentrow in tree.shown_rows and tree.selection() == (str(grid.currentrow),)
    assert grid.set_cell(grid.currentrow, 0, "x") and tree.set(str(grid.currentrow), "c0") == "x"
    assert abs(len(tree.get_children()) - rows_in_view) <= 1


def test_a_scrolled_grid_clicks_and_edits_the_cells_it_shows(area, tmp_path, quiet_dialogs):
    df = pd.DataFrame({f"c{i}": [f"{r}.{i}" for r in range(500)] for i in range(60)})
    area.loadStudy(write_study(tmp_path / "grid.qvx", {"g": df}))
    grid = area.sheets["grid"]
    tree = grid.sheet
    pump(area.main, 20)
    tree.scroll_by(200, 30)
    first_row, first_col = tree.shown_rows.start, tree.shown_columns.start
    assert (first_row, first_col) == (200, 30)
    for wheel, row in (("<Button-5>", 203), ("<Button-4>", 200)):  # the wheel, on X
        tree.event_generate(wheel, x=100, y=100)
        assert tree.shown_rows.start == row and tree.exists(str(row)) and not tree.exists(str(row - 1))
    x, y, w, h = tree.bbox(str(first_row + 1), f"c{first_col + 2}")
    tree.event_generate("<Button-1>", x=x + w // 2, y=y + h // 2)
    pump(area.main, 20)
    assert (grid.currentrow, grid.currentcol) == (201, 32)
    assert grid.cell_text.get() == "201.32"


# ------------------------------------------------------------------ the text check

def refused_in(shape, cells, column_kinds=None):
    df = pd.DataFrame(np.full(shape, "a", dtype=object))
    for (r, c), value in cells.items():
        df.iat[r, c] = value
    for c, kind in (column_kinds or {}).items():
        df[c] = kind
    return df


@pytest.mark.parametrize("df, where", [
    (refused_in((3, 3), {}), None),
    (refused_in((3, 3), {(1, 2): "≥ 5 ± 2 Ⅻ", (2, 0): "Müller"}), None),
    # the first refused cell row after row, wherever the table keeps its cells
    (refused_in((100, 2_000), {(60, 5): "Доза", (50, 1_600): "用量"}), "row 52, column 1601 ('用量')"),
    (pd.DataFrame(np.full((2, 3), "Ж", dtype=object), columns=["a", "é", "Ω"]),
     "column label 3 ('Ω')"),
    (refused_in((4, 3), {(3, 1): "Δ"}, {0: np.arange(4.0), 2: pd.Categorical(["x", "Ж", "x", "x"])}),
     "row 3, column 3 ('Ж')"),
    (pd.DataFrame({"n": [1.5, np.nan], "d": pd.to_datetime(["2024-01-01", None])}), None),
])
def test_the_text_check_finds_the_first_refused_text_of_a_table(monkeypatch, df, where):
    notices = Recorder()
    monkeypatch.setattr(gui_toolbox, "show_plain_notice", notices)
    assert gui_toolbox.sheet_text_is_english(None, df, "data.csv", row_offset=2) is (where is None)
    assert [args[1].split("\n")[0] for args, _ in notices.calls] == (
        [] if where is None else [f"In 'data.csv', {where} holds letters that are not English."])
