"""Regenerates the office-suite workbooks the reader tests open.

    python3 tests/data/make_fixtures.py [NAME ...]

needs LibreOffice (`soffice`, e.g. Debian's libreoffice-calc-nogui) and nothing else. For each
fixture NAME (all when none is given) it writes NAME.fods, a flat spreadsheet whose cells, number
formats and formulas are spelled out here exactly, and lets LibreOffice save it in the fixture's
formats:

- office_suite.xlsx and office_suite.xls: one case of each cell kind the reader knows;
- office_imports.xlsx: what an import must keep, an array formula, a percent format without
  decimals and a row longer than its header;
- office_labels.csv and .xls: a header with empty and repeated labels, which an import
  keeps as written;
- far_corner.xls: a worksheet whose used area is the whole worksheet, which an import refuses;
- number_cells.xlsx and .xls: numbers, dates and times in every kind of number format, which a
  Save must write back as the same numbers;
- office_validation.xlsx, office_protected.xlsx and office_named.xlsx: a rule restricting what a
  cell takes, a protected worksheet and a named range, which a Save would drop;
- office_presentation.xlsx: a print range and a merged range, plain presentation that a Save may
  drop;
- office_kinds.xlsx and .xls: cells of every kind a Save must keep as they are (dates to the
  millisecond, dates before 1900, durations, truth values, whole numbers of sixteen digits and more,
  numbers a format shows with too few decimals), in a workbook with document properties;
- office_1904.xlsx: the same kinds in a workbook counting its dates from 1904, a negative duration
  among them;
- office_hidden.xlsx: a merged range over a text the office suite keeps hidden.

The files are committed, so the reader tests never need LibreOffice; rerun this only to change
them (name the fixture, so that the others keep their bytes).
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

HERE = pathlib.Path(__file__).resolve().parent

# Number formats (data style name -> ODF number style body) and the cell styles that use them.
DATA_STYLES = {
    "N0": '<number:number-style style:name="N0"><number:number number:decimal-places="0" '
          'number:min-integer-digits="1"/></number:number-style>',
    "N2": '<number:number-style style:name="N2"><number:number number:decimal-places="2" '
          'number:min-decimal-places="2" number:min-integer-digits="1"/></number:number-style>',
    "N3": '<number:number-style style:name="N3"><number:number number:decimal-places="3" '
          'number:min-decimal-places="3" number:min-integer-digits="1"/></number:number-style>',
    "NG": '<number:number-style style:name="NG"><number:number number:decimal-places="2" '
          'number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/>'
          '</number:number-style>',
    "NE": '<number:number-style style:name="NE"><number:scientific-number number:decimal-places="2" '
          'number:min-decimal-places="2" number:min-integer-digits="1" number:min-exponent-digits="2"/>'
          '</number:number-style>',
    "P1": '<number:percentage-style style:name="P1"><number:number number:decimal-places="1" '
          'number:min-decimal-places="1" number:min-integer-digits="1"/><number:text>%</number:text>'
          '</number:percentage-style>',
    "P0": '<number:percentage-style style:name="P0"><number:number number:decimal-places="0" '
          'number:min-integer-digits="1"/><number:text>%</number:text></number:percentage-style>',
    "D": '<number:date-style style:name="D"><number:year number:style="long"/><number:text>-</number:text>'
         '<number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/>'
         '</number:date-style>',
    "DT": '<number:date-style style:name="DT"><number:year number:style="long"/><number:text>-</number:text>'
          '<number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/>'
          '<number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text>'
          '<number:minutes number:style="long"/><number:text>:</number:text>'
          '<number:seconds number:style="long"/></number:date-style>',
    "T": '<number:time-style style:name="T"><number:hours number:style="long"/><number:text>:</number:text>'
         '<number:minutes number:style="long"/><number:text>:</number:text>'
         '<number:seconds number:style="long"/></number:time-style>',
    "DU": '<number:time-style style:name="DU" number:truncate-on-overflow="false"><number:hours/>'
          '<number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text>'
          '<number:seconds number:style="long"/></number:time-style>',
    "DTMS": '<number:date-style style:name="DTMS"><number:year number:style="long"/><number:text>-</number:text>'
            '<number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/>'
            '<number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text>'
            '<number:minutes number:style="long"/><number:text>:</number:text>'
            '<number:seconds number:style="long" number:decimal-places="3"/></number:date-style>',
    "TMS": '<number:time-style style:name="TMS"><number:hours number:style="long"/><number:text>:</number:text>'
           '<number:minutes number:style="long"/><number:text>:</number:text>'
           '<number:seconds number:style="long" number:decimal-places="3"/></number:time-style>',
    "DUMS": '<number:time-style style:name="DUMS" number:truncate-on-overflow="false"><number:hours/>'
            '<number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text>'
            '<number:seconds number:style="long" number:decimal-places="3"/></number:time-style>',
    "B": '<number:boolean-style style:name="B"><number:boolean/></number:boolean-style>',
    "TX": '<number:text-style style:name="TX"><number:text-content/></number:text-style>',
}


def num(value, style=None):
    return ("float", value, style)


# Worksheets: title -> rows; a row is a list of cells, None for a cell left empty.
# A cell is a text, or (value type, value, data style), or ("formula", formula, cached value),
# or ("array", formula, cached value) for a one-cell array formula, or ("skip", n) for n empty
# cells; a row may be ("skip rows", n) for n empty rows.
SHEETS = {
    "Measures": [
        ["Case", "Value", "Note"],
        ["integer", num("12"), "General"],
        ["negative integer", num("-3")],
        ["two decimals", num("1.5", "N2"), "0.00"],
        ["integer, two decimals", num("5", "N2")],
        ["grouped", num("1234.5678", "NG"), "#,##0.00"],
        ["percent", ("percentage", "0.256", "P1"), "0.0%"],
        ["whole percent", ("percentage", "0.25", "P0"), "0%"],
        ["scientific", num("12.5", "NE"), "0.00E+00"],
        ["no decimals format", num("5.5", "N0"), "0"],
        ["whole float", num("2.0")],
        ["large whole float", num("1E20")],
        ["float", num("2.5")],
        ["tiny", num("0.0000001")],
        ["long", num("123.4567891")],
        ["true", ("boolean", "true", "B")],
        ["false", ("boolean", "false", "B")],
        ["date", ("date", "2024-03-15", "D")],
        ["date and time", ("date", "2024-03-15T13:45:30", "DT")],
        ["time", ("time", "PT07H08M09S", "T")],
        ["formula", ("formula", "of:=[.B2]*2", "24")],
        ["number as text", ("string", "007", "TX")],
        ["decimal as text", ("string", "1.50", "TX")],
        ["empty", None, "gap"],
        ["short row"],
    ],
    "Second": [
        ["Group", "Count", "Mean"],
        ["Control", num("10"), num("1.25", "N2")],
        ["High", num("8"), num("0.5", "N3")],
        ["Low"],
    ],
    "Empty": [[None]],
}

IMPORT_SHEETS = {
    "Mortality": [
        ["Dose", "Dead", "Share"],
        [num("0"), num("1"), ("percentage", "0.256", "P0"), ("array", "of:=SUM([.A2:.B2]*2)", "2")],
        [num("10"), num("7"), ("percentage", "0.5", "P0")],
    ],
}

# A header with empty and repeated labels, one that looks like a renamed repeat, and an empty last
# label over a column that holds a value.
LABEL_SHEETS = {
    "Labels": [
        [None, "Dose", "Dose", "Resp", "Dose.1", None],
        ["A", num("0"), num("0"), num("1.5"), "x", "note"],
        ["B", num("10"), num("10"), num("2.25"), None, None],
    ],
}

# A worksheet whose used area is the whole of an .xls worksheet: two labels at the top and one value
# in its last cell, IV65536.
FAR_CORNER_SHEETS = {
    "Far": [["Dose", "Dead"], ("skip rows", 65534), [("skip", 255), num("1")]],
}

# Number cells in every kind of format, each beside a note a test edits before it saves the sheet:
# case -> (value type, value, data style). Each must stay a number cell of the same value.
NUMBER_CASES = {
    "integer": ("float", "12", None),
    "negative": ("float", "-3", None),
    "float": ("float", "2.5", None),
    "binary noise": ("float", "0.30000000000000004", None),
    "more noise": ("float", "4.1000000000000005", None),
    "tiny": ("float", "1E-07", None),
    "smaller": ("float", "1.2345E-12", None),
    "huge": ("float", "6.02214076E+23", None),
    "large whole": ("float", "1E+20", None),
    "long": ("float", "123.4567891", None),
    "fifteen digits": ("float", "1234567890.12345", None),
    "two decimals": ("float", "1.5", "N2"),
    "more decimals than shown": ("float", "12.3456", "N2"),
    "a half shown": ("float", "0.125", "N2"),
    "whole, two decimals": ("float", "5", "N2"),
    "percent": ("percentage", "0.256", "P1"),
    "finer percent": ("percentage", "0.2567", "P1"),
    "whole percent": ("percentage", "0.25", "P0"),
    "scientific": ("float", "1.5E-07", "NE"),
    "scientific, more digits": ("float", "1.23456E-07", "NE"),
    "scientific, large": ("float", "6.02214076E+23", "NE"),
    "scientific, plain": ("float", "12.5", "NE"),
    "grouped": ("float", "1234.5678", "NG"),
    "grouped, large": ("float", "1234567.891", "NG"),
    "date": ("date", "2024-03-15", "D"),
    "date and time": ("date", "2024-03-15T13:45:30", "DT"),
    "time": ("time", "PT07H08M09S", "T"),
    "duration": ("time", "PT26H00M00S", "DU"),
    "early date": ("date", "1900-01-01T02:00:00", "DT"),
}


def case_sheets(title, cases):
    """One worksheet of cases: each case's name, its cell and a note beside it."""
    return {title: [["Case", "Value", "Note"]] + [[case, cell, "kept"] for case, cell in cases.items()]}


NUMBER_SHEETS = case_sheets("Numbers", NUMBER_CASES)

# Cells of every kind a Save must keep as they are: case -> cell; each beside a note a test edits.
KIND_CASES = {
    "fraction of a second": ("date", "2024-03-15T13:45:30.250", "DTMS"),
    "time with milliseconds": ("time", "PT07H08M09.250S", "TMS"),
    "duration with milliseconds": ("time", "PT26H00M00.500S", "DUMS"),
    "duration": ("time", "PT26H00M00S", "DU"),
    "date before 1900": ("date", "1850-06-01T12:30:00", "DT"),
    "day before 1900": ("date", "1899-12-29", "D"),
    "true": ("boolean", "true", "B"),
    "false": ("boolean", "false", "B"),
    "sixteen digits": ("float", "1234567890123456", None),
    "microsecond stamp": ("float", "1710510330250123", None),
    "two to the sixtieth": ("float", "1152921504606846976", None),
    "large whole": ("float", "1E+21", None),
    "scientific, small": ("float", "1.5E-07", "NE"),
    "scientific, plain": ("float", "12.5", "NE"),
    "tiny": ("float", "1E-10", None),
    "binary noise": ("float", "0.30000000000000004", None),
    "percent": ("percentage", "0.256", "P1"),
}
KIND_SHEETS = case_sheets("Kinds", KIND_CASES)
# The same in a workbook counting from 1904, where a duration may be negative.
CASES_1904 = dict(KIND_CASES, **{"negative duration": ("time", "-PT02H00M00S", "DU")})
SHEETS_1904 = case_sheets("Kinds", CASES_1904)
NULL_DATE_1904 = ('<table:calculation-settings><table:null-date table:date-value="1904-01-01"/>'
                  '</table:calculation-settings>')
# Document properties: title, subject, author, keywords and description.
PROPERTIES = ('<office:meta><dc:title>Study T-17</dc:title><dc:subject>Daphnia magna</dc:subject>'
              '<meta:initial-creator>A. Lab</meta:initial-creator><dc:creator>A. Lab</dc:creator>'
              '<meta:keyword>toxicity</meta:keyword><dc:description>Range finding</dc:description>'
              '</office:meta>')
# A merged range (a cell ("merged over", text, hidden text) spans two columns) over a text the office
# suite keeps when the cells are merged.
HIDDEN_SHEETS = {
    "Data": [["Dose", "Dead", "Note"], [num("0"), num("1"), ("merged over", "control", "kept hidden")],
             [num("10"), num("7"), "high"]],
}


# Data laid out as a lab lays it out, for what the office suite keeps beside the cells: a text
# spanning two columns (a cell ("merged", text, n) spans n columns), and counts that a rule may
# restrict (a cell ("validated", rule name, value) is a number cell under that rule).
def guarded_sheets(rule=None):
    def count(value):
        return ("validated", rule, value) if rule else num(value)
    return {"Data": [["Dose", "Dead", ("merged", "Note", 2)], [num("0"), count("1")],
                     [num("10"), count("7")]]}


# What each of those workbooks holds beside its cells, as parts of the flat spreadsheet: elements
# before the tables, attributes of every table, elements after the tables.
VALIDATION = ('<table:content-validations><table:content-validation table:name="WholeCount" '
              'table:condition="of:cell-content-is-whole-number() and cell-content()&gt;=0" '
              'table:allow-empty-cell="true" table:base-cell-address="Data.B2"/>'
              '</table:content-validations>')
NAMED_RANGE = ('<table:named-expressions><table:named-range table:name="Doses" '
               'table:base-cell-address="$Data.$A$1" table:cell-range-address="$Data.$A$2:.$A$3"/>'
               '</table:named-expressions>')


# Fixture name -> (worksheets, LibreOffice export filters[, parts of the flat spreadsheet]).
FIXTURES = {
    "office_suite": (SHEETS, ("xlsx:Calc MS Excel 2007 XML", "xls:MS Excel 97")),
    "office_imports": (IMPORT_SHEETS, ("xlsx:Calc MS Excel 2007 XML",)),
    "far_corner": (FAR_CORNER_SHEETS, ("xls:MS Excel 97",)),
    "number_cells": (NUMBER_SHEETS, ("xlsx:Calc MS Excel 2007 XML", "xls:MS Excel 97")),
    # The CSV file comma separated, double quotes only where needed, UTF-8, cells as shown.
    "office_labels": (LABEL_SHEETS, ("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true",
                                     "xls:MS Excel 97")),
    "office_validation": (guarded_sheets("WholeCount"), ("xlsx:Calc MS Excel 2007 XML",),
                          {"before": VALIDATION}),
    "office_protected": (guarded_sheets(), ("xlsx:Calc MS Excel 2007 XML",),
                         {"table_attributes": ' table:protected="true"'}),
    "office_named": (guarded_sheets(), ("xlsx:Calc MS Excel 2007 XML",), {"after": NAMED_RANGE}),
    "office_presentation": (guarded_sheets(), ("xlsx:Calc MS Excel 2007 XML",),
                            {"table_attributes": ' table:print-ranges="Data.A1:Data.D3"'}),
    "office_kinds": (KIND_SHEETS, ("xlsx:Calc MS Excel 2007 XML", "xls:MS Excel 97"),
                     {"meta": PROPERTIES}),
    "office_1904": (SHEETS_1904, ("xlsx:Calc MS Excel 2007 XML",), {"before": NULL_DATE_1904}),
    "office_hidden": (HIDDEN_SHEETS, ("xlsx:Calc MS Excel 2007 XML",)),
}


def cell_xml(cell):
    if cell is None:
        return "<table:table-cell/>"
    if isinstance(cell, str):
        return f'<table:table-cell office:value-type="string"><text:p>{escape(cell)}</text:p></table:table-cell>'
    if cell[0] == "skip":
        return f'<table:table-cell table:number-columns-repeated="{cell[1]}"/>'
    if cell[0] == "validated":
        return (f'<table:table-cell table:content-validation-name="{cell[1]}" office:value-type="float" '
                f'office:value="{cell[2]}"/>')
    if cell[0] == "merged over":
        return (f'<table:table-cell table:number-columns-spanned="2" office:value-type="string">'
                f'<text:p>{escape(cell[1])}</text:p></table:table-cell><table:covered-table-cell '
                f'office:value-type="string"><text:p>{escape(cell[2])}</text:p></table:covered-table-cell>')
    if cell[0] == "merged":
        return (f'<table:table-cell table:number-columns-spanned="{cell[2]}" office:value-type="string">'
                f'<text:p>{escape(cell[1])}</text:p></table:table-cell>'
                + "<table:covered-table-cell/>" * (cell[2] - 1))
    kind, value, style = cell
    if kind == "array":
        return (f'<table:table-cell table:formula="{escape(value)}" table:number-matrix-columns-spanned="1" '
                f'table:number-matrix-rows-spanned="1" office:value-type="float" office:value="{style}">'
                f'<text:p>{style}</text:p></table:table-cell>')
    if kind == "formula":
        return (f'<table:table-cell table:formula="{escape(value)}" office:value-type="float" '
                f'office:value="{style}"><text:p>{style}</text:p></table:table-cell>')
    style_attr = f' table:style-name="ce{style}"' if style else ""
    if kind == "string":
        return (f'<table:table-cell{style_attr} office:value-type="string">'
                f'<text:p>{escape(value)}</text:p></table:table-cell>')
    value_attr = {"date": "office:date-value", "time": "office:time-value",
                  "boolean": "office:boolean-value"}.get(kind, "office:value")
    return f'<table:table-cell{style_attr} office:value-type="{kind}" {value_attr}="{value}"/>'


def row_xml(row):
    if isinstance(row, tuple):  # ("skip rows", n): n empty rows
        return f'<table:table-row table:number-rows-repeated="{row[1]}"><table:table-cell/></table:table-row>'
    return "<table:table-row>" + "".join(cell_xml(c) for c in row) + "</table:table-row>"


def fods(sheets, before="", table_attributes="", after="", meta=""):
    cell_styles = "".join(
        f'<style:style style:name="ce{name}" style:family="table-cell" '
        f'style:parent-style-name="Default" style:data-style-name="{name}"/>' for name in DATA_STYLES)
    tables = "".join(
        f'<table:table table:name="{escape(title)}"{table_attributes}>'
        + "".join(row_xml(row) for row in rows)
        + "</table:table>" for title, rows in sheets.items())
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
{meta}<office:styles><style:style style:name="Default" style:family="table-cell"/></office:styles>
<office:automatic-styles>{"".join(DATA_STYLES.values())}{cell_styles}</office:automatic-styles>
<office:body><office:spreadsheet>{before}{tables}{after}</office:spreadsheet></office:body>
</office:document>
"""


def convert(soffice, source, target_filter):
    # A profile of its own for every run: two runs sharing one can stall or fail.
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run([soffice, f"-env:UserInstallation={pathlib.Path(profile).as_uri()}", "--headless",
                        "--convert-to", target_filter, "--outdir", str(HERE), str(source)],
                       check=True, stdout=subprocess.DEVNULL, timeout=300)


def main(names):
    soffice = shutil.which("soffice")
    if soffice is None:
        sys.exit("soffice not found: install LibreOffice Calc (libreoffice-calc-nogui)")
    unknown = set(names) - set(FIXTURES)
    if unknown:
        sys.exit(f"unknown fixture: {', '.join(sorted(unknown))}; known: {', '.join(FIXTURES)}")
    for stem in names or FIXTURES:
        sheets, targets, *parts = FIXTURES[stem]
        source = HERE / f"{stem}.fods"
        source.write_text(fods(sheets, **(parts[0] if parts else {})), encoding="utf-8")
        for target in targets:
            convert(soffice, source, target)
        for ext in ["fods"] + [t.split(":")[0] for t in targets]:
            path = HERE / f"{stem}.{ext}"
            print(f"{path.relative_to(HERE.parent.parent)}: {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main(sys.argv[1:])
