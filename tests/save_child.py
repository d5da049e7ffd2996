"""Saves and exports in a child process, so that a test can run them without the administrator's
override of file permissions (the parent starts this script through `setpriv` when it is root).

    python save_child.py FOLDER

FOLDER holds data.csv, book.xlsx and trial.qvx, and a folder "locked" the user cannot write into.
Each case saves or exports one sheet to one of them. Prints one JSON object: per case, the notices
shown and the sheet's record afterwards.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import workbench_main  # noqa: E402
from files_support import shown_window_recording_notices  # noqa: E402
from harness import Recorder  # noqa: E402
from sheet_helpers import frame  # noqa: E402


def linked_save(path, kind):
    def run(app, name):
        grid = app.sheets[name]
        grid.source_path, grid.source_kind = path, kind
        app._save_named_sheet(name)
    return run


def export(command, path):
    def run(app, name):
        workbench_main.filedialog.asksaveasfilename = Recorder(path)
        getattr(app, command)()
    return run


def study_save_as(path):
    def run(app, name):
        workbench_main.filedialog.asksaveasfilename = Recorder(path)
        app.saveasStudy()
    return run


def main(folder):
    def at(name):
        return os.path.join(folder, name)
    cases = {
        "save csv": linked_save(at("data.csv"), "csv"),
        "save xlsx": linked_save(at("book.xlsx"), "xlsx"),
        "save study": linked_save(at("trial.qvx"), "qvx"),
        "export excel": export("exportExcel", at("book.xlsx")),
        "export csv": export("exportCSV", at("data.csv")),
        "study save as": study_save_as(at("trial.qvx")),
        "locked folder": linked_save(at(os.path.join("locked", "new.csv")), "csv"),
    }
    app, notices = shown_window_recording_notices()
    results = {}
    for case, run in cases.items():
        notices.calls.clear()
        app.newStudy({}, confirm=False)
        app.addSheet("S", df=frame(("1", "2")), select=True)
        run(app, "S")
        grid = app.sheets.get("S")
        results[case] = {
            "notices": [[str(a) for a in args] for args, _ in notices.calls],
            "record": None if grid is None else [grid.source_path, grid.source_kind, grid.sheet_dirty],
        }
    app.main.destroy()
    print(json.dumps(results))


if __name__ == "__main__":
    main(sys.argv[1])
