"""Starts the program as the launcher does on a study of many sheets, on the display in $DISPLAY, opens
a second one beside it, and reaches the sheets with the real pointer and keyboard.

    python sheets_child.py STUDY.qvx SECOND.qvx SHOTS_FOLDER

Once the start-up has shown the window and the second study is open: the overflow tab is clicked and the list of the sheets
without a tab is gone through with the keys (End, then Return shows the last sheet; Home and Down
twice, then Return, the third); keys typed then reach the sheet shown; a pulldown is opened.
Screenshots of the bar, of the list and of the pulldown go to SHOTS_FOLDER. Prints one JSON object:
the screen, the window and the bar, how many tabs were painted while the studies opened, where
the list was and what it held, and which sheets the keys showed.
"""
import faulthandler
import json
import os
import sys
import tkinter as tk

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import workbench_main  # noqa: E402
from harness import pump  # noqa: E402
from screens import click, key, screenshot, wait_for  # noqa: E402

START_UP_SECONDS = 240


def keys(app, *names):
    for name in names:
        key(name)
        pump(app.main, 80)


def open_list(app):
    click(app.sheet_tab_more)
    assert wait_for(app.main, lambda: getattr(app, "_hidden_sheets_list", None) is not None
                    and app._hidden_sheets_list.winfo_viewable()), "the list did not open"
    pump(app.main, 100)
    window = app._hidden_sheets_list
    [listbox] = [w for box in window.winfo_children() for w in box.winfo_children()
                 if isinstance(w, tk.Listbox)]
    return window, listbox


def use_sheets(app, second, shots):
    app.loadStudy(second)
    pump(app.main, 300)
    bar = app.sheet_tab_bar
    report = {"screen": [app.main.winfo_screenwidth(), app.main.winfo_screenheight()],
              "window": [app.main.winfo_rootx(), app.main.winfo_rooty(), app.main.winfo_width(),
                         app.main.winfo_height()],
              "sheets": len(app.sheets), "bar": bar.winfo_width(),
              "painted": len(app.sheet_tab_buttons), "painted_at_start": len(PAINTED),
              "packed_width": sum(w.winfo_reqwidth() + 2 for w in bar.pack_slaves()),
              "last_packed_is_overflow": bar.pack_slaves()[-1] is app.sheet_tab_more.master}
    screenshot(os.path.join(shots, "bar.png"))
    pages = [app.nb.tab(t, "text") for t in app.nb.tabs()]
    hidden = [name for name in pages if name not in app.sheet_tab_buttons]

    window, listbox = open_list(app)
    report["list"] = [window.winfo_rootx(), window.winfo_rooty(), window.winfo_width(),
                      window.winfo_height()]
    report["listed"] = list(listbox.get(0, "end")) == hidden
    first, last = listbox.yview()
    report["rows"] = [listbox.size(), round((last - first) * listbox.size())]
    screenshot(os.path.join(shots, "list.png"))
    keys(app, "End", "Return")
    report["end_shows"] = wait_for(app.main, lambda: app.getCurrentSheet() == hidden[-1]) and hidden[-1]
    pump(app.main, 200)
    report["list_closed"] = getattr(app, "_hidden_sheets_list", None) is None
    report["shown_tab_painted"] = hidden[-1] in app.sheet_tab_buttons
    screenshot(os.path.join(shots, "bar-last.png"))

    grid = app.sheets[hidden[-1]]
    keys(app, "7", "7", "Return")
    report["typed_into_shown"] = wait_for(app.main, lambda: grid.model.df.iat[0, 0] == "77") and True

    hidden = [n for n in (app.nb.tab(t, "text") for t in app.nb.tabs()) if n not in app.sheet_tab_buttons]
    open_list(app)
    keys(app, "Home", "Down", "Down", "Return")
    report["down_shows"] = wait_for(app.main, lambda: app.getCurrentSheet() == hidden[2]) and True

    click(app.menu_buttons["Statistical Analysis"])
    wait_for(app.main, lambda: app._menu_already_open("Statistical Analysis"))
    pop = app._pulldown_menu
    report["pulldown"] = [pop.winfo_rootx(), pop.winfo_rooty(), pop.winfo_width(), pop.winfo_height()]
    screenshot(os.path.join(shots, "pulldown.png"))
    key("Escape")
    return report


PAINTED = []


def main():
    faulthandler.dump_traceback_later(START_UP_SECONDS + 120, exit=True)
    study, second, shots = sys.argv[1:4]
    result = {}
    cls = workbench_main.DRAV
    start_up = cls.setup_main_window
    paint = cls._pack_sheet_tab
    cls._background_import_modules = lambda self: None
    cls.check_updates_in_background = lambda self, user_initiated=False: None

    def counted_paint(self, name, selected):
        PAINTED.append(name)
        return paint(self, name, selected)

    def use_when_started(self, *paths):
        start_up(self, *paths)
        self.main.after(300, lambda: finish(self))

    def finish(app):
        try:
            result.update(use_sheets(app, second, shots))
        except Exception as error:  # reported to the test, which fails on it
            result["error"] = repr(error)
        app.main.destroy()

    cls._pack_sheet_tab = counted_paint
    cls.setup_main_window = use_when_started
    app = cls(studyfile=study)
    app.main.after(START_UP_SECONDS * 1000, app.main.destroy)
    app.start()
    print(json.dumps(result or {"error": "the start-up did not finish"}), flush=True)


if __name__ == "__main__":
    main()
