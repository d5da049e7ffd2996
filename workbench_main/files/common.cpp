#include "files/common.h"

#include <functional>

#include "files/rules.h"

namespace wm::files {

py::object sheets_of(const py::object& self) { return self.attr("sheets"); }

py::object grid_named(const py::object& self, const py::handle& name) {
    return sheets_of(self).attr("get")(name);
}

std::vector<py::object> sheet_names(const py::object& self) {
    std::vector<py::object> names;
    for (py::handle key : sheets_of(self)) names.push_back(py::reinterpret_borrow<py::object>(key));
    return names;
}

py::object source_path_of(const py::handle& grid) {
    py::object path = attr_or(grid, "source_path", py::none());
    if (path.is_none() || !py::bool_(path)) return py::none();
    return path;
}

std::string source_kind_of(const py::handle& grid) {
    return text_of(attr_or(grid, "source_kind", py::none()));
}

bool is_dirty(const py::handle& grid) {
    if (grid.is_none()) return false;
    return py::bool_(attr_or(grid, "sheet_dirty", py::bool_(false)));
}

void set_record(const py::handle& grid, const py::object& path, const py::object& kind, bool dirty) {
    grid.attr("source_path") = path;
    grid.attr("source_kind") = kind;
    grid.attr("sheet_dirty") = py::bool_(dirty);
}

py::object frame_of(const py::handle& grid) {
    py::object model = attr_or(grid, "model", py::none());
    return attr_or(model, "df", py::none());
}

std::string text_of(const py::handle& value) {
    if (value.is_none()) return "";
    return py::str(value);
}

bool is_empty_text(const py::handle& value) { return value.is_none() || text_of(value).empty(); }

std::string path_key_of(const py::handle& path) {
    if (is_empty_text(path)) return "";
    py::object os = mod("os");
    const auto style = text_of(os.attr("name")) == "nt" ? rules::PathStyle::Windows
                                                         : rules::PathStyle::Posix;
    std::string cwd = py::str(os.attr("getcwd")());
    return rules::path_key(py::str(os.attr("fspath")(path)), cwd, style);
}

py::object abs_folder_of(const py::handle& path) {
    py::object ospath = mod("os").attr("path");
    return ospath.attr("dirname")(ospath.attr("abspath")(path));
}

bool is_dir(const py::handle& path) {
    if (is_empty_text(path)) return false;
    return py::bool_(mod("os").attr("path").attr("isdir")(path));
}


void write_file_atomically(const py::object& path, const std::function<void(py::object)>& write) {
    py::object os = mod("os");
    py::object ospath = os.attr("path");
    py::object target = ospath.attr("abspath")(path);
    py::object folder = ospath.attr("dirname")(target);
    std::string prefix = "." + text_of(ospath.attr("basename")(target)) + ".";
    py::tuple made = py::module_::import("tempfile")
                         .attr("mkstemp")(py::arg("prefix") = prefix, py::arg("suffix") = ".tmp",
                                          py::arg("dir") = folder);
    py::object fd = made[0];
    py::object tmp = made[1];
    try {
        py::object raw = os.attr("fdopen")(fd, "wb");
        try {
            write(raw);
            raw.attr("flush")();
            os.attr("fsync")(raw.attr("fileno")());
        } catch (...) {
            raw.attr("close")();
            throw;
        }
        raw.attr("close")();
        // mkstemp makes the file private; the replaced file keeps the permissions it had, a new
        // one gets what the user's umask gives.
        py::object mode;
        if (py::bool_(ospath.attr("exists")(target))) {
            mode = py::module_::import("stat").attr("S_IMODE")(os.attr("stat")(target).attr("st_mode"));
        } else {
            py::object mask = os.attr("umask")(0);
            os.attr("umask")(mask);
            mode = py::int_(0666 & ~py::cast<int>(mask));
        }
        os.attr("chmod")(tmp, mode);
        os.attr("replace")(tmp, target);
    } catch (...) {
        try {
            os.attr("unlink")(tmp);
        } catch (py::error_already_set&) {
        }
        throw;
    }
}

}  // namespace wm::files
