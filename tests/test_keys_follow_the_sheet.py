"""The keyboard follows the sheet on screen: keys typed with the real keyboard after the shown sheet
changed reach that sheet, never one that is hidden."""
import tkinter as tk

import pandas as pd
import pytest

from files_support import write_study
from gui_toolbox import show_plain_choice as real_choice
from harness import pump
from screens import click, key, wait_for
from sheet_helpers import NameDialog, choose_on_popup



@pytest.fixture
def window(started, monkeypatch):
    """The started window with its empty Sheet1 and an empty Sheet2 beside it; a cell of Sheet1
    was clicked, so the keys are in Sheet1's grid."""
    import ui_widgets
    app = started()
    wait_for(app.main, lambda: app.main.winfo_viewable())
    app.addSheet("Sheet2")
    pump(app.main, 100)
    monkeypatch.setattr(ui_widgets, "MultipleValDialog", NameDialog("Sheet3"))
    click_a_cell(app, "Sheet1")
    return app


def focus_path(app):
    return str(app.main.tk.call("focus"))


def click_a_cell(app, name):
    grid = app.sheets[name]
    x, y, _, h = grid.sheet.bbox("0")
    click(grid.sheet, x + 60, y + h // 2)
    assert wait_for(app.main, lambda: focus_path(app) == str(grid.sheet))


def type_keys(app, *keys):
    """Real key presses, each handled before the next, as a person's typing is."""
    for name in keys:
        key(name)
        pump(app.main, 80)


def first_cells(app):
    return {name: grid.model.df.iat[0, 0] for name, grid in app.sheets.items()}



def app_module():
    import workbench_main
    return workbench_main


class FileDialog:
    """Answers the open-file question with one path."""

    def __init__(self, path):
        self.path = path

    def askopenfilename(self, **kwargs):
        return self.path


def by_its_tab(app, tmp_path, monkeypatch):
    click(app.sheet_tab_buttons["Sheet2"])
    return "Sheet2"


def by_copy_on_the_popup(app, tmp_path, monkeypatch):
    choose_on_popup(app, "Sheet1", "Copy Data Sheet")
    return "Sheet3"


def by_opening_csv_data(app, tmp_path, monkeypatch):
    """The File pulldown's "Open CSV Data" adds the file as a sheet and shows it."""
    path = tmp_path / "doses.csv"
    path.write_text("Dose,N\n,\n")
    monkeypatch.setattr(app_module(), "filedialog", FileDialog(str(path)))
    click(app.menu_buttons["File"])
    assert wait_for(app.main, lambda: app._menu_already_open("File"))
    [row] = [w for w in app._pulldown_menu.winfo_children()[0].winfo_children()
             if isinstance(w, tk.Label) and w.cget("text") == "Open CSV Data"]
    click(row)
    return "doses"


def by_delete_on_the_popup(app, tmp_path, monkeypatch):
    choose_on_popup(app, "Sheet1", "Delete")
    return "Sheet2"


def by_opening_a_study(app, tmp_path, monkeypatch):
    app.loadStudy(write_study(tmp_path / "trial.qvx", {"A": pd.DataFrame({"Dose": [""]}, dtype=object)}))
    return "trial"


@pytest.mark.parametrize("change", [by_its_tab, by_copy_on_the_popup, by_opening_csv_data,
                                    by_delete_on_the_popup, by_opening_a_study])
def test_typed_keys_reach_the_sheet_shown_after_it_changed(window, tmp_path, monkeypatch, change):
    app = window
    sheet1 = app.sheets["Sheet1"]
    shown = change(app, tmp_path, monkeypatch)
    assert wait_for(app.main, lambda: app.getCurrentSheet() == shown)
    before = {name: value for name, value in first_cells(app).items() if name != shown}
    pump(app.main, 100)
    type_keys(app, "7", "7", "Return")
    assert wait_for(app.main, lambda: app.sheets[shown].model.df.iat[0, 0] == "77")
    pump(app.main, 100)
    others = {name: value for name, value in first_cells(app).items() if name != shown}
    assert others == before
    # The sheet the keys were in before is neither changed nor marked changed, open or closed.
    assert sheet1.model.df.iat[0, 0] == "" and sheet1.sheet_dirty is False
    assert app.sheets[shown].sheet_dirty is True


def test_keys_given_back_by_a_dialog_go_to_the_shown_sheet(window, wm, monkeypatch):
    """Delete on a sheet with changes asks first: the question has the keys while it is open, and
    once it is cancelled they reach the sheet now shown, not the one clicked before."""
    app = window
    asked = []

    def ask_and_cancel(*args, **kwargs):
        asked.append(args)
        app.main.after(400, lambda: key("Escape"))   # the real key, while the question waits
        return real_choice(*args, **kwargs)
    monkeypatch.setattr(wm, "show_plain_choice", ask_and_cancel)
    app.sheets["Sheet2"].sheet_dirty = True
    choose_on_popup(app, "Sheet2", "Delete")
    assert wait_for(app.main, lambda: asked, ms=5000)
    assert wait_for(app.main, lambda: app.getCurrentSheet() == "Sheet2", ms=5000)
    pump(app.main, 300)
    assert list(app.sheets) == ["Sheet1", "Sheet2"]
    type_keys(app, "7", "7", "Return")
    assert wait_for(app.main, lambda: app.sheets["Sheet2"].model.df.iat[0, 0] == "77")
    assert app.sheets["Sheet1"].model.df.iat[0, 0] == "" and app.sheets["Sheet1"].sheet_dirty is False


def test_with_no_sheet_left_the_keys_change_nothing(window):
    app = window
    choose_on_popup(app, "Sheet2", "Delete")
    assert wait_for(app.main, lambda: list(app.sheets) == ["Sheet1"])
    click_a_cell(app, "Sheet1")
    gone = app.sheets["Sheet1"]
    choose_on_popup(app, "Sheet1", "Delete")
    assert wait_for(app.main, lambda: not app.sheets)
    pump(app.main, 100)
    assert focus_path(app) == str(app.nb)
    type_keys(app, "7", "7")
    assert gone.model.df.iat[0, 0] == ""
