"""Workbooks saved by a real office suite are read right, and the workbooks we write open in one.

tests/data/office_suite.xlsx and .xls were saved by LibreOffice Calc from office_suite.fods
(tests/data/make_fixtures.py regenerates all three). LibreOffice is needed only by the last test,
which is skipped where `soffice` is not installed.
"""
import os
import pathlib
import shutil
import subprocess

import pandas as pd
import pytest

DATA = pathlib.Path(__file__).parent / "data"
READERS = {"xlsx": "_read_xlsx_display_tables", "xls": "_read_xls_tables"}


def read(app, kind):
    return getattr(app, READERS[kind])(str(DATA / f"office_suite.{kind}"))


# Worksheet "Measures": one row per case, its cell in column "Value". The .xlsx reader shows a
# number by its format and a formula as its formula; the .xls reader gives pandas' text of the
# value, the formula's last computed value included.
MEASURES = [
    # case, number format in the workbook, text read from .xlsx, text read from .xls
    ("integer", "General", "12", "12"),
    ("negative integer", "General", "-3", "-3"),
    ("two decimals", "0.00", "1.50", "1.5"),
    ("integer, two decimals", "0.00", "5.00", "5"),
    ("grouped", "#,##0.00", "1234.57", "1234.5678"),
    ("percent", "0.0%", "0.256", "0.256"),
    ("whole percent", "0%", "0.25", "0.25"),
    ("scientific", "0.00E+00", "12.50", "12.5"),
    ("no decimals format", "0", "5.5", "5.5"),
    ("whole float", "General", "2", "2"),
    ("large whole float", "General", "1" + "0" * 20, "1" + "0" * 20),
    ("float", "General", "2.5", "2.5"),
    ("tiny", "General", "0.0000001", "1e-07"),
    ("long", "General", "123.4567891", "123.4567891"),
    ("true", "boolean", "TRUE", "True"),
    ("false", "boolean", "FALSE", "False"),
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


@pytest.mark.skipif(shutil.which("soffice") is None, reason="LibreOffice (soffice) is not installed")
def test_written_workbook_opens_in_libreoffice(app, tmp_path):
    sheet = pd.DataFrame({
        "Dose": ["0", "-12", "0.50", "-3.125", "123456789012345", "0.000001", "", "2.0"],
        "1": ["007", "1e-05", " 5", "+5", "1,000", "TRUE", "µg/L", "²"],
        "Note": ['=HYPERLINK("http://x")', "=1+1", "#N/A", 'say "x"', "a,b", "", "NaN", "-"],
    })
    path = tmp_path / "sheet.xlsx"
    app._write_xlsx_values(sheet, str(path))
    # A private profile, and a locale that shows decimal points as points.
    profile = (tmp_path / "profile").as_uri()
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    subprocess.run([shutil.which("soffice"), f"-env:UserInstallation={profile}", "--headless",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1",
                    "--outdir", str(tmp_path), str(path)],
                   env=env, check=True, capture_output=True, timeout=180)
    shown = pd.read_csv(tmp_path / "sheet.csv", dtype=str, keep_default_na=False)
    # Formula-looking texts show as typed (they are not computed), numbers with their decimals.
    pd.testing.assert_frame_equal(shown, sheet)
