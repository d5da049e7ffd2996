/*
 * Remembers the main window's sheet names, current table, project flag and file name when
 * constructed; close() removes sheets added since and restores those three values, so construct it
 * before opening anything.
 */
#include "files/opened_sheets.h"
#include "sheets/operations.h"

namespace wm::files {

OpenedSheets::OpenedSheets(const py::object& self)
    : self_(self),
      current_(attr_or(self, "currenttable", py::none())),
      projopen_(attr_or(self, "projopen", py::bool_(false))),
      filename_(attr_or(self, "filename", py::none())) {
    for (py::handle name : self.attr("sheets")) before_.append(name);
}

void OpenedSheets::close() {
    // A list of its own: py::list(names_) would be names_ itself.
    py::list taken_out;
    for (py::handle name : names_) taken_out.append(name);
    // With A in before_, B in names_ and sheets now A, B, C, this adds only C.
    for (py::handle name : py::list(self_.attr("sheets")))
        if (!before_.contains(name) && !taken_out.contains(name)) taken_out.append(name);
    for (py::handle name : taken_out) {
        py::object page = self_.attr("sheetframes").attr("get")(name);
        sheets::op::forget_sheet(self_, name);
        if (!page.is_none()) {
            try {
                page.attr("destroy")();
            } catch (py::error_already_set& err) {
                // A Tcl error is swallowed so the remaining sheets and the restore below still get
                // their turn.
                if (!is_tcl_error(err)) throw;
            }
        }
    }
    self_.attr("currenttable") = current_;
    self_.attr("projopen") = projopen_;
    self_.attr("filename") = filename_;
}

}  // namespace wm::files
