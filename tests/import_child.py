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

import gui_toolbox  # noqa: E402
import workbench_main  # noqa: E402
from files_support import with_sheet_area  # noqa: E402
from harness import Recorder, pump  # noqa: E402


def main(paths):
    notices = Recorder()
    for name in ("show_plain_notice", "show_plain_choice", "show_non_english_data_notice"):
        setattr(workbench_main, name, notices)
        setattr(gui_toolbox, name, notices)
    app = with_sheet_area(workbench_main.DRAV())
    app.main.deiconify()
    app.main.update()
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
