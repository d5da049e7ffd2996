// One worksheet of an .xlsx workbook read as its cells, within the bounds of the whole workbook.
#include "files/excel/worksheet_reader.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/bounds.h"
#include "files/common.h"
#include "files/excel/cell_rules.h"
#include "files/excel/cell_text.h"
#include "files/texts.h"
#include "text_rules.h"

namespace wm::files::excel {
namespace {

using namespace pybind11::literals;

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

// How many decimals the number format of each cell style shows, looked up once per style.
class StyleLooks {
public:
    explicit StyleLooks(py::object worksheet) : worksheet_(std::move(worksheet)) {}

    int operator()(const py::handle& style_id) {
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
        const int decimals = decimals_of_format(cell.attr("number_format"));
        if (plain) known_.emplace(key, decimals);
        return decimals;
    }

private:
    py::object worksheet_;
    std::unordered_map<long, int> known_;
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
    // Whether a Save writes every cell back as the kind and value it holds, and loses no text.
    bool written_back() const { return written_back_; }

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
        bool error = text_of(cell["data_type"]) == "e";
        if (error && !holds_error(element)) {
            // A number in a date format that makes no date (the library says "#VALUE!"): the
            // number itself, which a Save keeps.
            py::object number = element.attr("findtext")(tags_.value);
            value = number.is_none() ? py::object(py::none()) : number_of(number);
            error = false;
        }
        if (PyUnicode_Check(value.ptr()) && own_text(element)) value = unescaped(value);
        ShownCell shown = shown_cell(value, [&] { return looks_(style); }, error);
        if (on_the_day_1900_never_had(element, value)) shown.written_back = false;
        place(row, column, std::move(shown));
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
        place(row, column, shown_cell(read, [&] { return looks_(style); }, kind == 'e'));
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

    // Day 60 of a workbook counting from 1900 is a 29 February that year never had, which the
    // workbook library reads as the 28th, day 59: a Save would move the date a day.
    bool on_the_day_1900_never_had(const py::object& element, const py::object& value) const {
        if (!py::isinstance(value, mod("datetime").attr("datetime"))) return false;
        py::object epoch = workbook_.attr("epoch");
        if (!epoch.equal(import_from("openpyxl.utils.datetime", "WINDOWS_EPOCH"))) return false;
        const double serial = py::cast<double>(number_of(element.attr("findtext")(tags_.value)));
        return serial >= 60 && serial < 61;
    }

    bool holds_error(const py::object& element) const {
        return text_of(attr_of(element, attrib_name_).attr("get")(t_name_)) == "e";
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

    void place(std::size_t row, std::size_t column, ShownCell shown) {
        if (row == 0 || column == 0) refuse_position();
        if (!shown.written_back) written_back_ = false;
        py::str text = std::move(shown.text);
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
                    if (r != box.min_row || c != box.min_col) cover(rows, r, c, empty);
        cells_.clear();
        return frame_of_rows(rows);
    }

    // Empties a cell a merged range covers. A text there, which office suites keep hidden when
    // cells are merged, would be lost by a Save.
    void cover(const py::list& rows, std::size_t row, std::size_t column, const py::str& empty) {
        PyObject* cells = PyList_GET_ITEM(rows.ptr(), static_cast<Py_ssize_t>(row - 1));
        if (PyUnicode_GET_LENGTH(PyList_GET_ITEM(cells, static_cast<Py_ssize_t>(column - 1))) != 0)
            written_back_ = false;
        put(rows, row, column, empty.inc_ref().ptr());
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
    bool written_back_ = true;
    std::vector<Box> merged_;
    std::size_t merged_cells_ = 0;
    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
};

}  // namespace

WorksheetTable read_worksheet(const py::object& workbook, py::object worksheet,
                              py::object shared_strings, const Tags& tags, Budget& budget) {
    WorksheetReader reader(workbook, std::move(worksheet), std::move(shared_strings), tags, budget);
    py::object frame = reader.table();
    return {frame, reader.cells(), reader.rows(), reader.columns(), reader.written_back()};
}

}  // namespace wm::files::excel
