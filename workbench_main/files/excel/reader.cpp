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
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/bounds.h"
#include "files/excel/cell_rules.h"
#include "files/excel/compound.h"
#include "files/excel/package_size.h"
#include "files/excel/part_elements.h"
#include "files/excel/xml_walk.h"
#include "files/common.h"
#include "files/texts.h"
#include "text_rules.h"

namespace wm::files::excel {
namespace {

using namespace pybind11::literals;

rules::NumberLook look_of_format(const py::handle& format) {
    return rules::number_look(format.is_none() ? "General" : text_of(format));
}

// A text of the workbook's own (a shared or inline text, a formula's text result) with its escapes
// ("_x000D_", "_x005F_") read.
py::str unescaped(py::str text) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text.ptr());
    Py_ssize_t found = PyUnicode_FindChar(text.ptr(), '_', 0, length, 1);
    if (found >= 0) found = PyUnicode_Find(text.ptr(), py::str("_x").ptr(), found, length, 1);
    if (found == -2) throw py::error_already_set();
    if (found < 0) return text;
    py::bytes encoded = py::reinterpret_steal<py::bytes>(
        PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"));
    if (!encoded) throw py::error_already_set();
    const std::string plain = rules::unescaped_from_workbook(std::string(encoded));
    PyObject* back = PyUnicode_DecodeUTF8(plain.data(), static_cast<Py_ssize_t>(plain.size()),
                                          "surrogatepass");
    if (back == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(back);
}

// A data-table formula keeps its flags as the file's texts ("1", "true", "0").
bool flag_set(const py::handle& value) {
    if (value.is_none()) return false;
    if (py::isinstance<py::str>(value)) {
        const std::string text = py::str(value);
        return text == "1" || text == "true";
    }
    return PyObject_IsTrue(value.ptr()) == 1;
}

// What-if data tables show as =TABLE(row input cell, column input cell).
std::string data_table_text(const py::handle& formula) {
    const std::string r1 = text_of(attr_or(formula, "r1", py::none()));
    const std::string r2 = text_of(attr_or(formula, "r2", py::none()));
    if (flag_set(attr_or(formula, "dt2D", py::none()))) return "=TABLE(" + r1 + "," + r2 + ")";
    if (flag_set(attr_or(formula, "dtr", py::none()))) return "=TABLE(" + r1 + ",)";
    return "=TABLE(," + r1 + ")";
}

// Dates, times, durations and other kinds with a text form of their own give that text. A kind
// without one would read as "<... object at 0x...>" and be saved so into the user's file: such a
// workbook is refused, naming the kind.
py::str other_value_text(const py::handle& value) {
    if (py::isinstance(value, mod("ArrayFormula"))) return py::str(text_of(value.attr("text")));
    if (py::isinstance(value, mod("DataTableFormula"))) return py::str(data_table_text(value));
    py::object type = py::type::of(value);
    py::object object_str = py::module_::import("builtins").attr("object").attr("__str__");
    if (py::object(type.attr("__str__")).is(object_str)) {
        const std::string kind = py::str(type.attr("__name__"));
        throw py::type_error(texts::kUnreadableCellKind + kind);
    }
    return py::str(value);
}

// The text of an integer cell: its digits, as long as they are no more than an office program
// keeps; a longer one is shown as the number the office program holds.
py::str integer_text(const py::handle& value) {
    py::str digits(value);
    const Py_ssize_t sign = PyUnicode_READ_CHAR(digits.ptr(), 0) == '-' ? 1 : 0;
    if (PyUnicode_GET_LENGTH(digits.ptr()) - sign <= static_cast<Py_ssize_t>(rules::kSignificantDigits))
        return digits;
    const double number = PyLong_AsDouble(value.ptr());
    if (number == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
        PyErr_Clear();
        return digits;
    }
    return py::str(rules::number_text(number, rules::NumberLook{}));
}

// The text of one cell value; `look()` gives how its number format shows a number and is asked
// only for numbers.
template <typename Look>
py::str text_of_value(const py::handle& value, Look look) {
    if (value.is_none()) return py::str("");
    if (PyUnicode_Check(value.ptr())) return py::reinterpret_borrow<py::str>(value);
    if (PyBool_Check(value.ptr())) return py::str(value.ptr() == Py_True ? "TRUE" : "FALSE");
    const bool is_int = PyLong_Check(value.ptr());
    if (is_int || PyFloat_Check(value.ptr())) {
        const rules::NumberLook shown = look();
        if (is_int && !shown.scientific && shown.decimals == 0) return integer_text(value);
        const double number = is_int ? PyLong_AsDouble(value.ptr()) : PyFloat_AS_DOUBLE(value.ptr());
        if (number == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        return py::str(rules::number_text(number, shown));
    }
    return other_value_text(value);
}

py::str text_from_excel_cell(py::object, py::object cell) {
    return text_of_value(cell.attr("value"),
                         [&] { return look_of_format(cell.attr("number_format")); });
}

std::string quoted(const std::string& title) { return "\"" + title + "\""; }

// What one workbook has made the reader hold so far: the cells of the tables of the worksheets
// already read, and the characters of their texts.
class Budget {
public:
    // Worksheet `title` now needs `cells` cells (its area reaching row `rows` and column
    // `columns`, plus the cells of its merged ranges); past the bound it is refused.
    void check_cells(std::size_t cells, const std::string& title, std::size_t rows,
                     std::size_t columns) const {
        if (cells <= bounds::kMaxTableCells - spent_cells_) return;
        const std::string corner = rules::cell_reference(rows, columns);
        raise_value_error(texts::kWorkbookTooManyCellsPrefix +
                          grouped_digits(bounds::kMaxTableCells) +
                          texts::kWorkbookTooManyCellsMiddle + quoted(title) +
                          texts::kWorkbookTooManyCellsReaches + corner +
                          texts::kWorkbookTooManyCellsEnd);
    }
    void spend_cells(std::size_t cells) { spent_cells_ += cells; }
    std::size_t characters() const { return spent_characters_; }

    // The characters of a worksheet's texts once more: a worksheet part the workbook names again
    // makes a table of its own.
    void spend_characters(std::size_t length, const std::string& title) {
        if (length > bounds::kMaxTextCharacters - spent_characters_) refuse_text(title);
        spent_characters_ += length;
    }

    void spend_text(const py::handle& text, const std::string& title) {
        spend_characters(static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.ptr())), title);
    }

private:
    [[noreturn]] static void refuse_text(const std::string& title) {
        raise_value_error(texts::kWorkbookTooMuchTextPrefix +
                          grouped_digits(bounds::kMaxTextCharacters) +
                          texts::kWorkbookTooMuchTextMiddle + quoted(title) +
                          texts::kWorkbookTooMuchTextEnd);
    }

    std::size_t spent_cells_ = 0;
    std::size_t spent_characters_ = 0;
};

// rows * columns, or a number past every bound when that does not fit.
std::size_t area_of(std::size_t rows, std::size_t columns) {
    if (columns != 0 && rows > SIZE_MAX / columns) return SIZE_MAX;
    return rows * columns;
}

// The texts of the rows of a table as a frame: the first row gives the labels.
py::object frame_of_rows(py::list rows) {
    py::object frame_type = mod("pd").attr("DataFrame");
    if (rows.empty() || py::len(rows[0]) == 0) return frame_type();
    py::object labels = rows[0];
    rows.attr("__delitem__")(0);
    return frame_type(rows, "columns"_a = labels);
}

// ---------------------------------------------------------------------------- workbooks (.xlsx)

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

// Tags of the worksheet parts, in the namespace the workbook library reads.
struct Tags {
    explicit Tags(const std::string& ns)
        : row("{" + ns + "}row"),
          value("{" + ns + "}v"),
          formula("{" + ns + "}f"),
          merged("{" + ns + "}mergeCell"),
          link("{" + ns + "}hyperlink"),
          note("{" + ns + "}comment") {}
    py::str row, value, formula, merged, link, note;
};

// Walks the XML of one archive member as a stream. Every element is let go as soon as it has
// ended and been seen, so what is held stays small whatever the part holds; only an element of
// the tag `whole` is held with everything in it until it ends (at most kMaxRowElements elements),
// and then handed to `on_whole`. `on_start(element, tag)` sees every other element as it starts,
// with its attributes.
template <typename OnStart, typename OnWhole>
void walk_xml(const py::object& source, const py::str& whole, const std::string& title,
              OnStart on_start, OnWhole on_whole) {
    std::vector<py::object> open;
    std::size_t whole_depth = 0;  // 0: not inside a whole element
    std::size_t whole_elements = 0;
    for_each_event(source, title, [&](bool started, py::handle element) {
        if (started) {
            open.push_back(py::reinterpret_borrow<py::object>(element));
            refuse_past_depth(open.size(), title);
            if (whole_depth != 0) {
                if (++whole_elements > bounds::kMaxRowElements)
                    raise_value_error(texts::kWorksheetRowTooLargePrefix + quoted(title) +
                                      texts::kWorksheetRowTooLargeMiddle +
                                      grouped_digits(bounds::kMaxRowElements) +
                                      texts::kWorksheetRowTooLargeEnd);
                return true;
            }
            py::object tag = tag_of(element);
            if (same_text(tag, whole)) {
                whole_depth = open.size();
                whole_elements = 0;
            } else {
                on_start(element, tag);
            }
            return true;
        }
        const std::size_t depth = open.size();
        open.pop_back();
        if (whole_depth != 0 && depth > whole_depth) return true;  // part of the whole element
        if (depth == whole_depth) {
            whole_depth = 0;
            on_whole(element);
        }
        // The element that ended is the last of its parent's children the walk has seen: the
        // parser may be ahead, but every element is let go exactly once, at its own end.
        if (!open.empty() && PySequence_DelItem(open.back().ptr(), -1) < 0)
            throw py::error_already_set();
        return true;
    });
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

// The area an element's "ref" attribute names (a cell, a range, whole rows or whole columns):
// (min_col, min_row, max_col, max_row), each 0 when the reference leaves it open.
struct Box {
    std::size_t min_col = 0, min_row = 0, max_col = 0, max_row = 0;
};

Box box_of_ref(const py::handle& element) {
    py::object ref = element.attr("get")("ref");
    if (ref.is_none()) return {};
    py::tuple bounds = import_from("openpyxl.utils.cell", "range_boundaries")(ref);
    auto part = [&](std::size_t i) {
        py::object value = bounds[i];
        return value.is_none() ? std::size_t(0) : py::cast<std::size_t>(value);
    };
    return {part(0), part(1), part(2), part(3)};
}

// How the number format of each cell style shows a number, looked up once per style.
class StyleLooks {
public:
    explicit StyleLooks(py::object worksheet) : worksheet_(std::move(worksheet)) {}

    rules::NumberLook operator()(const py::handle& style_id) {
        const bool plain = PyLong_Check(style_id.ptr());
        long key = 0;
        if (plain) {
            key = PyLong_AsLong(style_id.ptr());
            if (key == -1 && PyErr_Occurred()) throw py::error_already_set();
            auto found = known_.find(key);
            if (found != known_.end()) return found->second;
        }
        // The workbook library's own look-up of a style's number format.
        py::object cell = import_from("openpyxl.cell.read_only", "ReadOnlyCell")(
            worksheet_, 1, 1, py::none(), "style_id"_a = style_id);
        const rules::NumberLook look = look_of_format(cell.attr("number_format"));
        if (plain) known_.emplace(key, look);
        return look;
    }

private:
    py::object worksheet_;
    std::unordered_map<long, rules::NumberLook> known_;
};

py::object int_of(const py::handle& text) {
    PyObject* number = PyNumber_Long(text.ptr());
    if (number == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(number);
}

py::object attr_of(const py::handle& object, const py::str& name) {
    PyObject* value = PyObject_GetAttr(object.ptr(), name.ptr());
    if (value == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(value);
}

// One worksheet read as its cells, placed by their own references as the workbook library's full
// mode places them: the used area runs from A1 to the last row and column that holds a cell
// (a formatted empty one too), a merged range, a hyperlink or a note; the cells a merged range
// covers are empty but for its first.
class WorksheetReader {
public:
    WorksheetReader(const py::object& workbook, py::object worksheet, py::object shared_strings,
                    const Tags& tags, Budget& budget)
        : workbook_(workbook),
          worksheet_(std::move(worksheet)),
          shared_strings_(std::move(shared_strings)),
          tags_(tags),
          budget_(budget),
          title_(py::str(worksheet_.attr("title"))),
          looks_(worksheet_) {}

    py::object table() {
        read_cells();
        read_notes();
        py::object frame = build();
        budget_.spend_cells(needed_cells());
        return frame;
    }

    // What the table took of the budget: its cells (and the cell that names its corner).
    std::size_t cells() const { return needed_cells(); }
    std::size_t rows() const { return rows_; }
    std::size_t columns() const { return columns_; }

private:
    struct Cell {
        std::size_t row, column;
        py::object text;
    };

    std::size_t needed_cells() const {
        const std::size_t held = std::max(area_of(rows_, columns_), cells_.size());
        return held > SIZE_MAX - merged_cells_ ? SIZE_MAX : held + merged_cells_;
    }

    void reach(std::size_t row, std::size_t column) {
        rows_ = std::max(rows_, row);
        columns_ = std::max(columns_, column);
        budget_.check_cells(needed_cells(), title_, rows_, columns_);
    }

    void reach_box(const Box& box) { reach(box.max_row, box.max_col); }

    void read_cells() {
        py::object source = worksheet_.attr("_get_source")();
        parser_ = import_from("openpyxl.worksheet._reader", "WorkSheetParser")(
            source, shared_strings_, "data_only"_a = false,
            "epoch"_a = workbook_.attr("epoch"), "date_formats"_a = workbook_.attr("_date_formats"),
            "timedelta_formats"_a = workbook_.attr("_timedelta_formats"));
        date_formats_ = workbook_.attr("_date_formats");
        closing(source, [&] {
            walk_xml(
                source, tags_.row, title_,
                [&](const py::handle& element, const py::handle& tag) {
                    if (same_text(tag, tags_.merged)) add_merged_range(box_of_ref(element));
                    else if (same_text(tag, tags_.link)) reach_box(box_of_ref(element));
                },
                [&](const py::handle& row) { read_row(row); });
        });
    }

    void add_merged_range(const Box& box) {
        if (box.min_col == 0 || box.min_row == 0 || box.max_col < box.min_col ||
            box.max_row < box.min_row)
            raise_value_error(texts::kWorksheetBadMergePrefix + quoted(title_) +
                              texts::kWorksheetBadMergeEnd);
        const std::size_t cells =
            area_of(box.max_row - box.min_row + 1, box.max_col - box.min_col + 1);
        merged_cells_ = cells > bounds::kMaxTableCells ? cells : merged_cells_ + cells;
        merged_.push_back(box);
        reach_box(box);
    }

    // Notes live in parts of their own, which the worksheet's relationships name.
    void read_notes() {
        py::object archive = workbook_.attr("_archive");
        py::object part = worksheet_.attr("_worksheet_path");
        py::object rels_path = import_from("openpyxl.packaging.relationship", "get_rels_path")(part);
        if (!py::list(archive.attr("namelist")()).contains(rels_path)) return;
        py::object rels =
            import_from("openpyxl.packaging.relationship", "get_dependents")(archive, rels_path);
        py::object notes_type = import_from("openpyxl.xml.constants", "COMMENTS_NS");
        py::str no_whole("");
        for (py::handle rel : rels.attr("find")(notes_type)) {
            py::object source = archive.attr("open")(rel.attr("target"));
            closing(source, [&] {
                walk_xml(
                    source, no_whole, title_,
                    [&](const py::handle& element, const py::handle& tag) {
                        if (same_text(tag, tags_.note)) reach_box(box_of_ref(element));
                    },
                    [](const py::handle&) {});
            });
        }
    }

    // A row's number as the workbook library reads it: its "r", else one after the last.
    std::size_t row_number(const py::handle& row) {
        py::object r = row.attr("get")("r");
        if (r.is_none()) return current_row_ + 1;
        PyObject* number = PyNumber_Long(r.ptr());
        if (number != nullptr) return count_of(py::reinterpret_steal<py::object>(number));
        if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
        PyErr_Clear();
        // "2.0" and the like: the library's own reading of a row, given the row's number alone.
        parser_.attr("parse_row")(row.attr("makeelement")(row.attr("tag"), py::dict("r"_a = r)));
        return count_of(parser_.attr("row_counter"));
    }

    // A row or column number from the file: one below 0 is refused.
    std::size_t count_of(const py::handle& number) const {
        const long long value = PyLong_AsLongLong(number.ptr());
        if (value == -1 && PyErr_Occurred()) {
            if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
            PyErr_Clear();
            return value < 0 ? refuse_position() : SIZE_MAX / 2;
        }
        if (value < 0) refuse_position();
        return static_cast<std::size_t>(value);
    }

    [[noreturn]] std::size_t refuse_position() const {
        raise_value_error(texts::kWorksheetBadCellPrefix + quoted(title_) +
                          texts::kWorksheetBadCellEnd);
    }

    void read_row(const py::handle& row) {
        current_row_ = row_number(row);
        current_column_ = 0;
        const Py_ssize_t count = PySequence_Size(row.ptr());
        if (count < 0) throw py::error_already_set();
        for (Py_ssize_t i = 0; i < count; ++i) {
            py::object cell = py::reinterpret_steal<py::object>(PySequence_GetItem(row.ptr(), i));
            if (!cell) throw py::error_already_set();
            read_cell(cell);
        }
        if (count > 0) budget_.check_cells(needed_cells(), title_, rows_, columns_);
    }

    void read_cell(const py::object& element) {
        if (!read_plain_cell(element)) read_cell_as_library_does(element);
    }

    // Any cell the fast reading below does not take: formulas, inline texts, dates and whatever
    // else, read by the workbook library's own parser, kept in step with the row and column.
    void read_cell_as_library_does(const py::object& element) {
        parser_.attr("row_counter") = py::int_(current_row_);
        parser_.attr("col_counter") = py::int_(current_column_);
        py::dict cell = parser_.attr("parse_cell")(element);
        const std::size_t row = count_of(cell["row"]);
        const std::size_t column = count_of(cell["column"]);
        current_column_ = column;
        py::object style = cell["style_id"];
        py::object value = cell["value"];
        if (PyUnicode_Check(value.ptr()) && own_text(element)) value = unescaped(value);
        place(row, column, text_of_value(value, [&] { return looks_(style); }));
    }

    // The usual cells, read here as the library's parser would: a number, a shared text, a truth
    // value, a formula's text result or an error text, or no value. False for any other cell.
    bool read_plain_cell(const py::object& element) {
        py::object attrib = attr_of(element, attrib_name_);
        PyObject* type = PyDict_GetItemWithError(attrib.ptr(), t_name_.ptr());
        if (type == nullptr && PyErr_Occurred()) throw py::error_already_set();
        char kind = 'n';
        if (type != nullptr) {
            if (!PyUnicode_Check(type)) return false;
            const std::string text = py::reinterpret_borrow<py::str>(type);
            if (text == "s" || text == "b" || text == "e" || text == "n") kind = text[0];
            else if (text == "str") kind = 'r';
            else return false;
        }
        py::object value = py::none();
        const Py_ssize_t parts = PySequence_Size(element.ptr());
        if (parts < 0) throw py::error_already_set();
        for (Py_ssize_t i = 0; i < parts; ++i) {
            py::object part = py::reinterpret_steal<py::object>(PySequence_GetItem(element.ptr(), i));
            if (!part) throw py::error_already_set();
            py::object tag = attr_of(part, tag_name_);
            if (same_text(tag, tags_.formula)) return false;
            if (value.is_none() && same_text(tag, tags_.value)) {
                value = attr_of(part, text_name_);
                if (value.is_none()) value = py::str("");
            }
        }
        PyObject* style_text = PyDict_GetItemWithError(attrib.ptr(), s_name_.ptr());
        if (style_text == nullptr && PyErr_Occurred()) throw py::error_already_set();
        py::object style = py::int_(0);
        if (style_text != nullptr) {
            if (!PyUnicode_Check(style_text) || PyUnicode_GET_LENGTH(style_text) == 0) return false;
            style = int_of(style_text);
        }
        PyObject* reference = PyDict_GetItemWithError(attrib.ptr(), r_name_.ptr());
        if (reference == nullptr && PyErr_Occurred()) throw py::error_already_set();
        std::size_t row = current_row_;
        std::size_t column = current_column_ + 1;
        if (reference != nullptr) {
            if (!PyUnicode_Check(reference) || PyUnicode_GET_LENGTH(reference) == 0) return false;
            const auto position = rules::plain_cell_position(py::reinterpret_borrow<py::str>(reference));
            if (!position) return false;
            row = position->first;
            column = position->second;
        }
        if (!value.is_none() && PyUnicode_GET_LENGTH(value.ptr()) == 0) value = py::none();
        py::object read = py::none();
        if (!value.is_none()) {
            switch (kind) {
                case 'n': {
                    if (date_formats_.contains(style)) return false;
                    read = number_of(value);
                    break;
                }
                case 's': read = shared_strings_[int_of(value)]; break;
                case 'b': read = py::bool_(PyObject_IsTrue(int_of(value).ptr()) == 1); break;
                case 'r': read = unescaped(value); break;  // a formula's text result
                default: read = value; break;              // an error text
            }
        }
        current_column_ = column;
        place(row, column, text_of_value(read, [&] { return looks_(style); }));
        return true;
    }

    // An inline text or a formula's text result: texts the file holds escaped. (A shared text is
    // read with the workbook.)
    bool own_text(const py::object& element) const {
        py::object type = attr_of(element, attrib_name_).attr("get")(t_name_);
        if (type.is_none()) return false;
        const std::string kind = py::str(type);
        return kind == "inlineStr" || kind == "str";
    }

    // As the library casts a number's text: a point or an exponent makes a float.
    static py::object number_of(const py::object& text) {
        const std::string digits = py::str(text);
        if (digits.find_first_of(".Ee") != std::string::npos) {
            PyObject* number = PyFloat_FromString(text.ptr());
            if (number == nullptr) throw py::error_already_set();
            return py::reinterpret_steal<py::object>(number);
        }
        return int_of(text);
    }

    void place(std::size_t row, std::size_t column, py::str text) {
        if (row == 0 || column == 0) refuse_position();
        budget_.spend_text(text, title_);
        if (!cells_.empty() && (row < cells_.back().row ||
                                (row == cells_.back().row && column <= cells_.back().column)))
            in_order_ = false;
        cells_.push_back({row, column, std::move(text)});
        rows_ = std::max(rows_, row);
        columns_ = std::max(columns_, column);
        if (cells_.size() > bounds::kMaxTableCells)
            budget_.check_cells(needed_cells(), title_, rows_, columns_);
    }

    py::object build() {
        budget_.check_cells(needed_cells(), title_, rows_, columns_);
        if (rows_ == 0 || columns_ == 0) return mod("pd").attr("DataFrame")();
        if (!in_order_)  // a later cell of the same place wins, as in the library's full mode
            std::stable_sort(cells_.begin(), cells_.end(), [](const Cell& a, const Cell& b) {
                return a.row < b.row || (a.row == b.row && a.column < b.column);
            });
        py::str empty("");
        py::list rows(rows_);
        for (std::size_t r = 0; r < rows_; ++r) {
            PyObject* cells = PyList_New(static_cast<Py_ssize_t>(columns_));
            if (cells == nullptr) throw py::error_already_set();
            for (std::size_t c = 0; c < columns_; ++c) {
                Py_INCREF(empty.ptr());
                PyList_SET_ITEM(cells, static_cast<Py_ssize_t>(c), empty.ptr());
            }
            PyList_SET_ITEM(rows.ptr(), static_cast<Py_ssize_t>(r), cells);
        }
        for (Cell& cell : cells_)
            put(rows, cell.row, cell.column, cell.text.release().ptr());
        for (const Box& box : merged_)
            for (std::size_t r = box.min_row; r <= box.max_row; ++r)
                for (std::size_t c = box.min_col; c <= box.max_col; ++c)
                    if (r != box.min_row || c != box.min_col) put(rows, r, c, empty.inc_ref().ptr());
        cells_.clear();
        return frame_of_rows(rows);
    }

    // Sets cell (row, column), counted from 1, to `text`, whose reference it takes.
    static void put(const py::list& rows, std::size_t row, std::size_t column, PyObject* text) {
        PyObject* cells = PyList_GET_ITEM(rows.ptr(), static_cast<Py_ssize_t>(row - 1));
        PyList_SetItem(cells, static_cast<Py_ssize_t>(column - 1), text);
    }

    py::object workbook_;
    py::object worksheet_;
    py::object shared_strings_;
    const Tags& tags_;
    Budget& budget_;
    std::string title_;
    StyleLooks looks_;
    py::object parser_;
    py::object date_formats_;
    py::str attrib_name_{"attrib"}, tag_name_{"tag"}, text_name_{"text"};
    py::str t_name_{"t"}, s_name_{"s"}, r_name_{"r"};
    std::size_t current_row_ = 0;
    std::size_t current_column_ = 0;
    std::vector<Cell> cells_;
    bool in_order_ = true;
    std::vector<Box> merged_;
    std::size_t merged_cells_ = 0;
    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
};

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
            WorksheetReader reader(workbook, worksheet,
                                   strings.is_none() ? py::object(worksheet.attr("_shared_strings")) : strings,
                                   tags, budget);
            py::object frame = reader.table();
            read.emplace(part, ReadPart{frame, reader.cells(), budget.characters() - before,
                                        reader.rows(), reader.columns()});
            result[worksheet.attr("title")] = frame;
        }
        return result;
    });
}

// The workbook is opened once, through the operating system's own name for it, and read from
// that one open file.
py::object read_xlsx_display_tables(py::object, py::object path) {
    py::object file = open_regular_file(path);
    return closing(file, [&] { return read_workbook_tables(file); });
}

// ---------------------------------------------------------------------- older workbooks (.xls)

// The text of an .xls cell: a number as the shortest text of at most 15 significant digits, as
// .xlsx workbooks show a number in the General format; a date as its date and time (a time alone
// on the epoch's day), a truth value as True or False; an error cell gives its error text, as in
// .xlsx workbooks.
py::str xls_cell_text(const py::object& xlrd, const py::handle& value, int type, int datemode) {
    switch (type) {
        case 3: {  // date
            py::object when;
            try {
                when = xlrd.attr("xldate").attr("xldate_as_datetime")(value, datemode);
            } catch (py::error_already_set& err) {
                if (!err.matches(PyExc_OverflowError)) throw;
                return py::str(value);
            }
            const int year = py::cast<int>(when.attr("year"));
            const int month = py::cast<int>(when.attr("month"));
            const int day = py::cast<int>(when.attr("day"));
            const bool epoch_day = datemode == 0 ? (year == 1899 && month == 12 && day == 31)
                                                 : (year == 1904 && month == 1 && day == 1);
            return py::str(epoch_day ? when.attr("time")() : when);
        }
        case 5:  // error
            return xlrd.attr("biffh").attr("error_text_from_code").attr("get")(value, "");  // a str
        case 4:  // truth value
            return py::str(py::bool_(PyObject_IsTrue(value.ptr()) == 1));
        case 2: {  // number
            const double number = PyFloat_Check(value.ptr()) ? PyFloat_AS_DOUBLE(value.ptr())
                                                             : py::cast<double>(value);
            return py::str(rules::number_text(number, rules::NumberLook{}));
        }
        default:
            if (PyUnicode_Check(value.ptr())) return py::reinterpret_borrow<py::str>(value);
            return py::str(value);
    }
}

py::object read_xls_book(const py::bytes& content) {
    py::object xlrd = py::module_::import("xlrd");
    // Each worksheet is loaded on its own, and its rows only as long as their last cell.
    py::object book = xlrd.attr("open_workbook")("file_contents"_a = content,
                                                 "on_demand"_a = true, "ragged_rows"_a = true);
    py::object result = mod("OrderedDict")();
    try {
        const int datemode = py::cast<int>(book.attr("datemode"));
        Budget budget;
        const auto count = py::cast<std::size_t>(book.attr("nsheets"));
        for (std::size_t index = 0; index < count; ++index) {
            py::object sheet = book.attr("sheet_by_index")(index);
            const std::string title = py::str(sheet.attr("name"));
            const auto rows = py::cast<std::size_t>(sheet.attr("nrows"));
            // The widest row, not the sheet's column count alone: a dimensions record met after
            // cells sets that count back to 0 while the rows already read keep their cells.
            auto columns = py::cast<std::size_t>(sheet.attr("ncols"));
            for (std::size_t r = 0; r < rows; ++r)
                columns = std::max(columns, py::cast<std::size_t>(sheet.attr("row_len")(r)));
            const std::size_t cells = area_of(rows, columns);
            budget.check_cells(cells, title, rows, columns);
            py::list texts;
            py::object to_bytes = py::module_::import("builtins").attr("bytes");
            py::str empty("");
            for (std::size_t r = 0; r < rows; ++r) {
                py::list values = sheet.attr("row_values")(r);
                const std::string kinds = py::bytes(to_bytes(sheet.attr("row_types")(r)));
                const std::size_t length =
                    std::min(static_cast<std::size_t>(PyList_GET_SIZE(values.ptr())), kinds.size());
                py::list row(static_cast<Py_ssize_t>(std::max(length, columns)));
                for (std::size_t c = 0; c < length; ++c) {
                    py::handle value = PyList_GET_ITEM(values.ptr(), static_cast<Py_ssize_t>(c));
                    py::str text = xls_cell_text(xlrd, value, static_cast<unsigned char>(kinds[c]),
                                                 datemode);
                    budget.spend_text(text, title);
                    PyList_SET_ITEM(row.ptr(), static_cast<Py_ssize_t>(c), text.release().ptr());
                }
                for (std::size_t c = length; c < columns; ++c)
                    PyList_SET_ITEM(row.ptr(), static_cast<Py_ssize_t>(c), empty.inc_ref().ptr());
                texts.append(row);
            }
            budget.spend_cells(cells);
            result[sheet.attr("name")] = frame_of_rows(texts);
            book.attr("unload_sheet")(index);
        }
    } catch (...) {
        book.attr("release_resources")();
        throw;
    }
    book.attr("release_resources")();
    return result;
}

// The older binary workbooks: every worksheet's cells as texts, the first row's as the labels,
// the cells a short row lacks as empty texts. The file is read whole, within the bound on its
// bytes, and its container checked before the library sees it.
py::object read_xls_tables(py::object, py::object path) {
    const std::string content = read_file_bytes_bounded(path, bounds::kMaxFileBytes);
    if (const auto fault = rules::compound_document_fault(content))
        raise_value_error(texts::kXlsDamaged + *fault);
    return read_xls_book(py::bytes(content));
}

}  // namespace

void register_reader(py::object cls) {
    def(cls, "_text_from_excel_cell", &text_from_excel_cell, py::arg("cell"));
    def(cls, "_read_xlsx_display_tables", &read_xlsx_display_tables, py::arg("path"));
    def(cls, "_read_xls_tables", &read_xls_tables, py::arg("path"));
}

}  // namespace wm::files::excel
