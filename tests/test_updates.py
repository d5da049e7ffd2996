"""Update check, the updater's callbacks, readiness, installation, and the status strip."""
import logging
import sys

import pytest

import upgrade_manager
import ui_widgets
from harness import Recorder, pump
from help_support import FakeUpdater, fake_messagebox, give_status_strip, ready_updater, strip_shown


@pytest.fixture
def strip_app(app, wm):
    return give_status_strip(app, wm)


@pytest.fixture
def fake_updates(monkeypatch):
    FakeUpdater.made = []
    monkeypatch.setattr(upgrade_manager, "AutoUpdates", FakeUpdater)
    return FakeUpdater.made


@pytest.fixture
def boxes(monkeypatch, wm):
    box = fake_messagebox()
    monkeypatch.setattr(wm, "messagebox", box)
    return box


def wait_installed(app, updater):
    pump(app.main, 2000, until=lambda: updater.installed_event.is_set())
    return updater.installed


# ------------------------------------------------------------------ the check

@pytest.mark.parametrize("user_initiated, notices_expected", [(False, []), (True, ["Up to Date"])])
def test_check_with_the_companion_shows_the_strip_then_hides_it(strip_app, quiet_dialogs,
                                                                user_initiated, notices_expected):
    notices, _ = quiet_dialogs
    app = strip_app
    app.check_updates_in_background(user_initiated=user_initiated)
    assert strip_shown(app) and app.fixed_label.cget("text") == "Checking for updates"
    updater = app.updater
    assert isinstance(updater, upgrade_manager.AutoUpdates)
    assert isinstance(updater.progress_manager, ui_widgets.ProgressManager)
    assert updater.progress_manager.parent is app.status_bar
    assert app._update_check_user_initiated is user_initiated
    pump(app.main, 1500, until=lambda: not strip_shown(app))
    assert not strip_shown(app)
    assert notices.titles == notices_expected
    assert app.animation_id is None and not app.update_check_frame.winfo_ismapped()


def test_check_hands_the_updater_the_main_window_and_its_callbacks(strip_app, fake_updates):
    app = strip_app
    app.check_updates_in_background()
    (updater,) = fake_updates
    kw = updater.kwargs
    assert kw["parent"] is app.main and kw["background_mode"] is True and kw["auto_start"] is False
    assert kw["on_update_available"] == app.handle_update_available
    assert kw["on_no_update"] == app.handle_no_update
    assert kw["on_error"] == app.handle_update_error
    assert kw["on_download_start"] == app.stop_check_animation
    assert kw["on_before_install"] == app._confirm_save_before_update
    assert updater.checks == 1 and app._update_check_user_initiated is False
    app.check_updates_in_background(user_initiated=1)
    assert app.updater is fake_updates[1] and app._update_check_user_initiated is True


def test_check_without_the_update_module_logs_and_shows_nothing(strip_app, monkeypatch, caplog):
    app = strip_app
    monkeypatch.setitem(sys.modules, "upgrade_manager", None)
    with caplog.at_level(logging.WARNING):
        app.check_updates_in_background(user_initiated=True)
    assert "Update module not found." in caplog.messages
    assert app.updater is None and not strip_shown(app)
    assert not hasattr(app, "_update_check_user_initiated")


@pytest.mark.parametrize("ready, running, expect", [
    (True, False, "install"), (False, True, "in progress"), (False, False, "check")])
def test_install_updates_chooses_install_refusal_or_check(strip_app, wm, monkeypatch, fake_updates,
                                                          quiet_dialogs, boxes, tmp_path,
                                                          ready, running, expect):
    notices, _ = quiet_dialogs
    app = strip_app
    existing = ready_updater(tmp_path) if ready else None
    app.updater = existing
    monkeypatch.setattr(wm, "is_update_check_running", Recorder(running))
    app.install_updates()
    if expect == "install":
        assert boxes.askokcancel.calls and wait_installed(app, existing)
        assert fake_updates == [existing]
    elif expect == "in progress":
        assert notices.calls == [(("In Progress", "An update check is already in progress."),
                                  {"parent": app.main})]
        assert fake_updates == [] and app.updater is None
    else:
        assert len(fake_updates) == 1 and app._update_check_user_initiated is True


# -------------------------------------------------------------- readiness

@pytest.mark.parametrize("case", ["no updater", "no info", "empty info", "no package", "bad package",
                                  "ready"])
def test_update_readiness_and_the_not_ready_notice(strip_app, quiet_dialogs, boxes, tmp_path, case):
    notices, _ = quiet_dialogs
    app = strip_app
    updater = ready_updater(tmp_path)
    if case == "no updater":
        updater = None
    elif case == "no info":
        updater.update_info = None
    elif case == "empty info":
        updater.update_info = {}
    elif case == "no package":
        del updater.temp_installer_name
    elif case == "bad package":
        (tmp_path / "update.zip").write_bytes(b"not a zip")
    app.updater = updater
    assert bool(app._is_update_ready()) is (case == "ready")
    app._restart_to_update()
    if case == "ready":
        assert notices.calls == [] and wait_installed(app, updater)
    else:
        assert notices.calls == [(("Update", "The update file is not ready yet."), {"parent": app.main})]
        assert boxes.askokcancel.calls == []


# ------------------------------------------------- found update and prompt

@pytest.mark.parametrize("info, version", [
    ({"latest_version": "2.1"}, "2.1"), ({"latest_version": 3}, "3"), ({"other": 1}, ""), ({}, ""),
    (None, "")])
def test_found_update_shows_ready_text_and_prompts_half_a_second_later(strip_app, fake_updates, boxes,
                                                                    info, version):
    app = strip_app
    boxes.askyesno.answers = [False]
    app.check_updates_in_background()
    app.handle_update_available(info)
    assert strip_shown(app) and not app.update_check_frame.winfo_ismapped()
    assert app.update_label.cget("text") == "Version " + version + " is ready. Restart to Update"
    assert app.update_label.cget("cursor") == "hand2"
    pump(app.main, 300)
    assert boxes.askyesno.calls == []
    pump(app.main, 1500, until=lambda: boxes.askyesno.calls)
    assert boxes.askyesno.calls == [(("Update Available",
                                      "A new version (" + version + ") of Morvane is ready.\n\nThe application "
                                      "will close to install the update and then restart.\nWould you like to "
                                      "install it now?"), {"parent": app.main})]
    assert strip_shown(app) and "is ready" in app.update_label.cget("text")


@pytest.mark.parametrize("yes, saved, installs", [(True, True, True), (True, False, False),
                                                  (False, True, False)])
def test_prompt_yes_asks_the_save_prompt_but_not_install_update(strip_app, boxes, tmp_path,
                                                               yes, saved, installs):
    app = strip_app
    updater = ready_updater(tmp_path, "2.5")
    app.updater = updater
    app._confirm_save_open_sheets = Recorder(default=saved)
    boxes.askyesno.answers = [yes]
    app.handle_update_available(updater.update_info)
    pump(app.main, 1500, until=lambda: boxes.askyesno.calls)
    assert len(app._confirm_save_open_sheets.calls) == (1 if yes else 0)
    assert boxes.askokcancel.calls == []
    if installs:
        assert updater.update_initiated is True
        assert wait_installed(app, updater) == [(updater.temp_installer_name, False, True)]
    else:
        pump(app.main, 100)
        assert updater.installed == [] and updater.update_initiated is False


def test_clicking_the_ready_text_asks_both_questions_once_even_after_two_found_updates(
        strip_app, boxes, tmp_path):
    app = strip_app
    updater = ready_updater(tmp_path)
    app.updater = updater
    app._confirm_save_open_sheets = Recorder(True)
    app._show_restart_to_update_status(updater.update_info)
    app._show_restart_to_update_status(updater.update_info)
    pump(app.main, 100)
    app.update_label._label.event_generate("<Button-1>", x=3, y=3)
    pump(app.main, 100)
    assert len(app._confirm_save_open_sheets.calls) == 1
    assert boxes.askokcancel.calls == [(("Install Update",
                                         "Morvane will close to install the update and then restart."),
                                        {"parent": app.main})]
    assert wait_installed(app, updater) == [(updater.temp_installer_name, False, True)]


def click_ready_text(app):
    app.update_label._label.event_generate("<Button-1>", x=3, y=3)
    pump(app.main, 50)


def test_one_found_update_is_installed_once_whatever_asks_again(strip_app, boxes, tmp_path):
    """Yes to the prompt starts it; the ready text and the update command then start nothing."""
    app = strip_app
    updater = ready_updater(tmp_path)
    app.updater = updater
    app._confirm_save_open_sheets = Recorder(default=True)
    boxes.askyesno.answers = [True]
    app.handle_update_available(updater.update_info)
    pump(app.main, 1500, until=lambda: boxes.askyesno.calls)
    assert wait_installed(app, updater)
    click_ready_text(app)
    app.install_updates()
    pump(app.main, 200)
    assert len(updater.installed) == 1 and len(app._confirm_save_open_sheets.calls) == 1
    assert boxes.askokcancel.calls == []


def test_the_ready_text_clicked_before_the_prompt_cancels_the_prompt(strip_app, boxes, tmp_path):
    app = strip_app
    updater = ready_updater(tmp_path)
    app.updater = updater
    app._confirm_save_open_sheets = Recorder(default=True)
    app.handle_update_available(updater.update_info)
    click_ready_text(app)                        # well within the 500 ms before the prompt
    assert wait_installed(app, updater) and len(boxes.askokcancel.calls) == 1
    pump(app.main, 1000)
    assert boxes.askyesno.calls == [] and len(updater.installed) == 1


@pytest.mark.parametrize("saved, ok, result, asked", [
    (True, True, True, True), (True, False, False, True), (False, True, False, False)])
def test_confirm_save_before_update(app, boxes, saved, ok, result, asked):
    app._confirm_save_open_sheets = Recorder(default=saved)
    boxes.askokcancel.answers = [ok]
    assert app._confirm_save_before_update() is result
    assert bool(boxes.askokcancel.calls) is asked
    assert app._confirm_save_before_update(confirm_close=False) is saved


def test_no_open_sheet_skips_the_save_prompt(strip_app, quiet_dialogs, boxes):
    _, choices = quiet_dialogs
    app = strip_app
    assert app._confirm_save_before_update() is True
    assert choices.calls == []


# ------------------------------------------------------ no update, error

class Bar:
    def __init__(self, fail=False, active=False):
        self.stops, self.fail, self.is_active = 0, fail, active

    def stop(self):
        self.stops += 1
        if self.fail:
            raise RuntimeError("bar gone")


@pytest.mark.parametrize("pass_updater, fail", [(False, False), (True, False), (False, True)])
def test_no_update_stops_the_reporting_or_current_progress_bar(strip_app, caplog, pass_updater, fail):
    app = strip_app
    current, reporting = FakeUpdater(), FakeUpdater()
    current.progress_manager, reporting.progress_manager = Bar(fail), Bar()
    app.updater = current
    with caplog.at_level(logging.INFO):
        app.handle_no_update(reporting if pass_updater else None)
    assert "Callback: No update available." in caplog.messages
    assert (reporting if pass_updater else current).progress_manager.stops == 1
    assert (current if pass_updater else reporting).progress_manager.stops == 0


@pytest.mark.parametrize("user_initiated", [False, True])
def test_error_shows_red_text_and_notice_only_for_a_users_check(strip_app, quiet_dialogs, fake_updates,
                                                                caplog, user_initiated):
    notices, _ = quiet_dialogs
    app = strip_app
    seen = []
    notices.answers = [lambda *a, **k: seen.append((app.update_label.cget("text"),
                                                    app.update_label.cget("text_color"), strip_shown(app)))]
    app.check_updates_in_background(user_initiated=user_initiated)
    with caplog.at_level(logging.INFO):
        app.handle_update_error(OSError("no route"))
    assert "Callback: Update error: no route" in caplog.messages
    if user_initiated:
        assert notices.calls == [(("Update Check Failed",
                                   "An error occurred while checking for updates:\n\nno route"),
                                  {"parent": app.main})]
        assert seen == [("Update check failed.", "red", True)]
    else:
        assert notices.calls == []
    assert app.update_label.cget("text") == "" and not strip_shown(app)


class StartFails(FakeUpdater):
    def start_check(self):
        self.progress_manager.start(mode="indeterminate")
        raise OSError("no network stack")


@pytest.mark.parametrize("user_initiated", [False, True])
@pytest.mark.parametrize("fails_in", ["constructor", "progress bar", "start_check"])
def test_a_check_that_fails_as_it_starts_ends_like_a_failed_check(strip_app, quiet_dialogs, fake_updates,
                                                                  monkeypatch, wm, caplog, fails_in,
                                                                  user_initiated):
    notices, _ = quiet_dialogs
    app = strip_app

    def broken(*args, **kwargs):
        raise OSError("no network stack")

    if fails_in == "constructor":
        monkeypatch.setattr(upgrade_manager, "AutoUpdates", broken)
    elif fails_in == "progress bar":
        monkeypatch.setattr(wm, "ProgressManager", broken)
    else:
        monkeypatch.setattr(upgrade_manager, "AutoUpdates", StartFails)
    before = set(pending_timers(app))
    app.check_updates_in_background(user_initiated=user_initiated)
    pump(app.main, 100)
    assert app.animation_id is None and not app.update_check_frame.winfo_ismapped()
    assert [t for t in pending_timers(app) if t not in before] == []
    assert not strip_shown(app) and app.update_label.cget("text") == ""
    [record] = [r for r in caplog.records if r.levelno >= logging.ERROR]
    assert record.getMessage() == "Update check could not be started: no network stack"
    assert record.exc_info[0] is OSError
    expected = [(("Update Check Failed", "An error occurred while checking for updates:\n\n"
                  "no network stack"), {"parent": app.main})]
    assert notices.calls == (expected if user_initiated else [])


CHECK_ENDINGS = {
    "no update": lambda app, updater: app.handle_no_update(None),
    "no update, reported by its updater": lambda app, updater: app.handle_no_update(updater),
    "error": lambda app, updater: app.handle_update_error("no route"),
    "error of a user's check": lambda app, updater: app.handle_update_error("no route"),
    "update found": lambda app, updater: app.handle_update_available({"latest_version": "2.1"}),
}


@pytest.mark.parametrize("ending", sorted(CHECK_ENDINGS))
def test_a_check_that_ends_stops_its_bar_and_leaves_no_empty_band(strip_app, fake_updates, quiet_dialogs,
                                                                 boxes, ending):
    """The updater's bar runs as the check ends; it stops, and the strip goes unless it has news."""
    app = strip_app
    app.check_updates_in_background(user_initiated=ending.endswith("user's check"))
    (updater,) = fake_updates
    updater.progress_manager.start(mode="indeterminate")
    pump(app.main, 60)
    CHECK_ENDINGS[ending](app, updater)
    pump(app.main, 60)
    assert updater.progress_manager.is_active is False and updater.progress_manager.frame is None
    assert strip_shown(app) is (ending == "update found")


def test_prompt_to_install_offered_to_companions(strip_app, boxes, tmp_path):
    app = strip_app
    app.prompt_to_install()                       # nothing ready, no updater: nothing happens
    waiting = FakeUpdater()
    app.updater = waiting
    app.prompt_to_install()
    assert waiting.own_installs == 1
    ready = ready_updater(tmp_path)
    app.updater = ready
    app.prompt_to_install_directly({"latest_version": "ignored"})
    assert wait_installed(app, ready) and ready.own_installs == 0


# ------------------------------------------------------------ the strip

def pending_timers(app):
    return app.main.tk.splitlist(app.main.tk.call("after", "info"))


def test_animation_cycles_dots_restarts_with_one_timer_and_stops(strip_app):
    app = strip_app
    app.stop_check_animation()                    # never started: nothing to stop
    before = set(pending_timers(app))
    app.start_check_animation()
    seen = [app.dots_label.cget("text")]
    for _ in range(4):
        steps = app.animation_dots
        pump(app.main, 1500, until=lambda: app.animation_dots > steps)
        seen.append(app.dots_label.cget("text"))
    assert seen == ["", ".", "..", "...", ""]
    app.start_check_animation()
    app.start_check_animation()
    assert app.dots_label.cget("text") == "" and app.animation_dots == 1
    assert [t for t in pending_timers(app) if t not in before] == [app.animation_id]
    app.stop_check_animation()
    assert app.animation_id is None and app.update_check_frame.winfo_manager() == ""
    assert [t for t in pending_timers(app) if t not in before] == []


@pytest.mark.parametrize("keeper", ["ready text", "checking", "active bar", "nothing"])
def test_hide_if_empty_keeps_the_strip_while_something_needs_it(strip_app, keeper):
    app = strip_app
    app.status_bar.place(relx=0, rely=1.0, anchor="sw", relwidth=1.0)
    app.updater = FakeUpdater()
    app.updater.progress_manager = Bar(active=keeper == "active bar")
    if keeper == "ready text":
        app._show_restart_to_update_status({"latest_version": "2"})
    if keeper == "checking":
        app.start_check_animation()
    pump(app.main, 60)
    app.hide_status_bar_if_empty()
    assert strip_shown(app) is (keeper != "nothing")


def test_clear_after_ready_text_leaves_a_plain_empty_label_and_hides(strip_app, boxes):
    app = strip_app
    app._restart_to_update = Recorder()
    app._show_restart_to_update_status({})
    assert app.update_label.cget("text") == "Version  is ready. Restart to Update"
    app.clear_and_hide_status()
    assert app.update_label.cget("text") == "" and app.update_label.cget("cursor") == "arrow"
    assert not strip_shown(app)
    app.update_label._label.event_generate("<Button-1>", x=2, y=2)
    pump(app.main, 50)
    assert app._restart_to_update.calls == []


def test_strip_covers_the_bottom_32_pixels_and_follows_the_window(strip_app):
    app = strip_app
    app._show_restart_to_update_status({"latest_version": "2"})
    for size in ("700x400", "900x500"):
        app.main.geometry(size)
        pump(app.main, 120)
        width, height = (int(v) for v in size.split("x"))
        bar = app.status_bar
        assert (bar.winfo_x(), bar.winfo_y(), bar.winfo_width(), bar.winfo_height()) == (
            0, height - 32, width, 32)
