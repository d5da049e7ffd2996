"""Imports files in a child process, so that a file that takes all memory or time cannot take the
test runner down with it.

    python import_child.py FILE...

Opens each file through the main window's own import (a ".csv" file through `importCSV`, any other
through `importExcel`) and prints one JSON object: for each file the sheets it added, with their
shapes, and the notices shown.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from files_support import shown_window_recording_notices  # noqa: E402
from harness import pump  # noqa: E402


def main(paths):
    app, notices = shown_window_recording_notices()
    results = []
    for path in paths:
        notices.calls.clear()
        before = set(app.sheets)
        if path.lower().endswith(".csv"):
            app.importCSV(path)
        else:
            app.importExcel(path)
        pump(app.main, 10)
        added = {n: list(app.sheets[n].model.df.shape) for n in app.sheets if n not in before}
        results.append({"path": path, "added": added,
                        "notices": [[str(a) for a in args] for args, _ in notices.calls]})
    app.main.destroy()
    print(json.dumps({"results": results}))


if __name__ == "__main__":
    main(sys.argv[1:])
