"""How operations treat errors and replaced companions: an exit request or an interrupt always
passes, a companion is reached through the module's attribute, and the monitor calls of a
pulldown are built once, not at every move of the main window."""
import types

import pandas as pd
import pytest

from menu_helpers import Anchor, FakeWin32
from sheet_helpers import add, build_area
from sheet_io_support import app_support


def raising(error):
    def call(*args, **kwargs):
        raise error
    return call


class Grid:
    """A grid whose every edit, and whose publishing of amendments, raises `error`."""

    def __init__(self, error):
        self.sheet = None
        self.deleteRow = raising(error)
        self.publish_sheet_amendments = raising(error)


def toolbar_delete_rows(app, error):
    app.getCurrentData = lambda: Grid(error)
    app._sheet_toolbar_action("delete_rows")


def paint_tabs(app, error):
    build_area(app, None)
    app.getCurrentData = lambda: Grid(error)
    app._paint_sheet_tab_buttons()


def select_tab(app, error):
    build_area(app, None)
    add(app, "A")
    app.nb = types.SimpleNamespace(select=raising(error))
    app._set_title_from_current = lambda: None
    app._on_sheet_tab_button("A")


def page_size(app, error):
    app.main.winfo_viewable = raising(error)
    app._sheet_page_size()


def monitor_work_area(app, error, monkeypatch, wm):
    win = FakeWin32(work=(0, 0, 1920, 1040))
    win.MonitorFromPoint = raising(error)
    monkeypatch.setattr(wm, "ctypes", win.ctypes_module())
    app._joined_submenu_origin(Anchor(100, 50, 80, 28), 180, 96)


OPERATIONS = [toolbar_delete_rows, paint_tabs, select_tab, page_size, monitor_work_area]


@pytest.mark.parametrize("operation", OPERATIONS, ids=lambda op: op.__name__)
@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit])
def test_exit_requests_and_interrupts_pass(app, wm, monkeypatch, caplog, operation, error):
    extra = (monkeypatch, wm) if operation is monitor_work_area else ()
    with pytest.raises(error):
        operation(app, error(), *extra)
    assert [r for r in caplog.records if r.levelname in ("WARNING", "ERROR")] == []


@pytest.mark.parametrize("operation", OPERATIONS, ids=lambda op: op.__name__)
def test_ordinary_errors_are_still_handled(app, wm, monkeypatch, operation):
    extra = (monkeypatch, wm) if operation is monitor_work_area else ()
    operation(app, RuntimeError("gone"), *extra)


def csv_import(app, wm, monkeypatch, tmp_path, error):
    path = tmp_path / "data.csv"
    path.write_text("a\n1\n")
    monkeypatch.setattr(wm, "sheet_text_is_english", raising(error))
    app.importCSV(str(path))


def generated_csv(app, wm, monkeypatch, tmp_path, error):
    with open(app_support("made.csv"), "w") as fh:
        fh.write("Dose\n1\n")
    app._load_generated_csv_to_current_table(types.SimpleNamespace(importCSV=raising(error)), "made.csv")


def dose_widening(app, wm, monkeypatch, tmp_path, error):
    model = types.SimpleNamespace(df=pd.DataFrame({"Dose": ["1"]}))
    grid = types.SimpleNamespace(model=model, sheet=types.SimpleNamespace(column_width=raising(error)))
    app._show_full_dose_name(grid, keep_column_width=True)


SHEET_IO_OPERATIONS = [csv_import, generated_csv, dose_widening]


@pytest.mark.parametrize("operation", SHEET_IO_OPERATIONS, ids=lambda op: op.__name__)
@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit])
def test_sheet_io_lets_exit_requests_and_interrupts_pass(app, wm, monkeypatch, tmp_path, caplog,
                                                         quiet_dialogs, operation, error):
    with pytest.raises(error):
        operation(app, wm, monkeypatch, tmp_path, error())
    assert [r for r in caplog.records if r.levelname in ("WARNING", "ERROR")] == []
    assert quiet_dialogs[0].calls == []


@pytest.mark.parametrize("operation", SHEET_IO_OPERATIONS, ids=lambda op: op.__name__)
def test_sheet_io_still_logs_ordinary_errors(app, wm, monkeypatch, tmp_path, caplog, quiet_dialogs,
                                             operation):
    operation(app, wm, monkeypatch, tmp_path, RuntimeError("gone"))
    [record] = [r for r in caplog.records if r.levelname == "ERROR"]
    assert "gone" in record.getMessage() or str(record.exc_info[1]) == "gone"


def test_geometry_uses_the_bound_toolbox(app, wm, monkeypatch):
    toolbox = types.SimpleNamespace(
        dialog_client_limits=lambda main: (1900, 1000, 0, 0, 1920, 1040),
        _window_outer_chrome=lambda: (10, 20, 5))
    monkeypatch.setattr(wm, "gui_toolbox", toolbox)
    monkeypatch.setattr(app.main, "winfo_screenwidth", lambda: 1920, raising=False)
    monkeypatch.setattr(app.main, "winfo_screenheight", lambda: 1080, raising=False)
    assert app.getBestGeometry() == "1280x720+315+147"


def test_preferences_use_the_bound_settings_store(app, wm, monkeypatch):
    applied = []
    store = types.SimpleNamespace(apply_options=lambda options, grid: applied.append(grid))
    monkeypatch.setattr(wm, "settings_store", store)
    app.currenttable = grid = object()
    app.saveAppOptions = lambda: None
    app.apply_preferences({"fontsize": 12})
    assert applied == [grid]


class CountingWin32(FakeWin32):
    """Counts the Win32 prototypes made."""

    def ctypes_module(self):
        fake = super().ctypes_module()
        made = fake.WINFUNCTYPE
        self.prototypes = 0

        def counting(*signature):
            self.prototypes += 1
            return made(*signature)
        fake.WINFUNCTYPE = counting
        return fake


def test_monitor_calls_are_built_once_per_ctypes_module(app, wm, monkeypatch):
    win = CountingWin32(work=(0, 0, 1920, 1040))
    monkeypatch.setattr(wm, "ctypes", win.ctypes_module())
    for x in (100, 140, 180):       # the main window moving with its pulldown open
        assert app._joined_submenu_origin(Anchor(x, 50, 80, 28), 180, 96) == (x, 76, 80)
    assert win.prototypes == 2 and len(win.named("MonitorFromPoint")) == 3
    other = CountingWin32(work=(0, 0, 1920, 1040))
    monkeypatch.setattr(wm, "ctypes", other.ctypes_module())
    app._joined_submenu_origin(Anchor(100, 50, 80, 28), 180, 96)
    assert other.prototypes == 2 and len(other.named("MonitorFromPoint")) == 1
