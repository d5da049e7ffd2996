"""Workbooks whose parts read whole by the workbook library would make it build millions of objects
are refused, naming the bound, before the library sees them.

A few kilobytes of styles, shared texts, relationships or properties can unpack to millions of XML
elements, each of which the library would make an object of: gigabytes and minutes. Each file is
opened by the main window's own import in a child process with a ceiling on its address space and
a time limit (tests/import_child.py).
"""
import os
import zipfile

import openpyxl
import pytest

from harness import run_child
from sheet_io_support import WORKSHEET, repack, worksheet_xml
from test_bounded_imports import ADDRESS_SPACE, CHILD, refused

# Every workbook here is refused or opened within seconds: twice the most one may take.
SECONDS = 30

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PACKAGE_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
SHARED_TEXTS_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"


def read_in_child(*paths):
    return run_child(CHILD, paths, ADDRESS_SPACE, SECONDS, env={"OPENBLAS_NUM_THREADS": "1"})["results"]


def sound(path):
    """Two labels and a row: what each crafted workbook holds beside its crafted part."""
    wb = openpyxl.Workbook()
    wb.active.append(["Dose", "Dead"])
    wb.active.append([0, 1])
    wb.save(path)
    return str(path)


def with_parts(path, parts, content_types=()):
    """The sound workbook with `parts` added or replaced, and overrides in its content types."""
    sound(path)
    if content_types:
        with zipfile.ZipFile(path) as archive:
            types = archive.read("[Content_Types].xml")
        overrides = "".join(f'<Override PartName="/{part}" ContentType="{kind}"/>'
                            for part, kind in content_types)
        parts = dict(parts, **{"[Content_Types].xml": types.replace(b"</Types>",
                                                                   overrides.encode() + b"</Types>")})
    return repack(path, add=parts)


def relationships(*entries):
    """A relationships part: (id, type, target) entries, the type the last segment of its name."""
    body = "".join(f'<Relationship Id="{rid}" Type="{REL}/{kind}" Target="{target}"/>'
                   for rid, kind, target in entries)
    return f'<Relationships xmlns="{PACKAGE_REL}">{body}</Relationships>'.encode()


def workbook_part(sheets, names=b"", external=b""):
    """A workbook part naming `sheets`: (name, relationship id) pairs."""
    listed = "".join(f'<sheet name="{name}" sheetId="{i}" r:id="{rid}"/>'
                     for i, (name, rid) in enumerate(sheets, 1))
    return (f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>{listed}</sheets>'.encode()
            + (b"<externalReferences>" + external + b"</externalReferences>" if external else b"")
            + b"<definedNames>" + names + b"</definedNames></workbook>")


# ------------------------------------------------------------------ styles

FILLS = b'<fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>'
XF = b'<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'


def stylesheet(**bodies):
    """A styles part whose lists hold `bodies`; the lists the library needs hold one entry."""
    lists = {"numFmts": b"", "fonts": b"<font/>", "fills": FILLS, "borders": b"<border/>",
             "cellStyleXfs": XF, "cellXfs": XF,
             "cellStyles": b'<cellStyle name="Normal" xfId="0" builtinId="0"/>'}
    colours = {name: bodies.pop(name) for name in ("indexedColors", "mruColors") if name in bodies}
    lists.update(bodies)
    xml = f'<styleSheet xmlns="{MAIN}">'.encode()
    xml += b"".join(b"<%s>%s</%s>" % (name.encode(), body, name.encode()) for name, body in lists.items())
    if colours:
        xml += b"<colors>" + b"".join(b"<%s>%s</%s>" % (name.encode(), body, name.encode())
                                      for name, body in colours.items()) + b"</colors>"
    return xml + b"</styleSheet>"


def styled(path, **bodies):
    return with_parts(path, {"xl/styles.xml": stylesheet(**bodies)})


# Each list of the styles, an entry of it and its name in the notice.
STYLE_LISTS = [
    ("numFmts", b'<numFmt numFmtId="164" formatCode="0"/>', "number formats"),
    ("fonts", b"<font/>", "fonts"),
    ("fills", b"<fill/>", "fills"),
    ("borders", b"<border/>", "borders"),
    ("cellStyleXfs", b"<xf/>", "cell style formats"),
    ("cellXfs", b"<xf/>", "cell formats"),
    ("cellStyles", b"<cellStyle/>", "cell styles"),
    ("dxfs", b"<dxf/>", "differential formats"),
    ("tableStyles", b"<tableStyle/>", "table styles"),
    ("indexedColors", b"<rgbColor/>", "colours"),
    ("mruColors", b"<color/>", "colours"),
]


def test_a_styles_list_past_its_bound_is_refused(tmp_path):
    paths = [styled(tmp_path / f"{name}.xlsx", **{name: entry * 65_537}) for name, entry, _ in STYLE_LISTS]
    reasons = [refused(result) for result in read_in_child(*paths)]
    assert reasons == [f"the workbook's styles hold more than 65,536 {what}" for _, _, what in STYLE_LISTS]


def test_styles_lists_at_their_bound_open(tmp_path):
    fonts = styled(tmp_path / "fonts.xlsx", fonts=b"<font/>" * 65_536)
    formats = styled(tmp_path / "formats.xlsx", cellXfs=XF * 65_536)
    assert read_in_child(fonts, formats) == [
        {"path": fonts, "added": {"fonts": [1, 2]}, "notices": []},
        {"path": formats, "added": {"formats": [1, 2]}, "notices": []}]


def blocks(item, count, size=1_000_000):
    """`count` copies of `item` as blocks of about `size` bytes, so that no part is held whole here."""
    per_block = max(1, size // len(item))
    full, rest = divmod(count, per_block)
    return [item * per_block] * full + [item * rest]


def styles_blocks(list_name, item, count):
    head, tail = stylesheet(**{list_name: b"|"}).split(b"|")
    return [head, *blocks(item, count), tail]


# The workbooks of the report: 244 kB of styles with 5.8 million fonts took 3.5 GB and 150 s and
# then failed for want of memory; 930,000 cell formats took 50 s and 1.5 GB.
@pytest.mark.parametrize("list_name, item, count, what", [
    ("fonts", b"<font/>", 5_800_000, "fonts"),
    ("cellXfs", XF, 930_000, "cell formats"),
])
def test_the_reported_styles_are_refused_at_once(tmp_path, list_name, item, count, what):
    path = with_parts(tmp_path / "book.xlsx", {"xl/styles.xml": styles_blocks(list_name, item, count)})
    assert os.path.getsize(path) < 400_000
    [result] = read_in_child(path)
    assert refused(result) == f"the workbook's styles hold more than 65,536 {what}"


@pytest.mark.parametrize("make, reason", [
    # Half a million parts of one font.
    (lambda path: styled(path, fonts=b"<font>" + b"<b/>" * 500_000 + b"</font>"),
     "the workbook's styles hold more than 500,000 XML elements"),
    # A number format one character too long, which the library would match against its date
    # patterns once for every cell format that names it.
    (lambda path: styled(path, numFmts=b'<numFmt numFmtId="164" formatCode="%s"/>' % (b"0" * 1_001),
                         cellXfs=b'<xf numFmtId="164" fontId="0" fillId="0" borderId="0"/>' * 65_536),
     "a number format of the workbook's styles is longer than 1,000 characters"),
])
def test_styles_past_their_bounds_on_elements_and_codes_are_refused(tmp_path, make, reason):
    [result] = read_in_child(make(tmp_path / "book.xlsx"))
    assert refused(result) == reason


def test_a_number_format_of_the_longest_code_shows_its_cells(tmp_path):
    code = "0." + "0" * 998
    path = with_parts(tmp_path / "book.xlsx", {
        "xl/styles.xml": stylesheet(numFmts=f'<numFmt numFmtId="164" formatCode="{code}"/>'.encode(),
                                    cellXfs=XF + b'<xf numFmtId="164" fontId="0" fillId="0" borderId="0"/>'),
        WORKSHEET: worksheet_xml('<row r="1"><c r="A1" t="inlineStr"><is><t>Dose</t></is></c></row>'
                                 '<row r="2"><c r="A2" s="1"><v>1</v></c></row>')})
    [result] = read_in_child(path)
    assert result == {"path": path, "added": {"book": [1, 1]}, "notices": []}


# ------------------------------------------------------------------ shared texts

def with_shared_texts(path, texts, cells=""):
    """The sound workbook with shared texts `texts` (blocks of bytes), and a worksheet of `cells`."""
    head = f'<sst xmlns="{MAIN}">'.encode()
    parts = {"xl/sharedStrings.xml": [head, *texts, b"</sst>"]}
    if cells:
        parts[WORKSHEET] = worksheet_xml(cells)
    return with_parts(path, parts, [("xl/sharedStrings.xml", SHARED_TEXTS_TYPE)])


RUN = b"<r><t>a</t></r>"


@pytest.mark.parametrize("make, reason", [
    (lambda path: with_shared_texts(path, blocks(b"<si/>", 1_048_577)),
     "the workbook holds more than 1,048,576 shared texts"),
    # The report's 194 kB workbook: 6.5 million runs in one shared text opened after 56 s at 3 GB.
    (lambda path: with_shared_texts(path, [b"<si>", *blocks(RUN, 6_500_000), b"</si>"]),
     "a shared text of the workbook has more than 32,767 runs"),
    (lambda path: with_shared_texts(path, blocks(b'<si><t>a</t><phoneticPr fontId="0"/></si>', 700_000)),
     "the workbook's shared texts hold more than 2,097,152 XML elements"),
    (lambda path: with_shared_texts(path, blocks(b"<si>" + RUN * 3 + b"</si>", 43_691)),
     "the workbook's shared texts hold more than 131,072 runs"),
])
def test_shared_texts_past_a_bound_are_refused(tmp_path, make, reason):
    path = make(tmp_path / "book.xlsx")
    assert os.path.getsize(path) < 300_000
    [result] = read_in_child(path)
    assert refused(result) == reason


def test_the_most_shared_texts_open(tmp_path):
    # As many texts as a worksheet has rows, each with its characters: the bound on texts and the
    # bound on their elements meet. The library takes some seconds over them.
    cells = ('<row r="1"><c r="A1" t="inlineStr"><is><t>Dose</t></is></c></row>'
             '<row r="2"><c r="A2" t="s"><v>1048575</v></c></row>')
    path = with_shared_texts(tmp_path / "book.xlsx", blocks(b"<si><t>x</t></si>", 1_048_576), cells)
    [result] = run_child(CHILD, [path], ADDRESS_SPACE, 2 * SECONDS)["results"]
    assert result == {"path": path, "added": {"book": [1, 1]}, "notices": []}


def test_a_shared_text_of_the_most_runs_shows_whole(tmp_path):
    cells = ('<row r="1"><c r="A1" t="inlineStr"><is><t>Dose</t></is></c></row>'
             '<row r="2"><c r="A2" t="s"><v>0</v></c></row>')
    path = with_shared_texts(tmp_path / "book.xlsx", [b"<si>" + RUN * 32_767 + b"</si>"], cells)
    [result] = read_in_child(path)
    assert result == {"path": path, "added": {"book": [1, 1]}, "notices": []}


# ------------------------------------------------------------------ the workbook part and the others

def many_sheets(path, count):
    return with_parts(path, {"xl/workbook.xml": workbook_part([(f"S{i}", "rId1") for i in range(count)])})


def many_names(path, count):
    names = b"".join(b'<definedName name="N%d">Sheet!$A$1</definedName>' % i for i in range(count))
    return with_parts(path, {"xl/workbook.xml": workbook_part([("Sheet", "rId1")], names=names)})


def workbook_relationships(extra):
    return relationships(("rId1", "worksheet", "worksheets/sheet1.xml"), ("rIdS", "styles", "styles.xml"),
                         *[(f"x{i}", "image", f"nothing{i}.png") for i in range(extra)])


def one_rels_part_named_often(path, sheets=30, entries=10_000):
    """A worksheet part that `sheets` sheets name, whose relationships hold `entries`: read for each."""
    return with_parts(path, {
        "xl/workbook.xml": workbook_part([(f"S{i}", "rId1") for i in range(sheets)]),
        "xl/worksheets/_rels/sheet1.xml.rels": relationships(
            *[(f"p{i}", "image", "../media/nothing.png") for i in range(entries)])})


def many_overrides(path, count):
    with zipfile.ZipFile(sound(path)) as archive:
        types = archive.read("[Content_Types].xml")
    overrides = b"".join(b'<Override PartName="/x%d" ContentType="a/b"/>' % i for i in range(count))
    return repack(path, add={"[Content_Types].xml": types.replace(b"</Types>", overrides + b"</Types>")})


def many_properties(path, count):
    body = b"".join(b'<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="%d" name="p%d">'
                    b"<vt:lpwstr>v</vt:lpwstr></property>" % (i + 2, i) for i in range(count))
    return with_parts(path, {"docProps/custom.xml": (
        b'<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" '
        b'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">'
        + body + b"</Properties>")})


def external_link_named_often(path, times=3, cells=100_000):
    """One external link of 100,000 cached cells that the workbook part names three times."""
    references = b"".join(b'<externalReference r:id="rIdX"/>' for _ in range(times))
    link = (f'<externalLink xmlns="{MAIN}"><externalBook xmlns:r="{REL}" r:id="rId1"><sheetDataSet>'
            '<sheetData sheetId="0"><row r="1">').encode() + b'<cell r="A1"><v>1</v></cell>' * cells + \
        b"</row></sheetData></sheetDataSet></externalBook></externalLink>"
    return with_parts(path, {
        "xl/workbook.xml": workbook_part([("Sheet", "rId1")], external=references),
        "xl/_rels/workbook.xml.rels": relationships(
            ("rId1", "worksheet", "worksheets/sheet1.xml"), ("rIdS", "styles", "styles.xml"),
            ("rIdX", "externalLink", "externalLinks/externalLink1.xml")),
        "xl/externalLinks/externalLink1.xml": link,
        "xl/externalLinks/_rels/externalLink1.xml.rels": (
            f'<Relationships xmlns="{PACKAGE_REL}"><Relationship Id="rId1" Type="{REL}/externalLinkPath" '
            'Target="other.xlsx" TargetMode="External"/></Relationships>').encode()})


def chart_sheet(path, anchors, points=0, picture_bytes=0):
    """A worksheet and a chart sheet as the library writes them, whose drawing has `anchors`
    anchors, each showing the one chart (of `points` cached values), or the one picture of
    `picture_bytes` bytes."""
    from openpyxl.chart import BarChart, Reference
    wb = openpyxl.Workbook()
    wb.active.append(["Dose", "Dead"])
    wb.active.append([0, 1])
    chart = BarChart()
    chart.add_data(Reference(wb.active, min_col=2, min_row=1, max_row=2))
    wb.create_chartsheet("Chart").add_chart(chart)
    wb.save(path)
    with zipfile.ZipFile(path) as archive:
        drawing = archive.read("xl/drawings/drawing1.xml").decode()
        chart_xml = archive.read("xl/charts/chart1.xml")
    head, _, rest = drawing.partition("<absoluteAnchor>")
    anchor, _, tail = rest.partition("</absoluteAnchor>")
    if picture_bytes:
        anchor = ('<pos x="0" y="0" /><ext cx="0" cy="0" /><pic><nvPicPr><cNvPr id="2" name="P" />'
                  '<cNvPicPr /></nvPicPr><blipFill><a:blip r:embed="rIdP" /></blipFill><spPr /></pic>'
                  "<clientData />")
    cache = b"".join(b'<pt idx="%d"><v>1</v></pt>' % i for i in range(points))
    return repack(path, add={
        "xl/drawings/drawing1.xml": (head + f"<absoluteAnchor>{anchor}</absoluteAnchor>" * anchors + tail).encode(),
        "xl/drawings/_rels/drawing1.xml.rels": relationships(
            ("rId1", "chart", "/xl/charts/chart1.xml"), ("rIdP", "image", "/xl/media/image1.png")),
        "xl/charts/chart1.xml": chart_xml.replace(
            b"</f></numRef>", b'</f><numCache><ptCount val="%d"/>%s</numCache></numRef>' % (points, cache)),
        "xl/media/image1.png": b"\x89PNG\r\n\x1a\n" + bytes(picture_bytes)})


OTHER = ("the workbook's parts read whole besides its styles and shared texts hold more than 250,000 "
         "XML elements (a part counted at each reading), passed in part ")


@pytest.mark.parametrize("make, reason", [
    (lambda path: many_sheets(path, 10_001), "the workbook names more than 10,000 sheets"),
    (lambda path: many_names(path, 100_001), "the workbook defines more than 100,000 names"),
    (lambda path: with_parts(path, {"xl/_rels/workbook.xml.rels": workbook_relationships(250_000)}),
     OTHER + '"xl/_rels/workbook.xml.rels"'),
    (lambda path: many_overrides(path, 250_000), OTHER + '"[Content_Types].xml"'),
    (lambda path: many_properties(path, 125_000), OTHER + '"docProps/custom.xml"'),
    # Each alone is small: read once for each naming, they are not.
    (one_rels_part_named_often, OTHER + '"xl/worksheets/_rels/sheet1.xml.rels"'),
    (external_link_named_often, OTHER + '"xl/externalLinks/externalLink1.xml"'),
    # Read again for each anchor, and kept: 3,000 charts of 1,000 values each.
    (lambda path: chart_sheet(path, 3_000, points=1_000), OTHER + '"xl/charts/chart1.xml"'),
    (lambda path: chart_sheet(path, 200, picture_bytes=1_000_000),
     "the workbook's chart sheets would read more than 100,000,000 bytes of pictures (a picture "
     "counted at each place it shows)"),
], ids=["sheets", "names", "relationships", "content types", "properties", "named often",
        "external link", "chart", "picture"])
def test_other_parts_read_whole_past_a_bound_are_refused(tmp_path, make, reason):
    path = make(tmp_path / "book.xlsx")
    assert os.path.getsize(path) < 2_000_000
    sound_path = sound(tmp_path / "sound.xlsx")
    big, fine = read_in_child(path, sound_path)
    assert refused(big) == reason
    # The same window opens the next workbook as usual.
    assert fine == {"path": sound_path, "added": {"sound": [1, 2]}, "notices": []}


@pytest.mark.parametrize("make, reason", [
    (lambda path: with_parts(path, {"xl/styles.xml": styles_blocks("fonts", b"a", 11_000_000)}),
     'part "xl/styles.xml" holds a text of more than 10,000,000 bytes'),
    (lambda path: with_parts(path, {"docProps/core.xml": b"<a>" * 65 + b"</a>" * 65}),
     'part "docProps/core.xml" nests its XML more than 64 levels deep'),
])
def test_a_part_read_whole_is_bounded_on_its_texts_and_nesting(tmp_path, make, reason):
    [result] = read_in_child(make(tmp_path / "book.xlsx"))
    assert refused(result) == reason


def test_parts_within_the_bounds_open(tmp_path):
    sheets = many_sheets(tmp_path / "sheets.xlsx", 100)
    named = one_rels_part_named_often(tmp_path / "named.xlsx", sheets=20)
    chart = chart_sheet(tmp_path / "chart.xlsx", 10, points=1_000)
    results = read_in_child(sheets, named, chart)
    assert [r["notices"] for r in results] == [[], [], []]
    assert [r["added"] for r in results] == [{"sheets": [100, 2]}, {"named": [20, 2]}, {"chart": [1, 2]}]


@pytest.mark.parametrize("part, content", [
    ("xl/styles.xml", b"<styleSheet"),
    ("xl/workbook.xml", f'<workbook xmlns="{MAIN}"><sheets><sheet/></sheets></workbook>'.encode()),
    ("[Content_Types].xml", b"<Types><Default/></Types>"),
])
def test_a_part_the_library_cannot_read_is_left_to_it_to_name(tmp_path, part, content):
    path = with_parts(tmp_path / "book.xlsx", {part: content})
    with pytest.raises(Exception) as library_error:
        openpyxl.load_workbook(path, read_only=True)
    [result] = read_in_child(path)
    assert refused(result) == str(library_error.value)


# ------------------------------------------------------------------ the check before a Save

def test_a_workbook_whose_relationships_are_read_too_often_is_not_written_over(app, tmp_path):
    # Fifty worksheets name one part whose relationships (printer settings, which the writer keeps)
    # hold 6,000 entries, within the megabyte the check reads of a relationships part: each is read
    # for every worksheet that names it.
    def printer_settings(path, entries, sheets=50):
        wb = openpyxl.Workbook()
        wb.active.append(["Dose"])
        wb.save(path)
        rels = relationships(*[(f"p{i}", "printerSettings", "../printerSettings/p.bin")
                               for i in range(entries)])
        assert len(rels) < 1 << 20
        return repack(path, add={
            "xl/workbook.xml": workbook_part([(f"S{i}", f"rId{i}") for i in range(sheets)]),
            "xl/_rels/workbook.xml.rels": relationships(
                ("rIdS", "styles", "styles.xml"), ("rIdT", "theme", "theme/theme1.xml"),
                *[(f"rId{i}", "worksheet", "worksheets/sheet1.xml") for i in range(sheets)]),
            "xl/worksheets/_rels/sheet1.xml.rels": rels,
            "xl/printerSettings/p.bin": b"\0"})
    assert app._workbook_writes_back(printer_settings(tmp_path / "few.xlsx", 10))
    assert app._workbook_writes_back(printer_settings(tmp_path / "once.xlsx", 6_000, sheets=1))
    assert not app._workbook_writes_back(printer_settings(tmp_path / "often.xlsx", 6_000))
