"""Starts the Morvane main window, optionally with a study, workbook or CSV file.

The file's extension, in any letter case, chooses how it is opened: ".qvx" as
a study, ".xlsx" or ".xls" as an Excel workbook, ".csv" as a data sheet.
Problems the user can fix (an unknown file type, a missing file, no display)
end with one line on standard error and exit status 2.
"""

import os
import sys

USAGE = "usage: morvane [STUDY.qvx | BOOK.xlsx | BOOK.xls | DATA.csv]"
KINDS = {".qvx": "studyfile", ".xlsx": "excel", ".xls": "excel", ".csv": "csv"}


class LaunchError(Exception):
    """A problem reported as one line and exit status 2."""


def startup_paths(args):
    """The DRAV keyword arguments for the command-line arguments."""
    if len(args) > 1:
        raise LaunchError(f"expected at most one file ({USAGE})")
    paths = {"studyfile": None, "excel": None, "csv": None}
    if args:
        path = args[0]
        extension = os.path.splitext(path)[1].lower()
        kind = KINDS.get(extension)
        if kind is None:
            shown = extension or "no extension"
            raise LaunchError(f"cannot open '{path}': unknown file type ({shown}); "
                              "expected .qvx, .xlsx, .xls or .csv")
        if not os.path.isfile(path):
            raise LaunchError(f"no such file: {path}")
        paths[kind] = os.path.abspath(path)
    return paths


def check_display():
    if sys.platform.startswith("linux") and not os.environ.get("DISPLAY"):
        raise LaunchError("no display: DISPLAY is not set, so no window can be opened")


def load_main_window_module():
    """Imports the main window's module; any failure of its load becomes one line with its reason."""
    try:
        import workbench_main
    except ImportError:
        raise
    except Exception as error:
        raise ImportError(f"{type(error).__name__}: {error}") from error
    if not hasattr(workbench_main, "DRAV"):
        raise ImportError("the workbench_main extension module is not built")
    return workbench_main


def main(argv=None):
    args = sys.argv[1:] if argv is None else list(argv)
    if args and args[0] in ("-h", "--help"):
        print(USAGE)
        return 0
    try:
        paths = startup_paths(args)
        check_display()
        import tkinter
        workbench_main = load_main_window_module()
        try:
            app = workbench_main.DRAV(**paths)
        except tkinter.TclError as error:
            raise LaunchError(f"cannot open a window: {error}") from None
    except LaunchError as error:
        print(f"morvane: {error}", file=sys.stderr)
        return 2
    except ImportError as error:
        print(f"morvane: cannot load the main window: {error}", file=sys.stderr)
        return 1
    app.start()
    return 0
