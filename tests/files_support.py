"""Helpers for the files tests: a sheet area for a bare main window object, study files and
pickle crafting.

`with_sheet_area(app)` builds the sheet area and the state start-up sets before the first content.
`shown_window_recording_notices()` is the child processes' window: shown, with every notice
recorded instead of opened.
"""
import gzip
import pickle
import pickletools



def _start_up_state(app):
    """What the start-up sequence sets before the first content is loaded."""
    app.projopen = False
    app.filename = None
    app.defaultsavedir = app._documents_start_dir()
    return app


def with_sheet_area(app):
    app.setupTS()
    return _start_up_state(app)


def shown_window_recording_notices():
    """A main window with its sheet area, shown, whose notices are recorded; returns the window
    and the recorder."""
    import gui_toolbox
    import workbench_main
    from harness import Recorder

    notices = Recorder()
    for name in ("show_plain_notice", "show_plain_choice", "show_non_english_data_notice"):
        setattr(workbench_main, name, notices)
        setattr(gui_toolbox, name, notices)
    app = with_sheet_area(workbench_main.DRAV())
    app.main.deiconify()
    app.main.update()
    return app, notices


def write_study(path, frames):
    """A study file at `path` holding one sheet per frame of `frames` (name: DataFrame)."""
    data = {name: {"table": df} for name, df in frames.items()}
    with gzip.open(path, "wb") as out:
        pickle.dump(data, out)
    return str(path)


def study_as_read(area, raw, path):
    """What `loadStudy` hands on to open, for a gzip file at `path` of the pickle `raw` (no sheet
    is opened)."""
    path.write_bytes(gzip.compress(raw))
    got = {}
    area._open_qvx_sheets = lambda data, filename: got.update(data) or False
    area.loadStudy(str(path))
    return got


def respell_pickle(data, old, new):
    """The same pickle with module names beginning with `old` spelled with `new`, as another
    library version writes them. Frames are dropped (they are optional), so lengths can change."""
    ops = list(pickletools.genops(data))
    out = bytearray()
    for i, (op, arg, pos) in enumerate(ops):
        end = ops[i + 1][2] if i + 1 < len(ops) else len(data)
        chunk = data[pos:end]
        if op.name == "FRAME":
            continue
        if op.name == "SHORT_BINUNICODE" and arg.startswith(old):
            text = (new + arg[len(old):]).encode()
            chunk = b"\x8c" + bytes([len(text)]) + text
        elif op.name == "GLOBAL" and arg.startswith(old):
            chunk = b"c" + (new + arg[len(old):]).replace(" ", "\n").encode() + b"\n"
        out += chunk
    return bytes(out)


import pytest  # noqa: E402


@pytest.fixture
def area(app):
    """A bare main window object with a sheet area and its window shown."""
    with_sheet_area(app)
    app.main.deiconify()
    app.main.update()
    return app
