"""CSV imports keep what the file says: the header's fields are the labels as written (empty and
repeated ones too), a field keeps every byte, and a Save writes the file back unchanged."""
import os
import pathlib
import shutil

import openpyxl
import pytest

from harness import pump, run_start_up
from sheet_io_support import answer, shown  # noqa: F401

DATA = pathlib.Path(__file__).parent / "data"


def native(text):
    """The file text with the line ends the writer uses on this platform."""
    return text.replace("\n", os.linesep).encode()


# ------------------------------------------------------------------ labels as written

LABELS = [
    # header line, labels
    (",Dose,Resp", ["", "Dose", "Resp"]),
    ("Dose,Dose", ["Dose", "Dose"]),
    ("a,b,", ["a", "b", ""]),
    ("a,a.1,a", ["a", "a.1", "a"]),
    ("Dose,,,Resp", ["Dose", "", "", "Resp"]),
]


@pytest.mark.parametrize("header, labels", LABELS)
def test_csv_labels_are_the_header_as_written_and_a_save_keeps_them(shown, tmp_path, header, labels):
    rows = [",".join(str(i * 10 + j) for j in range(len(labels))) for i in range(2)]
    content = native("\n".join([header] + rows) + "\n")
    path = tmp_path / "d.csv"
    path.write_bytes(content)
    shown.importCSV(str(path))
    df = shown.sheets["d"].model.df
    assert list(df.columns) == labels
    assert df.values.tolist() == [row.split(",") for row in rows]
    assert shown._save_named_sheet("d") is True
    assert path.read_bytes() == content


def test_libreoffice_csv_with_empty_and_repeated_labels_saves_back_byte_for_byte(shown, tmp_path):
    path = tmp_path / "office_labels.csv"
    shutil.copy(DATA / "office_labels.csv", path)
    content = path.read_bytes()
    shown.importCSV(str(path))
    df = shown.sheets["office_labels"].model.df
    assert list(df.columns) == ["", "Dose", "Dose", "Resp", "Dose.1", ""]
    assert df.values.tolist() == [["A", "0", "0", "1.5", "x", "note"], ["B", "10", "10", "2.25", "", ""]]
    # The sheet changed and changed back: the Save rewrites the file with the very same bytes.
    shown.sheets["office_labels"].sheet_dirty = True
    assert shown._save_named_sheet("office_labels") is True
    assert path.read_bytes() == content.replace(b"\n", os.linesep.encode())


def test_a_libreoffice_xls_workbook_gives_its_labels_as_written(shown, tmp_path):
    path = tmp_path / "office_labels.xls"
    shutil.copy(DATA / path.name, path)
    shown.importExcel(str(path))
    df = shown.sheets["office_labels"].model.df
    assert list(df.columns) == ["", "Dose", "Dose", "Resp", "Dose.1", ""]
    assert df.values.tolist() == [["A", "0", "0", "1.5", "x", "note"], ["B", "10", "10", "2.25", "", ""]]


def test_repeated_labels_survive_the_workbook_export_and_the_study(shown, tmp_path, answer):
    path = tmp_path / "d.csv"
    path.write_bytes(native(",Dose,Dose\nA,0,1\n"))
    shown.importCSV(str(path))
    labels = ["", "Dose", "Dose"]
    book = tmp_path / "d.xlsx"
    answer("asksaveasfilename", str(book))
    shown.exportExcel()
    assert [c.value for c in openpyxl.load_workbook(book).active[1]] == [None, "Dose", "Dose"]
    shown.importExcel(str(book))
    assert list(shown.sheets["d (2)"].model.df.columns) == labels
    study = tmp_path / "s.qvx"
    answer("asksaveasfilename", str(study))
    shown.saveasStudy()
    shown.newStudy(confirm=False)
    shown.loadStudy(str(study))
    opened = [name for name in shown.sheets if name != "Sheet1"]
    assert [list(shown.sheets[name].model.df.columns) for name in opened] == [labels, labels]


def test_a_start_up_csv_keeps_its_labels_as_written(make_app, no_timers, tmp_path):
    path = tmp_path / "run.csv"
    shutil.copy(DATA / "office_labels.csv", path)
    app = run_start_up(make_app(), csv=str(path))
    assert list(app.sheets["run"].model.df.columns) == ["", "Dose", "Dose", "Resp", "Dose.1", ""]


# ------------------------------------------------------------------ every byte of a field

# A NUL byte is a byte like any other: in a plain field, a quoted one, one that goes on after its
# closing quote, or a label.
@pytest.mark.parametrize("content, labels, cells", [
    (b"A,B\n1\x002,3\n", ["A", "B"], [["1\x002", "3"]]),
    (b"A,B\n\x00,3\n", ["A", "B"], [["\x00", "3"]]),
    (b'A,B\n"x\x00,y",3\n', ["A", "B"], [["x\x00,y", "3"]]),
    (b"A\x00B,C\n1,2\n", ["A\x00B", "C"], [["1", "2"]]),
    (b'A,B\n"x"y\x00,2\n', ["A", "B"], [["xy\x00", "2"]]),
    (b'A,B\nx"y\x00,2\n', ["A", "B"], [['x"y\x00', "2"]]),
    (b'A,B\n"a ""q""\x00, b",2\n', ["A", "B"], [['a "q"\x00, b', "2"]]),
    (b"\xef\xbb\xbfA,B\r1\x00,2\r\r3,4", ["A", "B"], [["1\x00", "2"], ["3", "4"]]),
    (b"A,B\r\n1,2\x00\r\n \t\r\n3,4\r\n", ["A", "B"], [["1", "2\x00"], ["3", "4"]]),
    (b" A , B \n 1\x00 ,\n", [" A ", " B "], [[" 1\x00 ", ""]]),
])
def test_a_nul_byte_keeps_its_field_whole(shown, tmp_path, content, labels, cells):
    path = tmp_path / "n.csv"
    path.write_bytes(content)
    shown.importCSV(str(path))
    grid = shown.sheets["n"]
    pump(shown.main, 30)  # the grid shows the cells
    assert list(grid.model.df.columns) == labels and grid.model.df.values.tolist() == cells


@pytest.mark.parametrize("content", [b"A,B\n1\x002,3\n", b'A,B\n"x\x00,y",\x00\n', b"A\x00B,C\n1,2\n"])
def test_a_field_with_a_nul_byte_saves_back_unchanged(shown, tmp_path, content):
    content = content.replace(b"\n", os.linesep.encode())
    path = tmp_path / "n.csv"
    path.write_bytes(content)
    shown.importCSV(str(path))
    shown.sheets["n"].sheet_dirty = True
    assert shown._save_named_sheet("n") is True
    assert path.read_bytes() == content
