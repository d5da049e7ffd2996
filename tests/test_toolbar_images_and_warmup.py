"""Toolbar images drawn once at start-up, and the warm-up of the data-sheet makers."""
import importlib
import logging
import sys
import types

import customtkinter as ctk
import pytest

from harness import Recorder

MAIN_GROUP = [
    ("make_algae_sheet", "CreateAlgaeData"),
    ("make_oecd202_sheet", "CreateOecd202Data"),
    ("make_oecd203_sheet", "CreateOecd203Data"),
    ("make_oecd213_sheet", "CreateOecd213Data"),
    ("make_oecd214_sheet", "CreateOecd214Data"),
    ("make_oecd207_sheet", "CreateOecd207Data"),
    ("make_oecd210_sheet", "CreateOecd210Data"),
    ("make_oecd211_sheet", "CreateOecd211Data"),
    ("make_quantal_sheet", "CreateQuantalData"),
    ("make_quantitative_sheet", "CreateQuantitativeData"),
    ("make_range_finding_sheet", "CreateRangeData"),
    ("morvane_layout_converter", "ConvertMorvaneData"),
]
HISTORICAL = ("make_historical_data_sheet", "CreateHcdData")


def test_every_icon_is_drawn_once_at_toolbar_size(app, wm):
    app._load_image_resources()
    names = list(wm.menu_toolbar_icon_names())
    assert list(app.images) == names and names
    for image in app.images.values():
        assert isinstance(image, ctk.CTkImage)
        assert image.cget("size") == (30, 30)
        assert image.cget("dark_image") is None
    assert not any(name.endswith("_disabled") for name in app.images)


def test_an_icon_that_fails_is_none_with_one_error_line(app, wm, monkeypatch, caplog):
    draw = wm.menu_toolbar_icon
    names = list(wm.menu_toolbar_icon_names())
    broken = names[1]

    def icon(name):
        if name == broken:
            raise ValueError("bad glyph")
        return draw(name)

    monkeypatch.setattr(wm, "menu_toolbar_icon", icon)
    with caplog.at_level(logging.ERROR):
        app._load_image_resources()
    assert app.images[broken] is None
    assert all(app.images[n] is not None for n in names if n != broken)
    errors = [r.getMessage() for r in caplog.records if r.levelno == logging.ERROR]
    assert errors == [f"Could not draw toolbar icon '{broken}': bad glyph"]
    assert all(r.exc_info is None for r in caplog.records)


def test_no_icon_names_give_an_empty_mapping(app, wm, monkeypatch):
    app.images = {"old": None}
    monkeypatch.setattr(wm, "menu_toolbar_icon_names", lambda: [])
    app._load_image_resources()
    assert app.images == {}


def test_a_failing_name_list_is_passed_on(app, wm, monkeypatch):
    def names():
        raise RuntimeError("no glyphs")

    monkeypatch.setattr(wm, "menu_toolbar_icon_names", names)
    with pytest.raises(RuntimeError):
        app._load_image_resources()
    assert app.images == {}


@pytest.fixture
def imports(monkeypatch):
    """Records the warm-up's imports; `fail` names modules that can't be found."""
    record = types.SimpleNamespace(names=[], fail=set(), broken=set())
    real = importlib.import_module

    def import_module(name, package=None):
        record.names.append(name)
        if name in record.fail:
            raise ModuleNotFoundError(f"No module named '{name}'", name=name)
        if name in record.broken:
            raise ZeroDivisionError("division by zero")
        return real(name, package)

    monkeypatch.setattr(importlib, "import_module", import_module)
    return record


def log_lines(caplog):
    return [(r.levelname, r.getMessage()) for r in caplog.records if r.name == "root"
            or r.name.startswith("workbench")]


def test_warm_up_loads_the_makers_in_order(app, imports, quiet_dialogs, caplog):
    notices, _ = quiet_dialogs
    with caplog.at_level(logging.INFO):
        app._background_import_modules()
    assert imports.names == [m for m, _ in MAIN_GROUP] + [HISTORICAL[0]]
    for module, cls in MAIN_GROUP + [HISTORICAL]:
        assert hasattr(sys.modules[module], cls)
    assert "make_count_sheet" not in imports.names and "make_ordinal_sheet" not in imports.names
    assert ("INFO", "Starting background module imports...") in log_lines(caplog)
    assert ("INFO", "Background module imports completed successfully.") in log_lines(caplog)
    assert notices.calls == []


def test_a_missing_maker_stops_the_group_with_a_notice(app, imports, quiet_dialogs, caplog):
    notices, _ = quiet_dialogs
    imports.fail.add("make_oecd203_sheet")
    with caplog.at_level(logging.INFO):
        app._background_import_modules()
    assert imports.names == ["make_algae_sheet", "make_oecd202_sheet", "make_oecd203_sheet",
                             HISTORICAL[0]]
    reason = "No module named 'make_oecd203_sheet'"
    lines = log_lines(caplog)
    assert ("ERROR", "Failed to import modules in background: " + reason) in lines
    assert not any("completed successfully" in text for _, text in lines)
    assert notices.calls == [(("Module Error", "A required component could not be loaded: " + reason),
                              {})]


def test_a_missing_historical_maker_is_only_logged(app, imports, quiet_dialogs, caplog):
    notices, _ = quiet_dialogs
    imports.fail.add(HISTORICAL[0])
    with caplog.at_level(logging.INFO):
        app._background_import_modules()
    lines = log_lines(caplog)
    done = lines.index(("INFO", "Background module imports completed successfully."))
    hcd = lines.index(("ERROR", "Failed to import CreateHcdData in background: "
                       "No module named 'make_historical_data_sheet'"))
    assert done < hcd and notices.calls == []


def test_a_module_without_its_class_is_an_import_error(app, monkeypatch, quiet_dialogs, caplog):
    notices, _ = quiet_dialogs
    monkeypatch.setitem(sys.modules, "make_oecd214_sheet", types.ModuleType("make_oecd214_sheet"))
    app._background_import_modules()
    assert len(notices.calls) == 1
    text = notices.calls[0][0][1]
    assert text.startswith("A required component could not be loaded: cannot import name "
                           "'CreateOecd214Data' from 'make_oecd214_sheet'")


def test_an_error_of_a_makers_own_code_is_passed_on(app, imports, quiet_dialogs):
    notices, _ = quiet_dialogs
    imports.broken.add("make_oecd202_sheet")
    with pytest.raises(ZeroDivisionError):
        app._background_import_modules()
    assert HISTORICAL[0] not in imports.names and notices.calls == []
