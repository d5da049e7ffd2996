// Closing a study or a sheet: the one save prompt asked before unsaved changes could be lost, and
// the sheets of a file that close together.
#include "files/common.h"
#include "files/texts.h"
#include "sheets/operations.h"

namespace wm::files {
namespace {

using namespace pybind11::literals;

bool needs_save_prompt(py::object self) {
    for (py::handle grid : sheets_of(self).attr("values")())
        if (py::bool_(self.attr("_sheet_is_dirty")(grid))) return true;
    return false;
}

// True (save), False (do not save) or None (cancel).
py::object ask_save_prompt(const py::object& self) {
    return mod("show_plain_choice")(texts::kCloseStudyTitle, texts::kSaveThisStudy,
                                    "parent"_a = self.attr("master"), "steady"_a = true);
}

bool confirm_save_open_sheets(py::object self) {
    if (!py::bool_(self.attr("_needs_save_prompt")())) return true;
    py::object answer = ask_save_prompt(self);
    if (answer.is_none()) return false;
    if (py::bool_(answer)) return py::bool_(self.attr("_save_all_open_sheets")());
    return true;
}

py::object close_study(py::object self) {
    if (!py::bool_(attr_or(self, "projopen", py::bool_(false)))) return py::bool_(false);
    if (!py::bool_(self.attr("_needs_save_prompt")())) return py::bool_(false);
    py::object answer = ask_save_prompt(self);
    if (answer.is_none()) return py::none();
    if (py::bool_(answer)) {
        if (!py::bool_(self.attr("_save_all_open_sheets")())) return py::none();
        return py::bool_(true);
    }
    return py::bool_(false);
}

// The sheets of `names` that may close once `sheetname` (the grid `table`) was saved. A Save As
// names the sheet after its file: it closes under the name it bears now. A set save writes the
// set alone and releases the file's other sheets with their changes unwritten: those stay open.
py::list closable_after_save(const py::object& self, const py::list& names,
                             const py::object& sheetname, const py::object& table) {
    py::list closable;
    for (py::handle name : names) {
        if (sheets_of(self).contains(name)) {
            if (!is_dirty(grid_named(self, name))) closable.append(name);
        } else if (!name.equal(sheetname)) {
            closable.append(name);
        } else {
            py::object renamed = registry_name_of(self, table);
            if (!renamed.is_none()) closable.append(renamed);
        }
    }
    return closable;
}

void close_sheet(py::object self, py::object sheetname) {
    if (!sheets_of(self).contains(sheetname)) return;
    sheets::op::on_sheet_tab_button(self, sheetname);
    py::object table = grid_named(self, sheetname);
    py::object path = source_path_of(table);
    py::list names;
    if (source_kind_of(table) == "qvx" && !path.is_none()) {
        names = self.attr("_qvx_sheet_names")(path);
    } else {
        names.append(sheetname);
    }
    if (py::bool_(self.attr("_names_are_dirty")(names))) {
        py::object answer = ask_save_prompt(self);
        if (answer.is_none()) return;
        if (py::bool_(answer)) {
            if (!py::bool_(self.attr("_save_named_sheet")(sheetname))) return;
            names = closable_after_save(self, names, sheetname, table);
        }
    }
    for (py::handle name : names) sheets::op::forget_sheet(self, name);
}

}  // namespace

void register_closing(py::object cls) {
    def(cls, "_needs_save_prompt", &needs_save_prompt);
    def(cls, "_confirm_save_open_sheets", &confirm_save_open_sheets);
    def(cls, "closeStudy", &close_study);
    def(cls, "_close_sheet", &close_sheet, py::arg("sheetname"));
}

}  // namespace wm::files
