// The Excel readers: every worksheet of a workbook as an all-text table, a number cell shown as its
// number format shows it (with the decimals that keep its value), a formula of any kind as its
// formula text, a text with the format's escapes read.
//
// A workbook is a zip archive of XML parts, so a small file can stand for a great deal: a cell at
// XFD1048576 makes a used area of seventeen thousand million cells, a merged range or a hyperlink
// can cover as many, and an archive member can unpack to gigabytes. What a workbook can make the
// reader hold and do is therefore bounded (files/bounds.h): the bytes the archive unpacks to are
// checked before anything is read, the worksheets are walked as a stream that lets every part go
// as soon as it has been read, and cells, merged ranges and texts are counted as they come, so a
// workbook past a bound is refused before the tables are built.
#include <map>
#include <utility>
#include <vector>
#include <string>

#include "files/bounds.h"
#include "files/excel/budget.h"
#include "files/excel/cell_text.h"
#include "files/excel/compound.h"
#include "files/excel/excel.h"
#include "files/excel/package_size.h"
#include "files/excel/part_elements.h"
#include "files/excel/worksheet_reader.h"
#include "files/excel/xls_reader.h"
#include "files/excel/xml_walk.h"
#include "files/common.h"
#include "files/texts.h"
#include "text_rules.h"

namespace wm::files::excel {
namespace {

using namespace pybind11::literals;

// The archive must not unpack to more than the bounds. The archive reader never gives more bytes
// for a member than its entry declares (it stops there and then fails the checksum), so the
// declared sizes bound what reading can unpack.
PackageSizes checked_sizes(const py::object& archive) {
    PackageSizes sizes = package_sizes(archive);
    if (sizes.total > bounds::kMaxUnpackedBytes)
        raise_value_error(texts::kWorkbookUnpacksPrefix + grouped_digits(bounds::kMaxUnpackedBytes) +
                          texts::kWorkbookUnpacksEnd);
    if (sizes.held > bounds::kMaxHeldPartBytes)
        raise_value_error(texts::kWorkbookHeldPartsPrefix + grouped_digits(bounds::kMaxHeldPartBytes) +
                          texts::kWorkbookUnpacksEnd);
    if (sizes.read > bounds::kMaxUnpackedBytes)
        raise_value_error(texts::kWorksheetBytesPrefix + grouped_digits(bounds::kMaxUnpackedBytes) +
                          texts::kWorksheetBytesEnd);
    return sizes;
}

// The workbook library finds a worksheet's size before anything else is read: it walks the part
// up to the end of its dimension element, or of its sheet data where there is none, and keeps
// every element that ended, emptied, in its parent until that parent ends too. The same walk,
// counted, so that no part can make it hold a long text, a deep nesting or millions of elements.
void walk_to_size(const py::object& source, const std::string& title, const py::str& dimension,
                  const py::str& data) {
    std::vector<py::object> open;
    std::vector<std::size_t> ended;  // for each open element, its children that have ended
    std::size_t held = 0;
    for_each_event(source, title, [&](bool started, py::handle element) {
        if (started) {
            open.push_back(py::reinterpret_borrow<py::object>(element));
            ended.push_back(0);
            refuse_past_depth(open.size(), title);
            return true;
        }
        // The library empties the element that ended: its children go.
        held -= ended.back();
        ended.pop_back();
        open.pop_back();
        py::object tag = tag_of(element);
        if (same_text(tag, dimension) || same_text(tag, data)) return false;
        if (open.empty()) return true;
        if (++held > bounds::kMaxSizeElements)
            raise_value_error(texts::kWorksheetSizeElementsPrefix + quoted(title) +
                              texts::kWorksheetSizeElementsMiddle +
                              grouped_digits(bounds::kMaxSizeElements) +
                              texts::kWorksheetSizeElementsEnd);
        ++ended.back();
        // This walk itself keeps nothing: the element that ended is its parent's last child.
        if (PySequence_DelItem(open.back().ptr(), -1) < 0) throw py::error_already_set();
        return true;
    });
}

// Before the workbook library opens the workbook: the elements of the parts it reads whole, what
// the archive unpacks to, and what finding each worksheet's size will make the library hold (a
// part that several worksheets name once). The parts are counted first: finding the worksheets
// reads some of them with the library.
void check_before_opening(const py::object& file) {
    py::object archive = py::module_::import("zipfile").attr("ZipFile")(file);
    closing(archive, [&] {
        check_parts_read_whole(archive);
        const PackageSizes sizes = checked_sizes(archive);
        const std::string ns = text_of(import_from("openpyxl.xml.constants", "SHEET_MAIN_NS"));
        const py::str dimension("{" + ns + "}dimension");
        const py::str data("{" + ns + "}sheetData");
        py::set present(archive.attr("namelist")());
        py::set walked;
        for (py::handle worksheet : sizes.worksheets) {
            py::object title = py::reinterpret_borrow<py::tuple>(worksheet)[0];
            py::object part = py::reinterpret_borrow<py::tuple>(worksheet)[1];
            if (!present.contains(part) || walked.contains(part)) continue;
            walked.add(part);
            py::object source = archive.attr("open")(part);
            closing(source, [&] { walk_to_size(source, py::str(title), dimension, data); });
        }
    });
}

// The workbook's shared texts with their escapes read, or none when they hold no escape: the
// workbook library reads only the escaped underscore, and that by dropping every "x005F_" it meets.
py::object shared_strings_read_whole(const py::object& workbook) {
    py::object archive = workbook.attr("_archive");
    py::object manifest = import_from("openpyxl.packaging.manifest", "Manifest")
                              .attr("from_tree")(import_from("openpyxl.xml.functions", "fromstring")(
                                  archive.attr("read")(
                                      import_from("openpyxl.xml.constants", "ARC_CONTENT_TYPES"))));
    py::object type =
        manifest.attr("find")(import_from("openpyxl.xml.constants", "SHARED_STRINGS"));
    if (type.is_none()) return py::none();
    const std::string part = text_of(type.attr("PartName")).substr(1);
    py::bytes raw = archive.attr("read")(part);
    if (!raw.contains(py::bytes("_x")) && !raw.contains(py::bytes("x005F_"))) return py::none();
    py::list strings;
    py::object item_tag = py::str("{" + text_of(import_from("openpyxl.xml.constants", "SHEET_MAIN_NS")) + "}si");
    py::object text_type = import_from("openpyxl.cell.text", "Text");
    py::object source = archive.attr("open")(part);
    closing(source, [&] {
        for (py::handle item : import_from("openpyxl.xml.functions", "iterparse")(source)) {
            py::object node = py::reinterpret_borrow<py::tuple>(item)[1];
            if (!py::object(node.attr("tag")).equal(item_tag)) continue;
            strings.append(unescaped(text_type.attr("from_tree")(node).attr("content")));
            node.attr("clear")();
        }
    });
    return std::move(strings);
}

// What a worksheet part's reading took, kept for a workbook that names the part again.
struct ReadPart {
    py::object frame;
    std::size_t cells, characters, rows, columns;
};

py::object read_workbook_tables(const py::object& file) {
    check_before_opening(file);
    py::object workbook = mod("load_workbook")(file, "read_only"_a = true, "data_only"_a = false);
    return closing(workbook, [&] {
        py::object result = mod("OrderedDict")();
        const Tags tags(py::str(import_from("openpyxl.xml.constants", "SHEET_MAIN_NS")));
        Budget budget;
        py::object strings = shared_strings_read_whole(workbook);
        // A part named by several worksheets is read once: its table is copied for the others,
        // each copy counted against the bounds as a table of its own.
        std::map<std::string, ReadPart> read;
        bool written_back = true;
        for (py::handle handle : workbook.attr("worksheets")) {
            py::object worksheet = py::reinterpret_borrow<py::object>(handle);
            const std::string title = py::str(worksheet.attr("title"));
            const std::string part = py::str(worksheet.attr("_worksheet_path"));
            auto found = read.find(part);
            if (found != read.end()) {
                const ReadPart& again = found->second;
                budget.check_cells(again.cells, title, again.rows, again.columns);
                budget.spend_characters(again.characters, title);
                budget.spend_cells(again.cells);
                result[worksheet.attr("title")] = again.frame.attr("copy")("deep"_a = true);
                continue;
            }
            const std::size_t before = budget.characters();
            const WorksheetTable table = read_worksheet(
                workbook, worksheet,
                strings.is_none() ? py::object(worksheet.attr("_shared_strings")) : strings, tags,
                budget);
            read.emplace(part, ReadPart{table.frame, table.cells, budget.characters() - before,
                                        table.rows, table.columns});
            result[worksheet.attr("title")] = table.frame;
            written_back = written_back && table.written_back;
        }
        result.attr(kWrittenBackAttribute) = py::bool_(written_back);
        return result;
    });
}

// The workbook is opened once, through the operating system's own name for it, and read from
// that one open file.
py::object read_xlsx_display_tables(py::object, py::object path) {
    py::object file = open_regular_file(path);
    return closing(file, [&] { return read_workbook_tables(file); });
}

// An ".xls" name is read by the file's content, as the library pandas reads such files with reads
// it: an .xlsx workbook saved under an .xls name (common in mail) opens as what it is.
py::object read_xls_named(py::object self, py::object path) {
    py::object file = open_regular_file(path);
    const bool zip = closing(file, [&] {
        return rules::is_zip_archive(std::string(py::bytes(file.attr("read")(8))));
    });
    return zip ? read_xlsx_display_tables(self, path) : read_xls_tables(self, path);
}

}  // namespace

void register_reader(py::object cls) {
    def(cls, "_text_from_excel_cell", &text_from_excel_cell, py::arg("cell"));
    def(cls, "_read_xlsx_display_tables", &read_xlsx_display_tables, py::arg("path"));
    def(cls, "_read_xls_tables", &read_xls_named, py::arg("path"));
}

}  // namespace wm::files::excel
