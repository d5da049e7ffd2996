"""Helpers for the data-sheets-in-and-out tests: driven maker windows and an open main window."""
import importlib
import zipfile

import openpyxl
import pytest

import gui_toolbox
from files_support import with_sheet_area
from harness import Recorder

OFFSPRING = ["Dose", "Living Offspring"]
PARENT = ["Dose", "Parent Alive"]
PLAIN = ["Dose", "Weight"]


def workbook(path, *sheets):
    """sheets: (title, labels, rows)."""
    wb = openpyxl.Workbook()
    for i, (title, labels, rows) in enumerate(sheets):
        ws = wb.active if i == 0 else wb.create_sheet()
        ws.title = title
        ws.append(labels)
        for row in rows:
            ws.append(row)
    wb.save(path)
    return str(path)


def repack(path, add=(), replace=()):
    """The package at `path` with parts added or overwritten and texts replaced in existing parts.
    A part given as a list of byte blocks is written block by block, never held whole."""
    with zipfile.ZipFile(path) as old:
        parts = {name: old.read(name) for name in old.namelist()}
    for name, (before, after) in replace:
        assert before in parts[name]
        parts[name] = parts[name].replace(before, after)
    parts.update(add)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as new:
        for name, data in parts.items():
            if isinstance(data, bytes):
                new.writestr(name, data)
                continue
            with new.open(name, "w") as out:
                for block in data:
                    out.write(block)
    return str(path)


WORKSHEET = "xl/worksheets/sheet1.xml"


def worksheet_xml(rows_xml, tail=""):
    return ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            f"<sheetData>{rows_xml}</sheetData>{tail}</worksheet>").encode()


def crafted_workbook(path, rows_xml, tail=""):
    """A workbook whose only worksheet holds `rows_xml` in its sheet data, `tail` after it."""
    openpyxl.Workbook().save(path)
    return repack(path, add={WORKSHEET: worksheet_xml(rows_xml, tail)})


def app_support(name):
    return gui_toolbox.resource_path(f"drav/app_support/{name}")


def maker_class(module_name):
    module = importlib.import_module(module_name)
    name = next(n for n in dir(module) if n.startswith("Create") and n.endswith("Data"))
    return module, name, getattr(module, name)


def drive_maker(monkeypatch, module_name, action="save", before=None, write=None):
    """Replaces the maker class so that its window answers itself shortly after it opened.

    `before(maker)` runs first (set fields, a mode); `write(maker, parsed)` replaces the file
    writing; `action` is "save", "cancel" or a callable taking the maker. Returns the list of makers.
    """
    module, name, base = maker_class(module_name)
    made = []

    class Driven(base):
        def __init__(self, drav):
            super().__init__(drav)
            made.append(self)
            self.main.after(30, self._answer)

        def _answer(self):
            if before:
                before(self)
            if callable(action):
                action(self)
            else:
                getattr(self, action)()

    if write is not None:
        Driven.write = lambda self, parsed: write(self, parsed)
    monkeypatch.setattr(module, name, Driven)
    return made


@pytest.fixture
def shown(app):
    """A main window object with its sheet area, shown (new sheets get their off-screen layout)."""
    with_sheet_area(app)
    app.main.geometry("1000x700+0+0")
    app.main.deiconify()
    app.main.update()
    return app


@pytest.fixture
def answer(monkeypatch, wm):
    """Answers the toolkit's file dialogs: answer("askopenfilename", path) returns the recorder."""
    def _answer(name, *values):
        rec = Recorder(*values)
        monkeypatch.setattr(wm.filedialog, name, rec)
        return rec
    return _answer
