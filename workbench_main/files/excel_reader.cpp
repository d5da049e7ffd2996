// The Excel readers: every worksheet of a workbook as an all-text table, a number cell shown with
// the decimals of its number format, a formula of any kind as its formula text.
#include <string>
#include <unordered_map>
#include <vector>

#include "files/cell_rules.h"
#include "files/common.h"
#include "files/texts.h"

namespace wm::files {
namespace {

using namespace pybind11::literals;

int decimals_of_format(const py::handle& format) {
    return rules::display_decimals(format.is_none() ? "General" : text_of(format));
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

// The text of one cell value; `decimals()` gives the decimals its number format shows and is
// asked only for numbers.
template <typename Decimals>
py::str text_of_value(const py::handle& value, Decimals decimals) {
    if (value.is_none()) return py::str("");
    if (PyUnicode_Check(value.ptr())) return py::reinterpret_borrow<py::str>(value);
    if (PyBool_Check(value.ptr())) return py::str(value.ptr() == Py_True ? "TRUE" : "FALSE");
    const bool is_int = PyLong_Check(value.ptr());
    if (is_int || PyFloat_Check(value.ptr())) {
        const int count = decimals();
        if (is_int && count == 0) return py::str(value);
        const double number =
            is_int ? py::cast<double>(py::float_(py::reinterpret_borrow<py::object>(value))) : PyFloat_AS_DOUBLE(value.ptr());
        return py::str(rules::number_text(number, count));
    }
    return other_value_text(value);
}

py::str text_from_excel_cell(py::object, py::object cell) {
    return text_of_value(cell.attr("value"),
                         [&] { return decimals_of_format(cell.attr("number_format")); });
}

// The texts of a worksheet's rows as a table: the first row gives the labels, every other row is
// padded with empty texts or cut to their number.
py::object table_of_rows(std::vector<py::list>& rows) {
    py::object frame_type = mod("pd").attr("DataFrame");
    if (rows.empty() || py::len(rows.front()) == 0) return frame_type();
    const std::size_t width = py::len(rows.front());
    py::list data;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        py::list& cells = rows[i];
        while (py::len(cells) < width) cells.append("");
        if (py::len(cells) > width) cells.attr("__delitem__")(py::slice(width, py::len(cells), 1));
        data.append(cells);
    }
    return frame_type(data, "columns"_a = rows.front());
}

// Full mode: the used area as openpyxl builds it, from A1 to the last row and column with a cell.
py::object read_full_worksheet(const py::handle& ws) {
    std::vector<py::list> rows;
    for (py::handle row : ws.attr("iter_rows")()) {
        py::list texts;
        for (py::handle cell : row)
            texts.append(text_of_value(cell.attr("value"),
                                       [&] { return decimals_of_format(cell.attr("number_format")); }));
        rows.push_back(std::move(texts));
    }
    return table_of_rows(rows);
}

// Read-only mode streams the cells without building the worksheet, several times faster on large
// workbooks. It is used only where it gives the very texts of full mode: full mode blanks the
// covered cells of merged ranges and adds cells for hyperlinks and notes, so a worksheet holding
// any of them is read in full mode; read-only mode trusts the size the file claims, so the size is
// dropped and the used area found from the cells themselves.
bool streams_like_full_mode(const py::handle& wb, const py::handle& ws) {
    py::object archive = attr_or(wb, "_archive", py::none());
    py::object part = attr_or(ws, "_worksheet_path", py::none());
    if (archive.is_none() || part.is_none()) return false;
    py::bytes xml = archive.attr("read")(part);
    for (const char* marker : {"mergeCell", "hyperlink"})
        if (xml.attr("find")(py::bytes(marker)).cast<long>() >= 0) return false;
    py::object rels = py::module_::import("openpyxl.packaging.relationship")
                          .attr("get_rels_path")(part);
    if (py::list(archive.attr("namelist")()).contains(rels)) {
        py::bytes links = archive.attr("read")(rels);
        if (links.attr("find")(py::bytes("comments")).cast<long>() >= 0) return false;
    }
    return true;
}

// Number formats are looked up once per cell style rather than once per cell.
class DecimalsByStyle {
public:
    int operator()(const py::handle& cell) {
        py::object id = attr_or(cell, "_style_id", py::none());
        if (id.is_none()) return decimals_of_format(cell.attr("number_format"));
        const long key = id.cast<long>();
        auto found = known_.find(key);
        if (found != known_.end()) return found->second;
        const int count = decimals_of_format(cell.attr("number_format"));
        known_.emplace(key, count);
        return count;
    }

private:
    std::unordered_map<long, int> known_;
};

py::object read_streamed_worksheet(const py::handle& ws, DecimalsByStyle& decimals) {
    ws.attr("reset_dimensions")();
    std::vector<py::list> rows;
    std::size_t used_rows = 0;
    std::size_t width = 0;
    for (py::handle row : ws.attr("iter_rows")()) {
        py::list texts;
        for (py::handle cell : row)
            texts.append(text_of_value(cell.attr("value"), [&] { return decimals(cell); }));
        const std::size_t length = py::len(texts);
        rows.push_back(std::move(texts));
        if (length > 0) {
            used_rows = rows.size();
            if (length > width) width = length;
        }
    }
    rows.resize(used_rows);
    for (py::list& texts : rows)
        while (py::len(texts) < width) texts.append("");
    return table_of_rows(rows);
}

py::object read_xlsx_display_tables(py::object, py::object path) {
    py::object load = mod("load_workbook");
    py::object wb = load(path, "read_only"_a = true, "data_only"_a = false);
    py::object result = mod("OrderedDict")();
    bool streamed = true;
    try {
        for (py::handle ws : wb.attr("worksheets"))
            if (!streams_like_full_mode(wb, ws)) streamed = false;
        if (streamed) {
            DecimalsByStyle decimals;
            for (py::handle ws : wb.attr("worksheets"))
                result[ws.attr("title")] = read_streamed_worksheet(ws, decimals);
        }
    } catch (...) {
        wb.attr("close")();
        throw;
    }
    wb.attr("close")();
    if (streamed) return result;
    wb = load(path, "data_only"_a = false);
    for (py::handle ws : wb.attr("worksheets"))
        result[ws.attr("title")] = read_full_worksheet(ws);
    wb.attr("close")();
    return result;
}

// The older binary workbooks go through pandas (xlrd underneath): every cell read as text, no text
// taken for a missing value, and the cells a short row lacks filled with empty text.
py::object read_xls_tables(py::object, py::object path) {
    py::object tables = mod("pd").attr("read_excel")(
        path, "sheet_name"_a = py::none(), "dtype"_a = py::module_::import("builtins").attr("str"),
        "keep_default_na"_a = false);
    py::object result = mod("OrderedDict")();
    for (const auto& [title, table] : items_of(tables)) result[title] = table.attr("fillna")("");
    return result;
}

}  // namespace

void register_excel_reader(py::object cls) {
    def(cls, "_text_from_excel_cell", &text_from_excel_cell, py::arg("cell"));
    def(cls, "_read_xlsx_display_tables", &read_xlsx_display_tables, py::arg("path"));
    def(cls, "_read_xls_tables", &read_xls_tables, py::arg("path"));
}

}  // namespace wm::files
