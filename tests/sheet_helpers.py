"""Helpers for the sheet-area tests: a built sheet area, a scripted name dialog, file stand-ins."""
import os

import pandas as pd

from harness import pump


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


def title_from_current(app):
    """The window-title rule the files subsystem owns, for tests where it has not landed."""
    main = app.main
    grid = app.getCurrentData()
    path = getattr(grid, "source_path", None) if grid is not None else None
    main.title(os.path.basename(path) + " - Morvane" if path else "Morvane")


def sheet_has_values(table):
    df = getattr(getattr(table, "model", None), "df", None)
    if df is None or df.shape[0] == 0 or df.shape[1] == 0:
        return False
    return any(str(v) != "" for v in df.astype(str).to_numpy().ravel())


def lend_file_services(app, wm):
    """Gives `app` least stand-ins for the file services the sheet area calls by name, for
    whichever of them the files subsystem has not landed on the class yet."""
    stand_ins = {
        "_set_title_from_current": lambda: title_from_current(app),
        "_sheet_has_values": sheet_has_values,
        "loadMeta": lambda table, meta: None,
        "saveMeta": lambda table: {"table": {}},
    }
    for name, fn in stand_ins.items():
        if not hasattr(wm.DRAV, name):
            setattr(app, name, fn)


def build_area(app, wm):
    lend_file_services(app, wm)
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
