"""CSV writer and reader speed and memory beside pandas, in one run.

Writes one sheet of 999,999 x 10 text cells (numbers as text, some text, some empty; about
90 MB as CSV) through the main window object's writer (`_write_csv_values`) and through
`DataFrame.to_csv(index=False)`, and once more through the CSV export (`exportCSV`, which hands the
writer a copy of the frame), then reads the written file through the CSV import's reader
(`importCSV`, with the sheet it would add kept aside) and through `pandas.read_csv(dtype=str,
keep_default_na=False)`. Each side runs in a fresh child process, so that one side's memory does
not count for the other; the peak memory a write adds is the highest resident size during the
write less the resident size before it. Prints the best of three runs of each, the ratios and the
write's added memory against the file's size; the aims are a time ratio of at most 1.0 for both,
and a write that adds at most twice the file's size.

    xvfb-run -a .venv/bin/python benchmarks/csv_io.py
"""
import json
import os
import subprocess
import sys
import tempfile
import time

ROWS, COLS = 999_999, 10  # with the header row, as many cells as the reader opens
RUNS = 3
TIME_TARGET, MEMORY_TARGET = 1.0, 2.0


def sheet():
    import numpy as np
    import pandas as pd

    rng = np.random.default_rng(5)
    values = rng.integers(0, 10_000_000, size=(ROWS, COLS)).astype(str).astype(object)
    values[:, 1] = [f"{v / 100:.2f}" for v in rng.integers(0, 1_000_000, size=ROWS)]
    values[::13, 2] = ""
    values[:, 3] = "a note, with a comma"
    return pd.DataFrame(values, columns=[f"C{c}" for c in range(COLS)])


def resident():
    """(now, peak) resident size of this process in bytes."""
    fields = {}
    with open("/proc/self/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            fields[key] = value
    return int(fields["VmRSS"].split()[0]) * 1024, int(fields["VmHWM"].split()[0]) * 1024


def reset_peak():
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")


def child(side, path):
    """One side's runs: the best time and, for writes, the most memory a run added."""
    import pandas as pd

    import workbench_main

    app = workbench_main.DRAV()
    frames = []
    # The reader alone: the frame the import would add is kept, no sheet is made of it.
    app.sheets = {}
    app.addSheet = lambda sheetname=None, df=None, **kwargs: frames.append(df)
    workbench_main.sheet_text_is_english = lambda *args, **kwargs: True

    def fail(*args, **kwargs):
        raise SystemExit(f"notice: {args}")
    workbench_main.show_plain_notice = fail
    best, added = None, 0
    df = sheet() if side.startswith(("write", "export")) else None

    class Table:
        """What the CSV export uses of a grid: its frame, and an export that writes it as the
        grid component's does (through the main window's writer)."""
        model = type("Model", (), {"df": df})()

        def doExport(self):
            app._write_csv_values(self.model.df, path)
            return path
    table = Table()
    app.getCurrentTable = lambda: table
    app.sheets = {"S": table}
    app._link_written_sheets = app._set_title_from_current = lambda *args: None
    for _ in range(RUNS):
        before, _ = resident()
        reset_peak()
        start = time.perf_counter()
        if side == "write ours":
            app._write_csv_values(df, path)
        elif side == "export ours":
            app.exportCSV()
        elif side == "write pandas":
            df.to_csv(path, index=False)
        elif side == "read ours":
            app.importCSV(path)
            shape = frames.pop().shape
        else:
            shape = pd.read_csv(path, dtype=str, keep_default_na=False).shape
        took = time.perf_counter() - start
        _, peak = resident()
        best = took if best is None else min(best, took)
        added = max(added, peak - before)
        if side.startswith("read"):
            assert shape == (ROWS, COLS), shape
    return {"seconds": best, "added": added}


def run(side, path):
    done = subprocess.run([sys.executable, __file__, side, path], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(done.stderr)
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    folder = tempfile.mkdtemp()
    ours, theirs = os.path.join(folder, "ours.csv"), os.path.join(folder, "pandas.csv")
    write_ours, write_pandas = run("write ours", ours), run("write pandas", theirs)
    export_ours = run("export ours", ours)
    size = os.path.getsize(ours)
    read_ours, read_pandas = run("read ours", ours), run("read pandas", ours)
    mb = 1e6
    write_ratio = write_ours["seconds"] / write_pandas["seconds"]
    read_ratio = read_ours["seconds"] / read_pandas["seconds"]
    memory_ratio = write_ours["added"] / size

    def verdict(value, target):
        return f"{'within' if value <= target else 'above'} the aim of {target:.1f}"

    print(f"one sheet of {ROWS:,} x {COLS} cells, {size / mb:.1f} MB as CSV")
    print(f"write: writer {write_ours['seconds']:.2f} s, to_csv {write_pandas['seconds']:.2f} s, "
          f"ratio {write_ratio:.2f} ({verdict(write_ratio, TIME_TARGET)})")
    print(f"       memory added: writer {write_ours['added'] / mb:.1f} MB, "
          f"to_csv {write_pandas['added'] / mb:.1f} MB; writer / file size {memory_ratio:.2f} "
          f"({verdict(memory_ratio, MEMORY_TARGET)})")
    print(f"export (the CSV export's own copy of the frame, then the writer): "
          f"{export_ours['seconds']:.2f} s, ratio {export_ours['seconds'] / write_pandas['seconds']:.2f} "
          f"to to_csv; memory added {export_ours['added'] / mb:.1f} MB, "
          f"{export_ours['added'] / size:.2f} of the file's size")
    print(f"read:  reader {read_ours['seconds']:.2f} s, read_csv {read_pandas['seconds']:.2f} s, "
          f"ratio {read_ratio:.2f} ({verdict(read_ratio, TIME_TARGET)})")
    for path in (ours, theirs):
        os.remove(path)
    os.rmdir(folder)


if __name__ == "__main__":
    if len(sys.argv) == 3:
        print(json.dumps(child(sys.argv[1], sys.argv[2])))
    else:
        main()
