// The text a workbook cell shows, from the value the workbook library gives for it.
#include "files/excel/cell_text.h"

#include "files/common.h"
#include "files/texts.h"
#include "text_rules.h"

namespace wm::files::excel {
namespace {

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

}  // namespace

rules::NumberLook look_of_format(const py::handle& format) {
    return rules::number_look(format.is_none() ? "General" : text_of(format));
}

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

py::str text_from_excel_cell(py::object, py::object cell) {
    return text_of_value(cell.attr("value"),
                         [&] { return look_of_format(cell.attr("number_format")); });
}

}  // namespace wm::files::excel
