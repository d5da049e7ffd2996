"""New study, the save prompt, closing sheets and the per-sheet saves to study files."""
import gzip
import logging
import os
import pickle

import pandas as pd
import pytest

from files_support import area  # noqa: F401


def frame(v="1"):
    return pd.DataFrame({"x": [v]})


def test_new_study_variants(area, tmp_path, recorder):
    assert area.newStudy() is True
    assert list(area.sheets) == ["Sheet1"] and area.filename is None and area.projopen is True
    assert area.sheets["Sheet1"].sheet_dirty is False and area.main.title() == "Morvane"
    assert area.newStudy({}) is True and list(area.sheets) == []
    assert area.newStudy({"b": {"table": frame("b")}, "a": {"table": frame("a")},
                          "meta": {"table": frame()}}) is True
    assert list(area.sheets) == ["a", "b"]
    assert [(g.source_path, g.sheet_dirty) for g in area.sheets.values()] == [(None, True)] * 2
    path = str(tmp_path / "run.qvx")
    area.newStudy({"b": {"table": frame()}, "a": {"table": frame(), "meta": None}},
                  filename=path, confirm=False)
    assert list(area.sheets) == ["run", "run (2)"] and area.filename == path
    assert [(g.source_path, g.source_kind, g.sheet_dirty) for g in area.sheets.values()] == \
        [(path, "qvx", False)] * 2
    assert area.main.title() == "run.qvx - Morvane"


def test_new_study_asks_when_changes_are_unsaved(area, quiet_dialogs):
    notices, choices = quiet_dialogs
    area.newStudy()
    area.sheets["Sheet1"].sheet_dirty = True
    choices.answers = [None, False]
    assert area.newStudy() is False and area.sheets["Sheet1"].sheet_dirty is True
    assert choices.calls[0] == (("Close Study", "Save this study?"),
                                {"parent": area.master, "steady": True})
    assert area.newStudy() is True and area.sheets["Sheet1"].sheet_dirty is False
    area.sheets["Sheet1"].sheet_dirty = True
    area.projopen = False
    assert area.newStudy() is True and len(choices.calls) == 2
    area.sheets["Sheet1"].sheet_dirty = True
    assert area.newStudy(confirm=False) is True and len(choices.calls) == 2


def test_confirm_and_close_study(area, wm, quiet_dialogs, monkeypatch, recorder):
    _, choices = quiet_dialogs
    area.newStudy()
    assert area._confirm_save_open_sheets() is True and area.closeStudy() is False
    assert choices.calls == []
    area.sheets["Sheet1"].sheet_dirty = True
    cancel_dialog = recorder("")
    monkeypatch.setattr(wm.filedialog, "asksaveasfilename", cancel_dialog)
    choices.answers = [None, True, False, True]
    assert area._confirm_save_open_sheets() is False
    assert area._confirm_save_open_sheets() is False  # Save As cancelled
    assert area._confirm_save_open_sheets() is True
    assert area.closeStudy() is None
    assert len(cancel_dialog.calls) == 2


def test_close_sheet_closes_the_study_group(area, tmp_path, quiet_dialogs):
    _, choices = quiet_dialogs
    path = str(tmp_path / "g.qvx")
    for n in ("a", "b", "c"):
        area.addSheet(n, frame(n), source_path=path, source_kind="qvx")
    area.addSheet("other", frame(), source_path=path, source_kind="csv")
    area._close_sheet("nope")
    area.sheets["b"].sheet_dirty = True
    choices.answers = [None, True]
    area._close_sheet("a")
    assert list(area.sheets) == ["a", "b", "c", "other"]
    area._close_sheet("a")
    assert list(area.sheets) == ["other"]
    with gzip.open(path) as f:
        assert list(pickle.load(f)) == ["a", "b", "c"]
    # The file read as CSV was rewritten as a study: that sheet's data is no longer there.
    other = area.sheets["other"]
    assert (other.source_path, other.source_kind, other.sheet_dirty) == (None, None, True)
    choices.answers = [False]
    area._close_sheet("other")
    assert choices.titles == ["Close Study"] * 3
    assert list(area.sheets) == [] and area.projopen is False and area.filename is None
    assert area.main.title() == "Morvane"


def test_close_unlinked_sheet_saves_as_then_closes_under_its_new_name(area, wm, tmp_path,
                                                                      quiet_dialogs, monkeypatch,
                                                                      recorder):
    _, choices = quiet_dialogs
    area.addSheet("S", frame())
    area.addSheet("T", frame())
    target = str(tmp_path / "saved.qvx")
    monkeypatch.setattr(wm.filedialog, "asksaveasfilename", recorder("", target))
    choices.answers = [True, True]
    area._close_sheet("S")
    assert "S" in area.sheets
    area._close_sheet("S")
    assert list(area.sheets) == ["T"] and os.path.exists(target)


def test_forget_and_replace(area):
    area.addSheet("a", frame())
    area.addSheet("b", frame())
    page = area.sheetframes["a"]
    area._forget_sheet("zzz")
    area._forget_sheet("a")
    assert list(area.sheets) == ["b"] and page.winfo_exists()
    assert str(page) not in area.nb.tabs()
    assert area._replace_open_sheets() is True and list(area.sheets) == [] and area.nb.tabs() == ()
    area.nb.destroy()
    area.sheets["x"] = object()
    assert area._replace_open_sheets() is False and list(area.sheets) == ["x"]


def test_save_as_start_and_file_types(area, isolated_user, tmp_path):
    (isolated_user / "Documents").mkdir()
    area.addSheet("Sheet1", frame())
    grid = area.sheets["Sheet1"]
    area.defaultsavedir = str(isolated_user)
    assert area._save_as_start(grid, "Sheet1") == (str(isolated_user / "Documents"), "Sheet1")
    grid.source_path = str(tmp_path / "data.csv")
    assert area._save_as_start(grid, "Sheet1") == (str(tmp_path), "data.csv")
    grid.source_path = str(tmp_path / "gone" / "data.csv")
    area.defaultsavedir = str(tmp_path)
    assert area._save_as_start(grid, "Sheet1") == (str(tmp_path), "Sheet1")
    M, C, E = ("Morvane", "*.qvx"), ("CSV", "*.csv"), ("Excel", "*.xlsx")
    for name, ext, order in [("trial.qvx", ".qvx", [M, C, E]), ("data.CSV", ".csv", [C, M, E]),
                             ("Book.xls", ".xlsx", [E, M, C]), ("Sheet1", ".xlsx", [E, M, C]),
                             ("results.2024", ".xlsx", [E, M, C])]:
        assert area._save_as_filetypes(name) == (ext, order)


@pytest.mark.parametrize("chosen, written, name", [
    ("x.xls", "x.xls.qvx", "x.xls.qvx"), ("notes", "notes.qvx", "notes.qvx"),
    ("Trial.QVX", "Trial.QVX", "Trial.QVX"),
])
def test_save_as_study_file_links_and_renames(area, wm, tmp_path, monkeypatch, recorder, chosen,
                                              written, name):
    area.addSheet("Sheet1", frame(), select=True)
    ask = recorder(str(tmp_path / chosen))
    monkeypatch.setattr(wm.filedialog, "asksaveasfilename", ask)
    assert area._save_sheet_as("Sheet1") is True
    path = str(tmp_path / written)
    assert list(area.sheets) == [name]
    grid = area.sheets[name]
    assert (grid.source_path, grid.source_kind, grid.sheet_dirty) == (path, "qvx", False)
    assert area.defaultsavedir == str(tmp_path) and area.main.title() == f"{name} - Morvane"
    kw = ask.calls[0][1]
    assert set(kw) == {"parent", "defaultextension", "initialdir", "initialfile", "filetypes"}


def test_save_named_sheet_rewrites_the_group_and_reports_failures(area, tmp_path, quiet_dialogs,
                                                                  caplog):
    notices, _ = quiet_dialogs
    path = str(tmp_path / "g.qvx")
    for n in ("a", "b"):
        area.addSheet(n, frame(n), source_path=path, source_kind="qvx")
        area.sheets[n].sheet_dirty = True
    assert area._save_named_sheet("nope") is False
    assert area._save_named_sheet("b") is True
    assert not area._names_are_dirty(["a", "b"])
    area.sheets["a"].sheet_dirty = True
    area.sheets["a"].source_path = str(tmp_path / "missing" / "g.qvx")
    assert area._save_named_sheet("a") is False
    assert area.sheets["a"].sheet_dirty is True
    (title, text), kw = notices.calls[0]
    assert title == "Save Error" and text.startswith("Could not save the sheet.\n\n")
    assert kw == {"parent": area.main}
    assert any(r.getMessage().startswith("Failed to save sheet 'a': ") and r.exc_info
               for r in caplog.records if r.levelno == logging.ERROR)


def test_saving_a_group_clears_its_flags_and_title_and_keeps_its_links(area, tmp_path):
    path = str(tmp_path / "g.qvx")
    spelled = os.path.join(str(tmp_path), ".", "g.qvx")  # the same file, named otherwise
    area.addSheet("a", frame("a"), source_path=path, source_kind="qvx", select=True)
    area.addSheet("b", frame("b"), source_path=spelled, source_kind="qvx")
    for grid in area.sheets.values():
        grid.sheet_dirty = True
    cleared = []
    real = area._clear_sheet_dirty
    area._clear_sheet_dirty = lambda names: cleared.append(list(names)) or real(names)
    area.main.title("stale")
    assert area._save_named_sheet("a") is True
    assert cleared == [["a", "b"]] and area.main.title() == "g.qvx - Morvane"
    assert {n: (g.source_path, g.source_kind, g.sheet_dirty) for n, g in area.sheets.items()} == \
        {"a": (path, "qvx", False), "b": (spelled, "qvx", False)}


def test_a_group_saved_through_a_hard_link_is_linked_where_it_was_written(area, tmp_path):
    # Saving replaces the file by rename: the other name of a hard link keeps the old content,
    # so every member must end linked to the name that now holds it.
    real, hard = tmp_path / "real.qvx", tmp_path / "hard.qvx"
    area.addSheet("a", frame("a"), source_path=str(real), source_kind="qvx")
    assert area._save_named_sheet("a") is True
    os.link(real, hard)
    area.addSheet("x", frame("x"), source_path=str(hard), source_kind="qvx")
    area.sheets["a"].model.df.iat[0, 0] = "edited"
    area.sheets["a"].sheet_dirty = True
    assert area._qvx_sheet_names(str(real)) == ["a", "x"]
    assert area._save_named_sheet("x") is True
    assert {n: area.sheets[n].source_path for n in "ax"} == {"a": str(hard), "x": str(hard)}
    with gzip.open(hard) as f:
        saved = pickle.load(f)
    assert saved["a"]["table"].iat[0, 0] == "edited" and "x" in saved


def test_save_all_writes_each_study_file_once(area, wm, tmp_path, monkeypatch, recorder):
    path = str(tmp_path / "g.qvx")
    for n in ("a", "b"):
        area.addSheet(n, frame(n), source_path=path, source_kind="qvx")
    area.addSheet("c", frame())
    area.addSheet("d", frame())
    area.sheets["a"].sheet_dirty = True
    writes = []
    real = area._write_qvx_values
    area._write_qvx_values = lambda p, names: writes.append(list(names)) or real(p, names)
    monkeypatch.setattr(wm.filedialog, "asksaveasfilename", recorder(""))
    assert area._save_all_open_sheets() is False
    assert writes == [["a", "b"]] and area.sheets["d"].sheet_dirty is True
    for g in area.sheets.values():
        g.sheet_dirty = False
    assert area._save_all_open_sheets() is True


@pytest.mark.parametrize("chosen, kind", [("g.qvx", "qvx"), ("g.csv", "csv"), ("g.xlsx", "xlsx")])
def test_save_as_onto_a_linked_file_releases_the_sheets_it_no_longer_holds(
        area, wm, tmp_path, monkeypatch, recorder, quiet_dialogs, chosen, kind):
    # Writing one sheet over a file other open sheets are linked to leaves their data out of the
    # file: they must be unlinked and count as unsaved, or quitting would drop them unasked.
    path = str(tmp_path / chosen)
    for n in ("a", "b"):
        area.addSheet(n, frame(n), source_path=path, source_kind=kind)
    area.addSheet("new", frame("n"), select=True)
    monkeypatch.setattr(wm.filedialog, "asksaveasfilename", recorder(path))
    assert area._save_sheet_as("new") is True
    for n in ("a", "b"):
        grid = area.sheets[n]
        assert (grid.source_path, grid.source_kind, grid.sheet_dirty) == (None, None, True)
    assert area.sheets[chosen].source_path == path
    assert area._confirm_save_open_sheets() is False  # the recorded choice answers cancel
    assert quiet_dialogs[1].titles == ["Close Study"]
