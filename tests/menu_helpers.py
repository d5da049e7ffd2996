"""Helpers for the menu-system tests: small command tables of the tests' own and a built ribbon."""
import ctypes
import types

import customtkinter as ctk
from PIL import Image

from harness import pump

TABS = ["File", "Create Data Sheet", "Data Sheet Utility", "Endpoint Analysis",
        "Statistical Analysis", "GLP Validation", "Help"]
TABLE_OPS = [("file_menu_items", "file_toolbar_items"),
             ("enter_data_menu_items", "enter_data_toolbar_items"),
             ("data_sheet_menu_items", "data_sheet_menu_toolbar_items"),
             ("endpoint_menu_items", "endpoint_toolbar_items"),
             ("statistics_menu_items", "statistics_toolbar_items"),
             ("glp_menu_items", "glp_toolbar_items"),
             ("help_menu_items", "help_toolbar_items")]


def icon(colour="#3060a0"):
    return ctk.CTkImage(light_image=Image.new("RGB", (30, 30), colour), size=(30, 30))


class Tables:
    """Per-tab menu and toolbar tables the test can change; the menu ones are read at each call."""

    def __init__(self):
        self.image = icon()
        self.ran = []
        self.menus = {}
        self.toolbars = {}
        for i, tab in enumerate(TABS):
            self.menus[tab] = {"01Open": {"cmd": self.runner(tab + "/Open")},
                               "02sep": {},
                               "03Close this one": {"cmd": self.runner(tab + "/Close")}}
            # Toolbars of different widths, so a page change resizes the notebook.
            self.toolbars[tab] = {f"b{j}": {"img": self.image, "cmd": self.runner(f"{tab}/b{j}")}
                                  for j in range(7 - i)}

    def runner(self, name):
        return lambda: self.ran.append(name)

    def install(self, app):
        for tab, (menu_op, toolbar_op) in zip(TABS, TABLE_OPS):
            setattr(app, menu_op, lambda tab=tab: self.menus[tab])
            setattr(app, toolbar_op, lambda tab=tab: self.toolbars[tab])


def build_ribbon(app, tables):
    tables.install(app)
    app.main.geometry("1300x600+0+0")
    app.setup_tabbed_interface()
    app.set_tab_styles()
    app.main.deiconify()
    pump(app.main, 300, until=lambda: app.main.winfo_viewable())
    pump(app.main, 80)
    return app


def press(widget, x=5, y=5):
    """A real left press on a widget at (x, y): its own handlers, then the root window's."""
    widget.event_generate("<ButtonPress-1>", x=x, y=y,
                          rootx=widget.winfo_rootx() + x, rooty=widget.winfo_rooty() + y)
    widget.update()


def press_button(app, tab):
    press(app.menu_buttons[tab]._canvas)


def handler_lines(app, sequence):
    script = app.main.tk.call("bind", app.main._w, sequence)
    return [line for line in str(script).split("\n") if line.strip()]


class Anchor:
    """Stands in for a menu-tab button at a fixed screen box."""

    def __init__(self, x, y, w, h):
        self.box = (x, y, w, h)

    def winfo_rootx(self):
        return self.box[0]

    def winfo_rooty(self):
        return self.box[1]

    def winfo_width(self):
        return self.box[2]

    def winfo_height(self):
        return self.box[3]


class FakeWin32:
    """The Win32 calls of the pulldowns, answering from a given work area and recording calls."""

    def __init__(self, work=None, monitor=7, info_ok=True):
        self.work = work
        self.monitor = monitor
        self.info_ok = info_ok
        self.calls = []

    def ctypes_module(self):
        names = {k: getattr(ctypes, k) for k in dir(ctypes) if not k.startswith("__")}
        fake = types.SimpleNamespace(**names)
        fake.windll = types.SimpleNamespace(user32=object(), gdi32=object())
        fake.WINFUNCTYPE = lambda *sig: (lambda spec: getattr(self, spec[0]))
        return fake

    def MonitorFromPoint(self, point, flag):
        self.calls.append(("MonitorFromPoint", point.x, point.y, flag))
        return self.monitor

    def GetMonitorInfoW(self, monitor, ref):
        info = ref._obj
        self.calls.append(("GetMonitorInfoW", monitor, info.cbSize))
        if self.work and self.info_ok:
            info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom = self.work
            return 1
        return 0

    def _record(name, result=0):
        def call(self, *args):
            self.calls.append((name,) + args)
            return result
        return call

    CreateRoundRectRgn = _record("CreateRoundRectRgn", 101)
    CreateRectRgn = _record("CreateRectRgn", 102)
    CombineRgn = _record("CombineRgn", 3)
    SetWindowRgn = _record("SetWindowRgn", 1)
    DeleteObject = _record("DeleteObject", 1)

    def named(self, name):
        return [c for c in self.calls if c[0] == name]
