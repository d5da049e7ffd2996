"""Companions loaded on first use are found through the module's attributes at call time: a
stand-in bound on the module takes the place of the companion module itself."""
import importlib
import logging
import types

import pandas as pd
import pytest

from files_support import with_sheet_area
from sheet_helpers import frame
from sheet_io_support import shown, workbook  # noqa: F401


class StandInUsed(Exception):
    pass


class CompanionUsed(Exception):
    pass


def raising(error):
    def call(*args, **kwargs):
        raise error(error.__name__)
    return call


def bind_stand_in(monkeypatch, wm, module_name, member, **others):
    """Binds a stand-in for `module_name` on the module whose `member` raises StandInUsed (its
    other members are `others`), and makes the companion's own `member` raise CompanionUsed."""
    monkeypatch.setattr(importlib.import_module(module_name), member, raising(CompanionUsed))
    stand_in = types.SimpleNamespace(**{member: raising(StandInUsed)}, **others)
    monkeypatch.setattr(wm, module_name, stand_in, raising=False)


def grid_with(labels):
    return types.SimpleNamespace(model=types.SimpleNamespace(df=pd.DataFrame(columns=labels)))


def tg211_members_of_an_open_sheet(app):
    """The TG 211 member query asks the role of every open sheet that has a frame."""
    with_sheet_area(app)
    app.addSheet("Data", df=frame(("0", "1")))
    app._oecd211_set_names(app.sheets["Data"])


@pytest.mark.parametrize("module_name, member, run", [
    ("make_count_sheet", "CreateCountData", lambda app: app.make_count_sheet()),
    ("make_oecd210_sheet", "CreateOecd210Data", lambda app: app.create_data("oecd210")),
    ("make_oecd210_sheet", "oecd210_sheet_role", lambda app: app._oecd210_role(grid_with(["Dose"]))),
    ("make_oecd211_sheet", "oecd211_sheet_role", lambda app: app._oecd211_role(grid_with(["Dose"]))),
    ("make_oecd211_sheet", "oecd211_sheet_role", tg211_members_of_an_open_sheet),
], ids=["maker", "set maker", "TG 210 role", "TG 211 role", "TG 211 members"])
def test_a_stand_in_bound_on_the_module_is_the_companion(app, wm, monkeypatch, module_name, member,
                                                         run):
    bind_stand_in(monkeypatch, wm, module_name, member)
    with pytest.raises(StandInUsed):
        run(app)


def test_the_converter_is_found_on_the_module(shown, wm, monkeypatch):
    shown.addSheet("Data", df=frame(("0", "1")))
    bind_stand_in(monkeypatch, wm, "morvane_layout_converter", "ConvertMorvaneData",
                  format_verification_message=str)
    with pytest.raises(StandInUsed):
        shown.convert_to_morvane_data()


def test_an_imported_workbook_asks_the_role_of_the_stand_in(shown, wm, monkeypatch, quiet_dialogs,
                                                            tmp_path):
    notices, _ = quiet_dialogs
    path = workbook(tmp_path / "book.xlsx", ("Data", ["Dose", "Weight"], [["0", "1"]]))
    bind_stand_in(monkeypatch, wm, "make_oecd211_sheet", "oecd211_sheet_role")
    shown.importExcel(filename=path)
    assert [call[0] for call in notices.calls] == [("Import Error", "Could not read data: StandInUsed")]


def test_an_update_stand_in_without_the_updater_means_no_check(app, wm, monkeypatch, caplog):
    monkeypatch.setattr(wm, "upgrade_manager", types.SimpleNamespace(), raising=False)
    with caplog.at_level(logging.WARNING):
        app.check_updates_in_background(user_initiated=True)
    assert "Update module not found." in caplog.messages
    assert app.updater is None


def test_the_warm_up_checks_a_stand_in_for_its_class(app, wm, monkeypatch, quiet_dialogs):
    notices, _ = quiet_dialogs
    monkeypatch.setattr(wm, "make_algae_sheet", types.SimpleNamespace(), raising=False)
    app._background_import_modules()
    assert [call[0] for call in notices.calls] == [
        ("Module Error", "A required component could not be loaded: cannot import name "
                         "'CreateAlgaeData' from 'make_algae_sheet' (unknown location)")]
