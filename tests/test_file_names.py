"""Files whose names are not UTF-8 (any bytes but "/" and NUL make a name on Linux) open, save and
export like any other: paths stay the operating system's, and what shows a name (the window title,
a sheet name, a notice) shows the bytes it cannot decode as U+FFFD."""
import json
import os
import shutil

import openpyxl
import pytest

from harness import run_python, run_start_up
from sheet_io_support import OFFSPRING, PARENT, answer, app_support, shown, workbook  # noqa: F401

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
CAFE = os.fsdecode(b"caf\xe9")  # "caf\udce9": the name's byte 0xE9 kept as a surrogate escape
SHOWN = "caf\ufffd"
RESULT = os.fsdecode(b"r\xe9sultat")


def named(folder, name, ext):
    return os.path.join(str(folder), name + ext)


def native(text):
    return text.replace("\n", os.linesep).encode()


def names_in(folder):
    return sorted(os.listdir(os.fsencode(str(folder))))


@pytest.fixture
def folder(tmp_path):
    """A folder of its own for the files of a test."""
    made = tmp_path / "files"
    made.mkdir()
    return made


@pytest.mark.parametrize("as_bytes", [False, True])
def test_a_csv_file_named_in_any_bytes_opens_saves_and_exports(shown, folder, answer, quiet_dialogs, as_bytes):
    path = named(folder, CAFE, ".csv")
    with open(path, "wb") as fh:
        fh.write(native("Dose,Dead\n0,1\n"))
    given = os.fsencode(path) if as_bytes else path
    shown.importCSV(given)
    assert quiet_dialogs[0].calls == []
    grid = shown.sheets[SHOWN]
    assert (grid.source_path, grid.source_kind, grid.sheet_dirty) == (given, "csv", False)
    assert shown.main.title() == SHOWN + ".csv - Morvane"
    grid.model.df.iat[0, 1] = "2"
    grid.sheet_dirty = True
    assert shown._save_named_sheet(SHOWN) is True
    with open(path, "rb") as fh:
        assert fh.read() == native("Dose,Dead\n0,2\n")
    out = named(folder, RESULT, ".csv")
    answer("asksaveasfilename", out)
    shown.exportCSV()
    assert names_in(folder) == [b"caf\xe9.csv", b"r\xe9sultat.csv"]
    assert grid.source_path == out and shown.main.title() == "r\ufffdsultat.csv - Morvane"
    assert shown.defaultsavedir == str(folder) and quiet_dialogs[0].calls == []


def test_a_workbook_named_in_any_bytes_opens_saves_and_exports(shown, folder, answer, quiet_dialogs):
    path = workbook(named(folder, CAFE, ".xlsx"), ("Data", ["Dose", "Dead"], [["0", "1"]]))
    shown.importExcel(path)
    assert quiet_dialogs[0].calls == []
    grid = shown.sheets[SHOWN]
    assert (grid.source_path, grid.source_kind) == (path, "xlsx")
    assert shown.main.title() == SHOWN + ".xlsx - Morvane"
    grid.model.df.iat[0, 1] = "2"
    grid.sheet_dirty = True
    assert shown._save_named_sheet(SHOWN) is True
    assert [c.value for c in openpyxl.load_workbook(path).active[2]] == [0, 2]
    out = named(folder, RESULT, ".xlsx")
    answer("asksaveasfilename", out)
    shown.exportExcel()
    assert names_in(folder) == [b"caf\xe9.xlsx", b"r\xe9sultat.xlsx"]
    assert grid.source_path == out and shown.main.title() == "r\ufffdsultat.xlsx - Morvane"


def test_an_xls_workbook_named_in_any_bytes_opens_and_saves_beside_itself(shown, folder, quiet_dialogs):
    path = named(folder, CAFE, ".xls")
    shutil.copy(os.path.join(DATA, "office_labels.xls"), path)
    shown.importExcel(path)
    grid = shown.sheets[SHOWN]
    assert (grid.source_path, grid.source_kind) == (path, "xls")
    assert shown.main.title() == SHOWN + ".xls - Morvane"
    grid.sheet_dirty = True
    assert shown._save_named_sheet(SHOWN) is True
    assert names_in(folder) == [b"caf\xe9.xls", b"caf\xe9.xlsx"]
    assert quiet_dialogs[0].titles == ["Excel File"]
    assert shown.main.title() == SHOWN + ".xlsx - Morvane"


def test_a_set_workbook_named_in_any_bytes_opens_saves_and_exports_as_a_set(shown, folder, answer, quiet_dialogs):
    path = workbook(named(folder, CAFE, ".xlsx"), ("O", OFFSPRING, [["0", "5"]]), ("P", PARENT, [["0", "1"]]))
    shown.importExcel(path)
    assert list(shown.sheets) == ["O", "P"] and quiet_dialogs[0].calls == []
    assert shown.main.title() == SHOWN + ".xlsx - Morvane"
    shown.sheets["P"].model.df.iat[0, 1] = "0"
    shown.sheets["P"].sheet_dirty = True
    assert shown._save_named_sheet("P") is True
    saved = openpyxl.load_workbook(path)
    assert saved.sheetnames == ["O", "P"] and saved["P"]["B2"].value == 0
    out = named(folder, RESULT, ".xlsx")
    answer("asksaveasfilename", out)
    shown.exportExcel()
    assert names_in(folder) == [b"caf\xe9.xlsx", b"r\xe9sultat.xlsx"]
    assert openpyxl.load_workbook(out).sheetnames == ["O", "P"]
    assert [shown.sheets[n].source_path for n in ("O", "P")] == [out, out]
    assert shown.main.title() == "r\ufffdsultat.xlsx - Morvane"


def start_file(folder, ext):
    """A CSV file or a workbook named in bytes that are not UTF-8, holding one row."""
    path = named(folder, CAFE, ext)
    if ext == ".csv":
        with open(path, "wb") as fh:
            fh.write(native("Dose,Dead\n0,1\n"))
    else:
        workbook(path, ("Data", ["Dose", "Dead"], [["0", "1"]]))
    return path


@pytest.mark.parametrize("kind, ext", [("csv", ".csv"), ("excel", ".xlsx")])
def test_a_start_up_file_named_in_any_bytes_opens(make_app, no_timers, tmp_path, quiet_dialogs, kind, ext):
    path = start_file(tmp_path, ext)
    app = run_start_up(make_app(), **{kind: path})
    assert quiet_dialogs[0].calls == []
    assert app.getCurrentSheet() == SHOWN
    assert app.sheets[SHOWN].model.df.values.tolist() == [["0", "1"]]


LAUNCH = """
import json, sys
import workbench_main
from morvane.launcher import main
shown = {}
setup = workbench_main.DRAV.setup_main_window

def setup_and_report(self, *paths):
    for name in ("show_plain_notice", "show_non_english_data_notice"):
        setattr(workbench_main, name, lambda *a, **k: shown.setdefault("notices", []).append(a))
    setup(self, *paths)
    shown["sheets"] = {n: g.model.df.values.tolist() for n, g in self.sheets.items()}
    shown["title"] = self.main.title()
    self.main.after(200, self.main.destroy)

workbench_main.DRAV.setup_main_window = setup_and_report
workbench_main.DRAV.check_updates_in_background = lambda self, user_initiated=False: None
workbench_main.DRAV._background_import_modules = lambda self: None
code = main([sys.argv[1]])
print(json.dumps(dict(shown, code=code)))
"""


@pytest.mark.parametrize("ext", [".csv", ".xlsx"])
def test_the_launcher_opens_a_file_named_in_any_bytes(tmp_path, ext):
    path = start_file(tmp_path, ext)
    done = run_python(LAUNCH.replace("sys.argv[1]", repr(path)), env={"HOME": str(tmp_path)})
    assert done.returncode == 0, done.stderr[-3000:]
    report = json.loads(done.stdout.splitlines()[-1])
    assert report.get("notices") is None
    assert report["sheets"][SHOWN] == [["0", "1"]] and report["code"] == 0
    # A CSV file given at start-up is read into a sheet of its own, unlinked: the title stays.
    assert report["title"] == ("Morvane" if ext == ".csv" else SHOWN + ext + " - Morvane")


def test_a_generated_csv_name_in_any_bytes_is_shown_in_the_log(app, caplog):
    class Grid:
        def importCSV(self, path):
            raise OSError("unreadable")

    assert app._load_generated_csv_to_current_table(None, CAFE + ".csv") is False
    assert caplog.messages[-1] == "Current table is None. CSV load skipped: caf\ufffd.csv"
    with open(app_support(CAFE + ".csv"), "w") as fh:
        fh.write("Dose\n0\n")
    assert app._load_generated_csv_to_current_table(Grid(), CAFE + ".csv") is False
    assert caplog.messages[-1] == "Failed to load generated CSV 'caf\ufffd.csv': unreadable"
