"""Cost per sheet against the number of sheets open.

Prints the cost per sheet of opening a study of 10, 100 and 1,000 sheets (`loadStudy` into a
started window), and the cost of adding a sheet (shown at once, as an import does), switching to
a sheet (a sheet chosen at random, whether its tab is shown or not) and closing the shown sheet with
15, 140 and 1,000 sheets open, each with its ratio to the smallest count. Every step is timed until
the window has settled (pending events and redraws done), as wall time and as this process's
processor time, which a machine busy with other work disturbs less. The aim is every ratio at most
1.5.

Run it on the screen it is about, for instance:
    xvfb-run -a -s "-screen 0 1366x768x24" .venv/bin/python benchmarks/add_sheets.py
"""
import gzip
import os
import pickle
import random
import statistics
import sys
import tempfile
import time

# A private home folder: the start-up writes its configuration folder there.
os.environ["HOME"] = tempfile.mkdtemp(prefix="morvane-bench-")

import pandas as pd  # noqa: E402

import workbench_main as wm  # noqa: E402

STUDIES = tuple(int(n) for n in os.environ.get("BENCH_STUDIES", "10 100 1000").split())
OPEN = (15, 140, 1000)
STEPS = 12  # adds, switches and closes timed at each count
FOLDER = tempfile.mkdtemp(prefix="morvane-bench-files-")


def frame(i):
    return pd.DataFrame([[str(i), str(r), str(r * 3)] for r in range(20)],
                        columns=["Dose", "N", "Effect"], dtype=object)


def settle(main):
    main.update()
    main.update_idletasks()


def notice(title, text, parent=None):
    # A notice would wait for a click: the run ends with it instead.
    raise SystemExit(f"{title}: {text}")


def started_window():
    """The program's own window on this screen, started with its empty Sheet1, no timers."""
    wm.show_plain_notice = notice
    wm.DRAV._background_import_modules = lambda self: None
    wm.DRAV.check_updates_in_background = lambda self, user_initiated=False: None
    app = wm.DRAV()
    app.setConfigDir()
    app.setup_main_window(None, None, None)
    deadline = time.monotonic() + 5
    while not app.main.winfo_viewable() and time.monotonic() < deadline:
        app.main.update()
    settle(app.main)
    SCREEN[:] = [app.main.winfo_screenwidth(), app.main.winfo_screenheight(), app.main.winfo_width()]
    return app


SCREEN = []


def close(app):
    for pending in app.main.tk.splitlist(app.main.tk.call("after", "info")):
        app.main.after_cancel(pending)
    app.main.destroy()


def study_file(count):
    path = os.path.join(FOLDER, f"trial {count}.qvx")
    if not os.path.exists(path):
        with gzip.open(path, "wb") as out:
            pickle.dump({f"s{i:04d}": {"table": frame(i)} for i in range(count)}, out)
    return path


def open_study_per_sheet(count):
    app = started_window()
    path = study_file(count)
    wall, cpu = timed(app, lambda: app.loadStudy(path))
    opened = len(app.sheets) - 1
    close(app)
    if opened != count:
        raise SystemExit(f"the study of {count} sheets opened {opened}")
    return wall / count, cpu / count


def add_linked(app, name, select):
    # Linked to a file of its own and clean, as an imported sheet is: it closes alone, unasked.
    app.addSheet(name, df=frame(0), select=select, source_path=os.path.join(FOLDER, name + ".csv"),
                 source_kind="csv")


def timed(app, step):
    """(wall seconds, this process's processor seconds) of the step until the window settled."""
    start, cpu = time.perf_counter(), time.process_time()
    step()
    settle(app.main)
    return time.perf_counter() - start, time.process_time() - cpu


def medians(samples):
    return tuple(statistics.median(sample[i] for sample in samples) for i in range(2))


def with_open(count, rng):
    """Median seconds of adding, switching to and closing one sheet with `count` open."""
    app = started_window()
    app.deleteSheet()  # the start-up's Sheet1: all sheets of the run are alike
    for i in range(count):
        add_linked(app, f"Sheet{i + 1}", select=False)
    app._on_sheet_tab_button("Sheet1")
    settle(app.main)
    adds, switches, closes = [], [], []
    names = list(app.sheets)
    for k in range(STEPS):
        adds.append(timed(app, lambda: add_linked(app, f"New{k}", select=True)))
        closes.append(timed(app, app.deleteSheet))
        target = rng.choice([n for n in names if n != app.getCurrentSheet()])
        switches.append(timed(app, lambda: app._on_sheet_tab_button(target)))
    shown = len(app.sheet_tab_buttons)
    close(app)
    return medians(adds), medians(switches), medians(closes), shown


def ms(seconds):
    return f"{seconds * 1000:8.1f} ms"


def report(title, rows):
    (wall0, cpu0) = rows[0][1]
    print(f"{title:<38}  wall time         processor time")
    for label, (wall, cpu) in rows:
        print(f"  {label:>16}: {ms(wall)}  ratio {wall / wall0:4.2f}   {ms(cpu)}  ratio {cpu / cpu0:4.2f}")


def main():
    rng = random.Random(7)
    opening = [(f"{n} sheets", open_study_per_sheet(n)) for n in STUDIES]
    results = {n: with_open(n, rng) for n in OPEN}
    print(f"screen {SCREEN[0]}x{SCREEN[1]}, window {SCREEN[2]} pixels wide")
    report("opening a study, per sheet", opening)
    for i, what in enumerate(("adding a sheet", "switching to a sheet", "closing a sheet")):
        report(f"{what}, with sheets open", [(f"{n} open", results[n][i]) for n in OPEN])
    print("tabs painted with 15, 140, 1,000 open: " + ", ".join(str(results[n][3]) for n in OPEN))
    return 0


if __name__ == "__main__":
    sys.exit(main())
