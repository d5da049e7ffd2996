"""The main window object: its root window, its first attributes, start() and the config folder."""
import os
import tkinter

import customtkinter as ctk

from harness import Recorder


def test_constructor_makes_a_withdrawn_root_and_first_attributes(make_app):
    app = make_app(studyfile="a.qvx", excel=None, csv="c.csv")
    assert isinstance(app.main, ctk.CTk)
    assert app.master is app.main
    app.main.update()
    assert app.main.state() == "withdrawn"
    assert not app.main.winfo_viewable()
    assert (app._initial_studyfile, app._initial_excel, app._initial_csv) == ("a.qvx", None, "c.csv")
    for name in ("options", "currenttable", "appoptions", "updater", "progress_manager", "splash"):
        assert getattr(app, name) is None
    assert app.parent is None
    assert app.MENU_CORNER == 8


def test_arguments_by_position(make_app):
    root = ctk.CTk()
    try:
        app = make_app(None, "s.qvx", "e.xlsx", "c.csv", root)
        assert app.main is root and app._initial_excel == "e.xlsx"
    finally:
        root.destroy()


def test_main_window_wins_over_parent_and_parent_gives_a_toplevel(make_app):
    launcher_root = ctk.CTk()
    try:
        own = tkinter.Toplevel(launcher_root)
        app = make_app(parent=launcher_root, main_window=own)
        assert app.main is own and app.parent is launcher_root
        assert [w for w in launcher_root.winfo_children() if isinstance(w, ctk.CTkToplevel)] == []
        child = make_app(parent=launcher_root)
        assert isinstance(child.main, ctk.CTkToplevel)
        assert child.main.master is launcher_root
        launcher_root.update()
        assert child.main.state() == "withdrawn"
    finally:
        launcher_root.destroy()


def test_constructor_sets_the_light_blue_look(make_app):
    ctk.set_appearance_mode("Dark")
    make_app()
    assert ctk.get_appearance_mode() == "Light"


def test_set_config_dir_creates_and_keeps_the_folder(app, isolated_user):
    folder = isolated_user / ".drav"
    app.setConfigDir()
    assert app.configpath == str(folder) and folder.is_dir()
    (folder / "app.p").write_bytes(b"keep")
    app.setConfigDir()
    assert (folder / "app.p").read_bytes() == b"keep"


def test_start_runs_the_delayed_start_up_inside_the_loop_and_returns_on_close(app, monkeypatch, wm):
    events = []
    synced = Recorder()
    monkeypatch.setattr(wm, "_sync_title_bar_safely", synced)
    app.show_splash_screen = lambda: events.append("splash")

    def setup(studyfile, excel, csv):
        events.append(("setup", os.path.isdir(app.configpath)))
        app.main.after(50, app.quit)

    app.setup_main_window = setup
    app.start()
    assert events == ["splash", ("setup", True)]
    assert synced.calls == [((app.main, wm.GUI_ACCENT_COLOR), {})]
    assert not _alive(app.main) or not app.main.winfo_exists()


def _alive(window):
    try:
        window.winfo_exists()
        return True
    except tkinter.TclError:
        return False


def test_a_live_launcher_splash_is_kept_and_a_closed_one_replaced(make_app):
    root = ctk.CTk()
    try:
        live = tkinter.Toplevel(root)
        shown = []
        app = make_app(main_window=tkinter.Toplevel(root), splash=live)
        app.show_splash_screen = lambda: shown.append("new")
        app.setup_main_window = lambda *a: app.main.after(1, root.quit)
        app.main.after(500, root.quit)
        app.start()
        assert shown == []
        gone = tkinter.Toplevel(root)
        gone.destroy()
        app2 = make_app(main_window=tkinter.Toplevel(root), splash=gone)
        app2.show_splash_screen = lambda: shown.append("new")
        app2.setup_main_window = lambda *a: app2.main.after(1, root.quit)
        app2.main.after(500, root.quit)
        app2.start()
        assert shown == ["new"]
    finally:
        root.destroy()


def test_replaced_module_attribute_takes_effect(app, monkeypatch, wm):
    made = []
    monkeypatch.setattr(wm.ctk, "CTk", lambda: made.append(1) or tkinter.Tk())
    other = wm.DRAV()
    try:
        assert made == [1]
    finally:
        other.main.destroy()
