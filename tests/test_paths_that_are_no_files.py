"""A path that is no regular file (a named pipe, a device, a folder) is refused before it is opened,
by every command that reads a file the user or a companion names: reading a pipe would wait for a
writer for ever, with every open sheet."""
import logging
import os
import signal
import types

import pytest

from harness import run_start_up, window_closed
from sheet_io_support import app_support, shown  # noqa: F401


@pytest.fixture(autouse=True)
def never_waits():
    """A command that still waited on a pipe fails the test instead of hanging it."""
    def waited(signum, frame):
        raise TimeoutError("the command waited on a path that is no file")
    previous = signal.signal(signal.SIGALRM, waited)
    signal.alarm(30)
    yield
    signal.alarm(0)
    signal.signal(signal.SIGALRM, previous)


def pipe(path):
    os.mkfifo(path)
    return str(path)


IMPORTS = [
    # command, file name, what the path is
    ("importCSV", "data.csv", "a named pipe"),
    ("importExcel", "book.xlsx", "a named pipe"),
    ("importExcel", "book.xls", "a named pipe"),
    ("importCSV", "folder.csv", "a folder"),
    ("importExcel", "folder.xls", "a folder"),
]


@pytest.mark.parametrize("command, name, kind", IMPORTS)
def test_an_import_refuses_a_path_that_is_no_file(shown, tmp_path, quiet_dialogs, caplog, command,
                                                  name, kind):
    path = tmp_path / name
    if kind == "a folder":
        path.mkdir()
    else:
        pipe(path)
    getattr(shown, command)(str(path))
    notices, _ = quiet_dialogs
    reason = f'"{path}" is {kind}, not a file'
    assert notices.calls == [(("Import Error", "Could not read data: " + reason), {})]
    assert caplog.messages[-1] == f"Failed to import {command[6:]}: {reason}"
    assert shown.sheets == {}


def test_a_device_is_refused_as_one(shown, quiet_dialogs):
    shown.importCSV(os.devnull)
    notices, _ = quiet_dialogs
    assert notices.calls == [(("Import Error", f'Could not read data: "{os.devnull}" is a device, '
                                               "not a file"), {})]


def test_a_start_up_workbook_that_is_no_file_opens_nothing(make_app, no_timers, tmp_path,
                                                            quiet_dialogs):
    path = pipe(tmp_path / "book.xlsx")
    app = run_start_up(make_app(), excel=path)
    notices, _ = quiet_dialogs
    assert notices.calls == [(("Import Error", f'Could not read data: "{path}" is a named pipe, '
                                               "not a file"), {})]
    assert list(app.sheets) == [] and app.main.winfo_viewable()


def test_a_start_up_csv_that_is_no_file_is_not_handed_to_the_grid(make_app, no_timers, tmp_path,
                                                                  quiet_dialogs):
    path = pipe(tmp_path / "run.csv")
    app = run_start_up(make_app(), csv=path)
    notices, _ = quiet_dialogs
    assert notices.calls == [(("Start-up Error", f'Could not open {path}\n\n"{path}" is a named '
                                                 "pipe, not a file"), {})]
    assert list(app.sheets) == ["Sheet1", "run"]
    assert app.sheets["run"].model.df.shape == app.sheets["Sheet1"].model.df.shape


def test_a_start_up_study_that_is_no_file_is_refused(make_app, no_timers, tmp_path, quiet_dialogs):
    path = pipe(tmp_path / "trial.qvx")
    app = run_start_up(make_app(), studyfile=path)
    notices, _ = quiet_dialogs
    assert notices.calls[0][0] == ("Load Error", "No such file: " + path)
    assert window_closed(app.main)


def test_an_options_file_that_is_no_file_gives_the_default_options(app, caplog, isolated_user):
    app.setConfigDir()
    pipe(os.path.join(app.configpath, "app.p"))
    app.loadAppOptions()
    assert app.appoptions == {"recent": []}
    assert caplog.records[-1].levelno == logging.WARNING and "is a named pipe" in caplog.messages[-1]


def test_a_set_whose_file_is_no_file_does_not_open(shown, quiet_dialogs, caplog):
    with open(app_support("parent.csv"), "w") as out:
        out.write("Dose,Adults\n0,10\n")
    pipe(app_support("offspring.csv"))
    maker = types.SimpleNamespace(created_sheets=[("Parent", "parent.csv"),
                                                  ("Offspring", "offspring.csv")])
    assert shown._open_oecd211_raw_sheets(maker) is False
    assert shown.sheets == {}
    assert caplog.messages[-1] == "OECD TG 211 sheet could not be read: offspring.csv"
    assert "is a named pipe, not a file" in caplog.text


def test_a_maker_sheet_whose_file_is_no_file_is_not_loaded(shown, quiet_dialogs, caplog):
    shown.addSheet("S", select=True)
    pipe(app_support("made.csv"))
    assert shown._load_generated_csv_to_current_table(shown.sheets["S"], "made.csv") is False
    assert "is a named pipe, not a file" in caplog.messages[-1]
