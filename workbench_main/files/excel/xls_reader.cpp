// The older binary workbooks (.xls): each worksheet's cells as the texts they show.
#include "files/excel/xls_reader.h"

#include <algorithm>
#include <string>

#include "files/bounds.h"
#include "files/common.h"
#include "files/excel/budget.h"
#include "files/excel/compound.h"
#include "files/excel/value_rules.h"
#include "files/texts.h"
#include "text_rules.h"

namespace wm::files::excel {
namespace {

using namespace pybind11::literals;

double number_of(const py::handle& value) {
    return PyFloat_Check(value.ptr()) ? PyFloat_AS_DOUBLE(value.ptr()) : py::cast<double>(value);
}

// The day a workbook counts its dates from, and the workbook library's reading of a day count.
struct DateSystem {
    explicit DateSystem(int datemode)
        : from_1900(datemode == 0),
          from_excel(import_from("openpyxl.utils.datetime", "from_excel")),
          epoch(import_from("openpyxl.utils.datetime", from_1900 ? "WINDOWS_EPOCH" : "MAC_EPOCH")) {}

    bool from_1900;
    py::object from_excel;
    py::object epoch;
};

// The text of an .xls cell by the rule of .xlsx cells: a number as in the General format; a date
// as the workbook library reads the same day count from an .xlsx cell (a time alone below one day,
// a negative count a day before 1900), and a count no date holds as its number; a truth value as
// TRUE or FALSE; an error cell gives its error text.
py::str xls_cell_text(const py::object& xlrd, const py::handle& value, int type,
                      const DateSystem& dates) {
    switch (type) {
        case 3:  // date
            // Day 60 counted from 1900 is a 29 February that year never had: its number.
            if (dates.from_1900 && number_of(value) >= 60 && number_of(value) < 61)
                return py::str(rules::number_text(number_of(value), 0));
            try {
                return py::str(dates.from_excel(value, dates.epoch));
            } catch (py::error_already_set& err) {
                if (!err.matches(PyExc_OverflowError) && !err.matches(PyExc_ValueError)) throw;
                return py::str(rules::number_text(number_of(value), 0));
            }
        case 5:  // error
            return xlrd.attr("biffh").attr("error_text_from_code").attr("get")(value, "");  // a str
        case 4:  // truth value
            return py::str(PyObject_IsTrue(value.ptr()) == 1 ? "TRUE" : "FALSE");
        case 2:  // number
            return py::str(rules::number_text(number_of(value), 0));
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
        const DateSystem dates(py::cast<int>(book.attr("datemode")));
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
                                                 dates);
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

}  // namespace

py::object read_xls_tables(py::object, py::object path) {
    const std::string content = read_file_bytes_bounded(path, bounds::kMaxFileBytes);
    if (const auto fault = rules::compound_document_fault(content))
        raise_value_error(texts::kXlsDamaged + *fault);
    return read_xls_book(py::bytes(content));
}

}  // namespace wm::files::excel
