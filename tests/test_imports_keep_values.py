"""Imports keep every value or say why: CSV rows longer than their header, line breaks in CSV
fields, workbooks that cannot be stacked, maker files that cannot be read, sets that fail half-way
and set look-ups of sheets that belong to no set."""
import os

import openpyxl
import pandas as pd
import pytest

from sheet_helpers import frame
from sheet_io_support import app_support, drive_maker, shown  # noqa: F401

# ------------------------------------------------------------------ CSV rows longer than the header

LONG_ROWS = [
    # file text, labels, rows
    ("Dose,Dead\n0,1,\n10,7,\n", ["Dose", "Dead"], [["0", "1"], ["10", "7"]]),
    ("Dose,Dead\r\n0,1,,\r\n10,7,\r\n", ["Dose", "Dead"], [["0", "1"], ["10", "7"]]),
    ("Dose,Dead\n0,1,5\n10,7,\n", ["Dose", "Dead", ""], [["0", "1", "5"], ["10", "7", ""]]),
    ("Dose,Dead\n0,1\n10,7,9\n", ["Dose", "Dead", ""], [["0", "1", ""], ["10", "7", "9"]]),
    ("Dose,Dead\n0,1,,4,\n2\n", ["Dose", "Dead", "", ""], [["0", "1", "", "4"], ["2", "", "", ""]]),
    ('Dose,Dead\n"0,5",1,"a\nb"\n', ["Dose", "Dead", ""], [["0,5", "1", "a\nb"]]),
]


@pytest.mark.parametrize("text, labels, rows", LONG_ROWS)
def test_csv_rows_longer_than_the_header_keep_every_value_in_place(shown, tmp_path, text, labels, rows):
    path = tmp_path / "mortality.csv"
    path.write_bytes(text.encode())
    shown.importCSV(str(path))
    df = shown.sheets["mortality"].model.df
    assert list(df.columns) == labels and df.values.tolist() == rows
    assert list(df.index) == list(range(len(rows)))
    # Saving the sheet writes every value back under its own label.
    assert shown._save_named_sheet("mortality") is True
    back = pd.read_csv(path, dtype=str, keep_default_na=False, index_col=False)
    assert back.values.tolist() == rows and list(back.columns)[:2] == ["Dose", "Dead"]


def test_maker_file_with_trailing_commas_keeps_its_first_column(app):
    with open(app_support("t.csv"), "w") as fh:
        fh.write("Dose,Dead\n0,1,\n10,7,\n")
    df, _ = app._read_created_sheet("t.csv", False)
    assert list(df.columns) == ["Dose", "Dead"] and df.values.tolist() == [["0", "1"], ["10", "7"]]


def test_csv_that_cannot_be_parsed_still_says_why(shown, tmp_path, caplog, quiet_dialogs):
    path = tmp_path / "broken.csv"
    path.write_text('Dose,Dead\n0,"1\n')
    shown.importCSV(str(path))
    [(args, _)] = quiet_dialogs[0].calls
    assert args[0] == "Import Error" and "EOF inside string" in args[1] and shown.sheets == {}


# ------------------------------------------------------------------ line breaks in CSV fields

@pytest.mark.parametrize("note", ["a\rb", "a\nb", "a\r\nb", "\r", "end\r"])
def test_csv_fields_holding_a_line_break_are_quoted_and_read_back_whole(shown, tmp_path, note):
    path = tmp_path / "notes.csv"
    path.write_text("Dose,Note\n0,x\n")
    shown.importCSV(str(path))
    shown.sheets["notes"].model.df = pd.DataFrame({"Dose": ["0", "1"], "Note": [note, "plain"]})
    assert shown._save_named_sheet("notes") is True
    raw = path.read_bytes()
    assert raw.startswith(b"Dose,Note" + os.linesep.encode())
    assert b'"' + note.encode() + b'"' in raw
    assert raw.endswith(b"1,plain" + os.linesep.encode())
    shown.importCSV(str(path))
    assert shown.sheets["notes (2)"].model.df.values.tolist() == [["0", note], ["1", "plain"]]


def test_csv_writer_keeps_the_platform_line_end_and_minimal_quoting(app, tmp_path):
    path = tmp_path / "c.csv"
    app._write_csv_values(pd.DataFrame({"a": ["1,5", None, 'say "x"\r']}), str(path))
    end = os.linesep.encode()
    # A row of one empty field is written as "" so that readers do not skip it as a blank line.
    assert path.read_bytes() == b"a" + end + b'"1,5"' + end + b'""' + end + b'"say ""x""\r"' + end


# ------------------------------------------------------------------ workbooks that stack

def test_workbook_with_a_note_beside_its_columns_stacks_into_one_sheet(shown, tmp_path, quiet_dialogs):
    wb = openpyxl.Workbook()
    first = wb.active
    first.title = "Mortality"
    for row in (["Dose", "Dead"], ["0", "1"], ["10", "7"]):
        first.append(row)
    first["D2"] = "checked twice"
    second = wb.create_sheet("Growth")
    for row in (["Dose", "Length", "", "Remark"], ["0", "5.1", "", "ok"]):
        second.append(row)
    second["E2"] = "late"
    path = str(tmp_path / "study.xlsx")
    wb.save(path)
    shown.importExcel(path)
    assert quiet_dialogs[0].calls == []
    df = shown.sheets["study"].model.df
    # Repeated labels pair up by their place: the second empty label of each worksheet is one column.
    assert list(df.columns) == ["Dose", "Dead", "", "", "Length", "Remark"]
    assert list(df.index) == [("Mortality", 0), ("Mortality", 1), ("Growth", 0)]
    cells = df.fillna("<missing>").values.tolist()
    assert cells == [["0", "1", "", "checked twice", "<missing>", "<missing>"],
                     ["10", "7", "", "", "<missing>", "<missing>"],
                     ["0", "<missing>", "", "late", "5.1", "ok"]]


def test_an_import_that_fails_after_reading_says_why(shown, tmp_path, quiet_dialogs, caplog, monkeypatch, wm):
    def refuse(*args, **kwargs):
        raise ValueError("no room for another sheet")
    monkeypatch.setattr(type(shown), "addSheet", refuse)
    wb = openpyxl.Workbook()
    wb.active.append(["Dose", "Dead"])
    path = str(tmp_path / "b.xlsx")
    wb.save(path)
    shown.importExcel(path)
    assert quiet_dialogs[0].calls == [(("Import Error", "Could not read data: no room for another sheet"), {})]
    assert caplog.records[-1].getMessage() == "Failed to import Excel: no room for another sheet"
