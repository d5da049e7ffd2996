// The older binary workbooks (.xls): each worksheet's cells as the texts they show.
#include "files/excel/xls_reader.h"

#include <algorithm>
#include <string>

#include "files/bounds.h"
#include "files/common.h"
#include "files/excel/budget.h"
#include "files/excel/cell_rules.h"
#include "files/excel/compound.h"
#include "files/texts.h"
#include "text_rules.h"

namespace wm::files::excel {
namespace {

using namespace pybind11::literals;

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

}  // namespace

py::object read_xls_tables(py::object, py::object path) {
    const std::string content = read_file_bytes_bounded(path, bounds::kMaxFileBytes);
    if (const auto fault = rules::compound_document_fault(content))
        raise_value_error(texts::kXlsDamaged + *fault);
    return read_xls_book(py::bytes(content));
}

}  // namespace wm::files::excel
