"""Cost of adding a sheet to a shown main window: the 2nd sheet against the 200th.

A sheet added with select=True to a visible window is laid out off-screen and gets one new
painted tab (append), so its cost should hardly grow with the number of open sheets. For
comparison the script also times a full rebuild of the tab bar and one recolour of all tabs at
200 sheets.

Run: xvfb-run -a -s "-screen 0 1920x1080x24" .venv/bin/python benchmarks/add_sheets.py
"""
import os
import statistics
import sys
import time

import pandas as pd

import workbench_main as wm

TOTAL = 200
REPEATS = 5  # the 2nd and 200th add are each measured on this many fresh windows


def file_stand_ins(app):
    # Least forms of file services the sheet area calls by name, for a checkout without them.
    if not hasattr(wm.DRAV, "_set_title_from_current"):
        app._set_title_from_current = lambda: app.main.title("Morvane")
    if not hasattr(wm.DRAV, "_sheet_has_values"):
        app._sheet_has_values = lambda table: True


def settle(main):
    main.update()
    main.update_idletasks()


def one_run():
    app = wm.DRAV()
    file_stand_ins(app)
    app.setupTS()
    app.main.deiconify()
    deadline = time.monotonic() + 2
    while not app.main.winfo_viewable() and time.monotonic() < deadline:
        app.main.update()
    df = pd.DataFrame([[str(r * 3 + c) for c in range(3)] for r in range(20)],
                      columns=["Dose", "N", "Effect"], dtype=object)
    timings = {}
    for i in range(1, TOTAL + 1):
        start = time.perf_counter()
        app.addSheet(f"Sheet{i}", df=df.copy(), select=True)
        settle(app.main)
        timings[i] = time.perf_counter() - start
    start = time.perf_counter()
    app._paint_sheet_tab_buttons()
    settle(app.main)
    repaint = time.perf_counter() - start
    start = time.perf_counter()
    app._sync_sheet_tab_buttons()
    settle(app.main)
    rebuild = time.perf_counter() - start
    app.main.destroy()
    return timings, rebuild, repaint


def main():
    runs = [one_run() for _ in range(REPEATS)]
    ms = lambda v: f"{v * 1000:7.1f} ms"
    for n in (2, 10, 50, 100, 200):
        values = [r[0][n] for r in runs]
        print(f"add sheet #{n:<3} (select, shown): median {ms(statistics.median(values))}"
              f"   min {ms(min(values))}")
    rebuilds = [r[1] for r in runs]
    print(f"full tab-bar rebuild at {TOTAL} sheets:  median {ms(statistics.median(rebuilds))}")
    # A selected new sheet recolours every tab twice (its own repaint and the notebook's
    # change event): this is the part of the cost that grows with the number of tabs.
    repaints = [r[2] for r in runs]
    print(f"one recolour of {TOTAL} tabs:            median {ms(statistics.median(repaints))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
