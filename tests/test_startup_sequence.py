"""The start-up sequence from the delayed start-up to the revealed window, and the program's exit."""
import logging
import os

import pandas as pd
import pytest

import settings_store
from files_support import write_study
from harness import Recorder, pump, run_start_up, window_closed


def alive(window):
    return not window_closed(window)


PROGRESS = [
    (10, "Initializing..."),
    (25, "Loading image resources..."),
    (40, "Setting up user interface..."),
    (45, "Loading Basic Menus..."),
    (50, "Loading Analysis Menus..."),
    (60, "Configuring Help Menu..."),
    (70, "Loading data..."),
    (90, "Finalizing..."),
    (100, "Completed!"),
]


class CaptionBar:
    def __init__(self):
        self.calls = []

    def update(self, value, caption):
        self.calls.append((value, caption))


def frame(**columns):
    return pd.DataFrame({k: [str(v) for v in vs] for k, vs in columns.items()}, dtype=object)


def test_progress_steps_in_order(make_app, no_timers):
    app = make_app()
    bar = CaptionBar()
    app.progress_manager = bar
    run_start_up(app)
    assert bar.calls == PROGRESS


def test_progress_caption_while_the_splash_shows(make_app, no_timers):
    app = make_app()
    app.show_splash_screen()
    bar = CaptionBar()
    app.progress_manager = bar
    run_start_up(app)
    assert bar.calls == [(value, "Loading...") for value, _ in PROGRESS]


def test_the_window_is_built_revealed_and_the_splash_removed(make_app, no_timers, wm, isolated_user):
    app = make_app()
    app.show_splash_screen()
    splash = app.splash
    assert splash is not None
    run_start_up(app)
    assert not alive(splash)
    assert app.main.winfo_viewable()
    assert app.main.title() == "Morvane"
    assert app.options is not None and app.appoptions == {"recent": []}
    assert os.path.isdir(app.defaultsavedir)
    assert app.projopen is True
    assert list(app.sheets) == ["Sheet1"] and app.getCurrentSheet() == "Sheet1"
    assert not app.status_bar.winfo_ismapped()
    assert app.status_bar.cget("height") == 32 and app.status_bar.cget("corner_radius") == 0
    assert app.update_label.cget("text") == "" and app.update_label.cget("text_color") == "blue"
    assert app.status_font.cget("size") == 14
    assert app.main.protocol("WM_DELETE_WINDOW")  # bound
    assert "bg" in vars(app)
    assert app.images and all(name in app.images for name in wm.menu_toolbar_icon_names())


def test_the_menu_styles_hold_after_start_up(make_app, no_timers, wm):
    """The toolbox's theme is in force before the menus set their styles, so none of them is lost."""
    from tkinter import ttk

    app = run_start_up(make_app())
    style = ttk.Style(app.main)
    surface = app._menu_toolbar_surface
    assert style.theme_use() == "clam"
    for name in ("TNotebook", "Menu.TNotebook", "MenuTool.TFrame"):
        assert style.lookup(name, "background") == surface, name
    assert str(style.lookup("Menu.TNotebook", "borderwidth")) == "0"
    assert style.lookup("SelectedTab.TButton", "background") == wm.GUI_ACCENT_COLOR
    assert style.lookup("SelectedTab.TButton", "foreground") == wm.GUI_ACCENT_TEXT_COLOR
    assert style.lookup("SelectedTab.TButton", "background", ["active"]) == wm.GUI_ACCENT_COLOR
    assert style.lookup("NormalTab.TButton", "background", ["active"]) == "lightblue"


def test_the_timers_run_after_the_reveal_warm_up_first(make_app, monkeypatch, wm):
    app = make_app()
    seen = []
    monkeypatch.setattr(wm.DRAV, "_background_import_modules",
                        lambda self: seen.append(("warm-up", self.main.winfo_viewable())))
    monkeypatch.setattr(wm.DRAV, "check_updates_in_background",
                        lambda self, user_initiated=False: seen.append(("update", user_initiated)))
    run_start_up(app)
    assert seen == []
    pump(app.main, 1000, until=lambda: seen)
    assert seen == [("warm-up", 1)]
    pump(app.main, 2500, until=lambda: len(seen) == 2)
    assert seen == [("warm-up", 1), ("update", False)]


def test_a_start_up_csv_opens_as_a_second_sheet(make_app, no_timers, tmp_path):
    path = tmp_path / "run.1.csv"
    path.write_text("Conc,Rep\n1,a\n2,b\n")
    app = run_start_up(make_app(), csv=str(path))
    assert list(app.sheets) == ["Sheet1", "run.1"]
    assert app.getCurrentSheet() == "run.1"
    df = app.sheets["run.1"].model.df
    assert list(df.columns) == ["Conc", "Rep"] and df.shape == (2, 2)
    assert not getattr(app.sheets["run.1"], "source_path", None)
    assert app.main.title() == "Morvane"


def test_a_start_up_csv_named_like_the_first_sheet_fills_it(make_app, no_timers, tmp_path, quiet_dialogs):
    notices, _ = quiet_dialogs
    path = tmp_path / "Sheet1.csv"
    path.write_text("A\n7\n")
    app = run_start_up(make_app(), csv=str(path))
    assert list(app.sheets) == ["Sheet1"]
    assert list(app.sheets["Sheet1"].model.df.columns) == ["A"]
    assert "Name exists" in notices.titles


def test_a_start_up_study_file_opens_its_sheets(make_app, no_timers, tmp_path):
    study = write_study(tmp_path / "trial.qvx", {"Alpha": frame(x=[1, 2]), "Beta": frame(y=[3])})
    book = tmp_path / "ignored.xlsx"
    app = run_start_up(make_app(), studyfile=study, excel=str(book))
    assert list(app.sheets) == ["trial", "trial (2)"]
    assert app.main.winfo_viewable() and app.projopen


def test_a_start_up_workbook_opens_as_one_sheet(make_app, no_timers, tmp_path):
    from openpyxl import Workbook

    path = tmp_path / "plate.xlsx"
    wb = Workbook()
    wb.active.title = "Data"
    wb.active.append(["Conc", "Count"])
    wb.active.append([1, 5])
    wb.save(path)
    app = run_start_up(make_app(), excel=str(path))
    assert list(app.sheets) == ["plate"]
    table = app.sheets["plate"]
    assert table.source_path == str(path) and table.source_kind == "xlsx"
    assert app.projopen and app.main.title() == "plate.xlsx - Morvane"


@pytest.mark.parametrize("which", ["studyfile", "excel", "csv"])
def test_an_empty_path_counts_as_absent(make_app, no_timers, which):
    app = run_start_up(make_app(), **{which: ""})
    assert list(app.sheets) == ["Sheet1"]


def test_a_missing_study_file_gives_the_readers_notice(make_app, no_timers, tmp_path, quiet_dialogs):
    notices, _ = quiet_dialogs
    missing = str(tmp_path / "gone.qvx")
    app = run_start_up(make_app(), studyfile=missing)
    assert notices.calls[0][0] == ("Load Error", "No such file: " + missing)
    assert list(app.sheets) == [] and app.projopen is False
    assert app.main.winfo_viewable()


UNREADABLE_START_UP = {  # path, bytes of an unreadable file
    "studyfile": ("not_a_file.qvx", b"\x00 not a study"),
    "excel": ("not_a_file.xlsx", b"\x00 not a workbook"),
    "csv": ("not_a_file.csv", b"\xff\xfe\x00\xfa not text"),
}

# The notice and the sheets open afterwards; None: the program has ended. A start-up CSV first
# starts a new study and adds the file's sheet, whose grid then fails to read the file.
OPENING_NOTHING = {
    ("studyfile", "folder"): (["Load Error"], None),
    ("studyfile", "unreadable file"): (["Load Error"], []),
    ("studyfile", "wrong extension"): (["Load Warning"], []),
    ("excel", "missing"): (["Import Error"], []),
    ("excel", "folder"): (["Import Error"], []),
    ("excel", "unreadable file"): (["Import Error"], []),
    ("excel", "wrong extension"): (["Import Error"], []),
    ("csv", "folder"): (["Start-up Error"], ["Sheet1", "not_a_file"]),
    ("csv", "unreadable file"): (["Start-up Error"], ["Sheet1", "not_a_file"]),
    ("csv", "wrong extension"): (["Start-up Error"], ["Sheet1", "not_a_file.csv"]),
}


@pytest.mark.parametrize("which, form", sorted(OPENING_NOTHING))
def test_a_start_up_file_that_cannot_be_opened(make_app, no_timers, tmp_path, quiet_dialogs, which,
                                               form):
    """The reader says why; the window then opens with what was opened, a study path that is no
    file ending the program instead."""
    notices, choices = quiet_dialogs
    name, unreadable = UNREADABLE_START_UP[which]
    titles, sheets = OPENING_NOTHING[which, form]
    path = tmp_path / name
    if form == "folder":
        path.mkdir()
    elif form == "unreadable file":
        path.write_bytes(unreadable)
    elif form == "wrong extension":
        path = tmp_path / (name + ".txt")
        path.write_bytes(unreadable)
    app = run_start_up(make_app(), **{which: str(path)})
    assert notices.titles == titles and choices.calls == []
    if sheets is None:
        assert not alive(app.main)
        return
    assert app.main.winfo_viewable()
    assert list(app.sheets) == sheets and app.projopen is bool(sheets)
    assert app.main.title() == "Morvane"


@pytest.mark.parametrize("which, reader, sheets", [("studyfile", "loadProjectstudy", []),
                                                   ("excel", "importExcel", []),
                                                   ("csv", "importCSV", ["Sheet1", "data"])])
def test_a_reader_that_fails_is_reported_and_the_window_opens(make_app, no_timers, tmp_path,
                                                              quiet_dialogs, caplog, monkeypatch,
                                                              which, reader, sheets):
    notices, _ = quiet_dialogs
    path = tmp_path / "data.file"
    path.write_text("A\n1\n")
    app = make_app()

    def failing(*args, **kwargs):
        raise RuntimeError("reader broke")

    if reader == "importCSV":
        import sheet_grid

        monkeypatch.setattr(sheet_grid.SpreadSheet, "importCSV", failing)
    else:
        setattr(app, reader, failing)
    with caplog.at_level(logging.ERROR):
        run_start_up(app, **{which: str(path)})
    assert app.main.winfo_viewable()
    assert list(app.sheets) == sheets
    assert notices.calls == [(("Start-up Error", "Could not open " + str(path) + "\n\nreader broke"), {})]
    logged = [r for r in caplog.records if r.getMessage().endswith(": reader broke")]
    assert len(logged) == 1 and str(path) in logged[0].getMessage() and logged[0].exc_info


def test_a_study_folder_at_start_up_asks_to_save_before_the_program_ends(make_app, no_timers,
                                                                         tmp_path, quiet_dialogs):
    """The path that is no file ends the program through `quit`, whose save prompt comes first."""
    notices, choices = quiet_dialogs
    folder = tmp_path / "x.qvx"
    folder.mkdir()
    app = run_start_up(make_app())
    app.sheets["Sheet1"].sheet_dirty = True
    choices.answers = [None]
    app.loadProjectstudy(str(folder))
    assert notices.calls[-1][0] == ("Load Error", "No such file: " + str(folder))
    assert choices.titles == ["Close Study"] and app.main.winfo_exists()
    choices.answers = [False]
    app.loadProjectstudy(str(folder))
    assert choices.titles == ["Close Study"] * 2 and not alive(app.main)


def test_a_failing_start_up_step_ends_the_program_visibly(make_app, monkeypatch, quiet_dialogs, caplog):
    notices, _ = quiet_dialogs

    def load_options():
        raise OSError("options store unreachable")

    monkeypatch.setattr(settings_store, "load_options", load_options)
    app = make_app()
    app.show_splash_screen()
    splash = app.splash
    app.main.after(8000, app.main.destroy)  # the test's own guard against a hang
    with caplog.at_level(logging.ERROR):
        app.start()
    assert not alive(app.main)
    assert not alive(splash)
    assert notices.calls == [(("Start-up Error", "Morvane could not start.\n\noptions store unreachable"), {})]
    failed = [r for r in caplog.records if r.getMessage() == "Start-up failed: options store unreachable"]
    assert failed and failed[0].exc_info is not None


def test_a_configuration_folder_that_cannot_be_made_ends_the_program(make_app, isolated_user, quiet_dialogs):
    notices, _ = quiet_dialogs
    (isolated_user / ".drav").write_text("a file where the folder should be")
    app = make_app()
    app.main.after(8000, app.main.destroy)
    app.start()
    assert not alive(app.main)
    assert notices.titles == ["Start-up Error"]


def test_start_runs_the_whole_start_up_and_returns_on_quit(make_app, monkeypatch, wm):
    app = make_app()
    seen = []

    def warm_up(self):
        seen.append((list(self.sheets), self.main.winfo_viewable(), self.splash.winfo_exists()))
        self.quit()

    monkeypatch.setattr(wm.DRAV, "_background_import_modules", warm_up)
    app.main.after(8000, app.main.destroy)
    app.start()
    assert seen == [(["Sheet1"], 1, 0)]
    assert not alive(app.main)


# Exit -----------------------------------------------------------------------------------------

@pytest.fixture
def running(make_app, no_timers):
    return run_start_up(make_app())


def test_quit_with_nothing_unsaved_closes_at_once(running, quiet_dialogs):
    _, choices = quiet_dialogs
    running.quit()
    assert choices.calls == [] and not alive(running.main)


def test_the_close_button_runs_quit(running, wm, monkeypatch):
    calls = Recorder()
    monkeypatch.setattr(running, "_confirm_save_open_sheets", lambda: calls() or False)
    running.main.tk.call(running.main.protocol("WM_DELETE_WINDOW"))
    assert len(calls.calls) == 1 and running.main.winfo_exists()


@pytest.mark.parametrize("answer, closes", [(None, False), (False, True), (True, True)])
def test_quit_with_an_unsaved_sheet(running, quiet_dialogs, tmp_path, answer, closes):
    _, choices = quiet_dialogs
    choices.answers.append(answer)
    target = tmp_path / "saved.csv"
    table = running.sheets["Sheet1"]
    table.model.df = frame(A=["5"])
    table.source_path, table.source_kind, table.sheet_dirty = str(target), "csv", True
    running.quit()
    assert choices.calls == [(("Close Study", "Save this study?"), {"parent": running.master, "steady": True})]
    if closes:
        assert not alive(running.main)
    else:
        assert running.main.winfo_exists() and running.main.winfo_viewable()
    assert target.exists() is (answer is True)


def test_quit_keeps_running_when_the_save_fails(running, quiet_dialogs, monkeypatch):
    _, choices = quiet_dialogs
    choices.answers.append(True)
    table = running.sheets["Sheet1"]
    table.sheet_dirty = True
    monkeypatch.setattr(running, "_save_sheet_as", lambda name: False)
    running.quit()
    assert running.main.winfo_exists()


def test_quit_after_the_window_is_gone_does_nothing_more(running):
    running.main.destroy()
    running.quit()


def test_quit_before_the_sheet_area_exists_still_ends_the_program(app, quiet_dialogs):
    _, choices = quiet_dialogs
    app.quit()
    assert choices.calls == [] and not alive(app.main)
