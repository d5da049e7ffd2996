// The life of an open sheet in the registry once it was added: a free name for it, its renaming,
// its removal, and the removal of every sheet when a study replaces them.
#include <string>

#include "files/operations.h"
#include "sheets/registry.h"
#include "sheets/sheet_logic.h"
#include "sheets/sheets.h"

namespace wm::sheets {
namespace {

// Asking a notebook whose application is already destroyed raises a Tcl error, which counts as not
// alive; other errors go on to the caller.
bool sheet_notebook_alive(py::object self) {
    try {
        return py::bool_(self.attr("nb").attr("winfo_exists")());
    } catch (py::error_already_set& err) {
        if (is_tcl_error(err)) return false;
        throw;
    }
}

// The name is only checked against the registry, not reserved: add the sheet before asking for
// another name.
py::object unique_sheet_name(py::object self, py::object name) {
    py::object sheets = sheets_of(self);
    const std::string wanted = text_of(name);
    return py::str(unique_name(
        wanted, [&](const std::string& c) { return sheets.contains(py::str(c)); }));
}

// Returns the name the sheet has afterwards, so callers must go on with the result. An empty name,
// a name already taken or an unknown sheet gives the old name back, before anything was changed.
py::object rename_open_sheet(py::object self, py::object old_name, py::object new_name) {
    if (is_empty_text(old_name) || is_empty_text(new_name)) return old_name;
    if (old_name.equal(new_name)) return old_name;
    py::object sheets = sheets_of(self);
    py::object frames = self.attr("sheetframes");
    if (sheets.contains(new_name)) return old_name;
    py::object page = frames.attr("get")(old_name);
    py::object grid = sheets.attr("get")(old_name);
    if (page.is_none() || grid.is_none()) return old_name;

    // The tab goes first: if Tk raises here, both dictionaries still hold the old name.
    self.attr("nb").attr("tab")(page, py::arg("text") = new_name);
    sheets.attr("pop")(old_name);
    // Taking the entry out and adding it again puts it last: renaming A in A, B leaves B, then the
    // new name. The notebook's tab order does not change.
    sheets[new_name] = grid;
    frames.attr("pop")(old_name);
    frames[new_name] = page;

    // Read before the marking call and set again after it, so a converted grid keeps its mark
    // whatever that call decides from the new name.
    const bool was_converted = py::bool_(attr_or(grid, "morvane_converted", py::bool_(false)));
    mod("mark_spreadsheet_morvane_converted")(grid, new_name);
    if (was_converted) {
        grid.attr("morvane_converted") = py::bool_(true);
        try {
            frame_of(grid).attr("attrs")["morvane_converted"] = py::bool_(true);
        } catch (py::error_already_set& err) {
            rethrow_unless_exception(err);
            // The mark on the grid is what counts; a frame without attrs keeps none.
        }
    }
    self.attr("_sync_sheet_tab_buttons")();
    return new_name;
}

// An unknown name is harmless: no page is looked for in the notebook and the pops fall back to
// None.
void forget_sheet(py::object self, py::object sheetname) {
    py::object page = self.attr("sheetframes").attr("get")(sheetname);
    if (!page.is_none()) {
        try {
            self.attr("nb").attr("forget")(page);
        } catch (py::error_already_set& err) {
            // A Tcl error from the notebook must not keep the sheet in the registry, so the
            // removal below still runs.
            if (!is_tcl_error(err)) throw;
        }
    }
    sheets_of(self).attr("pop")(sheetname, py::none());
    self.attr("sheetframes").attr("pop")(sheetname, py::none());
    self.attr("_sync_sheet_tab_buttons")();
    // With the last sheet gone no project counts as open. This comes before the title is set,
    // which then sees the cleared state.
    if (py::len(sheets_of(self)) == 0) {
        self.attr("projopen") = false;
        self.attr("filename") = py::none();
    }
    files::op::set_title_from_current(self);
}

// False means the notebook was gone or Tk failed on the way; in the second case the registry may
// already be empty.
bool replace_open_sheets(py::object self) {
    try {
        py::object nb = self.attr("nb");
        if (!py::bool_(nb.attr("winfo_exists")())) return false;
        // New dictionaries replace the old ones, so code still holding an old one keeps its former
        // contents.
        self.attr("sheets") = mod("OrderedDict")();
        self.attr("sheetframes") = py::dict();
        // The tabs are copied into a list first, since each forget changes the notebook's own set.
        for (py::handle page : py::list(nb.attr("tabs")())) nb.attr("forget")(page);
        self.attr("_sync_sheet_tab_buttons")();
        return true;
    } catch (py::error_already_set& err) {
        if (is_tcl_error(err)) return false;
        throw;
    }
}

}  // namespace

void register_lifecycle(py::object cls) {
    def(cls, "_sheet_notebook_alive", &sheet_notebook_alive);
    def(cls, "_unique_sheet_name", &unique_sheet_name, py::arg("name"));
    def(cls, "_rename_open_sheet", &rename_open_sheet, py::arg("old_name"), py::arg("new_name"));
    def(cls, "_forget_sheet", &forget_sheet, py::arg("sheetname"));
    def(cls, "_replace_open_sheets", &replace_open_sheets);
}

}  // namespace wm::sheets
