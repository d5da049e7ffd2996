"""Files that would make an import hold or do too much are refused with a notice naming the bound.

Each file is opened by the main window's own import in a child process with a ceiling on its
address space and a time limit (tests/import_child.py), so a file that still took all memory or
time would fail the test, not take the test runner down.
"""
import json
import os
import resource
import subprocess
import sys

import pytest

CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "import_child.py")
ADDRESS_SPACE = 1 << 30  # the window with its libraries takes about half of it
SECONDS = 60


def import_in_child(*paths):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    done = subprocess.run([sys.executable, CHILD, *map(str, paths)], preexec_fn=limit, env=env,
                          capture_output=True, text=True, timeout=SECONDS)
    assert done.returncode == 0, done.stderr[-2000:]
    return json.loads(done.stdout.splitlines()[-1])["results"]


def refused(result):
    """The reason of the one "Import Error" notice of a file that added no sheet."""
    assert result["added"] == {}
    [(title, text)] = result["notices"]
    assert title == "Import Error" and text.startswith("Could not read data: ")
    return text[len("Could not read data: "):]


# ------------------------------------------------------------------ CSV files

def test_a_csv_whose_short_rows_would_be_padded_past_the_bound_is_refused(tmp_path):
    # 200 kB: a hundred thousand one-field rows above a row of 200 fields make 20 million cells.
    path = tmp_path / "padded.csv"
    path.write_bytes(b"A\n" + b"1\n" * 100_000 + b"," * 199 + b"x\n")
    small = tmp_path / "small.csv"
    small.write_bytes(b"A,B\n1,2\n")
    big, fine = import_in_child(path, small)
    assert refused(big) == ("the table would have more than 10,000,000 cells (empty cells of rows "
                            "shorter than the longest counted too); the limit is passed at line 100002")
    assert fine == {"path": str(small), "added": {"small": [1, 2]}, "notices": []}
