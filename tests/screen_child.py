"""Starts the program as the launcher does, on the display in $DISPLAY, and uses its menu tabs.

    python screen_child.py SCREENSHOT.png [--empty]

Once the start-up has shown the window, each menu-tab button is clicked with the real pointer and
its pulldown closed again with the Escape key; then each is opened again and closed by a second
press on its tab. Prints one JSON object: the screen's size, the window and bar widths, each tab's
place and the room its label needs, whether each click opened that tab's pulldown, Escape closed it
and the second press closed it, what ran through a pulldown row meanwhile, where each pulldown was
on the screen, each toolbar button's required and shown width, and the sheet edit row's hint; the
screenshot is taken with the tallest pulldown ("Create Data Sheet") open.

With --empty the start-up is given a study file that is not there, so the window opens with no
sheet: the JSON object then holds the heights of the sheet tab bar and the sheet notebook, before
and after a sheet is added, and the screenshot shows the empty window.
"""
import faulthandler
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gui_toolbox  # noqa: E402
import workbench_main  # noqa: E402
from harness import pump  # noqa: E402
from screens import (click, key, menu_tab_layout, screenshot, shown_width,  # noqa: E402
                     toolbar_widths, wait_for)

START_UP_SECONDS = 60
SHOT_TAB = "Create Data Sheet"


def hint_report(app):
    hint = app._sheet_nav_hint
    return {"text": hint.cget("text"), "required": hint._label.winfo_reqwidth(),
            "shown": shown_width(hint._label, app.sheet_nav_bar, app.main)}


def close_pulldown_of(app, name, ran):
    """A second press on the open tab: closed, and no row ran."""
    click(app.menu_buttons[name])
    if not wait_for(app.main, lambda: app._menu_already_open(name)):
        return {"opened": False}
    before = len(ran)
    click(app.menu_buttons[name])
    closed = bool(wait_for(app.main, lambda: getattr(app, "_pulldown_menu", None) is None))
    pump(app.main, 100)
    return {"opened": True, "closed": closed, "ran": ran[before:]}


def use_tabs(app, shot, ran):
    report = {"window": app.main.winfo_width(), "bar": app.menu_tab_bar.winfo_width(),
              "tabs": menu_tab_layout(app), "hint": hint_report(app)}
    report["screen"] = [app.main.winfo_screenwidth(), app.main.winfo_screenheight()]
    report["opened"], report["closed"], report["pulldowns"], report["toolbars"] = {}, {}, {}, {}
    for name, button in app.menu_buttons.items():
        print("clicking", name, file=sys.stderr, flush=True)
        click(button)
        report["opened"][name] = bool(wait_for(app.main, lambda: app._menu_already_open(name)))
        pop = app._pulldown_menu
        report["pulldowns"][name] = [pop.winfo_rootx(), pop.winfo_rooty(), pop.winfo_width(),
                                     pop.winfo_height()] if pop is not None else None
        report["toolbars"][name] = toolbar_widths(app, name)
        if name == SHOT_TAB:
            screenshot(shot)
        key("Escape")
        report["closed"][name] = bool(wait_for(app.main, lambda: getattr(app, "_pulldown_menu", None) is None))
    report["button_boxes"] = {name: [b.winfo_rootx(), b.winfo_rooty(), b.winfo_width(), b.winfo_height()]
                              for name, b in app.menu_buttons.items()}
    report["second_press"] = {name: close_pulldown_of(app, name, ran) for name in app.menu_buttons}
    return report


def sheet_area_heights(app):
    return {"bar": app.sheet_tab_bar.winfo_height(), "notebook": app.nb.winfo_height()}


def use_empty_window(app, shot):
    report = {"sheets": list(app.sheets), "empty": sheet_area_heights(app)}
    screenshot(shot)
    app.addSheet(sheetname="Sheet1", select=True)
    pump(app.main, 200)
    report["one_sheet"] = sheet_area_heights(app)
    return report


def main():
    # A child that hangs ends itself with the stack of where it hung, for the test to show.
    faulthandler.dump_traceback_later(START_UP_SECONDS + 90, exit=True)
    shot = sys.argv[1]
    empty = "--empty" in sys.argv[2:]
    result = {}
    start_up = workbench_main.DRAV.setup_main_window
    ran = []

    def use_when_started(self, *paths):
        # The tabs are used from the main loop once the start-up sequence has returned: the
        # sequence processes events itself while it reveals the window.
        start_up(self, *paths)
        self.main.after(200, lambda: finish(self))

    def finish(app):
        try:
            if not app.main.winfo_viewable():
                result["error"] = "the window was not shown"
            elif empty:
                result.update(use_empty_window(app, shot))
            elif len(app.sheets):
                result.update(use_tabs(app, shot, ran))
            else:
                result["error"] = "no sheet was opened"
        except Exception as error:  # reported to the test, which fails on it
            result["error"] = repr(error)
        app.main.destroy()

    def noting_row(self, command):
        # A row pressed: noted, and the pulldown closed, but its command (a maker window, a
        # dialog) is not run here.
        ran.append(repr(command))
        self._close_pulldown_menu()

    workbench_main.DRAV.setup_main_window = use_when_started
    workbench_main.DRAV._run_submenu_command = noting_row
    notices = []
    for owner in (workbench_main, gui_toolbox):
        owner.show_plain_notice = lambda *args, **kwargs: notices.append(args[:1])
    missing = os.path.join(os.path.dirname(os.path.abspath(shot)), "not there.qvx")
    app = workbench_main.DRAV(studyfile=missing if empty else None)
    app.main.after(START_UP_SECONDS * 1000, app.main.destroy)
    app.start()
    if result:
        result["notices"] = notices
    print(json.dumps(result or {"error": "the start-up did not finish"}), flush=True)


if __name__ == "__main__":
    main()
