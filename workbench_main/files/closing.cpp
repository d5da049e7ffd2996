// Dropping sheets from the sheet area, and the one save prompt asked before unsaved changes could
// be lost.
#include "files/common.h"
#include "files/rules.h"
#include "files/texts.h"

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

void forget_sheet(py::object self, py::object sheetname) {
    py::object page = self.attr("sheetframes").attr("get")(sheetname);
    if (!page.is_none()) {
        try {
            self.attr("nb").attr("forget")(page);
        } catch (py::error_already_set& err) {
            if (!is_tcl_error(err)) throw;
        }
    }
    sheets_of(self).attr("pop")(sheetname, py::none());
    self.attr("sheetframes").attr("pop")(sheetname, py::none());
    self.attr("_sync_sheet_tab_buttons")();
    if (py::len(sheets_of(self)) == 0) {
        self.attr("projopen") = false;
        self.attr("filename") = py::none();
    }
    self.attr("_set_title_from_current")();
}

void close_sheet(py::object self, py::object sheetname) {
    if (!sheets_of(self).contains(sheetname)) return;
    self.attr("_on_sheet_tab_button")(sheetname);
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
            // A Save As names the sheet after its file: close it under the name it bears now.
            // A set save writes the set alone and releases the file's other sheets with their
            // changes unwritten: those stay open.
            py::list current;
            for (py::handle name : names) {
                if (sheets_of(self).contains(name)) {
                    if (!is_dirty(grid_named(self, name))) current.append(name);
                    continue;
                }
                if (!name.equal(sheetname)) {
                    current.append(name);
                    continue;
                }
                for (auto item : sheets_of(self).attr("items")()) {
                    py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
                    py::object grid = pair[1];
                    if (grid.is(table)) current.append(pair[0]);
                }
            }
            names = current;
        }
    }
    for (py::handle name : names) self.attr("_forget_sheet")(name);
}

bool replace_open_sheets(py::object self) {
    try {
        py::object nb = self.attr("nb");
        if (!py::bool_(nb.attr("winfo_exists")())) return false;
        self.attr("sheets") = mod("OrderedDict")();
        self.attr("sheetframes") = py::dict();
        for (py::handle page : py::list(nb.attr("tabs")())) nb.attr("forget")(page);
        self.attr("_sync_sheet_tab_buttons")();
        return true;
    } catch (py::error_already_set& err) {
        if (is_tcl_error(err)) return false;
        throw;
    }
}

bool new_study(py::object self, py::object data, py::object filename, bool confirm) {
    if (confirm && py::bool_(attr_or(self, "projopen", py::bool_(false)))) {
        if (self.attr("closeStudy")().is_none()) return false;
    }
    if (!py::bool_(self.attr("_replace_open_sheets")())) return false;
    const bool has_file = !is_empty_text(filename);
    py::object stem = py::none();
    if (has_file) {
        stem = py::str(rules::stem(text_of(filename)));
    }
    if (!data.is_none()) {
        for (py::handle key : py::module_::import("builtins").attr("sorted")(data)) {
            if (py::isinstance<py::str>(key) && std::string(py::str(key)) == "meta") continue;
            py::object entry = data[key];
            py::object frame = entry["table"];
            py::object record = entry.attr("get")("meta");
            py::object name = self.attr("_unique_sheet_name")(has_file ? stem : py::reinterpret_borrow<py::object>(key));
            self.attr("addSheet")(name, frame, record,
                                  "source_path"_a = has_file ? filename : py::none(),
                                  "source_kind"_a = has_file ? py::object(py::str("qvx"))
                                                             : py::object(py::none()));
        }
    } else {
        self.attr("addSheet")(texts::kDefaultSheetName);
    }
    self.attr("filename") = has_file ? filename : py::none();
    self.attr("_set_title_from_current")();
    self.attr("projopen") = true;
    return true;
}

}  // namespace

void register_closing(py::object cls) {
    def(cls, "_needs_save_prompt", &needs_save_prompt);
    def(cls, "_confirm_save_open_sheets", &confirm_save_open_sheets);
    def(cls, "closeStudy", &close_study);
    def(cls, "_forget_sheet", &forget_sheet, py::arg("sheetname"));
    def(cls, "_close_sheet", &close_sheet, py::arg("sheetname"));
    def(cls, "_replace_open_sheets", &replace_open_sheets);
    def(cls, "newStudy", &new_study, py::arg("data") = py::none(), py::arg("filename") = py::none(),
        py::arg("confirm") = true);
}

}  // namespace wm::files
