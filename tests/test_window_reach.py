"""The window on ordinary screens, used with the real pointer and keyboard: every menu tab whole and
opening its pulldown, the keys back where they were once a pulldown closes, and every sheet
reachable from the sheet tab bar."""
import json
import os
import subprocess
import sys
import tkinter as tk
from tkinter import font as tkfont

import pandas as pd
import pytest

from files_support import write_study
from harness import pump
from screens import (click, key, menu_tab_layout, screenshot, toolbar_widths, virtual_screen,
                     wait_for)

TABS = ["File", "Create Data Sheet", "Data Sheet Utility", "Endpoint Analysis",
        "Statistical Analysis", "GLP Validation", "Help"]
FULL_HINT = "\u2191 \u2193 \u2190 \u2192   keeps the typed value and moves one cell"
SCREEN_CHILD = os.path.join(os.path.dirname(__file__), "screen_child.py")


@pytest.fixture
def started(shown):
    return shown


def focus_path(app):
    return str(app.main.tk.call("focus"))


def whole_and_inside(tabs, bar):
    """Each tab at least as wide as its label needs, none overlapping the next, all inside the bar."""
    ends = [t["x"] + t["width"] for t in tabs]
    return (all(t["mapped"] and t["width"] >= t["label"] + t["inner"] for t in tabs)
            and all(end <= nxt["x"] for end, nxt in zip(ends, tabs[1:])) and ends[-1] <= bar)


# ------------------------------------------------------------------ menu tabs

def run_screen_child(tmp_path, width, height, *args):
    """The program started on a screen of its own of that size and used by screen_child.py: its
    JSON report and the screenshot's path."""
    shot = tmp_path / f"window-{width}x{height}{'-'.join(('',) + args)}.png"
    with virtual_screen(width, height) as display:
        run = subprocess.run([sys.executable, SCREEN_CHILD, str(shot), *args], capture_output=True,
                             text=True, env=dict(os.environ, DISPLAY=display), timeout=210)
    assert run.returncode == 0, run.stderr[-3000:]
    report = json.loads(run.stdout.strip().splitlines()[-1])
    assert "error" not in report, report
    assert shot.exists()
    return report


def beside_its_tab(pulldown, tab):
    """The pulldown hangs below or above its tab, over no more of it than the two rows it joins."""
    (x, y, w, h), (bx, by, bw, bh) = pulldown, tab
    return y >= by + bh - 2 or y + h <= by + 2


@pytest.mark.parametrize("width, height", [(1280, 720), (1366, 768), (1600, 900)])
def test_every_menu_tab_is_whole_and_opens_its_pulldown_inside_a_laptop_screen(tmp_path, width,
                                                                               height):
    report = run_screen_child(tmp_path, width, height)
    # The program's own size on such a screen: two thirds of it, at least 800 wide.
    assert report["window"] == max(800, width * 2 // 3)
    assert [t["name"] for t in report["tabs"]] == TABS
    assert whole_and_inside(report["tabs"], report["bar"]), report
    assert report["opened"] == dict.fromkeys(TABS, True)
    assert report["closed"] == dict.fromkeys(TABS, True)
    # Every pulldown lies wholly on the screen, however close to its edges its tab is, and never
    # over its own tab: a taller one than the room beside the tab scrolls.
    assert report["screen"] == [width, height]
    outside = {name: box for name, box in report["pulldowns"].items()
               if box[0] < 0 or box[1] < 0 or box[0] + box[2] > width or box[1] + box[3] > height}
    assert outside == {}, report["pulldowns"]
    over = {name: box for name, box in report["pulldowns"].items()
            if not beside_its_tab(box, report["button_boxes"][name])}
    assert over == {}, (report["pulldowns"], report["button_boxes"])
    # A second press on the open tab closes its pulldown and runs nothing.
    assert report["second_press"] == dict.fromkeys(TABS, {"opened": True, "closed": True, "ran": []})
    # Every toolbar button and the hint show as wide as they ask to be.
    cut = {name: [b for b in buttons if b[1] < b[0]] for name, buttons in report["toolbars"].items()}
    assert cut == dict.fromkeys(TABS, []), report["toolbars"]
    assert all(report["toolbars"][name] for name in TABS)
    assert report["hint"]["text"] == FULL_HINT
    assert report["hint"]["shown"] >= report["hint"]["required"], report["hint"]


@pytest.mark.parametrize("width, height", [(1280, 720), (1366, 768)])
def test_a_window_opened_without_a_sheet_keeps_the_sheet_area_of_one_with_a_sheet(tmp_path, width,
                                                                                  height):
    report = run_screen_child(tmp_path, width, height, "--empty")
    assert report["sheets"] == [] and report["notices"] == [["Load Error"]]
    # The tab bar is as high as one holding a tab, so the sheet area keeps its height.
    assert report["empty"] == report["one_sheet"], report
    assert report["empty"]["bar"] == 35


def test_menu_tabs_keep_their_own_widths_where_they_fit_and_narrow_where_not(started):
    app = started()
    bar = app.menu_tab_bar
    own = {name: app._menu_tab_label_width(name) for name in TABS}

    def widths():
        return {name: b.cget("width") for name, b in app.menu_buttons.items()}
    assert bar.winfo_width() >= 1168 and widths() == own
    for size in ("853x600", "800x600", "1066x600"):
        app.main.geometry(size)
        wait_for(app.main, lambda: app.main.winfo_width() == int(size.split("x")[0]))
        pump(app.main, 100)
        assert all(widths()[n] < own[n] for n in TABS), size
        assert whole_and_inside(menu_tab_layout(app), bar.winfo_width()), size
    app.main.geometry("1280x720")
    wait_for(app.main, lambda: widths() == own)
    assert widths() == own


def strip_is_whole(app):
    strip = app.intermediate_frame
    return strip.winfo_x() + strip.winfo_reqwidth() <= app.sheet_nav_bar.winfo_width()


def full_hint_would_fit(app):
    hint = app._sheet_nav_hint
    shown = hint.cget("text")
    hint.configure(text=FULL_HINT)
    pump(app.main, 20)
    fits = strip_is_whole(app)
    hint.configure(text=shown)
    pump(app.main, 20)
    return fits


def hint_shown(app):
    """The hint's text, its lines, and whether it shows as wide as it asks to be."""
    label = app._sheet_nav_hint._label
    line = tkfont.Font(root=app.main, font=label.cget("font")).metrics("linespace")
    return (app._sheet_nav_hint.cget("text"), label.winfo_reqheight() // line,
            label.winfo_width() >= label.winfo_reqwidth())


ARROWS = "\u2191 \u2193 \u2190 \u2192"


@pytest.mark.parametrize("size, hint, lines", [
    ("1600x900", FULL_HINT, 1),
    ("910x600", FULL_HINT, 2),   # the window on a 1366 x 768 screen
    ("853x600", FULL_HINT, 2),   # and on a 1280 x 720 one
    ("800x600", FULL_HINT, 2),
    ("700x600", ARROWS, 1),
])
def test_the_sheet_edit_row_keeps_every_control_whole(started, size, hint, lines):
    # The hint gives way so that the preferences strip at the row's end stays whole, and only
    # as far as it must: onto a second line first, then down to its arrows.
    app = started()
    assert strip_is_whole(app)
    assert app._sheet_nav_hint.cget("text") == FULL_HINT or not full_hint_would_fit(app)
    row_height = app.sheet_nav_bar.winfo_height()
    width = int(size.split("x")[0])
    app.main.geometry(size)
    assert wait_for(app.main, lambda: app.main.winfo_width() == width)
    pump(app.main, 100)
    assert hint_shown(app) == (hint, lines, True)
    assert strip_is_whole(app)
    assert app.sheet_nav_bar.winfo_height() == row_height  # two lines fit beside the buttons
    app.main.geometry("1600x900")
    assert wait_for(app.main, lambda: app.main.winfo_width() == 1600)
    pump(app.main, 100)
    assert hint_shown(app) == (FULL_HINT, 1, True)


def toolbar_gaps(app, tab):
    """The gaps of a tab's toolbar: of the rule lines around the notebook, then of each item."""
    rules = [str(w.pack_info()["padx"]) for w in (app._toolbar_sep_left, app._toolbar_sep_right)]
    items = app.tabs_dict[tab].winfo_children()[0].winfo_children()[0].pack_slaves()
    return rules + [str(w.pack_info()["padx"]) for w in items]


def show_toolbar(app, tab):
    app._on_menu_tab_button(tab)
    app._close_pulldown_menu()
    pump(app.main, 50)


@pytest.mark.parametrize("size, narrowed", [
    ("910x600", set()),                   # the window on a 1366 x 768 screen
    ("853x600", {"Create Data Sheet"}),   # and on a 1280 x 720 one
    ("800x600", {"Create Data Sheet"}),
])
def test_every_toolbar_shows_whole_on_a_narrow_window(started, size, narrowed):
    """A toolbar wider than the window narrows its gaps, as far as it must and no button; it is
    spaced as built again where the window has the room."""
    app = started()
    built = {}
    for tab in TABS:
        show_toolbar(app, tab)
        built[tab] = toolbar_gaps(app, tab)
    width = int(size.split("x")[0])
    app.main.geometry(size)
    assert wait_for(app.main, lambda: app.main.winfo_width() == width)
    pump(app.main, 100)
    for tab in TABS:
        show_toolbar(app, tab)
        widths = toolbar_widths(app, tab)
        assert widths and all(shown >= required for required, shown in widths), (tab, widths)
        assert (toolbar_gaps(app, tab) != built[tab]) == (tab in narrowed), tab
    app.main.geometry("1600x900")
    assert wait_for(app.main, lambda: app.main.winfo_width() == 1600)
    pump(app.main, 100)
    for tab in TABS:
        show_toolbar(app, tab)
        assert toolbar_gaps(app, tab) == built[tab], tab


@pytest.mark.parametrize("size", ["1000x650", "853x600"])
def test_an_open_pulldown_stays_under_its_tab_when_the_window_narrows(started, size):
    """Narrowing the window fits the tabs to the bar after the window's own resize; the open
    pulldown follows its tab there."""
    app = started()
    tab = "Statistical Analysis"
    button = app.menu_buttons[tab]
    click(button)
    assert wait_for(app.main, lambda: app._menu_already_open(tab))
    pop = app._pulldown_menu

    def under_its_tab():
        x, y, _ = app._joined_submenu_origin(button, pop._mv_menu_w, pop._mv_menu_h)
        return (pop.winfo_rootx(), pop.winfo_rooty()) == (x, y)
    assert under_its_tab()
    before = button.winfo_rootx()
    app.main.geometry(size)
    assert wait_for(app.main, lambda: button.winfo_rootx() < before and under_its_tab())
    pump(app.main, 200)
    assert app._pulldown_menu is pop and under_its_tab()
    assert pop.winfo_rootx() == button.winfo_rootx()


# ------------------------------------------------------------------ the keys after a pulldown

def close_by_escape(app):
    key("Escape")


def close_by_its_tab(app):
    click(app.menu_buttons["File"])


def close_by_a_press_elsewhere(app):
    click(app.sheet_tab_bar, x=app.sheet_tab_bar.winfo_width() - 20)


@pytest.mark.parametrize("close", [close_by_escape, close_by_its_tab, close_by_a_press_elsewhere])
def test_keys_reach_the_sheet_again_after_a_pulldown_closes(started, close):
    app = started()
    grid = app.getCurrentTable()
    x, y, _, h = grid.sheet.bbox("0")
    click(grid.sheet, x + 60, y + h // 2)
    assert wait_for(app.main, lambda: focus_path(app) == str(grid.sheet))
    key("Down")
    assert wait_for(app.main, lambda: grid.currentrow == 1)
    for tab in ("File", "Help"):  # a second pulldown takes the place of the first
        click(app.menu_buttons[tab])
        assert wait_for(app.main, lambda: app._menu_already_open(tab))
    click(app.menu_buttons["File"])
    assert wait_for(app.main, lambda: app._menu_already_open("File"))
    assert focus_path(app) == str(app._pulldown_menu)
    close(app)
    assert wait_for(app.main, lambda: app._pulldown_menu is None)
    pump(app.main, 50)
    assert focus_path(app) == str(grid.sheet)
    key("Down")
    assert wait_for(app.main, lambda: grid.currentrow == 2)


def test_a_press_that_closes_a_pulldown_on_a_field_keeps_the_keys_there(started):
    app = started()
    grid = app.getCurrentTable()
    click(grid.sheet, 80, 40)
    assert wait_for(app.main, lambda: focus_path(app) == str(grid.sheet))
    click(app.menu_buttons["Create Data Sheet"])
    assert wait_for(app.main, lambda: app._menu_already_open("Create Data Sheet"))
    click(grid.cell_entry, x=grid.cell_entry.winfo_width() - 20)
    assert wait_for(app.main, lambda: app._pulldown_menu is None)
    pump(app.main, 50)
    assert focus_path(app) == str(grid.cell_entry)


# ------------------------------------------------------------------ sheets past the tab bar

def numbered_sheets(count):
    return {f"s{i:02d}": pd.DataFrame({"Dose": [str(i)]}, dtype=object) for i in range(count)}


def shown_names(app):
    return [name for name, b in app.sheet_tab_buttons.items() if b.master.winfo_manager() == "pack"]


def packed_width(app):
    return sum(w.winfo_reqwidth() + 2 for w in app.sheet_tab_bar.pack_slaves())


def open_list(app):
    """The list box of the open list of sheets without a tab, once it is on screen."""
    window = getattr(app, "_hidden_sheets_list", None)
    if window is None or not window.winfo_viewable():
        return None
    return next(w for box in window.winfo_children() for w in box.winfo_children()
                if isinstance(w, tk.Listbox))


def test_every_sheet_of_a_long_study_can_be_selected_from_the_tab_bar(started, tmp_path):
    app = started(write_study(tmp_path / "field trial 2024.qvx", numbered_sheets(13)))
    names = list(app.sheets)
    assert len(names) == 13 and names[0] == "field trial 2024"
    bar = app.sheet_tab_bar
    shown = shown_names(app)
    assert names[0] in shown and 0 < len(shown) < 13 and shown == names[:len(shown)]
    more = app.sheet_tab_more
    assert more.cget("text") == "\u2026" and bar.pack_slaves()[-1] is more.master
    assert packed_width(app) <= bar.winfo_width()

    click(more)
    assert wait_for(app.main, lambda: open_list(app))
    listbox = open_list(app)
    assert list(listbox.get(0, "end")) == names[len(shown):]
    screenshot(tmp_path / "hidden-sheets.png")
    x, y, _, h = listbox.bbox(listbox.size() - 1)
    click(listbox, x + 20, y + h // 2)
    assert wait_for(app.main, lambda: app.getCurrentSheet() == names[-1])
    assert app._hidden_sheets_list is None
    pump(app.main, 50)
    # The selected sheet's tab is in view, selected, and the bar still fits with the overflow tab last.
    assert names[-1] in shown_names(app) and shown_names(app)[-1] == names[-1]
    assert app.sheet_tab_buttons[names[-1]].cget("fg_color") == "#FFFFFF"
    assert bar.pack_slaves()[-1] is more.master and packed_width(app) <= bar.winfo_width()
    assert set(shown_names(app)) | set(names[len(shown) - 1:]) == set(names)


def test_tabs_that_fit_are_painted_as_they_are_and_the_overflow_follows_the_width(started, tmp_path):
    app = started(write_study(tmp_path / "trial of the season.qvx", numbered_sheets(6)))
    bar = app.sheet_tab_bar
    assert bar.pack_slaves() == app.sheet_tab_holders and not hasattr(app, "sheet_tab_more")
    app.main.geometry("800x600")
    wait_for(app.main, lambda: hasattr(app, "sheet_tab_more") and app.sheet_tab_more.winfo_ismapped())
    assert len(shown_names(app)) < 6 and packed_width(app) <= bar.winfo_width()
    app._on_sheet_tab_button("trial of the season (6)")
    pump(app.main, 50)
    assert "trial of the season (6)" in shown_names(app)
    app.main.geometry("1280x720")
    wait_for(app.main, lambda: not app.sheet_tab_more.winfo_ismapped())
    assert bar.pack_slaves() == app.sheet_tab_holders
