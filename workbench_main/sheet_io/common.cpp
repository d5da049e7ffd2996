/*
 * Turns file names and errors into text fit to show, resolves a maker's file name to an absolute
 * path, and offers small helpers for frames and file dialogs. A file name passes through
 * path_bytes and the plain-name rule before app_support_path joins it to the folder; a refused
 * name is logged and gives None, so callers must test for None before they use the path.
 */
#include "sheet_io/common.h"

#include "sheet_io/rules.h"
#include "sheet_io/texts.h"

namespace wm::sheet_io {

using namespace pybind11::literals;

std::string shown_name(const py::handle& value) {
    const bool is_path = PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
                         PyObject_HasAttrString(value.ptr(), "__fspath__");
    if (is_path) return shown_path(value);
    return py::cast<std::string>(py::str(value).attr("encode")("utf-8", "backslashreplace"));
}

std::string reason_of(const py::error_already_set& err) {
    py::str message(err.value());
    if (PyUnicode_GET_LENGTH(message.ptr()) == 0) return error_text(err);
    return py::cast<std::string>(message.attr("encode")("utf-8", "backslashreplace"));
}

py::object app_support_path(const py::handle& filename) {
    std::string name;
    try {
        name = path_bytes(filename);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        if (!err.matches(PyExc_TypeError)) throw;  // not a path at all: refused below
    }
    if (!rules::is_plain_file_name(name)) {
        log_record(LogLevel::Warning, texts::kLogMakerFileRefused, py::make_tuple(filename));
        return py::none();
    }
    // os.path.join drops all parts before an absolute one, so the name has to pass the check above
    // before it is joined.
    py::object relative = mod("os").attr("path").attr("join")(
        texts::kAppSupportRoot, texts::kAppSupportFolder, filename);
    return mod("resource_path")(relative);
}

py::object folder_of(const py::handle& path) {
    return mod("os").attr("path").attr("dirname")(path);
}

py::list column_labels(const py::handle& frame) { return py::list(frame.attr("columns")); }

bool has_label(const py::handle& frame, const char* label) {
    py::str wanted(label);
    for (py::handle column : column_labels(frame))
        if (column.equal(wanted)) return true;
    return false;
}

py::object keep_width_dose_step(const py::object& self) {
    return partial(self.attr("_show_full_dose_name"), "keep_column_width"_a = true);
}

py::list file_types(std::initializer_list<std::pair<const char*, const char*>> types) {
    py::list out;
    for (const auto& [label, pattern] : types) out.append(py::make_tuple(label, pattern));
    return out;
}

}  // namespace wm::sheet_io
