"""Every cell a workbook opens with is saved as the kind and value it holds: numbers (whole ones
with all their digits), dates and times to the millisecond, durations, truth values and error
values; numbers show in the fixed-point look of their format; a workbook a Save would change, or
whose worksheets a Save would not all write back, opens unlinked."""
import datetime
import pathlib
import random
import shutil
import sys
import zipfile

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904, to_excel
import pandas as pd
import pytest

from sheet_io_support import OFFSPRING, PARENT, answer, repack, shown, workbook  # noqa: F401
from test_office_suite_files import soffice_convert
from test_workbook_values import libreoffice_cells

DATA = pathlib.Path(__file__).parent / "data"
XLS = "xls:MS Excel 97"
sys.path.insert(0, str(DATA))
from make_fixtures import CASES_1904, KIND_CASES  # noqa: E402


def fact(cell):
    """A cell's kind and value as a Save must keep them: a number to 15 significant digits (a whole
    one exactly), a date, time or duration as its day count in milliseconds, whatever day its
    workbook counts from."""
    value = cell.value
    if value is None:
        return None
    if isinstance(value, bool):
        return ("truth", value)
    if cell.data_type == "e":
        return ("error", value)
    if isinstance(value, str):
        return ("text", value)
    if isinstance(value, (datetime.datetime, datetime.time, datetime.timedelta)):
        return ("number", round(to_excel(value) * 86_400_000))
    if float(value).is_integer():
        return ("number", float(value))
    return ("number", f"{value:.14e}")


def facts(path):
    """The facts of every cell of every worksheet, by worksheet title."""
    return {ws.title: [[fact(c) for c in row] for row in ws.iter_rows()]
            for ws in openpyxl.load_workbook(path).worksheets}


def office_fact(kind, value):
    """A cell as LibreOffice reads it. A percentage is a number as any other; a truth value is one
    or zero, which LibreOffice shows as a truth value only in a format that says so."""
    if kind == "boolean":
        return ("float", "1" if value == "true" else "0")
    return ("float" if kind == "percentage" else kind, value)


def office_facts(path, folder):
    """The first worksheet as LibreOffice reads it, rows without their empty cells at the end."""
    folder.mkdir(exist_ok=True)
    rows = [[office_fact(kind, value) for kind, value in row] for row in libreoffice_cells(path, folder)]
    for row in rows:
        while row and row[-1] == (None, None):
            row.pop()
    return rows


def edit_and_save(app, name, row=0, column=2):
    grid = app.sheets[name]
    assert (grid.source_path is not None, grid.sheet_dirty) == (True, False), "opened unlinked"
    grid.model.df.iat[row, column] = "edited"
    grid.sheet_dirty = True
    assert app._save_named_sheet(name) is True
    return grid.source_path


def without(table, row, column, sheet=0):
    """The worksheets' facts in workbook order, one cell left out: the one a test edited. (A Save of
    one sheet names its worksheet "Sheet".)"""
    sheets = [[list(r) for r in rows] for rows in table.values()]
    sheets[sheet][row][column] = "edited"
    return sheets


# ------------------------------------------------------------------ an office suite's workbooks

@pytest.mark.parametrize("fixture", ["office_kinds.xlsx", "office_1904.xlsx"])
def test_an_office_suite_workbook_keeps_every_cell_through_a_save(shown, tmp_path, quiet_dialogs,
                                                                 fixture):
    path = tmp_path / fixture
    shutil.copy(DATA / fixture, path)
    before, office_before = facts(path), office_facts(path, tmp_path / "before")
    shown.importExcel(str(path))
    stem = path.stem
    cases = CASES_1904 if "1904" in fixture else KIND_CASES
    assert list(shown.sheets[stem].model.df["Case"]) == list(cases)
    edit_and_save(shown, stem)
    assert quiet_dialogs[0].calls == []
    assert without(facts(path), 1, 2) == without(before, 1, 2)
    after = office_facts(path, tmp_path / "after")
    assert after[1][2] == ("string", "edited")
    assert after[2:len(cases) + 1] == office_before[2:len(cases) + 1]


def test_what_an_office_suite_workbook_shows(app):
    shown_values = dict(app._read_xlsx_display_tables(str(DATA / "office_1904.xlsx"))["Kinds"]
                        [["Case", "Value"]].values.tolist())
    assert shown_values == {
        "fraction of a second": "2024-03-15 13:45:30.250000",
        "time with milliseconds": "07:08:09.250000",
        "duration with milliseconds": "1 day, 2:00:00.500000",
        "duration": "1 day, 2:00:00",
        "date before 1900": "1850-06-01 12:30:00",
        "day before 1900": "1899-12-29 00:00:00",
        "true": "TRUE", "false": "FALSE",
        # The office suite wrote 15 significant digits; every digit of what it wrote shows.
        "sixteen digits": "1234567890123460",
        "microsecond stamp": "1710510330250120",
        "two to the sixtieth": "1152921504606850048",
        "large whole": "1000000000000000000000",
        "scientific, small": "0.00000015",
        "scientific, plain": "12.50",
        "tiny": "0.0000000001",
        "binary noise": "0.3",
        "percent": "0.256",
        "negative duration": "-1 day, 22:00:00",
    }


def test_an_older_workbook_saved_beside_keeps_every_cell(shown, tmp_path, quiet_dialogs):
    path = tmp_path / "office_kinds.xls"
    shutil.copy(DATA / path.name, path)
    shown.importExcel(str(path))
    assert shown.sheets["office_kinds"].source_kind == "xls"
    saved = edit_and_save(shown, "office_kinds")
    assert saved == str(tmp_path / "office_kinds.xlsx")
    # The office suite wrote both workbooks from the same cells; the .xls one holds every digit of a
    # number, the .xlsx one only 15.
    [after] = without(facts(saved), 1, 2)
    [made] = without(facts(DATA / "office_kinds.xlsx"), 1, 2)
    digits = [i for i, case in enumerate(KIND_CASES, start=1)
              if case in ("sixteen digits", "microsecond stamp", "two to the sixtieth")]
    assert [row for i, row in enumerate(after) if i not in digits] == [
        row for i, row in enumerate(made) if i not in digits]
    assert [after[i][1] for i in digits] == [("number", 1234567890123456.0),
                                             ("number", 1710510330250123.0), ("number", 2.0 ** 60)]


def test_an_office_suite_workbook_keeps_its_document_properties(shown, tmp_path, quiet_dialogs,
                                                               answer):
    path = tmp_path / "office_kinds.xlsx"
    shutil.copy(DATA / path.name, path)
    before = openpyxl.load_workbook(path).properties
    shown.importExcel(str(path))
    edit_and_save(shown, "office_kinds")
    after = openpyxl.load_workbook(path).properties
    kept = ("title", "subject", "creator", "keywords", "description", "lastModifiedBy", "language")
    assert [getattr(after, k) for k in kept] == [getattr(before, k) for k in kept] == [
        "Study T-17", "Daphnia magna", "A. Lab", "toxicity", "Range finding", "A. Lab", "en-US"]
    # Written elsewhere, the sheet is a new workbook with properties of its own.
    other = str(tmp_path / "other.xlsx")
    answer("asksaveasfilename", other)
    assert shown._save_sheet_as("office_kinds") is True
    fresh = openpyxl.load_workbook(other).properties
    assert (fresh.title, fresh.creator) == (None, "openpyxl")


def test_a_workbook_keeps_the_company_and_manager_it_names(shown, tmp_path, quiet_dialogs):
    path = workbook(tmp_path / "lab.xlsx", ("Sheet", ["Dose", "Dead"], [[0, 1]]))
    with zipfile.ZipFile(path) as z:
        app_part = z.read("docProps/app.xml")
    repack(path, add={"docProps/app.xml": app_part.replace(
        b"</Properties>", b"<Manager>B. Chief</Manager><Company>Lab GmbH</Company></Properties>")})
    shown.importExcel(path)
    edit_and_save(shown, "lab", column=1)
    with zipfile.ZipFile(path) as z:
        kept = z.read("docProps/app.xml")
    assert b"<Manager>B. Chief</Manager>" in kept and b"<Company>Lab GmbH</Company>" in kept
    assert facts(path)["Sheet"][1] == [("number", 0.0), ("text", "edited")]


def test_a_set_workbook_keeps_its_document_properties(shown, tmp_path, quiet_dialogs):
    path = tmp_path / "set.xlsx"
    wb = openpyxl.Workbook()
    wb.active.title = "O"
    wb.active.append(OFFSPRING)
    wb.active.append([0, 9])
    wb.create_sheet("P").append(PARENT)
    wb["P"].append([0, 1])
    wb.properties.title, wb.properties.keywords = "Daphnia reproduction", "TG 211"
    wb.save(path)
    shown.importExcel(str(path))
    edit_and_save(shown, "O", column=1)
    props = openpyxl.load_workbook(path).properties
    assert (props.title, props.keywords) == ("Daphnia reproduction", "TG 211")


def test_a_text_under_a_merged_range_opens_the_workbook_unlinked(shown, tmp_path, quiet_dialogs):
    path = tmp_path / "office_hidden.xlsx"
    shutil.copy(DATA / path.name, path)
    shown.importExcel(str(path))
    grid = shown.sheets["office_hidden"]
    # The hidden text is not shown, and a Save would lose it: the workbook itself is never written.
    assert grid.model.df.values.tolist() == [["0", "1", "control", ""], ["10", "7", "high", ""]]
    assert (grid.source_path, grid.sheet_dirty) == (None, True)
    # Merged over empty cells, the same workbook stays linked.
    plain = tmp_path / "plain.xlsx"
    wb = openpyxl.load_workbook(path)
    wb.active.unmerge_cells("C2:D2")
    wb.active["D2"] = None
    wb.active.merge_cells("C2:D2")
    wb.save(plain)
    shown.importExcel(str(plain))
    assert shown.sheets["plain"].source_path == str(plain)


# ------------------------------------------------------------------ random cells of every kind

NUMBER_FORMATS = ["General", "0", "0.00", "0.000", "#,##0.00", "0.0%", "0%", "0.00E+00", "0.000000"]
DATE_FORMATS = ["yyyy-mm-dd h:mm:ss", "dd.mm.yyyy", "yyyy-mm-dd hh:mm:ss.000", "d mmm yyyy"]
ERRORS = ["#N/A", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#NULL!"]


def random_number(rng):
    pick = rng.random()
    if pick < 0.2:
        return rng.randint(-10 ** 6, 10 ** 6)
    if pick < 0.3:  # whole numbers of every size a double holds exactly
        return rng.choice([2 ** 53, 2 ** 60, 2 ** 60 + 256, 1710510330250123, -1234567890123456,
                           float(10 ** 21), 6.02214076e23, float(2 ** 70)])
    if pick < 0.4:
        return rng.choice([0.1 + 0.2, 1 / 3, 4.1000000000000005, 1e-10, 1.5e-07, -2.5e-12, 0.0])
    digits = rng.randint(1, 15)
    mantissa = rng.randint(10 ** (digits - 1), 10 ** digits - 1) * rng.choice([1, -1])
    return float(f"{mantissa}e{rng.randint(-12, 9 - digits)}")


def random_moment(rng):
    day = datetime.datetime(1800, 1, 1) + datetime.timedelta(days=rng.randint(0, 110_000),
                                                              milliseconds=rng.randint(0, 86_399_999))
    # The workbook library itself writes no day count below one for a date.
    if datetime.datetime(1899, 12, 30) <= day < datetime.datetime(1900, 1, 1):
        day += datetime.timedelta(days=3)
    return day.replace(microsecond=day.microsecond // 1000 * 1000)


def random_cell(rng, negative_durations):
    """(value, number format) of one cell."""
    kind = rng.choice(["number"] * 6 + ["date", "time", "duration", "truth", "error", "text"])
    if kind == "number":
        return random_number(rng), rng.choice(NUMBER_FORMATS)
    if kind == "date":
        return random_moment(rng), rng.choice(DATE_FORMATS)
    if kind == "time":
        return random_moment(rng).time(), rng.choice(["h:mm:ss", "hh:mm:ss.000"])
    if kind == "duration":
        ms = rng.randint(-10 ** 9 if negative_durations else 0, 10 ** 10)
        if 60 * 86_400_000 <= ms < 61 * 86_400_000:  # the day 1900 never had: tested on its own
            ms += 86_400_000
        return datetime.timedelta(milliseconds=ms), rng.choice(["[h]:mm:ss", "[hh]:mm:ss.000"])
    if kind == "truth":
        return rng.random() < 0.5, "General"
    if kind == "error":
        return rng.choice(ERRORS), "General"
    return rng.choice(["dose", "Mortality (%)", "n/a", "control group"]), "General"


def random_workbook(path, seed, rows=120, epoch_1904=False):
    rng = random.Random(seed)
    wb = openpyxl.Workbook()
    if epoch_1904:
        wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws.append(["A", "B", "C", "Note"])
    for r in range(rows):
        cells = [random_cell(rng, epoch_1904) for _ in range(3)]
        ws.append([value for value, _ in cells] + ["kept"])
        for c, (_, fmt) in enumerate(cells, start=1):
            ws.cell(r + 2, c).number_format = fmt
    wb.save(path)
    return str(path)


@pytest.mark.parametrize("seed, epoch_1904", [(34, False), (35, True)], ids=["1900", "1904"])
def test_random_cells_keep_kind_and_value_through_a_save(shown, tmp_path, quiet_dialogs, seed,
                                                        epoch_1904):
    path = random_workbook(tmp_path / "random.xlsx", seed, epoch_1904=epoch_1904)
    before = facts(path)
    office_before = office_facts(path, tmp_path / "before") if not epoch_1904 else None
    shown.importExcel(path)
    edit_and_save(shown, "random", column=3)
    assert without(facts(path), 1, 3) == without(before, 1, 3)
    if office_before is not None:
        after = office_facts(path, tmp_path / "after")
        assert after[2:] == office_before[2:] and after[1][:3] == office_before[1][:3]


def test_random_cells_of_an_older_workbook_keep_kind_and_value(shown, tmp_path, quiet_dialogs):
    source = random_workbook(tmp_path / "made.xlsx", 36)
    old = tmp_path / "random.xls"
    soffice_convert(source, XLS, tmp_path).rename(old)
    shown.importExcel(str(old))
    saved = edit_and_save(shown, "random", column=3)
    # LibreOffice keeps an error value as its text, which the reader shows and the writer writes
    # as the error value; every other cell is what the office suite read from the workbook made.
    assert without(facts(saved), 1, 3) == without(facts(source), 1, 3)


def test_the_readers_agree_on_every_random_cell(app, tmp_path):
    source = random_workbook(tmp_path / "made.xlsx", 37)
    new = app._read_xlsx_display_tables(source)["Sheet"]
    old = app._read_xls_tables(str(soffice_convert(source, XLS, tmp_path)))["Sheet"]
    # The older format keeps no number format the reader reads: a number shows as in General, and
    # a duration as the date of its day count.
    made = openpyxl.load_workbook(source).active
    for r in range(len(new)):
        for c in range(3):
            cell = made.cell(r + 2, c + 1)
            general = isinstance(cell.value, (int, float)) and not isinstance(cell.value, bool)
            if general or isinstance(cell.value, datetime.timedelta):
                continue
            assert old.iat[r, c] == new.iat[r, c], (r, c, cell.value, cell.number_format)


# ------------------------------------------------------------------ the look of a number

# The rule's examples as written, each keeping its number.
AS_WRITTEN = [
    (3, "General", "3"), (2.0, "General", "2"), (2.5, "General", "2.5"), (0.1 + 0.2, "General", "0.3"),
    (1.5, "0.00", "1.50"), (5, "0.00", "5.00"), (12.5, "0.00E+00", "12.50"), (5.5, "0", "5.5"),
    (float(10 ** 20), "General", "1" + "0" * 20), (-2.5, "0.000", "-2.500"),
]
# Where the format's decimals are too few to keep the number, as many more as keep it, in the same
# fixed-point look.
MENDED = [
    (0.0000001, "General", "0.0000001"), (123.4567891, "General", "123.4567891"),
    (12.3456, "#,##0.00", "12.3456"), (0.256, "0.0%", "0.256"), (0.25, "0.0%", "0.25"),
    (1.5e-07, "0.00E+00", "0.00000015"), (1e-10, "General", "0.0000000001"),
    (0.125, "0.00", "0.125"), (-1.23456789012345678, "General", "-1.23456789012346"),
]
WHOLE = [
    (1234567890123456, "General", "1234567890123456"), (1710510330250123, "0", "1710510330250123"),
    (2 ** 60, "General", "1152921504606846976"), (float(2 ** 60), "General", "1152921504606846976"),
    (1e21, "General", "1000000000000000000000"), (-1e22, "General", "-10000000000000000000000"),
    (6.02214076e23, "0.00E+00", "602214075999999987023872.00"),
]


@pytest.mark.parametrize("value, fmt, text", AS_WRITTEN + MENDED + WHOLE)
def test_a_number_shows_in_the_fixed_point_look_of_its_format(app, tmp_path, value, fmt, text):
    path = tmp_path / "n.xlsx"
    wb = openpyxl.Workbook()
    wb.active["A1"] = "v"
    wb.active["A2"] = value
    wb.active["A2"].number_format = fmt
    wb.save(path)
    assert app._read_xlsx_display_tables(str(path))["Sheet"].iat[0, 0] == text
    # Written back, the text is the same number again.
    app._write_xlsx_values(pd.DataFrame({"v": [text]}), str(path))
    cell = openpyxl.load_workbook(path).active["A2"]
    assert cell.data_type == "n" and fact(cell) == fact(openpyxl.Workbook().active.cell(1, 1, value))


def test_the_cell_interface_shows_the_same_look(app):
    class Cell:
        def __init__(self, value, number_format, data_type="n"):
            self.value, self.number_format, self.data_type = value, number_format, data_type

    assert [app._text_from_excel_cell(Cell(v, f)) for v, f, _ in AS_WRITTEN + MENDED] == [
        t for _, _, t in AS_WRITTEN + MENDED]
    assert app._text_from_excel_cell(Cell("#N/A", "General", "e")) == "#N/A"


# ------------------------------------------------------------------ what opens a workbook unlinked

def _crafted(tmp_path, cell_xml, style=None):
    """A workbook whose cell B2 is `cell_xml`, the rest made by openpyxl (B2 styled as `style`)."""
    path = tmp_path / "crafted.xlsx"
    wb = openpyxl.Workbook()
    wb.active.append(["Dose", "Value"])
    wb.active.append([0, 1])
    if style:
        wb.active["B2"].number_format = style
    wb.save(path)
    with zipfile.ZipFile(path) as z:
        sheet = z.read("xl/worksheets/sheet1.xml").decode()
    start = sheet.index('<c r="B2"')
    end = sheet.index("</c>", start) + 4
    repack(path, add={"xl/worksheets/sheet1.xml": (sheet[:start] + cell_xml + sheet[end:]).encode()})
    return str(path)


@pytest.mark.parametrize("cell, shown_text, linked", [
    ('<c r="B2" t="e"><v>#N/A</v></c>', "#N/A", True),
    ('<c r="B2" t="e"><v>#DIV/0!</v></c>', "#DIV/0!", True),
    ('<c r="B2" t="b"><v>1</v></c>', "TRUE", True),
    ('<c r="B2"><v>1.152921504606847E+18</v></c>', "1152921504606846976", True),
    # What no Save could write back as it is.
    ('<c r="B2" t="e"><v>#SPILL!</v></c>', "#SPILL!", False),
    ('<c r="B2"><v>12345678901234567890</v></c>', "12345678901234567890", False),
    ('<c r="B2"><v>0.30000000000000004</v></c>', "0.3", True),
], ids=["error", "division error", "truth", "whole double", "unknown error", "integer no double holds",
        "binary noise"])
def test_a_workbook_opens_linked_only_when_a_save_keeps_its_cells(shown, tmp_path, quiet_dialogs,
                                                                 cell, shown_text, linked):
    path = _crafted(tmp_path, cell)
    shown.importExcel(path)
    grid = shown.sheets["crafted"]
    assert grid.model.df.iat[0, 1] == shown_text
    assert (grid.source_path is not None) is linked
    if linked:
        before = facts(path)
        edit_and_save(shown, "crafted", column=0)
        assert without(facts(path), 1, 0) == without(before, 1, 0)


@pytest.mark.filterwarnings("ignore:Cell B2 is marked as a date")
def test_a_number_in_a_date_format_that_makes_no_date_shows_as_the_number(shown, tmp_path,
                                                                          quiet_dialogs):
    path = _crafted(tmp_path, '<c r="B2" s="1"><v>1E+300</v></c>', style="yyyy-mm-dd")
    shown.importExcel(path)
    grid = shown.sheets["crafted"]
    assert int(grid.model.df.iat[0, 1]) == int(1e300)
    edit_and_save(shown, "crafted", column=0)
    assert openpyxl.load_workbook(path).active["B2"].value == 1e300


def test_the_day_1900_never_had_is_kept_as_its_number(shown, tmp_path, quiet_dialogs):
    # Day 60 of the 1900 count is a 29 February: the workbook library reads it as the 28th, the day
    # before, which a Save would write.
    path = _crafted(tmp_path, '<c r="B2" s="1"><v>60.5</v></c>', style="yyyy-mm-dd h:mm:ss")
    shown.importExcel(path)
    grid = shown.sheets["crafted"]
    assert grid.model.df.iat[0, 1] == "1900-02-28 12:00:00" and grid.source_path is None
    # The older format's reader shows the number itself, which its Save keeps.
    old = soffice_convert(path, XLS, tmp_path)
    assert shown._read_xls_tables(str(old))["Sheet"].iat[0, 1] == "60.5"


# ------------------------------------------------------------------ sets and CSV

def test_a_set_workbook_keeps_both_worksheets_and_every_cell(shown, tmp_path, quiet_dialogs):
    path = tmp_path / "set.xlsx"
    wb = openpyxl.Workbook()
    wb.active.title = "Parent"
    wb.active.append(PARENT)
    wb.active.append([0, True])
    wb.active.append([10, "#N/A"])
    offspring = wb.create_sheet("Offspring")
    offspring.append(OFFSPRING + ["Counted"])
    offspring.append([0, 9, datetime.datetime(2024, 3, 15, 13, 45, 30, 250000)])
    offspring.append([10, 2 ** 60, datetime.timedelta(days=21, milliseconds=500)])
    wb.save(path)
    before = facts(path)
    shown.importExcel(str(path))
    assert list(shown.sheets) == ["Offspring", "Parent"]
    edit_and_save(shown, "Offspring", column=0)
    after = facts(path)
    assert set(after) == {"Offspring", "Parent"}
    assert after["Parent"] == before["Parent"]
    after["Offspring"][1][0] = before["Offspring"][1][0] = "edited"
    assert after["Offspring"] == before["Offspring"]


def test_csv_of_two_level_labels_writes_one_header_line(shown, tmp_path, quiet_dialogs):
    columns = pd.MultiIndex.from_tuples([("Dose", "mg/L"), ("Dead", "n")])
    df = pd.DataFrame([["0", "1"], ["10", "7"]], columns=columns, dtype=object)
    path = tmp_path / "levels.csv"
    shown._write_csv_values(df, str(path))
    assert path.read_bytes().decode().splitlines() == [
        "\"('Dose', 'mg/L')\",\"('Dead', 'n')\"", "0,1", "10,7"]
    shown.importCSV(str(path))
    back = shown.sheets["levels"].model.df
    assert back.values.tolist() == [["0", "1"], ["10", "7"]]
    # Each label as the workbook writer writes it.
    book = tmp_path / "levels.xlsx"
    shown._write_xlsx_values(df, str(book))
    assert list(back.columns) == [c.value for c in openpyxl.load_workbook(book).active[1]]
