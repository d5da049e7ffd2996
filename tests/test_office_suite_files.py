"""Workbooks saved by a real office suite are read right, and the workbooks we write open in one.

tests/data/office_suite.xlsx and .xls, and office_imports.xlsx, were saved by LibreOffice Calc
from the .fods files beside them (tests/data/make_fixtures.py regenerates them). The checks that
convert with LibreOffice need `soffice`, which `make test` installs; without it they fail.
"""
import os
import pathlib
import shutil
import subprocess
import tempfile

import openpyxl
import pandas as pd
import pytest

from harness import outside_program_env, window_closed
from sheet_io_support import answer, crafted_workbook, shown  # noqa: F401

DATA = pathlib.Path(__file__).parent / "data"
READERS = {"xlsx": "_read_xlsx_display_tables", "xls": "_read_xls_tables"}


def soffice_convert(source, target_filter, outdir):
    """Converts `source` with LibreOffice into `outdir`; the converted file's path."""
    soffice = shutil.which("soffice")
    if soffice is None:
        pytest.fail("LibreOffice (soffice) is not installed: `make test` installs libreoffice-calc-nogui")
    # A profile of its own for every run (two runs sharing one can stall), and a locale that
    # shows decimal points as points.
    profile = pathlib.Path(tempfile.mkdtemp(prefix="soffice-profile-", dir=outdir))
    env = outside_program_env(dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"))
    subprocess.run([soffice, f"-env:UserInstallation={profile.as_uri()}", "--headless",
                    "--convert-to", target_filter, "--outdir", str(outdir), str(source)],
                   env=env, check=True, capture_output=True, timeout=180)
    return pathlib.Path(outdir) / (pathlib.Path(source).stem + "." + target_filter.split(":")[0])


def read(app, kind):
    return getattr(app, READERS[kind])(str(DATA / f"office_suite.{kind}"))


# Worksheet "Measures": one row per case, its cell in column "Value". The .xlsx reader shows a
# number by its format (with the decimals that keep its value) and a formula as its formula; the
# .xls reader shows a number as the General format does, the formula's last computed value
# included.
MEASURES = [
    # case, number format in the workbook, text read from .xlsx, text read from .xls
    ("integer", "General", "12", "12"),
    ("negative integer", "General", "-3", "-3"),
    ("two decimals", "0.00", "1.50", "1.5"),
    ("integer, two decimals", "0.00", "5.00", "5"),
    ("grouped", "#,##0.00", "1234.5678", "1234.5678"),
    ("percent", "0.0%", "0.256", "0.256"),
    ("whole percent", "0%", "0.25", "0.25"),
    ("scientific", "0.00E+00", "12.50", "12.5"),
    ("no decimals format", "0", "5.5", "5.5"),
    ("whole float", "General", "2", "2"),
    ("large whole float", "General", "1" + "0" * 20, "1" + "0" * 20),
    ("float", "General", "2.5", "2.5"),
    ("tiny", "General", "0.0000001", "0.0000001"),
    ("long", "General", "123.4567891", "123.4567891"),
    ("true", "boolean", "TRUE", "TRUE"),
    ("false", "boolean", "FALSE", "FALSE"),
    ("date", "yyyy-mm-dd", "2024-03-15 00:00:00", "2024-03-15 00:00:00"),
    ("date and time", "yyyy-mm-dd hh:mm:ss", "2024-03-15 13:45:30", "2024-03-15 13:45:30"),
    ("time", "hh:mm:ss", "07:08:09", "07:08:09"),
    ("formula", "=B2*2, last value 24", "=B2*2", "24"),
    ("number as text", "@", "007", "007"),
    ("decimal as text", "@", "1.50", "1.50"),
    ("empty", "no value", "", ""),
]


@pytest.mark.parametrize("case, fmt, xlsx_text, xls_text", MEASURES, ids=[m[0] for m in MEASURES])
def test_measure_cells(app, case, fmt, xlsx_text, xls_text):
    for kind, text in (("xlsx", xlsx_text), ("xls", xls_text)):
        table = read(app, kind)["Measures"]
        assert table.loc[table["Case"] == case, "Value"].tolist() == [text], kind


@pytest.mark.parametrize("kind, high_mean", [("xlsx", "0.500"), ("xls", "0.5")])
def test_workbook_layout(app, kind, high_mean):
    tables = read(app, kind)
    assert list(tables) == ["Measures", "Second", "Empty"]
    measures = tables["Measures"]
    assert list(measures.columns) == ["Case", "Value", "Note"]
    assert measures["Case"].tolist() == [m[0] for m in MEASURES] + ["short row"]
    assert measures.index.tolist() == list(range(len(MEASURES) + 1))
    assert all(isinstance(v, str) for v in measures.to_numpy().ravel())
    # A cell left empty between filled ones, and a row shorter than the header row.
    assert measures.iloc[-2].tolist() == ["empty", "", "gap"]
    assert measures.iloc[-1].tolist() == ["short row", "", ""]
    expected = pd.DataFrame([["Control", "10", "1.25"], ["High", "8", high_mean], ["Low", "", ""]],
                            columns=["Group", "Count", "Mean"])
    pd.testing.assert_frame_equal(tables["Second"], expected)
    assert tables["Empty"].shape == (0, 0)


def test_written_workbook_opens_in_libreoffice(app, tmp_path):
    sheet = pd.DataFrame({
        "Dose": ["0", "-12", "0.50", "-3.125", "123456789012345", "0.000001", "", "2.0"],
        "1": ["007", "1e-05", " 5", "+5", "1,000", "TRUE", "µg/L", "²"],
        "Note": ['=HYPERLINK("http://x")', "=1+1", "#N/A", 'say "x"', "a,b", "", "NaN", "-"],
    })
    path = tmp_path / "sheet.xlsx"
    app._write_xlsx_values(sheet, str(path))
    csv = soffice_convert(path, "csv:Text - txt - csv (StarCalc):44,34,76,1", tmp_path)
    shown = pd.read_csv(csv, dtype=str, keep_default_na=False)
    # Formula-looking texts show as typed (they are not computed), numbers with their decimals.
    pd.testing.assert_frame_equal(shown, sheet)


def test_numbers_written_show_in_libreoffice_as_typed(app, tmp_path):
    sheet = pd.DataFrame({"Value": [
        "0.1234567890123456", "0.123456789012345", "1234567890123456", "123456789012345",
        "123456789012345.6", "12345678901234.5", "-0.000123456789012345", "1" + "0" * 20,
        "0.00000000000000000001", "99999999999999.90", "9007199254740993"]})
    path = tmp_path / "digits.xlsx"
    app._write_xlsx_values(sheet, str(path))
    csv = soffice_convert(path, "csv:Text - txt - csv (StarCalc):44,34,76,1", tmp_path)
    pd.testing.assert_frame_equal(pd.read_csv(csv, dtype=str, keep_default_na=False), sheet)


def test_csv_written_with_line_breaks_opens_in_libreoffice_row_for_row(app, tmp_path):
    sheet = pd.DataFrame({"Dose": ["0", "1", "2"], "Note": ["a\rb", "c\nd", "plain"]})
    path = tmp_path / "notes.csv"
    app._write_csv_values(sheet, str(path))
    # LibreOffice reads the quoted line breaks as part of their fields: three rows, not five.
    out = tmp_path / "out"
    out.mkdir()
    book = soffice_convert(path, "xlsx:Calc MS Excel 2007 XML", out)
    rows = [[c.value for c in row] for row in openpyxl.load_workbook(book).active.iter_rows()]
    assert [r[0] for r in rows] == ["Dose", 0, 1, 2] and rows[3][1] == "plain"


# Made by LibreOffice: a worksheet whose header has three labels and whose first data row four
# cells (an array formula beside them), with a percent format without decimals.
IMPORTS_TABLE = pd.DataFrame([["0", "1", "0.256", "=SUM(A2:B2*2)"], ["10", "7", "0.5", ""]],
                             columns=["Dose", "Dead", "Share", ""])


def test_libreoffice_workbook_imports_every_value_as_written(shown, tmp_path, quiet_dialogs, answer):
    path = tmp_path / "office_imports.xlsx"
    shutil.copy(DATA / "office_imports.xlsx", path)
    before = path.read_bytes()
    pd.testing.assert_frame_equal(shown._read_xlsx_display_tables(str(path))["Mortality"], IMPORTS_TABLE)
    shown.importExcel(str(path))
    notices, choices = quiet_dialogs
    assert notices.calls == []
    grid = shown.sheets["office_imports"]
    df = grid.model.df
    assert list(df.columns) == list(IMPORTS_TABLE.columns)
    assert df.values.tolist() == IMPORTS_TABLE.values.tolist()
    # A save would write the formula as its text, so the workbook opened unlinked: quitting with
    # a change asks for a file, and the user's workbook still computes.
    assert (grid.source_path, grid.sheet_dirty) == (None, True)
    df.iat[1, 1] = "8"
    copy = str(tmp_path / "copy.xlsx")
    dialog = answer("asksaveasfilename", copy)
    choices.answers = [True]
    shown.quit()
    assert len(dialog.calls) == 1 and window_closed(shown.main)
    assert path.read_bytes() == before
    computed = pd.read_csv(soffice_convert(path, "csv:Text - txt - csv (StarCalc):44,34,76,1", tmp_path),
                           dtype=str, keep_default_na=False)
    assert computed.iloc[0].tolist() == ["0", "1", "26%", "2"]
    # The copy holds the formula's text as a text cell, never an object's representation.
    saved = openpyxl.load_workbook(copy).active
    assert (saved["D2"].value, saved["D2"].data_type) == ("=SUM(A2:B2*2)", "s")
    expected = IMPORTS_TABLE.copy()
    expected.iat[1, 1] = "8"
    pd.testing.assert_frame_equal(shown._read_xlsx_display_tables(copy)["Sheet"], expected)


def full_mode_tables(app, path):
    """The texts of every worksheet as openpyxl's full mode delivers the cells."""
    wb = openpyxl.load_workbook(path, data_only=False)
    tables = {}
    for ws in wb.worksheets:
        rows = [[app._text_from_excel_cell(c) for c in row] for row in ws.iter_rows()]
        if not rows or not rows[0]:
            tables[ws.title] = pd.DataFrame()
            continue
        width = len(rows[0])
        tables[ws.title] = pd.DataFrame([(r + [""] * width)[:width] for r in rows[1:]], columns=rows[0])
    return tables


def openpyxl_workbook(path, merged=False, link=False, note=False, gap=False):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["Dose", "Dead", "Share"])
    ws.append([0, 1.5, 0.256])
    ws["C2"].number_format = "0%"
    ws["B2"].number_format = "0.00"
    ws["B4"] = "after a gap"
    if gap:
        ws["F9"].number_format = "0.0"   # a formatted cell without a value widens the used area
    if merged:
        ws["D1"] = "covers"
        ws["E1"] = "hidden under the merge"
        ws.merge_cells("D1:E1")
    if link:
        ws["H12"].hyperlink = "http://example.org"
    if note:
        ws["J15"].comment = openpyxl.comments.Comment("a note", "x")
    wb.create_sheet("Empty")
    wb.save(path)
    return path


# Worksheet XML written by hand, as other programs (or damage) may leave it: each is read as the
# workbook library's full mode reads it.
CRAFTED = {
    # Rows and cells out of order, a cell given twice, a cell placed by its own reference in
    # another row, rows and cells without references.
    "out of order": '<row r="3"><c r="B3" t="inlineStr"><is><t>b3</t></is></c><c r="A3"><v>3</v></c></row>'
                    '<row r="1"><c r="A1" t="inlineStr"><is><t>first</t></is></c><c r="C1"><v>1.5</v></c>'
                    '<c r="C1"><v>2.5</v></c></row>'
                    '<row r="2"><c r="D7"><v>7</v></c></row>'
                    '<row><c><v>4</v></c><c t="b"><v>1</v></c><c t="e"><v>#N/A</v></c></row>',
    # Values under a merged range go, its first cell stays; a far merged range, hyperlink or
    # note widens the used area without a value.
    "merged over values": '<row r="1"><c r="A1" t="inlineStr"><is><t>keep</t></is></c>'
                          '<c r="B1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c>'
                          '<c r="B2"><v>3</v></c></row>',
    # Shared formulas and a formula with a text result.
    "formulas": '<row r="1"><c r="A1"><f>1+1</f><v>2</v></c><c r="B1"><f t="shared" ref="B1:B3" si="0">A1*2</f>'
                '<v>4</v></c></row><row r="2"><c r="B2"><f t="shared" si="0"/><v>0</v></c>'
                '<c r="C2" t="str"><f>"x"&amp;"y"</f><v>xy</v></c></row>'
                '<row r="3"><c r="B3"><f t="shared" si="0"/></c><c r="C3" t="str"><v>plain</v></c></row>',
}
TAILS = {
    "merged over values": '<mergeCells count="2"><mergeCell ref="A1:B2"/><mergeCell ref="F5:G6"/>'
                          '</mergeCells><hyperlinks><hyperlink ref="H2:H9" display="x"/></hyperlinks>',
}


@pytest.mark.parametrize("source", ["office_suite.xlsx", "office_imports.xlsx", "plain", "gap", "merged",
                                    "link", "note", *CRAFTED])
def test_reader_gives_the_texts_of_full_mode(app, tmp_path, monkeypatch, wm, source):
    if source.endswith(".xlsx"):
        path = str(DATA / source)
    elif source in CRAFTED:
        path = crafted_workbook(str(tmp_path / "b.xlsx"), CRAFTED[source], TAILS.get(source, ""))
    else:
        path = openpyxl_workbook(str(tmp_path / "b.xlsx"), **({source: True} if source != "plain" else {}))
    modes = []
    real_load = wm.load_workbook

    def load(*args, **kwargs):
        modes.append(kwargs.get("read_only", False))
        return real_load(*args, **kwargs)
    monkeypatch.setattr(wm, "load_workbook", load)
    ours = app._read_xlsx_display_tables(path)
    # One pass over a stream, whatever the workbook holds: full mode would build every cell of the
    # used area, merged ranges and hyperlinked ranges.
    assert modes == [True]
    full = full_mode_tables(app, path)
    assert list(ours) == list(full)
    for title in full:
        pd.testing.assert_frame_equal(ours[title], full[title], check_index_type=False,
                                      check_column_type=False)
