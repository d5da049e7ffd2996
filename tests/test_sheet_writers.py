"""CSV and typed Excel writers, the Excel reader, set workbooks and OECD TG 210/211 sets."""
import datetime
import re

import openpyxl
from openpyxl.worksheet.formula import ArrayFormula, DataTableFormula
import pandas as pd
import pytest

from files_support import area  # noqa: F401

TWENTY = "12345678901234567890"
BEYOND_FIFTEEN_DIGITS = {TWENTY, "9007199254740993", "1234567890123456", "0.1234567890123456",
                         "123456789012345.6"}


@pytest.mark.parametrize("text, value, fmt", [
    ("0", 0, "0"), ("-12", -12, "0"), ("-0", 0, "0"), ("0.50", 0.5, "0.00"),
    ("-0.5", -0.5, "0.0"), ("-3.125", -3.125, "0.000"),
    (TWENTY, TWENTY, "General"), ("9007199254740993", "9007199254740993", "General"),
    ("-0.0", -0.0, "0.0"), ("123456789012345", 123456789012345, "0"),
    # Office programs keep 15 significant digits: a 16th would be shown rounded. A whole number
    # is kept whole where a cell holds it exactly: up to 2**53, and beyond as a double's digits.
    ("1234567890123456", 1234567890123456, "0"), (str(2 ** 60), 2 ** 60, "0"),
    ("0.1234567890123456", "0.1234567890123456", "General"),
    ("123456789012345.6", "123456789012345.6", "General"),
    ("-0.000123456789012345", -0.000123456789012345, "0.000000000000000000"),
    ("1" + "0" * 20, 10 ** 20, "0"), ("12345678901234.50", 12345678901234.5, "0.00"),
    ("007", "007", "General"), ("-05", "-05", "General"), ("00.5", "00.5", "General"),
    (".5", ".5", "General"), ("5.", "5.", "General"), ("-.5", "-.5", "General"),
    ("-", "-", "General"), ("--5", "--5", "General"), ("+5", "+5", "General"),
    (" 5", " 5", "General"), ("5 ", "5 ", "General"), ("1,000", "1,000", "General"),
    ("1e-05", "1e-05", "General"), ("1.2.3", "1.2.3", "General"), ("NaN", "NaN", "General"),
    ("²", "²", "General"), ("1²", "1²", "General"), ("٣", "٣", "General"),
    ("=HYPERLINK(\"http://x\")", "=HYPERLINK(\"http://x\")", "General"),
    ("#N/A", "#N/A", "General"), ("#n/a", "#n/a", "General"), ("#SPILL!", "#SPILL!", "General"),
    ("TRUE", True, '"TRUE";"TRUE";"FALSE"'), ("FALSE", False, '"TRUE";"TRUE";"FALSE"'),
    ("True", "True", "General"),
])
def test_typed_workbook_cells(app, text, value, fmt):
    ws = openpyxl.Workbook().active
    app._fill_xlsx_worksheet(ws, pd.DataFrame({"1": [text]}))
    assert ws["A1"].value == "1" and ws["A1"].data_type == "s"
    cell = ws["A2"]
    assert cell.value == value and type(cell.value) is type(value)
    assert cell.number_format == fmt
    if isinstance(value, bool):
        assert cell.data_type == "b"
    elif fmt == "General":
        assert cell.data_type == ("e" if value == "#N/A" else "s")
    # The plain-number rule itself knows no digit limit: the fill keeps longer numbers as text.
    plain = fmt not in ("General", '"TRUE";"TRUE";"FALSE"') or text in BEYOND_FIFTEEN_DIGITS
    assert app._plain_number_text(text) == (text if plain else None)


def test_plain_number_text_takes_only_texts(app):
    assert app._plain_number_text(5) is None and app._plain_number_text(None) is None


def test_saved_workbook_keeps_types_and_title(app, tmp_path):
    path = tmp_path / "t.xlsx"
    app._write_xlsx_values(pd.DataFrame({"1": ["=1+1", "0.50", "#N/A"]}), str(path))
    ws = openpyxl.load_workbook(path).active
    assert ws.title == "Sheet"
    assert [(c.value, c.data_type, c.number_format) for c in ws["A"]] == [
        ("1", "s", "General"), ("=1+1", "s", "General"), (0.5, "n", "0.00"),
        ("#N/A", "e", "General")]


def test_empty_cells_and_shapes(app, tmp_path):
    path = tmp_path / "e.xlsx"
    app._write_xlsx_typed(pd.DataFrame({"a": ["", None], "b": [float("nan"), "x"]}), str(path))
    ws = openpyxl.load_workbook(path).active
    assert [[c.value for c in r] for r in ws.iter_rows()] == [["a", "b"], [None, None], [None, "x"]]
    app._write_xlsx_typed(pd.DataFrame(columns=["a"]), str(path))
    assert openpyxl.load_workbook(path).active.max_row == 1
    app._write_xlsx_typed(pd.DataFrame(), str(path))
    assert openpyxl.load_workbook(path).active["A1"].value is None


def test_csv_writer(app, tmp_path):
    path = tmp_path / "c.csv"
    df = pd.DataFrame({"a": ["1,5", None], "b": ['say "x"', "y"]}, index=[7, 8])
    app._write_csv_values(df, str(path))
    assert path.read_bytes() == b'a,b\n"1,5","say ""x"""\n,y\n'


class Cell:
    def __init__(self, value, number_format="General"):
        self.value, self.number_format = value, number_format


@pytest.mark.parametrize("value, fmt, text", [
    (None, "General", ""), ("=SUM(A1:A2)", "General", "=SUM(A1:A2)"), (True, "0.00", "TRUE"),
    (False, "General", "FALSE"), (3, "General", "3"), (-4, None, "-4"), (2.0, "General", "2"),
    (2.5, "General", "2.5"), (0.1 + 0.2, "General", "0.3"), (1.5, "0.00", "1.50"),
    (5, "0.00", "5.00"), (12.3456, "#,##0.00", "12.3456"), (12.5, "0.00E+00", "12.50"),
    (5.5, "0", "5.5"), (0.125, "0.00", "0.125"), (1e20, "General", "1" + "0" * 20),
    (-0.0, "General", "0"),
    # Numbers keep their value: no six-decimal cut, percent shown as its fraction in full.
    (0.0000001, "General", "0.0000001"), (123.4567891, "General", "123.4567891"),
    (-1.23456789012345678, "General", "-1.23456789012346"), (1e-20, "General", "0.00000000000000000001"),
    (0.256, "0.0%", "0.256"), (0.25, "0%", "0.25"),
    # A percent format without a point shows the number as General does.
    (1, "0%", "1"), (0.256, "0%", "0.256"), (0.5, "#,##0%", "0.5"),
    # Formulas of every kind read as their formula text.
    (ArrayFormula("C2:C2", "=SUM(A2:B2*2)"), "General", "=SUM(A2:B2*2)"),
    (DataTableFormula("B3:B5", dt2D="1", r1="A1", r2="A2"), "General", "=TABLE(A1,A2)"),
    (DataTableFormula("B3:B5", dtr="1", r1="A1"), "General", "=TABLE(A1,)"),
    (DataTableFormula("B3:B5", dt2D="0", dtr="0", r1="A1"), "General", "=TABLE(,A1)"),
    (datetime.timedelta(days=1, hours=2), "[h]:mm", "1 day, 2:00:00"),
    (datetime.datetime(2020, 1, 2, 3, 4, 5), "yyyy-mm-dd", "2020-01-02 03:04:05"),
    (datetime.datetime(2020, 1, 2, 3, 4, 5, 60), "yyyy-mm-dd", "2020-01-02 03:04:05.000060"),
    (datetime.time(7, 8, 9), "h:mm", "07:08:09"),
])
def test_text_from_excel_cell(app, value, fmt, text):
    assert app._text_from_excel_cell(Cell(value, fmt)) == text


def test_a_value_without_a_text_form_is_refused_not_shown_as_an_object(app):
    class Opaque:
        pass
    with pytest.raises(TypeError, match="a cell holds a value of a kind that cannot be read: Opaque"):
        app._text_from_excel_cell(Cell(Opaque()))


def test_written_workbook_reads_back_equal(app, tmp_path):
    df = pd.DataFrame({"Dose": ["0", "0.50", "-3.125", "123456789012345", "007", "=1+1", ""],
                       "Note": ["a", "1e-05", " 5", "x", "", "²", "TRUE"]})
    path = str(tmp_path / "r.xlsx")
    app._write_xlsx_values(df, path)
    tables = app._read_xlsx_display_tables(path)
    assert list(tables) == ["Sheet"]
    pd.testing.assert_frame_equal(tables["Sheet"], df)


def test_reader_shapes(app, tmp_path):
    wb = openpyxl.Workbook()
    wb.active.title = "Empty"
    ws = wb.create_sheet("Ragged")
    ws.append(["h1", "h2"])
    ws.append([1, 2, 3])
    ws.append([4])
    ws.append([])
    ws3 = wb.create_sheet("Later")
    ws3["A2"] = "x"
    path = str(tmp_path / "s.xlsx")
    wb.save(path)
    tables = app._read_xlsx_display_tables(path)
    assert list(tables) == ["Empty", "Ragged", "Later"]
    assert tables["Empty"].shape == (0, 0)
    # The used area is three columns wide: the header row brings an empty third label.
    assert list(tables["Ragged"].columns) == ["h1", "h2", ""]
    assert tables["Ragged"].values.tolist() == [["1", "2", "3"], ["4", "", ""]]
    assert list(tables["Later"].columns) == [""] and tables["Later"].values.tolist() == [["x"]]


@pytest.mark.parametrize("names, titles", [
    (["Data [1]"], ["Data  1"]),
    ([" []:*?/\\ ", "???"], ["Sheet", "Sheet 2"]),
    (["x" * 40, "x" * 31 + "y"], ["x" * 31, "x" * 29 + " 2"]),
    (["x" * 40] * 10, ["x" * 31] + ["x" * 29 + f" {n}" for n in range(2, 10)] + ["x" * 28 + " 10"]),
    (["Data", "DATA", "data"], ["Data", "DATA 2", "data 3"]),
    (["é" * 40, "É" * 31], ["é" * 31, "É" * 29 + " 2"]),
])
def test_excel_sheet_title_table(app, names, titles):
    used = set()
    assert [app._excel_sheet_title(n, used) for n in names] == titles
    assert used == set(titles)


def tg210_frame(marker):
    return pd.DataFrame({"Dose": ["0"], marker: ["1"]})


def test_set_workbook_links_members_and_releases_others(area, tmp_path):
    path = str(tmp_path / "set.xlsx")
    area.addSheet("Data", tg210_frame("Hatched Embryos"))
    area.addSheet("DATA", tg210_frame("Surviving Larvae"))
    area.addSheet("other", pd.DataFrame({"a": ["1"]}), source_path=path, source_kind="xlsx")
    area._write_oecd210_xlsx(path, ["Data", "gone", "DATA"])
    wb = openpyxl.load_workbook(path)
    assert wb.sheetnames == ["Data", "DATA 2"]
    for n in ("Data", "DATA"):
        g = area.sheets[n]
        assert (g.source_path, g.source_kind, g.sheet_dirty) == (path, "xlsx", False)
    assert area.sheets["other"].source_path is None and area.sheets["other"].sheet_dirty is True
    area._write_oecd210_xlsx(path, ["gone"])
    assert openpyxl.load_workbook(path).sheetnames == ["Sheet"]


def test_roles_tokens_and_members(area):
    area.addSheet("e1", tg210_frame("Hatched Embryos"))
    area.addSheet("e2", tg210_frame("Hatched Embryos"))
    area.addSheet("l", tg210_frame("Surviving Larvae"))
    area.addSheet("f1", tg210_frame("Total Length (mm)"))
    area.addSheet("f2", tg210_frame("Total Length (mm)"))
    area.addSheet("plain", pd.DataFrame({"a": ["1"]}))
    assert [area._oecd210_role(area.sheets[n]) for n in area.sheets] == \
        ["embryo", "embryo", "larva", "fish", "fish", ""]
    assert area._oecd210_role(None) == "" and area._oecd211_role(None) == ""
    area._stamp_oecd210_pairs(["e1", "e2", "l", "f1", "f2", "plain", "gone"])
    t = {n: getattr(area.sheets[n], "oecd210_set", "") for n in area.sheets}
    assert re.fullmatch("[0-9a-f]{32}", t["e1"]) and t["e1"] == t["l"] == t["f1"]
    assert t["e2"] == t["f2"] != t["e1"] and t["plain"] == ""
    assert area._oecd210_set_names(area.sheets["l"]) == ["e1", "l", "f1"]
    assert area._oecd210_set_names(area.sheets["f2"]) == ["e2", "f2"]
    # Two embryo sheets with one token: the group takes the first; the one asked about is
    # still written with its set.
    area.sheets["e2"].oecd210_set = t["e1"]
    assert area._oecd210_set_names(area.sheets["e1"]) == ["e1", "l", "f1"]
    assert area._oecd210_set_names(area.sheets["e2"]) == ["e2", "l", "f1"]
    token = area._stamp_oecd210_set([])
    assert re.fullmatch("[0-9a-f]{32}", token)


def test_tg211_members_order_and_blank_tokens(area):
    off = lambda: pd.DataFrame({"Living Offspring": ["1"]})  # noqa: E731
    area.addSheet("b", off())
    area.addSheet("B", off())
    area.addSheet("p", pd.DataFrame({"Parent Alive": ["1"]}))
    area.addSheet("lone", off())
    area._stamp_oecd211_set(["p", "b", "B"])
    area.sheets["p"].oecd211_set += " "
    assert area._oecd211_set_names(area.sheets["p"]) == ["B", "b", "p"]
    assert area._oecd211_set_names(area.sheets["lone"]) == ["lone"]
    assert re.fullmatch("[0-9a-f]{32}", area.sheets["lone"].oecd211_set)


def test_set_save_into_a_study_file(area, wm, tmp_path, monkeypatch, recorder):
    path = str(tmp_path / "set.qvx")
    area.addSheet("off", pd.DataFrame({"Living Offspring": ["1"]}))
    area.addSheet("par", pd.DataFrame({"Parent Alive": ["1"]}))
    area.addSheet("old", pd.DataFrame({"a": ["1"]}), source_path=path, source_kind="qvx")
    area._stamp_oecd211_set(["off", "par"])
    area.filename = "kept"
    ask = recorder("", path)
    monkeypatch.setattr(wm.filedialog, "asksaveasfilename", ask)
    area._save_oecd211_qvx_as(area.sheets["off"])
    assert area.sheets["off"].source_path is None
    area._save_oecd211_qvx_as(area.sheets["off"])
    assert ask.calls[0][1]["filetypes"] == [("study", "*.qvx")]
    assert [area.sheets[n].source_kind for n in ("off", "par")] == ["qvx", "qvx"]
    assert area.sheets["old"].source_path is None and area.sheets["old"].sheet_dirty is True
    assert area.filename == "kept" and area.defaultsavedir == str(tmp_path)


def test_csv_notices(area, quiet_dialogs):
    area._notice_oecd210_csv_limit()
    area._notice_oecd211_csv_limit()
    (a, ka), (b, _) = quiet_dialogs[0].calls
    assert a == ("CSV File", "A CSV file stores one sheet.\n\nThe three OECD TG 210 sheets are "
                 "not saved together, and they do not open together from a CSV file.")
    assert "two OECD TG 211 sheets" in b[1] and ka == {"parent": area.main}


def test_save_named_xls_link_writes_xlsx_beside_it(area, tmp_path, quiet_dialogs):
    xls = tmp_path / "Book.XLS"
    xls.write_bytes(b"old")
    area.addSheet("s", pd.DataFrame({"a": ["1.50"]}), source_path=str(xls), source_kind="xls")
    assert area._save_named_sheet("s") is True
    out = str(tmp_path / "Book.xlsx")
    g = area.sheets["s"]
    assert (g.source_path, g.source_kind, g.sheet_dirty) == (out, "xlsx", False)
    assert xls.read_bytes() == b"old"
    assert quiet_dialogs[0].calls[0][0] == ("Excel File", "This .xls file was saved as an .xlsx file.")
    assert openpyxl.load_workbook(out).active["A2"].number_format == "0.00"


@pytest.mark.parametrize("query, attr", [("_oecd210_set_names", "oecd210_set"),
                                         ("_oecd211_set_names", "oecd211_set")])
def test_member_queries_fill_the_blank_tokens_of_their_kind(area, query, attr):
    area.addSheet("e", tg210_frame("Hatched Embryos"))
    area.addSheet("o", pd.DataFrame({"Living Offspring": ["1"]}))
    area.addSheet("plain", pd.DataFrame({"Dose": ["0"], "Weight": ["1.5"]}))
    area.addSheet("bare", pd.DataFrame({"x": ["1"]}))
    area.sheets["bare"].model.df = None
    ask = getattr(area, query)
    member = "e" if "210" in query else "o"
    # A member with a blank token is a set of its own.
    assert ask(area.sheets[member]) == [member]
    token = getattr(area.sheets[member], attr)
    assert re.fullmatch("[0-9a-f]{32}", token)
    # A sheet without a role is no member, yet its blank token is filled like any queried sheet's.
    assert ask(area.sheets["plain"]) == []
    assert re.fullmatch("[0-9a-f]{32}", getattr(area.sheets["plain"], attr))
    bare = area.sheets["bare"]
    if "211" in query:
        # Without a frame the TG 211 query stops at once and stamps nothing.
        assert ask(bare) == [] and getattr(bare, attr, "") == ""
        return
    # Without a frame the TG 210 query goes on: the blank token is filled, and a token of a set
    # finds that set's members.
    assert ask(bare) == [] and re.fullmatch("[0-9a-f]{32}", bare.oecd210_set)
    bare.oecd210_set = token
    assert ask(bare) == ["e"]


def test_a_workbook_takes_no_more_bytes_than_the_reader_allows_its_cells_and_text(app, tmp_path):
    # The reader's bound on a workbook's unpacked bytes allows 100 bytes a cell and 8 a character:
    # the writer's costliest cells (texts it must escape or keep blanks of, numbers with a format)
    # in a worksheet as wide as any.
    import zipfile
    texts = [" &<>\U0001f600 ", "=x", "-12345.678901234", "0.000000000000001", "", "#N/A"]
    df = pd.DataFrame([[texts[(r + c) % len(texts)] for c in range(16_384)] for r in range(2)],
                      columns=[f"&{c}" for c in range(16_384)])
    path = tmp_path / "w.xlsx"
    app._write_xlsx_typed(df, str(path))
    cells = (len(df) + 1) * len(df.columns)
    characters = sum(len(str(c)) for c in df.columns) + sum(len(v) for row in df.values for v in row)
    with zipfile.ZipFile(path) as archive:
        unpacked = sum(entry.file_size for entry in archive.infolist())
    assert unpacked <= 100 * cells + 8 * characters
