"""Many sheets open: the tab bar paints only the tabs it shows, so that opening, adding, showing
and closing a sheet cost the same few painted tabs however many sheets are open; and every sheet
stays reachable. Used with the real pointer and keyboard."""
import json
import os
import subprocess
import sys

import pandas as pd
import pytest

from conftest import destroy_app
from files_support import write_study
from harness import pump
from screens import click, key, virtual_screen, wait_for
from sheet_helpers import NameDialog, choose_on_popup

SHEETS_CHILD = os.path.join(os.path.dirname(__file__), "sheets_child.py")
LEAST_TAB = 44  # the narrowest tab with the space after it


def study(path, count):
    """A study of `count` one-cell sheets, the cell of each telling it apart."""
    return write_study(path, {f"s{i:04d}": pd.DataFrame({"Dose": [str(i)]}, dtype=object)
                              for i in range(count)})


@pytest.fixture
def painted(monkeypatch, wm):
    """The names of the tabs painted (three widgets each), in order."""
    names = []
    paint = wm.DRAV._pack_sheet_tab

    def counted(self, name, selected):
        names.append(name)
        return paint(self, name, selected)
    monkeypatch.setattr(wm.DRAV, "_pack_sheet_tab", counted)
    return names


@pytest.fixture
def window(shown):
    return shown


def keys(app, *names):
    for name in names:
        key(name)
        pump(app.main, 80)


def hidden_sheets(app):
    return [n for n in (app.nb.tab(t, "text") for t in app.nb.tabs()) if n not in app.sheet_tab_buttons]



def bar_fits(app):
    bar = app.sheet_tab_bar
    packed = bar.pack_slaves()
    return (packed[-1] is app.sheet_tab_more.master
            and packed == app.sheet_tab_holders + [app.sheet_tab_more.master]
            and sum(w.winfo_reqwidth() + 2 for w in packed) <= bar.winfo_width())


def test_opening_a_long_study_paints_only_the_tabs_the_bar_shows(window, painted, tmp_path):
    """Tabs are painted while the bar fills; the sheets past its width paint none, so a study of
    160 sheets paints exactly the tabs one of 40 does."""
    paints, shown = {}, []
    for count in (40, 160):
        app = window()
        del painted[:]
        (tmp_path / str(count)).mkdir()
        app.loadStudy(study(tmp_path / str(count) / "trial.qvx", count))
        pump(app.main, 200)
        assert len(app.sheets) == count + 1
        shown = list(app.sheet_tab_buttons)
        assert 0 < len(shown) <= app.sheet_tab_bar.winfo_width() // LEAST_TAB
        assert bar_fits(app)
        pages = [app.nb.tab(t, "text") for t in app.nb.tabs()]
        assert shown == pages[:len(shown)] and app.getCurrentSheet() == "trial"
        paints[count] = list(painted)
        destroy_app(app)  # images belong to one window's interpreter at a time
    assert paints[160] == paints[40]
    # Until the bar is full each sheet added repaints the bar's tabs; then it paints none.
    assert len(paints[160]) <= (len(shown) + 1) * (len(shown) + 2) // 2 + len(shown)


@pytest.mark.parametrize("count", [30, 150])
def test_each_step_paints_a_few_tabs_however_many_sheets_are_open(window, painted, tmp_path,
                                                                  monkeypatch, quiet_dialogs, count):
    import ui_widgets
    app = window(study(tmp_path / "trial.qvx", count))
    monkeypatch.setattr(ui_widgets, "MultipleValDialog", NameDialog("copied", "added"))
    steps = {}

    def step(name, act, shown=None):
        del painted[:]
        act()
        if shown:
            assert wait_for(app.main, lambda: app.getCurrentSheet() == shown)
        pump(app.main, 200)
        steps[name] = list(painted)
        assert bar_fits(app), name

    tabs = list(app.sheet_tab_buttons)
    step("click a tab", lambda: click(app.sheet_tab_buttons[tabs[2]]), tabs[2])
    last = hidden_sheets(app)[-1]

    def from_the_list():
        click(app.sheet_tab_more)
        assert wait_for(app.main, lambda: getattr(app, "_hidden_sheets_list", None) is not None)
        pump(app.main, 100)
        keys(app, "End", "Return")
    step("choose from the list", from_the_list, last)
    step("copy", lambda: choose_on_popup(app, last, "Copy Data Sheet"), "copied")
    # A tab that came into view for another sheet acts on that sheet: its pop-up copied the sheet
    # chosen from the list, and a click on the copy's tab keeps the copy shown.
    assert app.sheets["copied"].model.df.equals(app.sheets[last].model.df)
    step("click the shown tab", lambda: click(app.sheet_tab_buttons["copied"]))
    assert app.getCurrentSheet() == "copied"
    step("add", lambda: (choose_on_popup(app, "copied", "Add Data Sheet"),
                         wait_for(app.main, lambda: "added" in app.sheets)))
    quiet_dialogs[1].answers = [False]  # the copy holds text: it closes unsaved
    step("delete", lambda: choose_on_popup(app, "copied", "Delete"))
    assert "copied" not in app.sheets and app.getCurrentSheet() not in ("copied", None)
    assert app.getCurrentSheet() in app.sheet_tab_buttons
    assert {name: len(names) <= 2 for name, names in steps.items()} == dict.fromkeys(steps, True), steps
    assert steps["click a tab"] == [] and steps["add"] == []


@pytest.mark.parametrize("width, height", [(1366, 768), (1280, 720)])
def test_a_thousand_sheets_on_a_laptop_screen(tmp_path, width, height):
    # Two studies of 500 sheets: the start-up's and one opened beside it.
    paths = [study(tmp_path / f"{name}.qvx", 500) for name in ("field trial", "second trial")]
    shots = tmp_path / "shots"
    shots.mkdir()
    with virtual_screen(width, height) as display:
        run = subprocess.run([sys.executable, SHEETS_CHILD, *paths, str(shots)], capture_output=True,
                             text=True, env=dict(os.environ, DISPLAY=display), timeout=600)
    assert run.returncode == 0, run.stderr[-3000:]
    report = json.loads(run.stdout.strip().splitlines()[-1])
    assert "error" not in report, report
    assert report["screen"] == [width, height] and report["sheets"] == 1000

    def on_screen(box):
        x, y, w, h = box
        return x >= 0 and y >= 0 and x + w <= width and y + h <= height

    # The bar: the few tabs it has room for, whole, and the overflow tab last.
    assert 0 < report["painted"] <= report["bar"] // LEAST_TAB
    assert report["packed_width"] <= report["bar"] and report["last_packed_is_overflow"]
    # Tabs are painted while the bar fills, then none for the sheets past its width.
    p = report["painted"]
    assert report["painted_at_start"] <= (p + 1) * (p + 2) // 2 + 3 * p, report["painted_at_start"]
    # The list of the others: on the screen, every one of them in it, reached with the keys.
    assert on_screen(report["list"]) and report["listed"], report
    size, visible = report["rows"]
    assert size == 1000 - report["painted"] and 5 <= visible < size
    assert report["end_shows"] and report["list_closed"] and report["shown_tab_painted"]
    assert report["typed_into_shown"] and report["down_shows"]
    assert on_screen(report["pulldown"])
    assert {p.name for p in shots.iterdir()} == {"bar.png", "list.png", "bar-last.png", "pulldown.png"}
