"""Helpers for the files tests: a sheet area for a bare main window object, and pickle crafting.

`with_sheet_area(app)` uses the sheet area's own set-up when the class has it. Until then it
gives the object a small sheet area of the same shape (notebook, registry, addSheet, current
sheet), enough to exercise the files operations through real grids and a real notebook.
"""
import collections
import pickletools
import tkinter
from tkinter import ttk

import sheet_grid
import settings_store


def _standin_add_sheet(app):
    def addSheet(sheetname=None, df=None, meta=None, select=False, source_path=None,
                 source_kind=None, original_entry=False, prepared=False, before_show=None):
        if not sheetname or sheetname in app.sheets:
            return None
        page = tkinter.PanedWindow(app.nb, orient="horizontal")
        frame = ttk.Frame(page)
        grid = sheet_grid.SpreadSheet(frame, dataframe=df, showtoolbar=1,
                                      original_entry=original_entry)
        grid.sheet_app = app
        if meta is not None:
            app.loadMeta(grid, meta)
        elif app.options is not None:
            settings_store.apply_options(app.options, grid)
        grid.source_path = source_path
        grid.source_kind = source_kind
        grid.sheet_dirty = app._sheet_has_values(grid) if source_path is None else False
        page.add(frame)
        grid.show()
        app.nb.add(page, text=sheetname)
        app.sheetframes[sheetname] = page
        app.sheets[sheetname] = grid
        app.currenttable = grid
        if select:
            app.nb.select(page)
            app._set_title_from_current()
        return sheetname

    return addSheet


def _standin_current(app):
    def getCurrentSheet():
        if not app.nb.tabs():
            return None
        return app.nb.tab(app.nb.select(), "text")

    def getCurrentData():
        return app.sheets.get(getCurrentSheet())

    def _on_sheet_tab_button(sheetname):
        page = app.sheetframes.get(sheetname)
        if page is None:
            return
        try:
            app.nb.select(page)
        except tkinter.TclError:
            pass
        app._set_title_from_current()

    return getCurrentSheet, getCurrentData, _on_sheet_tab_button


def _start_up_state(app):
    """What the start-up sequence sets before the first content is loaded."""
    app.projopen = False
    app.filename = None
    app.defaultsavedir = app._documents_start_dir()
    return app


def with_sheet_area(app):
    if hasattr(type(app), "setupTS") and hasattr(type(app), "addSheet"):
        app.setupTS()
        return _start_up_state(app)
    app.nb = ttk.Notebook(app.main)
    app.nb.pack(fill="both", expand=True)
    app.sheets = collections.OrderedDict()
    app.sheetframes = {}
    app.tab_syncs = 0
    app.addSheet = _standin_add_sheet(app)
    app.getCurrentSheet, app.getCurrentData, app._on_sheet_tab_button = _standin_current(app)

    def _sync_sheet_tab_buttons():
        app.tab_syncs += 1

    def bring_to_foreground(set_focus=False):
        app.brought_forward = set_focus

    app._sync_sheet_tab_buttons = _sync_sheet_tab_buttons
    if not hasattr(type(app), "bring_to_foreground"):
        app.bring_to_foreground = bring_to_foreground
    return _start_up_state(app)


def respell_pickle(data, old, new):
    """The same pickle with module names beginning with `old` spelled with `new`, as another
    library version writes them. Frames are dropped (they are optional), so lengths can change."""
    ops = list(pickletools.genops(data))
    out = bytearray()
    for i, (op, arg, pos) in enumerate(ops):
        end = ops[i + 1][2] if i + 1 < len(ops) else len(data)
        chunk = data[pos:end]
        if op.name == "FRAME":
            continue
        if op.name == "SHORT_BINUNICODE" and arg.startswith(old):
            text = (new + arg[len(old):]).encode()
            chunk = b"\x8c" + bytes([len(text)]) + text
        elif op.name == "GLOBAL" and arg.startswith(old):
            chunk = b"c" + (new + arg[len(old):]).replace(" ", "\n").encode() + b"\n"
        out += chunk
    return bytes(out)


import pytest  # noqa: E402


@pytest.fixture
def area(app):
    """A bare main window object with a sheet area and its window shown."""
    with_sheet_area(app)
    app.main.deiconify()
    app.main.update()
    return app
