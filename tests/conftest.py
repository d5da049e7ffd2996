"""Shared fixtures: a fresh main window object on its own root, a timer pump, dialog answering."""
import shutil

import pytest

import gui_toolbox
from harness import Recorder, run_start_up


@pytest.fixture(scope="session")
def resource_template(tmp_path_factory):
    """A private copy of the installed resource folder, so makers never write into the install."""
    root = tmp_path_factory.mktemp("resources")
    shutil.copytree(gui_toolbox.resource_path("drav"), root / "drav")
    (root / "drav" / "app_support").mkdir(exist_ok=True)
    return root


@pytest.fixture(autouse=True)
def isolated_user(tmp_path, monkeypatch, resource_template):
    """Every test gets its own home folder and its own resource folder."""
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    res = tmp_path / "res"
    shutil.copytree(resource_template, res)
    monkeypatch.setenv("MORVANE_RESOURCE_ROOT", str(res))
    return home


@pytest.fixture
def recorder():
    return Recorder


@pytest.fixture
def wm():
    import workbench_main

    return workbench_main


@pytest.fixture
def quiet_dialogs(monkeypatch, wm):
    """Notices and choices answer at once; returns the recorders (notices, choices).

    The other modal toolbox windows are answered too, each by a recorder of its own kept in
    `notices.others[name]`.
    """
    notices = Recorder()
    choices = Recorder()
    for name, rec in (("show_plain_notice", notices), ("show_plain_choice", choices)):
        monkeypatch.setattr(wm, name, rec)
        monkeypatch.setattr(gui_toolbox, name, rec)
    others = {}
    for name in ("show_module_notice", "show_card_info_notice", "show_non_english_data_notice",
                 "show_cell_navigation_notice"):
        others[name] = Recorder()
        monkeypatch.setattr(wm, name, others[name])
        monkeypatch.setattr(gui_toolbox, name, others[name])
    notices.others = others
    return notices, choices


def destroy_app(app):
    main = getattr(app, "main", None)
    try:
        if main is not None and main.winfo_exists():
            main.update_idletasks()
            main.destroy()
    except Exception:
        pass


@pytest.fixture
def make_app(wm, quiet_dialogs):
    """Builds DRAV objects on fresh roots and destroys them after the test."""
    made = []

    def _make(*args, **kwargs):
        app = wm.DRAV(*args, **kwargs)
        made.append(app)
        return app

    yield _make
    for app in reversed(made):
        destroy_app(app)


@pytest.fixture
def app(make_app):
    """A bare main window object: constructed, not started."""
    return make_app()


@pytest.fixture
def no_timers(monkeypatch, wm):
    """Keeps the warm-up and the update check from running after the reveal."""
    monkeypatch.setattr(wm.DRAV, "_background_import_modules", lambda self: None)
    monkeypatch.setattr(wm.DRAV, "check_updates_in_background", lambda self, user_initiated=False: None)


@pytest.fixture
def started(make_app, no_timers):
    """Starts main windows through the whole start-up (on a study file when given), without the
    warm-up and update-check timers."""
    def start(studyfile=None):
        return run_start_up(make_app(), studyfile, settle=50)
    return start


@pytest.fixture
def shown(started):
    """The shared start-up, then waiting until the window shows, for tests that use the real
    pointer and keyboard on it."""
    from harness import pump
    from screens import wait_for

    def start(studyfile=None):
        app = started(studyfile)
        wait_for(app.main, lambda: app.main.winfo_viewable())
        pump(app.main, 100)
        return app
    return start


@pytest.fixture
def names_dialog(monkeypatch):
    """Installs a scripted value dialog (the sheet-name question) and returns it."""
    from sheet_helpers import NameDialog
    import ui_widgets

    def install(*answers):
        dialog = NameDialog(*answers)
        monkeypatch.setattr(ui_widgets, "MultipleValDialog", dialog)
        return dialog
    return install
