"""The user's file flows end to end: a started main window driven through its File and Enter
Data menu tables and the sheet tab pop-up menu, with the dialogs answered."""
import gzip
import os
import pickle
import tkinter as tk
import types

import openpyxl
import pytest

import make_oecd210_sheet
import make_oecd211_sheet
from harness import pump


@pytest.fixture
def answer_files(monkeypatch, wm):
    """Answers the open and save dialogs with the given paths."""
    def answer(open_path=None, save_path=None):
        monkeypatch.setattr(wm.filedialog, "askopenfilename", lambda **kw: open_path)
        monkeypatch.setattr(wm.filedialog, "asksaveasfilename", lambda **kw: save_path)
    return answer


def menu(app, entry, table="file_menu_items"):
    getattr(app, table)()[entry]["cmd"]()
    pump(app.main, 30)


def tab_menu(app, sheet, label):
    """Chooses an entry of the sheet tab pop-up menu; deferred entries are waited for."""
    app._popup_sheet_tab_menu(types.SimpleNamespace(x_root=50, y_root=50), sheet)
    popup = [w for w in app.main.winfo_children() if isinstance(w, tk.Menu)][-1]
    popup.unpost()
    labels = [popup.entrycget(i, "label") if popup.type(i) == "command" else None
              for i in range(popup.index("end") + 1)]
    popup.invoke(labels.index(label))
    pump(app.main, 80)


def links(app):
    return {name: (grid.source_path, grid.source_kind, grid.sheet_dirty)
            for name, grid in app.sheets.items()}


def in_step(app):
    """Registry, notebook pages and painted tabs name the same sheets in the same order."""
    names = list(app.sheets)
    assert list(app.sheet_tab_buttons) == names
    assert [app.nb.tab(page, "text") for page in app.nb.tabs()] == names
    return names


def study_keys(path):
    with gzip.open(path, "rb") as stream:
        return list(pickle.load(stream))


def test_study_save_reopen_and_quit(started, answer_files, quiet_dialogs, tmp_path, wm, monkeypatch):
    notices, choices = quiet_dialogs
    app = started()
    grid = app.getCurrentData()
    for row, text in enumerate(["007", "=1+1", "3.50"]):
        grid.set_cell(row, 0, text)
    grid.currentrow, grid.currentcol = 0, 1
    grid.sheet.open_cell(initial="dose")
    grid.sheet.close_editor(commit=True)
    grid.sheet.column_width(0, 210)
    assert grid.sheet_dirty

    study = str(tmp_path / "trial.qvx")
    answer_files(open_path=study, save_path=study)
    menu(app, "02Save As Morvane Data")
    assert links(app) == {"Sheet1": (study, "qvx", False)}
    assert app.main.title() == "trial.qvx - Morvane"

    tab_menu(app, "Sheet1", "Delete")
    assert in_step(app) == [] and app.main.title() == "Morvane" and not choices.calls

    menu(app, "01Open Morvane Data")
    assert in_step(app) == ["trial"] and app.main.title() == "trial.qvx - Morvane"
    assert links(app) == {"trial": (study, "qvx", False)}
    grid = app.sheets["trial"]
    assert grid.model.df.iloc[:3, :2].values.tolist() == [["007", "dose"], ["=1+1", ""], ["3.50", ""]]
    assert grid.columnwidths[0] == 210 and int(grid.sheet.column("c0", "width")) == 210

    grid.set_cell(4, 4, "late")
    saved = open(study, "rb").read()
    choices.answers = [None]
    app.quit()
    assert app.main.winfo_exists() and grid.sheet_dirty

    class FullDisk:
        def __getattr__(self, name):
            return getattr(pickle, name)

        def dump(self, *args, **kwargs):
            raise OSError(28, "No space left on device")
    monkeypatch.setattr(wm, "pickle", FullDisk())
    choices.answers = [True]
    app.quit()
    assert app.main.winfo_exists() and grid.sheet_dirty
    assert notices.titles[-1] == "Save Error" and open(study, "rb").read() == saved
    assert sorted(os.listdir(tmp_path)) == ["home", "res", "trial.qvx"]

    monkeypatch.setattr(wm, "pickle", pickle)
    choices.answers = [True]
    app.quit()
    assert not tk._default_root or not app.main.winfo_exists()
    with gzip.open(study, "rb") as stream:
        assert list(pickle.load(stream).values())[0]["table"].iat[4, 4] == "late"


def test_excel_and_csv_round_trips(started, answer_files, quiet_dialogs, tmp_path):
    notices, choices = quiet_dialogs
    book = tmp_path / "book.xlsx"
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Ctrl"
    ws.append(["conc", "code"])
    ws.append([1.5, "007"])
    ws2 = wb.create_sheet("Dose")
    ws2.append(["conc", "code"])
    ws2.append([10, "=1+1"])
    ws2["B2"].data_type = "s"
    wb.save(book)

    app = started()
    answer_files(open_path=str(book))
    menu(app, "04Open Excel Data")
    assert in_step(app) == ["Sheet1", "book"]
    assert app.sheets["book"].model.df.values.tolist() == [["1.5", "007"], ["10", "=1+1"]]

    cells = [["0", "007", "=1+1", "1.50"], ["-3.125", "1e3", "12345678901234567890", "NA"]]
    grid = app.sheets["Sheet1"]
    app._on_sheet_tab_button("Sheet1")
    for r, row in enumerate(cells):
        for c, text in enumerate(row):
            grid.set_cell(r, c, text)
    expected = grid.model.df.values.tolist()

    xlsx, csv = str(tmp_path / "out.xlsx"), str(tmp_path / "out.csv")
    answer_files(save_path=xlsx)
    menu(app, "05Save As Excel Data")
    assert notices.titles[-1] == "Export Success"
    answer_files(save_path=csv)
    menu(app, "08Save As CSV Data")
    assert links(app)["Sheet1"] == (csv, "csv", False) and app.main.title() == "out.csv - Morvane"

    answer_files(open_path=xlsx)
    menu(app, "04Open Excel Data")
    answer_files(open_path=csv)
    menu(app, "07Open CSV Data")
    assert in_step(app) == ["Sheet1", "book", "out", "out (2)"]
    # -0 is the one text whose number cell reads back otherwise; none is in the table above
    assert app.sheets["out"].model.df.values.tolist() == expected
    assert app.sheets["out (2)"].model.df.values.tolist() == expected

    app.sheets["out (2)"].set_cell(0, 0, "99")
    choices.answers = [True]
    tab_menu(app, "out (2)", "Delete")
    assert in_step(app) == ["Sheet1", "book", "out"]
    assert open(csv, encoding="utf-8").read().splitlines()[1].startswith("99,007,=1+1,1.50")


def _auto_saving(monkeypatch, module, name):
    maker = getattr(module, name)

    class AutoSave(maker):
        def __init__(self, drav):
            super().__init__(drav)
            self.main.after(50, self.save)
    monkeypatch.setattr(module, name, AutoSave)


@pytest.mark.parametrize("entry, study_name, members", [
    ("16Fish, Early-life Stage Toxicity Test (OECD 210)", "fish.qvx",
     ["OECD210 Embryo", "OECD210 Larva", "OECD210 Fish"]),
    ("17Daphnia magna Reproduction Test (OECD 211)", "daphnia.qvx",
     ["OECD211 Offspring", "OECD211 Parent"]),
])
def test_a_reopened_set_member_is_a_set_of_its_own(started, answer_files, quiet_dialogs, tmp_path,
                                                   monkeypatch, entry, study_name, members):
    notices, choices = quiet_dialogs
    _auto_saving(monkeypatch, make_oecd210_sheet, "CreateOecd210Data")
    _auto_saving(monkeypatch, make_oecd211_sheet, "CreateOecd211Data")
    app = started()
    menu(app, entry, "enter_data_menu_items")
    pump(app.main, 1000, until=lambda: members[-1] in app.sheets)
    assert in_step(app) == ["Sheet1"] + members

    workbook, study = str(tmp_path / "set.xlsx"), str(tmp_path / study_name)
    app._on_sheet_tab_button(members[-1])
    answer_files(save_path=workbook)
    menu(app, "05Save As Excel Data")
    assert openpyxl.load_workbook(workbook).sheetnames == members
    answer_files(open_path=study, save_path=study)
    menu(app, "02Save As Morvane Data")
    assert study_keys(study) == members and links(app)["Sheet1"] == (None, None, False)

    for name in list(app.sheets):
        tab_menu(app, name, "Delete")
    menu(app, "01Open Morvane Data")
    names = in_step(app)
    assert len(names) == len(members)
    # The study file keeps no set token: a reopened member forms a set of its own, so saving it
    # writes it alone, and the other sheets of the file lose their link with their data unsaved.
    token = "oecd210_set" if members[0].startswith("OECD210") else "oecd211_set"
    assert [getattr(app.sheets[n], token, "") for n in names] == [""] * len(names)
    app.sheets[names[-1]].set_cell(0, 2, "4.2")
    assert app._save_named_sheet(names[-1]) is True
    assert len(study_keys(study)) == 1
    assert [links(app)[n] for n in names[:-1]] == [(None, None, True)] * (len(names) - 1)


def test_restart_keeps_options_and_survives_bad_files(started, answer_files, quiet_dialogs,
                                                      isolated_user, tmp_path):
    notices, choices = quiet_dialogs
    app = started()
    app.appoptions["recent"] = ["/data/a.qvx"]
    app.saveAppOptions()
    app.main.destroy()
    app = started()
    assert app.appoptions == {"recent": ["/data/a.qvx"]}
    app.main.destroy()

    (isolated_user / ".drav" / "app.p").write_bytes(b"cos\nsystem\n(S'echo hi'\ntR.")
    app = started()
    assert app.appoptions == {"recent": []} and in_step(app) == ["Sheet1"]

    bad = tmp_path / "bad.qvx"
    bad.write_bytes(gzip.compress(b"\x80\x05not a pickle"))
    answer_files(open_path=str(bad))
    menu(app, "01Open Morvane Data")
    assert notices.titles[-1] == "Load Error" and in_step(app) == ["Sheet1"]
