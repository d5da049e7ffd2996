// The open-sheet records: each sheet's file link and change flag, the sheet group of a study
// file, and the window title, which names the current sheet's file.
#include <cmath>
#include <set>
#include <string>

#include "files/common.h"
#include "files/excel/excel.h"
#include "files/records.h"
#include "files/rules.h"
#include "files/texts.h"
#include "sheets/operations.h"

namespace wm::files {
namespace {

py::object cell_text(py::object, py::object value) { return py::str(cell_text_of(value)); }

bool sheet_has_values(py::object, py::object table) {
    py::object df = frame_of(table);
    if (df.is_none()) return false;
    if (py::len(df.attr("columns")) == 0 || py::len(df.attr("index")) == 0) return false;
    for (py::handle row : df.attr("itertuples")(py::arg("index") = false, py::arg("name") = py::none())) {
        for (py::handle value : row)
            if (!cell_text_of(value).empty()) return true;
    }
    return false;
}

void set_title_from_current(py::object self) {
    py::object main = self.attr("main");
    try {
        if (!py::bool_(main.attr("winfo_exists")())) return;
        if (!py::bool_(self.attr("nb").attr("winfo_exists")())) return;
    } catch (py::error_already_set& err) {
        if (is_tcl_error(err)) return;
        throw;
    }
    py::object grid = sheets::op::get_current_data(self);
    py::object path = source_path_of(grid);
    if (path.is_none()) {
        main.attr("title")(texts::kAppTitle);
        return;
    }
    main.attr("title")(shown_base_name(path) + texts::kTitleSuffix);
}

bool sheet_is_dirty(py::object, py::object table) { return is_dirty(table); }

bool names_are_dirty(py::object self, py::iterable names) {
    for (py::handle name : names)
        if (is_dirty(grid_named(self, name))) return true;
    return false;
}

void clear_sheet_dirty(py::object self, py::iterable names) {
    for (py::handle name : names) {
        py::object grid = grid_named(self, name);
        if (!grid.is_none()) grid.attr("sheet_dirty") = py::bool_(false);
    }
    self.attr("_set_title_from_current")();
}

py::list qvx_sheet_names(py::object self, py::object path) {
    py::list names;
    if (is_empty_text(path)) return names;
    const std::string key = path_key_of(path);
    for (const auto& [name, grid] : items_of(sheets_of(self))) {
        if (source_kind_of(grid) != "qvx") continue;
        py::object linked = source_path_of(grid);
        if (linked.is_none() || path_key_of(linked) != key) continue;
        names.append(name);
    }
    return names;
}

// The file now holds what was written as `kind`, whatever it held before: a sheet linked to it
// under any kind no longer finds its data there.
void release_other_file_sheets(py::object self, py::object path, py::object /*kind*/,
                               py::iterable keep_names) {
    if (is_empty_text(path)) return;
    const std::string key = path_key_of(path);
    std::set<std::string> keep;
    for (py::handle name : keep_names) keep.insert(text_of(name));
    for (const auto& [name, grid] : items_of(sheets_of(self))) {
        if (keep.count(text_of(name))) continue;
        py::object linked = source_path_of(grid);
        if (linked.is_none() || path_key_of(linked) != key) continue;
        set_record(grid, py::none(), py::none(), true);
    }
}

// Every writer that rewrites a file ends here: the file now holds exactly the sheets `names`, so
// they are linked to it and clean, while any other sheet still linked to it would count as saved
// with its data no longer there: it loses the link and waits to be saved.
void link_written_sheets(py::object self, py::object path, py::object kind, py::iterable names) {
    py::list written(names);
    self.attr("_release_other_file_sheets")(path, kind, written);
    // A workbook written here is the one a later Save may replace without asking.
    py::object stamp = text_of(kind) == "xlsx" ? excel::linked_stamp(path) : py::none();
    for (py::handle name : written) {
        py::object grid = grid_named(self, name);
        if (grid.is_none()) continue;
        set_record(grid, path, kind, false);
        excel::remember_linked_file(grid, stamp);
    }
}

bool current_sheet_dirty(py::object self, py::object table) {
    if (table.is_none()) return false;
    py::object path = source_path_of(table);
    if (source_kind_of(table) == "qvx" && !path.is_none())
        return names_are_dirty(self, qvx_sheet_names(self, path));
    return is_dirty(table);
}

void remember_sheet_source(py::object self, py::object sheetname, py::object path, py::object kind) {
    py::object grid = grid_named(self, sheetname);
    if (grid.is_none()) return;
    grid.attr("source_path") = path;
    grid.attr("source_kind") = kind;
}

// The path key of the running platform; `cwd` and `windows` ask for another folder or style.
py::object path_key(py::object, py::object path, py::object cwd, py::object windows) {
    if (cwd.is_none() && windows.is_none()) return path_of_bytes(text_path_key_of(path));
    const auto style = py::bool_(windows) ? rules::PathStyle::Windows : rules::PathStyle::Posix;
    py::object base = cwd.is_none() ? mod("os").attr("getcwd")() : cwd;
    return path_of_bytes(rules::path_key(path_bytes(path), path_bytes(base), style));
}

}  // namespace

std::string cell_text_of(const py::handle& value) {
    if (value.is_none()) return "";
    if (PyUnicode_Check(value.ptr())) return py::str(value);
    // Floats (numpy's included) are judged here: the general test costs a call per cell.
    if (PyFloat_Check(value.ptr()))
        return std::isnan(PyFloat_AS_DOUBLE(value.ptr())) ? std::string() : std::string(py::str(value));
    try {
        py::object missing = mod("pd").attr("isna")(value);
        if (PyBool_Check(missing.ptr()) || py::isinstance(missing, py::module_::import("numpy").attr("bool_"))) {
            if (py::bool_(missing)) return "";
        }
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        // A value the missing-value test cannot judge counts as present.
    }
    return py::str(value);
}

void register_records(py::object cls) {
    def(cls, "_cell_text", &cell_text, py::arg("value"));
    def(cls, "_sheet_has_values", &sheet_has_values, py::arg("table"));
    def(cls, "_set_title_from_current", &set_title_from_current);
    def(cls, "_sheet_is_dirty", &sheet_is_dirty, py::arg("table"));
    def(cls, "_names_are_dirty", &names_are_dirty, py::arg("names"));
    def(cls, "_clear_sheet_dirty", &clear_sheet_dirty, py::arg("names"));
    def(cls, "_qvx_sheet_names", &qvx_sheet_names, py::arg("path"));
    def(cls, "_release_other_file_sheets", &release_other_file_sheets, py::arg("path"),
        py::arg("kind"), py::arg("keep_names"));
    def(cls, "_link_written_sheets", &link_written_sheets, py::arg("path"), py::arg("kind"),
        py::arg("names"));
    def(cls, "_current_sheet_dirty", &current_sheet_dirty, py::arg("table"));
    def(cls, "_remember_sheet_source", &remember_sheet_source, py::arg("sheetname"),
        py::arg("path"), py::arg("kind"));
    def(cls, "_path_key", &path_key, py::arg("path"), py::arg("cwd") = py::none(),
        py::arg("windows") = py::none());
}

}  // namespace wm::files
