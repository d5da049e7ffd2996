// The text a workbook cell shows: the value the workbook library gives for a cell, in the look of
// its number format, a formula of any kind as its formula text, a text with the format's escapes
// read.
#pragma once

#include <string>

#include "files/excel/cell_rules.h"
#include "module.h"

namespace wm::files::excel {

rules::NumberLook look_of_format(const py::handle& format);

// A text of the workbook's own (a shared or inline text, a formula's text result) with its escapes
// ("_x000D_", "_x005F_") read.
py::str unescaped(py::str text);

// Dates, times, durations and other kinds with a text form of their own give that text. A kind
// without one would read as "<... object at 0x...>" and be saved so into the user's file: such a
// workbook is refused, naming the kind.
py::str other_value_text(const py::handle& value);

// The text of an integer cell: its digits, as long as they are no more than an office program
// keeps; a longer one is shown as the number the office program holds.
py::str integer_text(const py::handle& value);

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

py::str text_from_excel_cell(py::object, py::object cell);

}  // namespace wm::files::excel
