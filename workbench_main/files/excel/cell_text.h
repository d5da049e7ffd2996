// The text a workbook cell shows: the value the workbook library gives for a cell, in the look of
// its number format, a formula of any kind as its formula text, a text with the format's escapes
// read.
#pragma once

#include <string>

#include "module.h"

namespace wm::files::excel {

// The decimals a cell's number format shows ("General" for a cell without one).
int decimals_of_format(const py::handle& format);

// A text of the workbook's own (a shared or inline text, a formula's text result) with its escapes
// ("_x000D_", "_x005F_") read.
py::str unescaped(py::str text);

// The text a cell shows, and whether the typed writer writes that text back as a cell of the kind
// and value the cell holds: a Save of the sheet keeps the cell as it was.
struct ShownCell {
    py::str text;
    bool written_back;
};

// A text cell, or with `error` an error cell, whose value is its text.
ShownCell text_cell(py::str text, bool error);

// A number cell whose format shows `decimals` decimals: an integer shows its decimal digits
// without decimals in the format, any other number the text number_text gives.
ShownCell integer_cell(const py::handle& value, int decimals);
ShownCell number_cell(double number, int decimals);

// Dates, times, durations and other kinds with a text form of their own give that text. A kind
// without one would read as "<... object at 0x...>" and be saved so into the user's file: such a
// workbook is refused, naming the kind.
ShownCell other_value_cell(const py::handle& value);

// The text of one cell value; `decimals()` gives how many decimals its number format shows and is
// asked only for numbers. `error`: the value is the text of an error cell.
template <typename Decimals>
ShownCell shown_cell(const py::handle& value, Decimals decimals, bool error = false) {
    if (value.is_none()) return {py::str(""), true};
    if (PyUnicode_Check(value.ptr())) return text_cell(py::reinterpret_borrow<py::str>(value), error);
    if (PyBool_Check(value.ptr())) return {py::str(value.ptr() == Py_True ? "TRUE" : "FALSE"), true};
    if (PyLong_Check(value.ptr())) return integer_cell(value, decimals());
    if (PyFloat_Check(value.ptr())) return number_cell(PyFloat_AS_DOUBLE(value.ptr()), decimals());
    return other_value_cell(value);
}

py::str text_from_excel_cell(py::object, py::object cell);

}  // namespace wm::files::excel
