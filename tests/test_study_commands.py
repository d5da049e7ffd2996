"""Saving the whole study under its known file name or a new one, and handing set members to
their set's own saves."""
import gzip
import os
import pickle

import pandas as pd
import pytest

from files_support import area  # noqa: F401
from harness import Recorder


def frame(v="1"):
    return pd.DataFrame({"x": [v]}, dtype=object)


def stored_sheets(path):
    with gzip.open(path, "rb") as f:
        return sorted(pickle.load(f))


@pytest.fixture
def study(area):
    """Sheets "plain" and "member" (a set member, not current), "plain" selected."""
    area.addSheet("plain", frame("p"), select=True)
    area.addSheet("member", frame("m"), select=False, source_path="/old/m.csv", source_kind="csv")
    area.roles = {}
    area._oecd210_role = lambda grid: area.roles.get(id(grid), ("", ""))[0]
    area._oecd211_role = lambda grid: area.roles.get(id(grid), ("", ""))[1]
    area.roles[id(area.sheets["member"])] = ("", "parent")
    for op in ("_save_oecd210_qvx", "_save_oecd211_qvx", "_save_oecd210_qvx_as",
               "_save_oecd211_qvx_as"):
        setattr(area, op, Recorder())
    return area


def set_calls(app):
    return {op: getattr(app, op).calls for op in ("_save_oecd210_qvx", "_save_oecd211_qvx",
                                                   "_save_oecd210_qvx_as", "_save_oecd211_qvx_as")
            if getattr(app, op).calls}


def test_save_as_writes_every_open_sheet_and_links_them(study, wm, monkeypatch, tmp_path):
    path = str(tmp_path / "sub" / "whole.qvx")
    os.mkdir(tmp_path / "sub")
    study.defaultsavedir = str(tmp_path)
    dialog = Recorder(path)
    monkeypatch.setattr(wm.filedialog, "asksaveasfilename", dialog)
    study.saveasStudy()
    assert dialog.calls == [((), {"parent": study.main, "defaultextension": ".qvx",
                                  "initialdir": str(tmp_path),
                                  "filetypes": [("study", "*.qvx")]})]
    assert stored_sheets(path) == ["member", "plain"] and set_calls(study) == {}
    assert study.filename == path and study.defaultsavedir == str(tmp_path / "sub")
    assert [(g.source_path, g.source_kind, g.sheet_dirty) for g in study.sheets.values()] == \
        [(path, "qvx", False)] * 2
    assert study.main.title() == "whole.qvx - Morvane"


@pytest.mark.parametrize("answer", ["", ()])
def test_cancelled_save_as_changes_nothing(study, wm, monkeypatch, answer):
    monkeypatch.setattr(wm.filedialog, "asksaveasfilename", Recorder(answer))
    before = study.defaultsavedir
    study.saveasStudy()
    assert study.filename is None and study.defaultsavedir == before
    assert study.sheets["member"].source_path == "/old/m.csv"


@pytest.mark.parametrize("roles, op", [
    (("fish", ""), "_save_oecd210_qvx_as"),
    (("", "offspring"), "_save_oecd211_qvx_as"),
    (("larva", "parent"), "_save_oecd210_qvx_as"),  # the TG 210 question comes first
])
def test_save_as_of_a_set_member_runs_only_its_set_save_as(study, wm, monkeypatch, roles, op):
    dialog = Recorder("/never.qvx")
    monkeypatch.setattr(wm.filedialog, "asksaveasfilename", dialog)
    study.roles[id(study.sheets["member"])] = roles
    study._on_sheet_tab_button("member")
    study.saveasStudy()
    assert set_calls(study) == {op: [((study.sheets["member"],), {})]}
    assert dialog.calls == [] and study.filename is None


# link of the current member, argument of saveStudy, the set operation and its path
MEMBER_SAVES = [
    (("/s/run.qvx", "qvx"), None, "_save_oecd211_qvx", "/s/run.qvx"),
    (("/s/run.csv", "csv"), None, "_save_oecd211_qvx_as", None),
    ((None, None), "", "_save_oecd211_qvx_as", None),
    (("/s/run.qvx", "qvx"), "/t/other.qvx", "_save_oecd211_qvx", "/t/other.qvx"),
]


@pytest.mark.parametrize("link, given, op, path", MEMBER_SAVES)
def test_save_of_a_set_member_saves_its_set(study, link, given, op, path):
    member = study.sheets["member"]
    member.source_path, member.source_kind = link
    study._on_sheet_tab_button("member")
    study.filename = "/known/study.qvx"
    study.saveStudy(given)
    expected = (member,) if path is None else (member, path)
    assert set_calls(study) == {op: [(expected, {})]}
    assert study.filename == "/known/study.qvx"


def test_save_before_a_file_is_known_asks_then_remembers(study, wm, monkeypatch, tmp_path):
    first, second = str(tmp_path / "a.qvx"), str(tmp_path / "b.qvx")
    dialog = Recorder(first)
    monkeypatch.setattr(wm.filedialog, "asksaveasfilename", dialog)
    study.saveStudy()
    assert len(dialog.calls) == 1 and study.filename == first
    assert stored_sheets(first) == ["member", "plain"]
    study.addSheet("later", frame("l"), select=True)
    study.saveStudy()
    assert len(dialog.calls) == 1 and stored_sheets(first) == ["later", "member", "plain"]
    study.saveStudy(second)
    assert study.filename == second and stored_sheets(second) == ["later", "member", "plain"]
    assert len(dialog.calls) == 1 and set_calls(study) == {}

