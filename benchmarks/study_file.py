"""Study file speed beside the plain library calls, in one run.

For three studies (10 sheets of 10,000 x 20 text cells; one sheet of 100,000 rows of dates with
zones, categories and nullable integers; 1,000 sheets of one row) it saves the study through the
main window object (`doSaveStudy`, which reads the study back before it writes it) and, on the same
data, through plain `gzip` + `pickle.dump`; then opens the file `doSaveStudy` wrote both with
`loadStudy` (its own reader and the display preparation, without building grids) and with plain
`gzip` + `pickle.load`, the two ways tried in turn. Prints the best times and the ratios; the aims
are at most 1.0 for opening and 1.15 for saving.

Then the watch over an open: each study opened whole (grids and the text check in a shown window)
with the watch and without it (both limits None), in turn and each first as often as the other,
timed in the process's own processor time (a whole open's wall time varies by several percent
from one try to the next, with the X server and the machine's other work); the median and the
best of each are compared, and the aim is a cost under 3 %. Last, a table of 100 x 16,384 zeros
and a column of 1,000,000 numbers, each saved as pandas saves it and opened whole beside
`pd.read_pickle` of the same file; the aim is at most 3 times.

    xvfb-run -a -s "-screen 0 1920x1080x24" .venv/bin/python benchmarks/study_file.py
"""
import collections
import gc
import gzip
import os
import pickle
import statistics
import tempfile
import time

import numpy as np
import pandas as pd

import workbench_main

SHEETS, ROWS, COLS = 10, 10_000, 20
TYPED_ROWS, SMALL_SHEETS = 100_000, 1_000
SAVE_REPEATS, OPEN_REPEATS = 3, 15
WHOLE_OPEN_REPEATS, WATCH_REPEATS = 7, 16
WIDE_ROWS, WIDE_COLS, LONG_ROWS = 100, 16_384, 1_000_000


class Grid:
    """Just what the study writer reads of a grid: its frame and display settings."""

    def __init__(self, df):
        self.model = type("Model", (), {})()
        self.model.df = df
        self.columnwidths = {0: 80}


def text_sheets():
    rng = np.random.default_rng(7)
    for s in range(SHEETS):
        values = rng.integers(0, 100_000, size=(ROWS, COLS)).astype(str).astype(object)
        values[::17, 3] = ""
        yield f"Sheet{s + 1}", pd.DataFrame(values, columns=[f"C{c}" for c in range(COLS)])


def typed_sheet():
    """Dates with zones (a study's sampling days, repeated over its rows), categories and nullable
    integers."""
    rng = np.random.default_rng(8)
    days = pd.date_range("2024-01-01 08:00", periods=60, freq="D", tz="Europe/Berlin")
    counts = pd.array(rng.integers(0, 500, TYPED_ROWS), dtype="Int64")
    counts[::13] = pd.NA
    yield "Typed", pd.DataFrame({
        "sampled": days[rng.integers(0, len(days), TYPED_ROWS)],
        "utc": pd.DatetimeIndex(days.tz_convert("UTC"))[rng.integers(0, len(days), TYPED_ROWS)],
        "group": pd.Categorical(rng.choice(["control", "low", "mid", "high"], TYPED_ROWS)),
        "count": counts,
        "dose": rng.random(TYPED_ROWS),
    })


def small_sheets():
    for s in range(SMALL_SHEETS):
        yield f"S{s:04d}", pd.DataFrame({"Dose": [str(s)], "Response": ["1"]})


def best_in_turn(sides, repeats):
    """The best time of each side's `fn`, the sides tried in turn: each try finds memory as the
    other side's last try left it, so that neither runs on an allocator the other has warmed up
    for it (tried one after the other, the side that goes second is faster by several percent,
    whichever it is). Each side's `reset` runs before its try, outside the time, so that freeing
    what its previous try made is counted for neither side."""
    times = [[] for _ in sides]
    for _ in range(repeats):
        for (fn, reset), side in zip(sides, times):
            reset()
            start = time.perf_counter()
            fn()
            side.append(time.perf_counter() - start)
    return [min(side) for side in times]


def measure(name, frames):
    app = workbench_main.DRAV()
    app.sheets = collections.OrderedDict((n, Grid(df)) for n, df in frames)
    app.sheetframes = {}
    app._set_title_from_current = lambda: None
    opened = {}
    app._open_qvx_sheets = lambda data, filename: opened.update(data) or False

    folder = tempfile.mkdtemp()
    ours, plain = os.path.join(folder, "ours.qvx"), os.path.join(folder, "plain.qvx")
    data = {n: {"table": g.model.df.copy(deep=True), "meta": {"table": {"font": "x"}}}
            for n, g in app.sheets.items()}

    def plain_save():
        with gzip.open(plain, "wb") as f:
            pickle.dump(data, f)

    def nothing():
        pass

    save_ours, save_plain = best_in_turn(
        [(lambda: app.doSaveStudy(ours), nothing), (plain_save, nothing)], SAVE_REPEATS)

    loaded = {}

    def plain_open_same_file():
        with gzip.open(ours, "rb") as f:
            loaded.update(pickle.load(f))

    open_ours, open_plain = best_in_turn(
        [(lambda: app.loadStudy(ours), opened.clear), (plain_open_same_file, loaded.clear)],
        OPEN_REPEATS)
    assert len(opened) == len(app.sheets)
    print(f"{name}: best of {SAVE_REPEATS} saves and {OPEN_REPEATS} openings")
    print(f"  save: doSaveStudy {save_ours:.3f} s, gzip+pickle {save_plain:.3f} s, "
          f"ratio {save_ours / save_plain:.2f}")
    print(f"  open: loadStudy  {open_ours:.3f} s, gzip+pickle {open_plain:.3f} s, "
          f"ratio {open_ours / open_plain:.2f}")
    app.main.destroy()


def shown_window():
    """A main window with its sheet area, shown, as the launcher shows it; notices are kept."""
    app = workbench_main.DRAV()
    notices = []
    workbench_main.show_plain_notice = lambda *args, **kwargs: notices.append(args)
    app.setupTS()
    app.projopen, app.filename = False, None
    app.defaultsavedir = app._documents_start_dir()
    app.main.deiconify()
    app.main.update()
    return app, notices


def closing_all(app):
    """Closes every sheet, its page destroyed (a new study only takes the pages out of view), and
    lets the collector finish with them, so that no try pays for what the one before it left."""
    def close():
        pages = list(app.sheetframes.values())
        app.newStudy({}, confirm=False)
        for page in pages:
            page.destroy()
        app.main.update()
        gc.collect()
    return close


def open_whole(app, path, count):
    app.loadStudy(path)
    app.main.update()
    assert len(app.sheets) == count, list(app.sheets)


LIMITS = (workbench_main.OPEN_TIME_LIMIT, workbench_main.OPEN_MEMORY_LIMIT)


def set_watch(on):
    """Sets the module's limits as they come, or to None: no watch."""
    workbench_main.OPEN_TIME_LIMIT, workbench_main.OPEN_MEMORY_LIMIT = LIMITS if on else (None, None)


def measure_watch(name, frames):
    """An open whole, with the watch and without it, in processor time, the two tried in turn and
    each first every other time."""
    frames = list(frames)
    path = os.path.join(tempfile.mkdtemp(), "study.qvx")
    with gzip.open(path, "wb") as f:
        pickle.dump({n: {"table": df} for n, df in frames}, f)
    app, notices = shown_window()
    close = closing_all(app)
    times = {True: [], False: []}
    for turn in range(WATCH_REPEATS):
        for on in ((True, False) if turn % 2 == 0 else (False, True)):
            close()
            set_watch(on)
            start = time.process_time()
            open_whole(app, path, len(frames))
            times[on].append(time.process_time() - start)
    set_watch(True)
    assert notices == [], notices
    print(f"{name}: opened whole {WATCH_REPEATS} times each way, processor time")
    for what, pick in (("median", statistics.median), ("best", min)):
        with_watch, without = pick(times[True]), pick(times[False])
        print(f"  {what}: watched {with_watch:.3f} s, not watched {without:.3f} s, "
              f"watch costs {100 * (with_watch / without - 1):+.1f} %")
    app.main.destroy()


def measure_against_pandas(name, df):
    """An open whole beside pandas reading the same file."""
    path = os.path.join(tempfile.mkdtemp(), "study.qvx")
    with gzip.open(path, "wb") as f:
        pickle.dump({"table": {"table": df}}, f)
    app, notices = shown_window()
    close = closing_all(app)

    def read():
        pd.read_pickle(path, compression="gzip")

    ours, theirs = best_in_turn(
        [(lambda: open_whole(app, path, 1), close), (read, lambda: None)], WHOLE_OPEN_REPEATS)
    assert notices == [], notices
    print(f"{name} ({os.path.getsize(path):,} bytes): opened whole, best of {WHOLE_OPEN_REPEATS}")
    print(f"  loadStudy {ours:.3f} s, pd.read_pickle {theirs:.3f} s, ratio {ours / theirs:.2f}")
    app.main.destroy()


def main():
    measure(f"{SHEETS} text sheets of {ROWS} x {COLS}", text_sheets())
    measure(f"a sheet of {TYPED_ROWS} rows of typed columns", typed_sheet())
    measure(f"{SMALL_SHEETS} sheets of 1 x 2 texts", small_sheets())
    measure_watch(f"{SHEETS} text sheets of {ROWS} x {COLS}", text_sheets())
    measure_watch(f"a sheet of {TYPED_ROWS} rows of typed columns", typed_sheet())
    measure_watch(f"{SMALL_SHEETS} sheets of 1 x 2 texts", small_sheets())
    measure_against_pandas(f"{WIDE_ROWS} x {WIDE_COLS:,} zeros", pd.DataFrame(np.zeros((WIDE_ROWS, WIDE_COLS))))
    measure_against_pandas(f"a column of {LONG_ROWS:,} numbers",
                           pd.DataFrame({"dose": np.random.default_rng(9).random(LONG_ROWS)}))


if __name__ == "__main__":
    main()
