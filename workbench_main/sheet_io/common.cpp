#include "sheet_io/common.h"

#include "sheet_io/rules.h"
#include "sheet_io/texts.h"

namespace wm::sheet_io {

void log_error_with(const char* format, const py::handle& arg) {
    py::module_::import("logging").attr("error")(format, arg);
}

void log_warning_with(const char* format, const py::handle& arg) {
    py::module_::import("logging").attr("warning")(format, arg);
}

py::object app_support_path(const py::handle& filename) {
    const std::string name = filename.is_none() ? std::string() : std::string(py::str(filename));
    if (!rules::is_plain_file_name(name)) {
        log_warning_with(texts::kLogMakerFileRefused, filename);
        return py::none();
    }
    py::object relative = mod("os").attr("path").attr("join")(
        texts::kAppSupportRoot, texts::kAppSupportFolder, filename);
    return mod("resource_path")(relative);
}

py::object folder_of(const py::handle& path) {
    return mod("os").attr("path").attr("dirname")(path);
}

py::object frame_of_grid(const py::handle& grid) {
    return attr_or(attr_or(grid, "model", py::none()), "df", py::none());
}

py::list column_labels(const py::handle& frame) { return py::list(frame.attr("columns")); }

bool has_label(const py::handle& frame, const char* label) {
    py::str wanted(label);
    for (py::handle column : column_labels(frame))
        if (column.equal(wanted)) return true;
    return false;
}

py::list file_types(std::initializer_list<std::pair<const char*, const char*>> types) {
    py::list out;
    for (const auto& [label, pattern] : types) out.append(py::make_tuple(label, pattern));
    return out;
}

}  // namespace wm::sheet_io
