"""Excel writer and reader speed beside pandas with openpyxl and xlrd, in one run.

Writes and reads one sheet of 10,000 x 20 text cells (numbers as text, some text, some empty)
through the main window object (`_write_xlsx_values`, `_read_xlsx_display_tables`) and through
`DataFrame.to_excel(engine="openpyxl")` and `pandas.read_excel(dtype=str)`, both readers on the
same file; then reads the same sheet as an older .xls workbook (made from ours by LibreOffice's
`soffice`, when it is installed) through `_read_xls_tables` and `pandas.read_excel(dtype=str,
engine="xlrd")`. Prints the best of three runs of each and the ratios; each is meant to take no
more than 1.0 times as long as pandas (no slower than it).

    xvfb-run -a .venv/bin/python benchmarks/excel_io.py
"""
import os
import shutil
import subprocess
import tempfile
import time

import numpy as np
import pandas as pd

import workbench_main

ROWS, COLS = 10_000, 20


def sheet():
    rng = np.random.default_rng(11)
    values = rng.integers(0, 100_000, size=(ROWS, COLS)).astype(str).astype(object)
    values[:, 1] = [f"{v / 100:.2f}" for v in rng.integers(0, 100_000, size=ROWS)]
    values[::13, 2] = ""
    values[:, 3] = "text"
    return pd.DataFrame(values, columns=[f"C{c}" for c in range(COLS)])


TARGET = 1.0


def verdict(ratio):
    return f"ratio {ratio:.2f} ({'within' if ratio <= TARGET else 'above'} the target of {TARGET:.1f})"


def as_xls(xlsx, folder):
    """The workbook saved by LibreOffice as an .xls file, or None without LibreOffice."""
    soffice = shutil.which("soffice")
    if soffice is None:
        return None
    profile = tempfile.mkdtemp(prefix="soffice-profile-", dir=folder)
    subprocess.run([soffice, f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                    "xls:MS Excel 97", "--outdir", folder, xlsx], check=True, capture_output=True,
                   timeout=600)
    return os.path.splitext(xlsx)[0] + ".xls"


def timed(fn, runs=3):
    """The best time of `runs` calls, and the last result."""
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        result = fn()
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best, result


def main():
    app = workbench_main.DRAV()
    df = sheet()
    folder = tempfile.mkdtemp()
    ours, theirs = os.path.join(folder, "ours.xlsx"), os.path.join(folder, "pandas.xlsx")
    write_ours, _ = timed(lambda: app._write_xlsx_values(df, ours))
    write_pandas, _ = timed(lambda: df.to_excel(theirs, index=False, engine="openpyxl"))
    read_ours, tables = timed(lambda: app._read_xlsx_display_tables(ours))
    read_pandas, _ = timed(lambda: pd.read_excel(ours, sheet_name=None, dtype=str,
                                                 keep_default_na=False))
    assert tables["Sheet"].shape == (ROWS, COLS)
    print(f"one sheet of {ROWS} x {COLS} cells")
    print(f"write: typed writer {write_ours:.2f} s, to_excel {write_pandas:.2f} s, "
          f"{verdict(write_ours / write_pandas)}")
    print(f"read:  reader {read_ours:.2f} s, read_excel {read_pandas:.2f} s, "
          f"{verdict(read_ours / read_pandas)}")
    xls = as_xls(ours, folder)
    if xls is None:
        print("read .xls: skipped, LibreOffice (soffice) is not installed")
    else:
        xls_ours, tables = timed(lambda: app._read_xls_tables(xls))
        xls_pandas, _ = timed(lambda: pd.read_excel(xls, sheet_name=None, dtype=str,
                                                    keep_default_na=False, engine="xlrd"))
        assert tables["Sheet"].shape == (ROWS, COLS)
        print(f"read .xls: reader {xls_ours:.2f} s, read_excel {xls_pandas:.2f} s, "
              f"{verdict(xls_ours / xls_pandas)}")
    app.main.destroy()


if __name__ == "__main__":
    main()
