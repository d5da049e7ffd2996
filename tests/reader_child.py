"""Opens study files in a child process, so that a crash cannot take the test runner down.

    python reader_child.py FILE...

The test that starts it bounds its address space and its time (child_reading.py). Prints one JSON
object: for each file the sheets it added, the notices shown and how far the process's peak
memory had grown above its start (MiB), and the names of classes and functions of the process
that changed while the files were read.
"""
import json
import os
import resource
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import datetime  # noqa: E402
import types  # noqa: E402

import numpy  # noqa: E402
import pandas  # noqa: E402

import gui_toolbox  # noqa: E402
import workbench_main  # noqa: E402
from files_support import shown_window_recording_notices  # noqa: E402
from harness import pump  # noqa: E402

try:
    from numpy._core import multiarray
except ImportError:  # numpy 1
    from numpy.core import multiarray

WATCHED = [pandas, pandas.core.frame, pandas.core.indexes.base, pandas.core.indexes.range,
           pandas.core.indexes.multi, pandas.core.indexes.datetimes, pandas.core.internals.managers,
           pandas.core.dtypes.dtypes, numpy, multiarray,
           datetime, os, sys.modules["builtins"], workbench_main, gui_toolbox]


def snapshot():
    """Identity of every module attribute and every class attribute reachable from WATCHED."""
    seen = {}
    for module in WATCHED:
        for name, value in list(vars(module).items()):
            seen[f"{module.__name__}.{name}"] = id(value)
            if isinstance(value, types.FunctionType):
                seen[f"{module.__name__}.{name}()"] = repr((
                    id(value.__code__), id(value.__defaults__), id(value.__kwdefaults__),
                    value.__qualname__, value.__module__, sorted(vars(value))))
            if isinstance(value, type):
                for attr, member in list(vars(value).items()):
                    seen[f"{value.__module__}.{value.__qualname__}.{attr}"] = id(member)
    return seen


def main(paths):
    app, notices = shown_window_recording_notices()
    before = snapshot()
    start_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    results = []
    for path in paths:
        notices.calls.clear()
        app.newStudy({}, confirm=False)
        open_before = list(app.sheets)
        start = time.monotonic()
        app.loadStudy(path)
        pump(app.main, 10)  # the grids draw their cells
        added = [n for n in app.sheets if n not in open_before]
        for name in added:
            repr(app.sheets[name].model.df)  # every cell is touched
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        results.append({"path": path, "added": len(added), "seconds": time.monotonic() - start,
                        "notices": [[str(a) for a in args] for args, _ in notices.calls],
                        "peak_growth_mb": (peak - start_peak) / 1024})
    after = snapshot()
    changed = sorted(k for k, v in before.items() if after.get(k, v) != v)
    app.main.destroy()
    print(json.dumps({"results": results, "changed": changed}))


if __name__ == "__main__":
    main(sys.argv[1:])
