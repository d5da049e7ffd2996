"""Files that would make an import hold or do too much are refused with a notice naming the bound.

Each file is opened by the main window's own import in a child process with a ceiling on its
address space and a time limit (tests/import_child.py), so a file that still took all memory or
time would fail the test, not take the test runner down.
"""
import os
import pathlib
import shutil

import openpyxl
import openpyxl.comments
import pytest

from harness import run_child
from sheet_io_support import (WORKSHEET, crafted_workbook, repack, shown,  # noqa: F401
                              workbook, worksheet_xml)

CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "import_child.py")
ADDRESS_SPACE = 1 << 30  # the window with its libraries takes about half of it
SECONDS = 60


def import_in_child(*paths):
    return run_child(CHILD, paths, ADDRESS_SPACE, SECONDS, env={"OPENBLAS_NUM_THREADS": "1"})["results"]


def refused(result):
    """The reason of the one "Import Error" notice of a file that added no sheet."""
    assert result["added"] == {}
    [(title, text)] = result["notices"]
    assert title == "Import Error" and text.startswith("Could not read data: ")
    return text[len("Could not read data: "):]


# ------------------------------------------------------------------ CSV files

def test_a_csv_whose_short_rows_would_be_padded_past_the_bound_is_refused(tmp_path):
    # 200 kB: a hundred thousand one-field rows above a row of 200 fields make 20 million cells.
    path = tmp_path / "padded.csv"
    path.write_bytes(b"A\n" + b"1\n" * 100_000 + b"," * 199 + b"x\n")
    small = tmp_path / "small.csv"
    small.write_bytes(b"A,B\n1,2\n")
    big, fine = import_in_child(path, small)
    assert refused(big) == ("the table would have more than 10,000,000 cells (empty cells of rows "
                            "shorter than the longest counted too); the limit is passed at line 100002")
    assert fine == {"path": str(small), "added": {"small": [1, 2]}, "notices": []}


TOO_MANY = ("the table would have more than 10,000,000 cells (empty cells of rows shorter than the "
            "longest counted too); the limit is passed at line ")


# 40 MB of commas in one record: as many fields as bytes. Held as they came, the fields alone
# would take 640 MB.
@pytest.mark.parametrize("content, reason", [
    # Empty fields at a row's end add no column: the row is read as one cell.
    (b"a\n" + b"," * 40_000_000 + b"\n", None),
    # A value after them would make a row of 40 million cells.
    (b"a\n" + b"," * 40_000_000 + b"b\n", TOO_MANY + "2"),
    # Every field of the header is a label, the empty ones at its end too.
    (b"," * 40_000_000 + b"\n1\n", TOO_MANY + "1"),
])
def test_a_csv_record_of_millions_of_fields_is_read_or_refused_within_bounds(tmp_path, content,
                                                                            reason):
    path = tmp_path / "commas.csv"
    path.write_bytes(content)
    [result] = import_in_child(path)
    if reason is None:
        assert result == {"path": str(path), "added": {"commas": [1, 1]}, "notices": []}
    else:
        assert refused(result) == reason


# A CSV file may take four bytes a character and four a cell: 400,000,000 for the text and
# 40,000,000 for the cells the reader opens.
@pytest.mark.parametrize("name, limit", [("big.csv", 440_000_000), ("big.xls", 100_000_000)])
def test_a_file_past_its_bytes_bound_is_refused_unread(tmp_path, name, limit):
    # Sparse: the size is taken before anything is read.
    path = tmp_path / name
    with open(path, "wb") as out:
        out.truncate(limit + 1)
    [big] = import_in_child(path)
    assert refused(big) == (f'the file "{path}" is larger than {limit:,} bytes, more than the '
                            "program reads")


def test_an_xls_file_of_its_bytes_bound_exactly_opens(tmp_path):
    # The last sectors of a compound document that nothing points to are not read.
    path = tmp_path / "office_labels.xls"
    shutil.copy(os.path.join(DATA, "office_labels.xls"), path)
    with open(path, "ab") as out:
        out.truncate(100_000_000)
    [read] = import_in_child(path)
    assert read == {"path": str(path), "added": {"office_labels": [2, 6]}, "notices": []}


TOO_MUCH_TEXT = ("the table's cells would hold more than 100,000,000 characters of text (the labels' "
                 "counted too); the limit is passed at line ")


def one_column_csv(path, label, cells):
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write(label + "\n")
        for cell in cells:
            out.write(cell + "\n")
    return path


@pytest.mark.parametrize("make, result", [
    # 120 MB of two-byte characters: more bytes than the bound on text, fewer characters.
    (lambda path: one_column_csv(path, "A", ["\u00e9" * 30_000] * 2000), [2000, 1]),
    # The text's bound exactly, and one character more.
    (lambda path: one_column_csv(path, "A", ["x" * 1_000_000] * 99 + ["x" * 999_999]), [100, 1]),
    (lambda path: one_column_csv(path, "A", ["x" * 1_000_000] * 100), TOO_MUCH_TEXT + "101"),
    # Blank lines cost only the time to read them: 120 MB of them hold no cell.
    (lambda path: one_column_csv(path, "A", [" " * 999_999] * 120 + ["1"]), [1, 1]),
])
def test_a_csv_file_is_bounded_by_its_cells_and_text(tmp_path, make, result):
    path = make(tmp_path / "t.csv")
    [read] = import_in_child(path)
    if isinstance(result, str):
        assert refused(read) == result
    else:
        assert read == {"path": str(path), "added": {"t": result}, "notices": []}


# ------------------------------------------------------------------ workbooks

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
CELLS = ("the workbook's worksheets would make tables of more than 10,000,000 cells (the empty cells "
         "of their used areas and the cells under merged ranges counted too): worksheet ")


def far_corner(path, merged=False, note=False):
    """4.8 kB: two labels and a value in the last cell of the worksheet, XFD1048576."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["Dose", "Dead"])
    ws["XFD1048576"] = 1
    if merged:
        ws.merge_cells("A2:B3")
    if note:
        ws["XFD1048576"].comment = openpyxl.comments.Comment("far away", "x")
    wb.save(path)
    return path


def zip_bomb(path):
    """A workbook of 1.3 MB whose worksheet unpacks to 1.3 GB, within the bound on bytes: one text
    of 1.3 GB, which nothing may gather whole, not even while the worksheet's size is looked for."""
    head, tail = worksheet_xml('<row r="1"><c r="A1" t="inlineStr"><is><t>|</t></is></c></row>').split(b"|")
    openpyxl.Workbook().save(path)
    return repack(path, add={WORKSHEET: [head, *[b"a" * (1 << 20)] * 1300, tail]})


def deep_bomb(path):
    """Sixteen million elements, each inside the one before: all of them open at once."""
    head, tail = worksheet_xml("|").split(b"|")
    openpyxl.Workbook().save(path)
    return repack(path, add={WORKSHEET: [head, *[b"<a>" * (1 << 20)] * 16, tail]})


def bytes_bomb(path):
    """1.4 MB whose worksheet unpacks to 1.4 GB: reading it would take minutes."""
    head, tail = worksheet_xml("|").split(b"|")
    openpyxl.Workbook().save(path)
    return repack(path, add={WORKSHEET: [head, *[b" " * (1 << 20)] * 1340, tail]})


def held_bomb(path):
    """A part beside the worksheets, which the workbook library would hold whole, of 101 MB."""
    openpyxl.Workbook().save(path)
    return repack(path, add={"xl/sharedStrings.xml": [b" " * 1_000_000] * 101})


def many_worksheets(path):
    """Four worksheets of three million cells each: each alone fits, together they do not."""
    wb = openpyxl.Workbook()
    for i in range(4):
        ws = wb.active if i == 0 else wb.create_sheet()
        ws.append(["Dose", "Dead", "Note"])
        ws["C1000000"] = "end"
    wb.save(path)
    return path


def shared_formula(path):
    """A shared formula 30,000 characters long, written out in 40,000 cells: 1.2 thousand million
    characters from 1.4 MB of worksheet."""
    formula = '"' + "a" * 30_000 + '"'
    rows = [f'<row r="1"><c r="A1"><f t="shared" ref="A1:A40000" si="0">{formula}</f></c></row>']
    rows += [f'<row r="{r}"><c r="A{r}"><f t="shared" si="0"/></c></row>' for r in range(2, 40_001)]
    return crafted_workbook(path, "".join(rows))


WORKBOOKS = [
    # maker, reason
    (far_corner, CELLS + '"Sheet" reaches cell XFD1048576'),
    (lambda path: far_corner(path, merged=True), CELLS + '"Sheet" reaches cell XFD1048576'),
    (lambda path: far_corner(path, note=True), CELLS + '"Sheet" reaches cell XFD1048576'),
    (lambda path: crafted_workbook(path, '<row r="1"><c r="A1"><v>1</v></c></row>',
                                   '<mergeCells count="1"><mergeCell ref="A1:XFD1048576"/></mergeCells>'),
     CELLS + '"Sheet" reaches cell XFD1048576'),
    (lambda path: crafted_workbook(path, '<row r="1"><c r="A1"><v>1</v></c></row>',
                                   '<hyperlinks><hyperlink ref="A1:XFD1048576" display="x"/></hyperlinks>'),
     CELLS + '"Sheet" reaches cell XFD1048576'),
    # Two thousand merged ranges over the same ten thousand cells.
    (lambda path: crafted_workbook(path, '<row r="1"><c r="A1"><v>1</v></c></row>',
                                   '<mergeCells>' + '<mergeCell ref="A1:J1000"/>' * 2000 + '</mergeCells>'),
     CELLS + '"Sheet" reaches cell J1000'),
    (many_worksheets, CELLS + '"Sheet3" reaches cell C1000000'),
    (zip_bomb, 'worksheet "Sheet" holds a text of more than 10,000,000 bytes'),
    (deep_bomb, 'worksheet "Sheet" nests its XML more than 64 levels deep'),
    (bytes_bomb, "the workbook unpacks to more than 1,400,000,000 bytes"),
    (held_bomb, "the workbook's parts other than its worksheets unpack to more than 100,000,000 "
                "bytes"),
    (shared_formula, 'the workbook\'s cells would hold more than 50,000,000 characters of text, '
                     'reached in worksheet "Sheet"'),
    (lambda path: shutil.copy(os.path.join(DATA, "far_corner.xls"), path.with_suffix(".xls")),
     CELLS + '"Far" reaches cell IV65536'),
]


@pytest.mark.parametrize("make, reason", WORKBOOKS)
def test_a_workbook_past_a_bound_is_refused_naming_it(tmp_path, make, reason):
    path = pathlib.Path(make(tmp_path / "book.xlsx") or tmp_path / "book.xlsx")
    assert path.stat().st_size < 2_000_000
    sound = tmp_path / "sound.xlsx"
    wb = openpyxl.Workbook()
    wb.active.append(["Dose", "Dead"])
    wb.active.append([0, 1])
    wb.save(sound)
    big, fine = import_in_child(path, sound)
    assert refused(big) == reason
    # The same window opens the next workbook as usual.
    assert fine == {"path": str(sound), "added": {"sound": [1, 2]}, "notices": []}


def test_a_worksheet_of_more_bytes_than_its_parts_may_hold_opens(tmp_path):
    # 120 MB of worksheet (blanks between its rows, as a program that indents its XML writes them),
    # and 99 MB of other parts: within the bounds on cells, text and what the library holds.
    rows = [f'<row r="{r}"><c r="A{r}"><v>{r}</v></c></row>'.encode() for r in range(1, 121)]
    head, tail = worksheet_xml("|").split(b"|")
    path = tmp_path / "big.xlsx"
    openpyxl.Workbook().save(path)
    repack(path, add={WORKSHEET: [head, *[row + b" " * 1_000_000 for row in rows], tail],
                      "docProps/custom.bin": [b" " * 1_000_000] * 99})
    [read] = import_in_child(path)
    assert read == {"path": str(path), "added": {"big": [119, 1]}, "notices": []}


@pytest.mark.parametrize("command, file", [("importExcel", "d.xlsx"), ("importCSV", "d.csv")])
def test_an_error_without_a_message_is_named_by_its_kind(shown, tmp_path, monkeypatch, wm, quiet_dialogs,
                                                        caplog, command, file):
    def out_of_memory(*args, **kwargs):
        raise MemoryError()
    if command == "importExcel":
        path = workbook(tmp_path / file, ("S", ["Dose"], [["1"]]))
        monkeypatch.setattr(type(shown), "_read_xlsx_display_tables", out_of_memory)
    else:
        path = tmp_path / file
        path.write_text("Dose\n1\n")
        monkeypatch.setattr(wm, "sheet_text_is_english", out_of_memory)
    getattr(shown, command)(str(path))
    assert quiet_dialogs[0].calls == [(("Import Error", "Could not read data: MemoryError"), {})]
    assert caplog.messages[-1] == f"Failed to import {command[6:]}: MemoryError"
    assert shown.sheets == {}


# ------------------------------------------------------------------ work no byte bound counts

def one_part_named_often(path, times=400, columns=120_000):
    """A 30 kB workbook whose 400 worksheets are all one part: 4 MB of column records above two
    rows. Parsed once for each name, it would take minutes."""
    wb = openpyxl.Workbook()
    wb.active.append(["Dose"])
    wb.active.append([1])
    wb.save(path)
    sheets = "".join(f'<sheet name="S{i}" sheetId="{i}" r:id="rId{i}"/>' for i in range(1, times + 1))
    rels = "".join(f'<Relationship Id="rId{i}" Type="http://schemas.openxmlformats.org/officeDocument/'
                   f'2006/relationships/worksheet" Target="/xl/worksheets/sheet1.xml"/>'
                   for i in range(1, times + 1))
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    relations = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    columns = '<col min="1" max="1" width="9"/>' * columns
    return repack(path, add={
        "xl/workbook.xml": f'<workbook xmlns="{main}" xmlns:r="{relations}"><sheets>{sheets}</sheets>'
                           f'</workbook>'.encode(),
        "xl/_rels/workbook.xml.rels": (
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            + rels + f'<Relationship Id="rIdS" Type="{relations}/styles" Target="styles.xml"/>'
            '</Relationships>').encode(),
        WORKSHEET: worksheet_xml('<row r="1"><c r="A1" t="inlineStr"><is><t>Dose</t></is></c></row>'
                                 '<row r="2"><c r="A2"><v>1</v></c></row>').replace(
            b"<sheetData>", f"<cols>{columns}</cols><sheetData>".encode())})


def test_a_worksheet_part_named_many_times_counts_for_each_name(tmp_path):
    often = one_part_named_often(tmp_path / "often.xlsx")
    assert path_size(often) < 40_000
    # The same part, small: read once, it makes 400 tables.
    small = one_part_named_often(tmp_path / "small.xlsx", columns=10)
    big, fine = import_in_child(often, small)
    assert refused(big) == ("the workbook's worksheets would have more than 1,400,000,000 bytes to "
                            "read (a part that several worksheets name counted for each)")
    assert fine == {"path": str(small), "added": {"small": [400, 1]}, "notices": []}


def path_size(path):
    return os.path.getsize(path)


def compound_document(mini_chain, tree=(-1, -1), stream_size=100, directory_next=-2):
    """A small .xls container: header, allocation table, directory, short-sector table and the
    short sectors, its "Workbook" stream of `stream_size` bytes in the short sectors. `mini_chain`
    gives the short-sector table's first entries, `tree` the stream entry's left and right
    neighbours, `directory_next` the allocation table's entry after the directory's sector."""
    import struct
    free = -1
    header = bytearray(512)
    header[0:8] = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"
    struct.pack_into("<HHHHH", header, 24, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<iiiiiiiii", header, 44, 1, 1, 0, 4096, 2, 1, -2, 0, 0)
    struct.pack_into("<108i", header, 80, *[free] * 108)
    table = struct.pack("<4i", -3, directory_next, -2, -2) + struct.pack("<i", free) * 124

    def entry(name, kind, left, right, child, first, size):
        raw = bytearray(128)
        encoded = (name + "\0").encode("utf-16-le")
        raw[0:len(encoded)] = encoded
        struct.pack_into("<HBBiii", raw, 64, len(encoded), kind, 1, left, right, child)
        struct.pack_into("<ii", raw, 116, first, size)
        return bytes(raw)
    directory = (entry("Root Entry", 5, -1, -1, 1, 3, 512) + entry("Workbook", 2, *tree, -1, 0, stream_size)
                 + bytes(256))
    mini_table = struct.pack(f"<{len(mini_chain)}i", *mini_chain)
    mini_table += struct.pack("<i", free) * (128 - len(mini_chain))
    return bytes(header) + table + directory + mini_table + bytes(512)


DAMAGED_XLS = [
    # The short sectors of the stream chain back to its start: the library would read on forever.
    (dict(mini_chain=[1, 0]), "a sector chain loops"),
    # The directory's sector leads back to itself.
    (dict(mini_chain=[1, -2], directory_next=1), "a sector chain loops"),
    # The stream's entry is its own neighbour.
    (dict(mini_chain=[1, -2], tree=(1, -1)), "its directory is not a tree"),
    (dict(mini_chain=[1, -2], stream_size=10_000_000), "a stream is larger than the file"),
    (dict(mini_chain=[500, -2]), "a sector chain leaves the file"),
    (dict(mini_chain=[7, -2]), "a sector chain does not end"),
]


@pytest.mark.parametrize("damage, reason", DAMAGED_XLS)
def test_an_xls_container_whose_chains_do_not_end_is_refused_before_it_is_read(tmp_path, damage,
                                                                               reason):
    path = tmp_path / "damaged.xls"
    path.write_bytes(compound_document(**damage))
    sound = tmp_path / "sound.xls"
    shutil.copy(os.path.join(DATA, "office_labels.xls"), sound)
    bad, fine = import_in_child(path, sound)
    assert refused(bad) == "the .xls file is damaged: " + reason
    assert fine["notices"] == [] and fine["added"] == {"sound": [2, 6]}


def test_a_sound_container_goes_on_to_the_workbook_reader(tmp_path):
    path = tmp_path / "sound.xls"
    path.write_bytes(compound_document(mini_chain=[1, -2]))
    [result] = import_in_child(path)
    assert not refused(result).startswith("the .xls file is damaged")
