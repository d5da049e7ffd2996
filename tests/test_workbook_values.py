"""What a Save writes back into a workbook is what the user had: every number cell stays the same
number, every text the same text, and a workbook holding more than the writer writes back, or
changed by another program since it was opened, is never written over."""
import datetime
import os
import pathlib
import shutil
import sys
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
from openpyxl.packaging.custom import StringProperty
from openpyxl.workbook.protection import WorkbookProtection
from openpyxl.utils.datetime import to_excel
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import PatternFill
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.hyperlink import Hyperlink
from openpyxl.worksheet.table import Table
import pandas as pd
import pytest

from harness import run_start_up
from sheet_io_support import OFFSPRING, PARENT, answer, repack, shown, workbook  # noqa: F401
from test_office_suite_files import soffice_convert

DATA = pathlib.Path(__file__).parent / "data"
sys.path.insert(0, str(DATA))
from make_fixtures import NUMBER_CASES  # noqa: E402


def serial(value):
    """A cell's number as the workbook holds it: a date, time or duration as its day count."""
    if isinstance(value, (datetime.datetime, datetime.time, datetime.timedelta)):
        return float(to_excel(value))
    assert isinstance(value, (int, float)) and not isinstance(value, bool), value
    return float(value)


def same_number(a, b):
    return f"{a:.14e}" == f"{b:.14e}"  # to 15 significant digits


ODF = {"table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
       "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
       "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0"}


def libreoffice_cells(book, outdir):
    """(value type, value) of the cells of the first worksheet's rows as LibreOffice reads them; a
    text cell's value is its text, its paragraphs joined by line feeds."""
    flat = soffice_convert(book, "fods", outdir)
    table = ET.parse(flat).getroot().find(".//table:table", ODF)
    rows = []
    for row in table.findall("table:table-row", ODF):
        cells = []
        for cell in row.findall("table:table-cell", ODF):
            kind = cell.get(f"{{{ODF['office']}}}value-type")
            value = {"date": cell.get(f"{{{ODF['office']}}}date-value"),
                     "time": cell.get(f"{{{ODF['office']}}}time-value"),
                     "boolean": cell.get(f"{{{ODF['office']}}}boolean-value"),
                     "string": "\n".join("".join(p.itertext()) for p in cell.findall("text:p", ODF)),
                     }.get(kind, cell.get(f"{{{ODF['office']}}}value"))
            repeat = int(cell.get(f"{{{ODF['table']}}}number-columns-repeated", "1"))
            cells += [(kind, value)] * min(repeat, 4)
        rows.append(cells)
    return rows


def office_serial(kind, value):
    """The day count of a number cell as LibreOffice reads it (its dates count from 1899-12-30)."""
    if kind == "date":
        return (datetime.datetime.fromisoformat(value) - datetime.datetime(1899, 12, 30)) / datetime.timedelta(1)
    if kind == "time":  # PT26H00M00S
        hours, rest = value[2:].split("H")
        minutes, seconds = rest.rstrip("S").split("M")
        return (int(hours) * 3600 + int(minutes) * 60 + float(seconds)) / 86400
    assert kind in ("float", "percentage"), (kind, value)
    return float(value)


# ------------------------------------------------------------------ numbers a Save writes back

@pytest.fixture(scope="module")
def original_numbers(tmp_path_factory):
    """The fixture's numbers as openpyxl and as LibreOffice read them, by case: the day counts."""
    book = DATA / "number_cells.xlsx"
    rows = list(openpyxl.load_workbook(book).active.iter_rows(values_only=True))[1:]
    office = libreoffice_cells(book, tmp_path_factory.mktemp("original"))[1:]
    return ({row[0]: serial(row[1]) for row in rows},
            {cells[0][1]: office_serial(*cells[1]) for cells in office[:len(rows)]})


@pytest.mark.parametrize("kind", ["xlsx", "xls"])
def test_every_number_cell_is_saved_as_the_same_number(shown, tmp_path, quiet_dialogs, kind,
                                                      original_numbers):
    by_openpyxl, by_office = original_numbers
    assert list(by_openpyxl) == list(by_office) == list(NUMBER_CASES)
    source = tmp_path / f"number_cells.{kind}"
    shutil.copy(DATA / source.name, source)
    shown.importExcel(str(source))
    grid = shown.sheets["number_cells"]
    assert grid.source_kind == kind and grid.source_path == str(source)
    # Another cell is edited; the numbers are saved as they were read.
    grid.model.df.iat[0, 2] = "edited"
    grid.sheet_dirty = True
    assert shown._save_named_sheet("number_cells") is True
    saved = tmp_path / "number_cells.xlsx"
    rows = list(openpyxl.load_workbook(saved).active.iter_rows(values_only=True))
    assert rows[0] == ("Case", "Value", "Note") and rows[1][2] == "edited"
    assert [row[0] for row in rows[1:]] == list(NUMBER_CASES)
    wrong = {row[0]: row[1] for row in rows[1:]
             if isinstance(row[1], (str, bool)) or not same_number(serial(row[1]), by_openpyxl[row[0]])}
    assert wrong == {}
    office = libreoffice_cells(saved, tmp_path)[1:len(NUMBER_CASES) + 1]
    wrong = {cells[0][1]: cells[1] for cells in office
             if cells[1][0] not in ("float", "percentage", "date", "time")
             or not same_number(office_serial(*cells[1]), by_office[cells[0][1]])}
    assert wrong == {}


# Texts the readers give, and the cells the writer makes of them: the same kind and value.
TRUTH = '"TRUE";"TRUE";"FALSE"'
READER_FORMS = [
    # text, value, number format
    ("0.00000015", 1.5e-07, "0.00000000"), ("12.50", 12.5, "0.00"), ("12.3456", 12.3456, "0.0000"),
    ("0.0000000001", 1e-10, "0.0000000000"), ("100000000000000000000", 10 ** 20, "0"),
    ("1000000000000000000000", 10 ** 21, "0"), ("1152921504606846976", 2 ** 60, "0"),
    ("1710510330250123", 1710510330250123, "0"), ("9007199254740992", 2 ** 53, "0"),
    ("602214075999999987023872", 602214075999999987023872, "0"),
    ("-1152921504606846976.00", -float(2 ** 60), "0.00"),
    ("2024-03-15 13:45:30", datetime.datetime(2024, 3, 15, 13, 45, 30), "yyyy-mm-dd h:mm:ss"),
    ("2024-03-15 13:45:30.250000", datetime.datetime(2024, 3, 15, 13, 45, 30, 250000),
     "yyyy-mm-dd h:mm:ss.000"),
    ("1850-06-01 12:30:00", datetime.datetime(1850, 6, 1, 12, 30), "yyyy-mm-dd h:mm:ss"),
    ("1899-12-29 00:00:00", datetime.datetime(1899, 12, 29), "yyyy-mm-dd h:mm:ss"),
    ("0001-01-01 00:00:00", datetime.datetime(1, 1, 1), "yyyy-mm-dd h:mm:ss"),
    ("07:08:09", datetime.time(7, 8, 9), "h:mm:ss"),
    ("07:08:09.250000", datetime.time(7, 8, 9, 250000), "h:mm:ss.000"),
    ("1 day, 2:00:00", datetime.timedelta(days=1, hours=2), "[hh]:mm:ss"),
    ("7:08:09", datetime.timedelta(hours=7, minutes=8, seconds=9), "[hh]:mm:ss"),
    ("36500 days, 23:59:59", datetime.timedelta(days=36500, seconds=86399), "[hh]:mm:ss"),
    ("0:00:00.250000", datetime.timedelta(milliseconds=250), "[hh]:mm:ss.000"),
    ("1 day, 2:00:00.500000", datetime.timedelta(days=1, hours=2, milliseconds=500), "[hh]:mm:ss.000"),
    ("-1 day, 22:00:00", datetime.timedelta(hours=-2), "[hh]:mm:ss"),
    ("-3 days, 23:59:59.750000", datetime.timedelta(days=-2, milliseconds=-250), "[hh]:mm:ss.000"),
    ("TRUE", True, TRUTH), ("FALSE", False, TRUTH),
    ("#N/A", "#N/A", "General"), ("#DIV/0!", "#DIV/0!", "General"), ("#NULL!", "#NULL!", "General"),
]
# Texts that stay texts: they would not come back as typed, or stand for no other kind.
KEPT_TEXTS = ["1e-05", "1.5e-07", "1.50E-07", "1E5", "6.02214076E+23", "1E+400", "12.5E+00",
              "602214076000000000000000", "9007199254740993", "100000000000000000000000",
              "12345678901234567890", "0.1234567890123456", "2023-02-29 00:00:00", "1899-12-30 00:00:00",
              "1899-12-31 12:00:00", "0000-01-01 00:00:00", "2024-03-15 13:45:30.5",
              "2024-03-15 13:45:30.250123", "2024-03-15 13:45:30.000000", "24:00:00", "2024-03-15",
              "07:08:09.25", "1 days, 2:00:00", "2 day, 2:00:00", "0 days, 2:00:00", "1 day, 02:00:00",
              "1 day, 24:00:00", "-0 days, 2:00:00", "-1 days, 2:00:00", "-2:00:00", "07:8:09",
              "10000000 days, 0:00:00", "true", "True", "#n/a", "#SPILL!", "#N/A "]


@pytest.mark.parametrize("text, value, fmt", READER_FORMS)
def test_the_writer_takes_every_form_the_readers_give(app, tmp_path, text, value, fmt):
    ws = openpyxl.Workbook().active
    app._fill_xlsx_worksheet(ws, pd.DataFrame({"v": [text]}))
    cell = ws["A2"]
    assert (cell.value, cell.number_format) == (value, fmt)
    kind = {bool: "b", str: "e"}.get(type(value), "n" if isinstance(value, (int, float)) else "d")
    assert cell.data_type == kind
    path = str(tmp_path / "f.xlsx")
    app._write_xlsx_values(pd.DataFrame({"v": [text]}), path)
    back = app._read_xlsx_display_tables(path)
    assert back["Sheet"].iat[0, 0] == text and back._mv_written_back is True


def office_kind(value):
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, (datetime.time, datetime.timedelta)):
        return "time"
    return {datetime.datetime: "date", str: "string"}.get(type(value), "float")


def test_an_office_suite_reads_every_form_as_the_kind_written(app, tmp_path):
    path = str(tmp_path / "forms.xlsx")
    app._write_xlsx_values(pd.DataFrame({"v": [text for text, _, _ in READER_FORMS]}), path)
    office = [cells[0] for cells in libreoffice_cells(path, tmp_path)[1:len(READER_FORMS) + 1]]
    assert [kind for kind, _ in office] == [office_kind(value) for _, value, _ in READER_FORMS]


def test_a_double_sixteen_digits_do_not_give_back_goes_in_as_its_own_digits(app, tmp_path):
    ws = openpyxl.Workbook().active
    digits = str(2 ** 60 + 256)
    app._fill_xlsx_worksheet(ws, pd.DataFrame({"v": [digits]}))
    assert (ws["A2"].value, ws["A2"].data_type, ws["A2"].number_format) == (digits, "n", "0")
    path = str(tmp_path / "f.xlsx")
    app._write_xlsx_values(pd.DataFrame({"v": [digits]}), path)
    assert openpyxl.load_workbook(path).active["A2"].value == 2 ** 60 + 256
    assert app._read_xlsx_display_tables(path)["Sheet"].iat[0, 0] == digits
    assert libreoffice_cells(path, tmp_path)[1][0][0] == "float"


@pytest.mark.parametrize("text", KEPT_TEXTS)
def test_texts_that_would_not_come_back_stay_texts(app, text):
    ws = openpyxl.Workbook().active
    app._fill_xlsx_worksheet(ws, pd.DataFrame({"v": [text]}))
    assert (ws["A2"].value, ws["A2"].data_type, ws["A2"].number_format) == (text, "s", "General")


# ------------------------------------------------------------------ characters XML cannot carry

ODD_TEXTS = ["a\x01b", "\ufffe", "x\uffff", "line\rend", "tab\tand\nfeed", "_x0041_", "_x005F_",
             "_X0041_", "a_xZZZZ_b", "\x00\x1f", "\U0001F600_x0041_\x0b"]


def test_texts_xml_cannot_carry_are_saved_escaped_and_read_back(shown, tmp_path, quiet_dialogs):
    path = workbook(tmp_path / "odd.xlsx", ("Old", ["Dose", "Dead"], [["1", "2"]]))
    shown.importExcel(path)
    grid = shown.sheets["odd"]
    df = pd.DataFrame({"Note\x02": ODD_TEXTS, "_x0042_": ["1"] * len(ODD_TEXTS)}, dtype=object)
    grid.model.df = df
    grid.sheet_dirty = True
    assert shown._save_named_sheet("odd") is True and quiet_dialogs[0].calls == []
    back = shown._read_xlsx_display_tables(path)["Sheet"]
    pd.testing.assert_frame_equal(back, df)
    # The workbook opens elsewhere too: openpyxl, and LibreOffice, which reads the escapes.
    openpyxl.load_workbook(path)
    office = libreoffice_cells(path, tmp_path)
    shown_texts = [cells[0][1] for cells in office[1:len(ODD_TEXTS) + 1]]
    assert [shown_texts[ODD_TEXTS.index(t)] for t in ("line\rend", "_x0041_", "_x005F_", "a_xZZZZ_b")] == [
        "line\rend", "_x0041_", "_x005F_", "a_xZZZZ_b"]
    assert office[0][1] == ("string", "_x0042_")


def test_a_set_member_named_with_a_control_character_gets_a_title_a_workbook_holds(shown, tmp_path,
                                                                                  quiet_dialogs):
    path = str(tmp_path / "set.xlsx")
    shown.addSheet("Off\x01spring\uffff", df=pd.DataFrame({"Dose": ["0"], "Living Offspring": ["9"]}),
                   select=True)
    shown.addSheet("Parent\tAdults", df=pd.DataFrame({"Dose": ["0"], "Parent Alive": ["1"]}))
    shown._stamp_oecd211_set(["Off\x01spring\uffff", "Parent\tAdults"])
    shown._write_oecd210_xlsx(path, ["Off\x01spring\uffff", "Parent\tAdults"])
    assert openpyxl.load_workbook(path).sheetnames == ["Off spring", "Parent Adults"]
    assert libreoffice_cells(path, tmp_path)[0][:2] == [("string", "Dose"), ("string", "Living Offspring")]


def test_escapes_in_shared_texts_are_read_as_the_format_has_them(app, tmp_path):
    openpyxl.Workbook().save(tmp_path / "s.xlsx")
    texts = ["_x005F_x0041_", "ax005F_b", "_x000D_", "_xD83D__xDE00_", "_x0041_"]
    strings = ('<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
               + "".join(f"<si><t>{t}</t></si>" for t in texts) + "</sst>")
    sheet = ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
             '<row r="1">' + "".join(f'<c r="{c}1" t="s"><v>{i}</v></c>' for i, c in enumerate("ABCDE"))
             + '</row></sheetData></worksheet>')
    path = repack(tmp_path / "s.xlsx", add={
        "xl/sharedStrings.xml": strings.encode(), "xl/worksheets/sheet1.xml": sheet.encode()},
        replace=[("[Content_Types].xml", (b"</Types>", b'<Override PartName="/xl/sharedStrings.xml" '
                  b'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings'
                  b'+xml"/></Types>'))])
    table = app._read_xlsx_display_tables(path)["Sheet"]
    assert list(table.columns) == ["_x0041_", "ax005F_b", "\r", "\U0001F600", "A"]


# ------------------------------------------------------------------ workbooks that hold more

def _with_table(path):
    wb = openpyxl.Workbook()
    wb.active.append(["Dose", "Dead"])
    wb.active.append([0, 1])
    wb.active.add_table(Table(displayName="Mortality", ref="A1:B2"))
    wb.save(path)


def _with_hyperlink(path):
    wb = openpyxl.Workbook()
    wb.active.append(["Dose", "Dead"])
    wb.active.append([0, 1])
    wb.active["B2"].hyperlink = Hyperlink(ref="B2", location="Sheet!A1")
    wb.save(path)


def _with_custom_properties(path):
    wb = openpyxl.Workbook()
    wb.active.append(["Dose", "Dead"])
    wb.active.append([0, 1])
    wb.custom_doc_props.append(StringProperty(name="Study", value="T-17"))
    wb.save(path)


def _with_workbook_part(kind, target, part, content):
    def make(path):
        workbook(path, ("Sheet", ["Dose", "Dead"], [[0, 1]]))
        rel = (f'<Relationship Id="rIdX" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
               f'relationships/{kind}" Target="{target}"/></Relationships>').encode()
        repack(path, add={part: content},
               replace=[("xl/_rels/workbook.xml.rels", (b"</Relationships>", rel))])
    return make


def renamed_worksheet(path, formula=True):
    """A worksheet stored as xl/sheets/data.xml, which the package's relationships name."""
    wb = openpyxl.Workbook()
    wb.active.append(["Dose", "Twice"])
    wb.active.append([3, "=A2*2" if formula else 6])
    wb.save(path)
    with zipfile.ZipFile(path) as old:
        parts = {name: old.read(name) for name in old.namelist()}
    parts["xl/sheets/data.xml"] = parts.pop("xl/worksheets/sheet1.xml")
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        b"worksheets/sheet1.xml", b"sheets/data.xml")
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        b"/xl/worksheets/sheet1.xml", b"/xl/sheets/data.xml")
    with zipfile.ZipFile(path, "w") as new:
        for name, data in parts.items():
            new.writestr(name, data)


def _made(change):
    """A workbook of counts made by openpyxl, `change(wb, ws)` applied before it is saved."""
    def make(path):
        wb = openpyxl.Workbook()
        for row in (["Dose", "Dead"], [0, 1], [10, 7]):
            wb.active.append(row)
        change(wb, wb.active)
        wb.save(path)
    return make


def _restricted(wb, ws):
    rule = DataValidation(type="whole", operator="greaterThanOrEqual", formula1="0")
    ws.add_data_validation(rule)
    rule.add("B2:B3")


def _edited(part, before, after):
    """A workbook of counts whose `part` has `before` replaced by `after`, as another program
    writes what openpyxl does not."""
    def make(path):
        _made(lambda wb, ws: None)(path)
        repack(path, replace=[(part, (before, after))])
    return make


WORKBOOK_PART = "xl/workbook.xml"
SHEET_PART = "xl/worksheets/sheet1.xml"


def _named(*names):
    """A workbook of counts defining `names`, each (name, what it stands for)."""
    defined = "".join(f'<definedName name="{name}" localSheetId="0">{value}</definedName>'
                      for name, value in names)
    return _edited(WORKBOOK_PART, b"<definedNames />",
                   f"<definedNames>{defined}</definedNames>".encode())


def _office(name):
    return lambda path: shutil.copy(DATA / f"office_{name}.xlsx", path)


BEYOND = {
    "table": _with_table,
    "hyperlink": _with_hyperlink,
    "custom properties": _with_custom_properties,
    "query connection": _with_workbook_part(
        "connections", "connections.xml", "xl/connections.xml",
        b'<connections xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        b'<connection id="1" name="Lab" type="1" refreshedVersion="6"/></connections>'),
    "custom xml": _with_workbook_part("customXml", "../customXml/item1.xml", "customXml/item1.xml",
                                      b"<study><batch>17</batch></study>"),
    "renamed worksheet with a formula": renamed_worksheet,
    "data validation": _made(_restricted),
    # The extension list's form of a rule; one that only prompts holds no formula.
    "data validation in the extension list": _edited(SHEET_PART, b"</worksheet>", (
        '<extLst><ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" '
        'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
        '<x14:dataValidations count="1" xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">'
        '<x14:dataValidation allowBlank="1" showInputMessage="1" prompt="Dead fish only">'
        "<xm:sqref>B2:B3</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst>"
        "</worksheet>").encode()),
    "sheet protection": _made(lambda wb, ws: ws.protection.enable()),
    "workbook protection": _made(
        lambda wb, ws: setattr(wb, "security", WorkbookProtection(lockStructure=True))),
    "read-only recommended": _edited(WORKBOOK_PART, b"<workbookPr />",
                                     b'<fileSharing readOnlyRecommended="1" /><workbookPr />'),
    "defined name": _named(("Doses", "Sheet!$A$2:$A$3")),
    "defined constant beside a print area": _named(("_xlnm.Print_Area", "Sheet!$A$1:$B$3"),
                                                   ("Factor", "2.5")),
    "name beginning as a print area's": _named(("_xlnm.Print_Area_2", "Sheet!$A$1:$B$3")),
    "scenario": _edited(SHEET_PART, b"<pageMargins", (
        b'<scenarios><scenario name="High dose" count="1"><inputCells r="A3" val="20" /></scenario>'
        b"</scenarios><pageMargins")),
    "range editable under protection": _edited(SHEET_PART, b"<pageMargins", (
        b'<protectedRanges><protectedRange sqref="B2:B3" name="Counts" /></protectedRanges>'
        b"<pageMargins")),
    "office suite data validation": _office("validation"),
    "office suite sheet protection": _office("protected"),
    "office suite named range": _office("named"),
}


@pytest.mark.parametrize("make", BEYOND.values(), ids=list(BEYOND))
def test_a_workbook_holding_more_than_cells_opens_unlinked_and_unsaved(shown, tmp_path,
                                                                      quiet_dialogs, make):
    path = tmp_path / "held.xlsx"
    make(path)
    shown.importExcel(str(path))
    grid = shown.sheets["held"]
    assert (grid.source_path, grid.sheet_dirty) == (None, True)
    assert quiet_dialogs[0].calls == []


def _presentation(wb, ws):
    ws.auto_filter.ref = "A1:B3"
    ws.print_area = "A1:B3"
    ws.print_title_rows = "1:1"
    ws.merge_cells("C1:D1")
    ws.column_dimensions["A"].width = 30
    ws.conditional_formatting.add("B2:B3", CellIsRule(operator="greaterThan", formula=["5"],
                                                      fill=PatternFill("solid", start_color="FF0000")))


def _protections_off(path):
    """Protection elements that switch nothing on, as office suites write them."""
    _made(lambda wb, ws: None)(path)
    repack(path, replace=[
        (SHEET_PART, (b"<pageMargins",
                      b'<sheetProtection sheet="0" objects="false" xmlns:x="urn:x" /><pageMargins')),
        (WORKBOOK_PART, (b"<workbookProtection />",
                         b'<fileSharing /><workbookProtection lockWindows="false" />'))])


PLAIN_BOOKS = {
    "openpyxl": lambda path: workbook(path, ("Sheet", ["Dose", "Dead"], [[0, 1]])),
    "libreoffice": lambda path: shutil.copy(DATA / "number_cells.xlsx", path),
    "renamed worksheet": lambda path: renamed_worksheet(path, formula=False),
    "presentation": _made(_presentation),
    "office suite presentation": _office("presentation"),
    "print and filter names": _named(("_xlnm.Print_Titles", "Sheet!$1:$1"),
                                     ("_XLNM.print_area", "Sheet!$A$1:$B$3"),
                                     ("_xlnm._FilterDatabase", "Sheet!$A$1:$B$3")),
    "protections off": _protections_off,
}


@pytest.mark.parametrize("make", PLAIN_BOOKS.values(), ids=list(PLAIN_BOOKS))
def test_a_workbook_of_cells_opens_linked(shown, tmp_path, quiet_dialogs, make):
    path = tmp_path / "plain.xlsx"
    make(path)
    shown.importExcel(str(path))
    grid = shown.sheets["plain"]
    assert (grid.source_path, grid.source_kind, grid.sheet_dirty) == (str(path), "xlsx", False)


def _cut_at_a_read(part, where, marker, cut):
    """A workbook of counts whose `part` holds `marker` in place of `where`, blanks before it so
    that the piece of 1 MiB the package check reads ends after the marker's first `cut` bytes."""
    def make(path):
        _made(lambda wb, ws: None)(path)
        with zipfile.ZipFile(path) as old:
            text = old.read(part)
        at = text.index(where)
        blanks = b" " * ((1 << 20) - at - cut)
        repack(path, add={part: text[:at] + blanks + marker + text[at + len(where):]})
    return make


PROTECTED = b'<sheetProtection sheet="1" /><pageMargins'
PREFIXED = (b'<x:dataValidations xmlns:x="urn:x"><x:dataValidation sqref="B2" /></x:dataValidations>'
            b"<pageMargins")
NAMED = b'<definedNames><definedName name="Doses">Sheet!$A$2</definedName></definedNames>'


@pytest.mark.parametrize("part, where, marker, cut", [
    (SHEET_PART, b"<pageMargins", PROTECTED, len(b"<sheetProt")),
    (SHEET_PART, b"<pageMargins", PROTECTED, len(b"<sheetProtection sh")),
    (SHEET_PART, b"<pageMargins", PROTECTED, len(b'<sheetProtection sheet="')),
    (SHEET_PART, b"<pageMargins", PREFIXED, len(b'<x:dataValidations xmlns:x="urn:x"><x:dataVal')),
    (WORKBOOK_PART, b"<definedNames />", NAMED, len(b'<definedNames><definedName name="Do')),
], ids=["element name", "attribute name", "attribute value", "prefixed element", "defined name"])
def test_what_a_workbook_holds_is_found_where_a_read_cuts_it(shown, tmp_path, quiet_dialogs, part,
                                                            where, marker, cut):
    path = tmp_path / "held.xlsx"
    _cut_at_a_read(part, where, marker, cut)(path)
    shown.importExcel(str(path))
    grid = shown.sheets["held"]
    assert (grid.source_path, grid.sheet_dirty) == (None, True)


@pytest.mark.parametrize("kind", ["data validation", "sheet protection", "workbook protection",
                                  "read-only recommended", "defined name"])
def test_a_save_checks_again_what_the_linked_workbook_holds(shown, tmp_path, quiet_dialogs, answer,
                                                           kind):
    path = tmp_path / "held.xlsx"
    BEYOND[kind](path)
    before = path.read_bytes()
    # Linked by the sheet area, without what an import remembers of the file: only the package
    # itself can tell what a Save would drop.
    shown.addSheet("held", df=pd.DataFrame({"Dose": ["0"], "Dead": ["2"]}), select=True,
                   source_path=str(path), source_kind="xlsx")
    shown.sheets["held"].sheet_dirty = True
    dialog = answer("asksaveasfilename", "")
    assert shown._save_named_sheet("held") is False
    [(_, kwargs)] = dialog.calls
    assert kwargs["initialfile"] == "held.xlsx"
    assert path.read_bytes() == before and shown.sheets["held"].sheet_dirty is True


def add_worksheet(path):
    wb = openpyxl.load_workbook(path)
    wb.create_sheet("Added elsewhere").append(["kept"])
    wb.save(path)


def add_table(path):
    wb = openpyxl.load_workbook(path)
    wb.active.add_table(Table(displayName="Added", ref="A1:B2"))
    wb.save(path)


@pytest.mark.parametrize("change", [add_worksheet, add_table])
def test_a_workbook_changed_since_it_was_opened_is_not_written_over(shown, tmp_path, quiet_dialogs,
                                                                   answer, change):
    path = workbook(tmp_path / "b.xlsx", ("Sheet", ["Dose", "Dead"], [["0", "1"]]))
    shown.importExcel(path)
    grid = shown.sheets["b"]
    grid.model.df.iat[0, 1] = "2"
    grid.sheet_dirty = True
    dialog = answer("asksaveasfilename", "")
    # The program's own Saves rewrite the file it opened without a question.
    assert shown._save_named_sheet("b") is True and dialog.calls == []
    change(path)
    before = open(path, "rb").read()
    grid.model.df.iat[0, 1] = "3"
    grid.sheet_dirty = True
    # Now the Save asks for a file, as Save As does, and cancelling it writes nothing.
    assert shown._save_named_sheet("b") is False
    [(_, kwargs)] = dialog.calls
    assert (kwargs["initialdir"], kwargs["initialfile"]) == (str(tmp_path), "b.xlsx")
    assert open(path, "rb").read() == before and grid.sheet_dirty is True
    # A file chosen there is written and linked.
    other = str(tmp_path / "other.xlsx")
    answer("asksaveasfilename", other)
    assert shown._save_named_sheet("b") is True
    assert shown._read_xlsx_display_tables(other)["Sheet"].values.tolist() == [["0", "3"]]
    assert open(path, "rb").read() == before


# ------------------------------------------------------------------ the reader by the content

# Only an ".xls" name goes to the older format's reader, which reads by the content: a workbook
# saved under that name stays linked as such (its Save writes the .xlsx file beside it). Any other
# name goes to the .xlsx reader, which cannot read an older workbook.
@pytest.mark.parametrize("name", ["mail.xls", "mail.XLS"])
def test_a_workbook_under_an_xls_name_opens_by_its_content(shown, tmp_path, quiet_dialogs, name):
    path = tmp_path / name
    shutil.copy(DATA / "number_cells.xlsx", path)
    shown.importExcel(str(path))
    assert quiet_dialogs[0].calls == []
    grid = shown.sheets["mail"]
    assert (grid.source_path, grid.source_kind) == (str(path), "xls")
    assert grid.model.df.iat[0, 1] == "12" and grid.model.df.shape == (len(NUMBER_CASES), 3)


@pytest.mark.parametrize("name", ["mail.xlsx", "mail.xlsm", "mail.dat"])
def test_an_older_workbook_under_another_name_is_not_read(shown, tmp_path, quiet_dialogs, name):
    path = tmp_path / name
    shutil.copy(DATA / "number_cells.xls", path)
    shown.importExcel(str(path))
    assert quiet_dialogs[0].calls == [
        (("Import Error", "Could not read data: File is not a zip file"), {})]
    assert list(shown.sheets) == []


def test_a_start_up_workbook_under_the_other_extension_opens(make_app, no_timers, tmp_path):
    path = tmp_path / "mail.xls"
    shutil.copy(DATA / "number_cells.xlsx", path)
    app = run_start_up(make_app(), excel=str(path))
    assert list(app.sheets) == ["mail"] and app.sheets["mail"].source_kind == "xls"


# ------------------------------------------------------------------ the writers' interfaces

def noting(app, operation):
    calls = []
    real = getattr(app, operation)

    def note(*args, **kwargs):
        calls.append((args, kwargs))
        return real(*args, **kwargs)
    setattr(app, operation, note)
    return calls


def test_the_writers_are_called_as_their_interfaces_read(shown, tmp_path, quiet_dialogs, answer):
    shown.addSheet("Plain", df=pd.DataFrame({"Dose": ["0"], "Note": ["x"]}), select=True)
    df = shown.sheets["Plain"].model.df
    values = noting(shown, "_write_xlsx_values")
    typed = noting(shown, "_write_xlsx_typed")
    fill = noting(shown, "_fill_xlsx_worksheet")
    first = str(tmp_path / "a.xlsx")
    answer("asksaveasfilename", first)
    assert shown._save_sheet_as("Plain") is True
    assert values == [((df, first), {})] and typed == [] and [len(a) for a, k in fill] == [2]
    shown.sheets["a.xlsx"].sheet_dirty = True
    assert shown._save_named_sheet("a.xlsx") is True and values[1] == ((df, first), {})
    second = str(tmp_path / "b.xlsx")
    answer("asksaveasfilename", second)
    shown.exportExcel()
    assert typed == [((df, second), {})]
    assert all(kwargs == {} and args[1] is not None for args, kwargs in fill)
    # A set workbook fills each worksheet through the same operation.
    shown.addSheet("O", df=pd.DataFrame([["0", "9"]], columns=OFFSPRING))
    shown.addSheet("P", df=pd.DataFrame([["0", "1"]], columns=PARENT))
    shown._stamp_oecd211_set(["O", "P"])
    fill.clear()
    shown._write_oecd210_xlsx(str(tmp_path / "set.xlsx"), ["O", "P"])
    assert [(args[0].title, args[1] is shown.sheets[n].model.df, kwargs) for (args, kwargs), n
            in zip(fill, "OP")] == [("O", True, {}), ("P", True, {})]


def test_writers_replaced_with_the_interfaces_signatures_are_used(shown, tmp_path, quiet_dialogs,
                                                                 answer):
    written = []

    def write(df, path):  # exactly the two parameters the interface has
        written.append(path)
        pd.DataFrame().to_csv(path)

    shown._write_xlsx_values = write
    shown._write_xlsx_typed = write
    shown.addSheet("Plain", df=pd.DataFrame({"Dose": ["0"]}), select=True)
    path = str(tmp_path / "a.xlsx")
    answer("asksaveasfilename", path)
    assert shown._save_sheet_as("Plain") is True
    answer("asksaveasfilename", path)
    shown.exportExcel()
    assert written == [path, path] and quiet_dialogs[0].titles == ["Export Success"]


def test_the_plain_number_rule_has_no_digit_limit_the_fill_has(app):
    assert app._plain_number_text("12345678901234567890") == "12345678901234567890"
    ws = openpyxl.Workbook().active
    app._fill_xlsx_worksheet(ws, pd.DataFrame({"v": ["12345678901234567890"]}))
    assert (ws["A2"].value, ws["A2"].data_type) == ("12345678901234567890", "s")
