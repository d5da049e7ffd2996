// The text a workbook cell shows, from the value the workbook library gives for it.
#include "files/excel/cell_text.h"

#include "files/common.h"
#include "files/excel/cell_rules.h"
#include "files/excel/value_rules.h"
#include "files/texts.h"
#include "text_rules.h"

namespace wm::files::excel {
namespace {

// A text's UTF-8 bytes, lone surrogates too.
std::string utf8_bytes_of(const py::str& text) {
    py::bytes encoded = py::reinterpret_steal<py::bytes>(
        PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"));
    if (!encoded) throw py::error_already_set();
    return std::string(encoded);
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

// Dates, times, durations and other kinds with a text form of their own give that text.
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

}  // namespace

int decimals_of_format(const py::handle& format) {
    return format.is_none() ? 0 : rules::display_decimals(text_of(format));
}

py::str unescaped(py::str text) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text.ptr());
    Py_ssize_t found = PyUnicode_FindChar(text.ptr(), '_', 0, length, 1);
    if (found >= 0) found = PyUnicode_Find(text.ptr(), py::str("_x").ptr(), found, length, 1);
    if (found == -2) throw py::error_already_set();
    if (found < 0) return text;
    const std::string plain = rules::unescaped_from_workbook(utf8_bytes_of(text));
    PyObject* back = PyUnicode_DecodeUTF8(plain.data(), static_cast<Py_ssize_t>(plain.size()),
                                          "surrogatepass");
    if (back == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(back);
}

ShownCell text_cell(py::str text, bool error) {
    // A text is written back as text, or as the number or date it spells, as the writer's rule has
    // it; an error value must be one the writer writes back as such.
    if (!error) return {std::move(text), true};
    const bool back = rules::written_back_as(utf8_bytes_of(text), rules::StoredKind::Error);
    return {std::move(text), back};
}

ShownCell integer_cell(const py::handle& value, int decimals) {
    if (decimals == 0) {
        py::str digits(value);
        // Up to fifteen digits every integer is a number a cell holds exactly.
        if (PyUnicode_GET_LENGTH(digits.ptr()) <= static_cast<Py_ssize_t>(rules::kSignificantDigits))
            return {digits, true};
        const bool back = rules::written_back_as(std::string(digits), rules::StoredKind::Number);
        return {digits, back};
    }
    const double number = PyLong_AsDouble(value.ptr());
    if (number == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
        PyErr_Clear();
        return {py::str(value), false};  // no cell holds it as a number
    }
    return number_cell(number, decimals);
}

ShownCell number_cell(double number, int decimals) {
    std::string text = rules::number_text(number, decimals);
    const bool back = rules::written_back_as(text, rules::StoredKind::Number);
    return {py::str(text), back};
}

ShownCell other_value_cell(const py::handle& value) {
    py::str text = other_value_text(value);
    // A date, a time or a duration comes back when the writer takes its text; a formula of any
    // kind never does.
    const bool back = rules::written_back_as(utf8_bytes_of(text), rules::StoredKind::Number);
    return {text, back};
}

py::str text_from_excel_cell(py::object, py::object cell) {
    py::object value = cell.attr("value");
    const bool error = text_of(attr_or(cell, "data_type", py::none())) == "e";
    return shown_cell(value, [&] { return decimals_of_format(cell.attr("number_format")); }, error)
        .text;
}

}  // namespace wm::files::excel
