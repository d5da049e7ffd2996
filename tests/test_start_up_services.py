"""What the start-up needs of its neighbours: the menu rows, the Excel import and the update check."""
import logging

import pytest
from openpyxl import Workbook

import settings_store
import upgrade_manager
from harness import Recorder, pump


@pytest.fixture
def area(app):
    """A main window with the state the start-up gives before the menu rows are built."""
    app.setConfigDir()
    app.options = settings_store.load_options()
    app.loadAppOptions()
    app._load_image_resources()
    return app


# Menu rows --------------------------------------------------------------------------------------

def test_menu_rows_carry_the_sheet_edit_row_and_the_preferences(area):
    reported = []
    area.update_progress = lambda value, text="": reported.append((value, text))
    area.setup_tabbed_interface()
    area.main.update_idletasks()
    assert reported == [(45, "Loading Basic Menus..."), (50, "Loading Analysis Menus..."),
                        (60, "Configuring Help Menu...")]
    order = [w for w in area.main.pack_slaves()]
    assert order[:3] == [area.menu_tab_bar, area.menu_tool_row, area.sheet_nav_bar]
    assert area.intermediate_frame.master is area.sheet_nav_bar
    prefs = area.prefs_dialog
    assert prefs.master is area.intermediate_frame and prefs.winfo_manager() == "pack"
    assert prefs.options is area.options


def test_preferences_replace_the_options_and_save_them(area, monkeypatch):
    area.setup_tabbed_interface()
    area.setupTS()
    area.newStudy()
    applied = Recorder()
    monkeypatch.setattr(settings_store, "apply_options", applied)
    saved = Recorder()
    area.saveAppOptions = saved
    new = {"changed": True}
    area.apply_preferences(new)
    assert area.options is new
    assert applied.calls == [((new, area.currenttable), {})] and len(saved.calls) == 1


def test_set_tab_styles_hides_the_native_tabs_again(area, wm):
    area.setup_tabbed_interface()
    area.setupTS()
    style = wm.Style()
    hidden = style.layout("Sheet.TNotebook.Tab")
    style.layout("Sheet.TNotebook.Tab", style.layout("TNotebook.Tab"))
    assert style.layout("Sheet.TNotebook.Tab") != hidden
    area.set_tab_styles()
    assert style.layout("Sheet.TNotebook.Tab") == hidden


# Excel import -----------------------------------------------------------------------------------

@pytest.fixture
def sheet_area(area):
    area.setup_tabbed_interface()
    area.setupTS()
    area.projopen = False
    return area


def write_book(path, sheets):
    wb = Workbook()
    wb.remove(wb.active)
    for title, rows in sheets:
        ws = wb.create_sheet(title)
        for row in rows:
            ws.append(row)
    wb.save(path)
    return str(path)


def test_a_set_workbook_opens_one_sheet_per_worksheet_in_role_order(sheet_area, tmp_path):
    path = write_book(tmp_path / "daphnia.xlsx", [
        ("P", [["Dose", "Parent Alive"], [1, 1]]),
        ("O", [["Dose", "Living Offspring"], [1, 12]]),
        ("Notes", [["Remark"], ["ok"]]),
    ])
    sheet_area.importExcel(path, asksave=False)
    assert list(sheet_area.sheets) == ["O", "P", "Notes"]
    assert sheet_area.getCurrentSheet() == "O"
    grids = sheet_area.sheets
    assert grids["O"].oecd211_set and grids["O"].oecd211_set == grids["P"].oecd211_set
    assert not getattr(grids["Notes"], "oecd211_set", "")
    # The notes beside the set would be lost by a Save of a member, which writes its set: the
    # workbook opens unlinked.
    assert all(g.source_path is None and g.sheet_dirty for g in grids.values())
    assert sheet_area.projopen and sheet_area.main.title() == "Morvane"


def test_a_workbook_of_one_set_alone_opens_linked(sheet_area, tmp_path):
    path = write_book(tmp_path / "daphnia.xlsx", [
        ("P", [["Dose", "Parent Alive"], [1, 1]]),
        ("O", [["Dose", "Living Offspring"], [1, 12]]),
    ])
    sheet_area.importExcel(path, asksave=False)
    grids = sheet_area.sheets
    assert all(g.source_path == path and g.source_kind == "xlsx" for g in grids.values())
    assert sheet_area.main.title() == "daphnia.xlsx - Morvane"


def test_any_other_workbook_is_stacked_into_one_sheet(sheet_area, tmp_path, wm, monkeypatch):
    checks = Recorder(default=True)
    monkeypatch.setattr(wm, "sheet_text_is_english", checks)
    sheet_area.addSheet("plate")
    path = write_book(tmp_path / "plate.xlsx", [("A", [["x"], [1]]), ("B", [["y"], [2], [3]])])
    sheet_area.importExcel(path)
    assert list(sheet_area.sheets) == ["plate", "plate (2)"]
    df = sheet_area.sheets["plate (2)"].model.df
    assert df.shape[0] == 3 and list(df.columns) == ["x", "y"]
    assert [call[0][2] for call in checks.calls] == ["plate.xlsx"]
    assert checks.calls[0][1] == {"row_offset": 2}


def test_an_unreadable_workbook_gives_the_import_notice(sheet_area, tmp_path, quiet_dialogs, caplog):
    notices, _ = quiet_dialogs
    path = tmp_path / "fake.xlsx"
    path.write_text("not a workbook")
    with caplog.at_level(logging.ERROR):
        sheet_area.importExcel(str(path))
    assert list(sheet_area.sheets) == [] and sheet_area.projopen is False
    (title, text), kwargs = notices.calls[0]
    assert title == "Import Error" and text.startswith("Could not read data: ") and kwargs == {}
    assert any(r.getMessage().startswith("Failed to import Excel: ") for r in caplog.records)


def test_text_that_is_not_english_opens_nothing(sheet_area, tmp_path, wm, monkeypatch, caplog):
    monkeypatch.setattr(wm, "sheet_text_is_english", lambda *a, **k: False)
    path = write_book(tmp_path / "b.xlsx", [("S", [["x"], ["é"]])])
    with caplog.at_level(logging.WARNING):
        sheet_area.importExcel(path)
    assert list(sheet_area.sheets) == []
    assert ("Excel not opened. Non-English text found: " + path) in [r.getMessage() for r in caplog.records]


# Update check -----------------------------------------------------------------------------------

@pytest.fixture
def with_strip(make_app):
    app = make_app()
    app.setConfigDir()
    app.setup_main_window(None, None, None)
    return app


def test_update_check_shows_the_strip_and_starts_a_quiet_check(with_strip, monkeypatch):
    made = []

    class Updater(upgrade_manager.AutoUpdates):
        def __init__(self, **kwargs):
            made.append(kwargs)
            super().__init__(**kwargs)

        def start_check(self):
            self.started = True

    monkeypatch.setattr(upgrade_manager, "AutoUpdates", Updater)
    app = with_strip
    app.check_updates_in_background()
    pump(app.main, 50)
    kwargs = made[0]
    assert kwargs["parent"] is app.main and kwargs["background_mode"] is True
    assert kwargs["auto_start"] is False
    assert kwargs["on_no_update"] == app.handle_no_update
    assert kwargs["on_download_start"] == app.stop_check_animation
    assert app.updater.started and app.updater.progress_manager is not None
    assert app._update_check_user_initiated is False
    assert app.status_bar.winfo_ismapped()
    assert app.fixed_label.cget("text") == "Checking for updates"


def test_a_check_without_an_update_hides_the_strip_again(with_strip, quiet_dialogs):
    notices, _ = quiet_dialogs
    app = with_strip
    app.check_updates_in_background()
    pump(app.main, 600, until=lambda: not app.status_bar.winfo_ismapped())
    assert not app.status_bar.winfo_ismapped()
    assert notices.calls == []


def test_no_update_module_means_no_check(with_strip, monkeypatch, caplog):
    monkeypatch.delattr(upgrade_manager, "AutoUpdates")
    with caplog.at_level(logging.WARNING):
        with_strip.check_updates_in_background()
    assert "Update module not found." in [r.getMessage() for r in caplog.records]
    assert with_strip.updater is None and not with_strip.status_bar.winfo_ismapped()

