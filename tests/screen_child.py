"""Starts the program as the launcher does, on the display in $DISPLAY, and uses its menu tabs.

    python screen_child.py SCREENSHOT.png

Once the start-up has shown the window, each menu-tab button is clicked with the real pointer and
its pulldown closed again with the Escape key. Prints one JSON object: the screen's size, the window
and bar widths, each tab's place and the room its label needs, whether each click opened that tab's
pulldown and Escape closed it, and where each pulldown was on the screen; the screenshot is taken
with the first pulldown open.
"""
import faulthandler
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import workbench_main  # noqa: E402
from screens import click, key, menu_tab_layout, screenshot, wait_for  # noqa: E402

START_UP_SECONDS = 60


def use_tabs(app, shot):
    report = {"window": app.main.winfo_width(), "bar": app.menu_tab_bar.winfo_width(),
              "tabs": menu_tab_layout(app)}
    report["screen"] = [app.main.winfo_screenwidth(), app.main.winfo_screenheight()]
    report["opened"], report["closed"], report["pulldowns"] = {}, {}, {}
    for i, (name, button) in enumerate(app.menu_buttons.items()):
        print("clicking", name, file=sys.stderr, flush=True)
        click(button)
        report["opened"][name] = bool(wait_for(app.main, lambda: app._menu_already_open(name)))
        pop = app._pulldown_menu
        report["pulldowns"][name] = [pop.winfo_rootx(), pop.winfo_rooty(), pop.winfo_width(),
                                     pop.winfo_height()] if pop is not None else None
        if i == 0:
            screenshot(shot)
        key("Escape")
        report["closed"][name] = bool(wait_for(app.main, lambda: getattr(app, "_pulldown_menu", None) is None))
    return report


def main():
    # A child that hangs ends itself with the stack of where it hung, for the test to show.
    faulthandler.dump_traceback_later(START_UP_SECONDS + 60, exit=True)
    shot = sys.argv[1]
    result = {}
    start_up = workbench_main.DRAV.setup_main_window

    def use_when_started(self, *paths):
        # The tabs are used from the main loop once the start-up sequence has returned: the
        # sequence processes events itself while it reveals the window.
        start_up(self, *paths)
        self.main.after(200, lambda: finish(self))

    def finish(app):
        try:
            shown = len(app.sheets) and app.main.winfo_viewable()
            result.update(use_tabs(app, shot) if shown else {"error": "the window was not shown"})
        except Exception as error:  # reported to the test, which fails on it
            result["error"] = repr(error)
        app.main.destroy()

    workbench_main.DRAV.setup_main_window = use_when_started
    app = workbench_main.DRAV()
    app.main.after(START_UP_SECONDS * 1000, app.main.destroy)
    app.start()
    print(json.dumps(result or {"error": "the start-up did not finish"}), flush=True)


if __name__ == "__main__":
    main()
