"""Helpers for the sheet-area tests: a built sheet area, a scripted name dialog and the sheet tab
pop-up used with the real pointer."""
import tkinter as tk

import pandas as pd

from harness import pump

# The sheet tab pop-up's rows, None for its separator.
POPUP = ["Save As", "Delete", None, "Add Data Sheet", "Copy Data Sheet", "Rename Data Sheet",
         "Convert to Morvane Data"]


def choose_on_popup(app, tab, label):
    """Opens the pop-up of a sheet tab with a real right click and clicks one of its rows."""
    from screens import click, right_click, wait_for
    right_click(app.sheet_tab_buttons[tab])
    posted = lambda: [w for w in app.main.winfo_children() if isinstance(w, tk.Menu) and w.winfo_ismapped()]
    assert wait_for(app.main, posted)
    [menu] = posted()
    click(menu, 30, menu.yposition(POPUP.index(label)) + 6)


class NameDialog:
    """Stands in for the value dialog: records each opening and answers from a queue.

    An answer is a text (typed and confirmed), None (cancelled) or a callable run while the
    dialog is "open" that returns one of those.
    """

    def __init__(self, *answers):
        self.answers = list(answers)
        self.calls = []

    def __call__(self, **kwargs):
        self.calls.append(kwargs)
        answer = self.answers.pop(0) if self.answers else None
        if callable(answer):
            answer = answer()
        owner = self

        class _Dialog:
            result = None if answer is None else [answer]
            results = [] if answer is None else [answer]

        owner.last = _Dialog
        return _Dialog()

    @property
    def proposals(self):
        return [c["initialvalues"][0] for c in self.calls]


def build_area(app, wm):
    app.setupTS()
    return app


def frame(*rows, columns=("A", "B")):
    return pd.DataFrame([list(r) for r in rows], columns=list(columns), dtype=object)


def show(app, ms=150):
    app.main.deiconify()
    pump(app.main, ms, until=lambda: app.main.winfo_viewable())
    pump(app.main, 50)


def tab_colours(app):
    out = {}
    for name, button in app.sheet_tab_buttons.items():
        out[name] = (button.cget("fg_color"), button.cget("text_color"),
                     button._sheet_tab_line.cget("fg_color"))
    return out


def add(area, *names, **kwargs):
    """Adds named sheets of a small frame, each of which must be accepted."""
    for name in names:
        assert area.addSheet(name, df=frame(["1", "2"]), **kwargs) == name
