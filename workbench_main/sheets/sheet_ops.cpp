// Closing, copying and renaming the current sheet.
#include "files/operations.h"
#include "sheets/sheets.h"
#include "sheets/texts.h"

namespace wm::sheets {
namespace {

using namespace pybind11::literals;

void delete_sheet(py::object self, py::object /*ask*/) {
    py::object name = self.attr("getCurrentSheet")();
    if (name.is_none() || !py::bool_(name)) return;
    files::op::close_sheet(self, name);
}

// The new sheet gets its own copy of the frame and the settings gathered from the source grid, and
// is selected once added. A `newname` of None is passed on, which has addSheet ask the user for a
// name.
void copy_sheet(py::object self, py::object newname) {
    py::object grid = self.attr("getCurrentData")();
    if (grid.is_none()) return;
    py::object newdata = grid.attr("model").attr("df").attr("copy")();
    py::object meta = files::op::save_meta(self, grid);
    self.attr("addSheet")(newname, "df"_a = newdata, "meta"_a = meta, "select"_a = true);
}

void rename_sheet(py::object self) {
    py::object nb = self.attr("nb");
    // Without a page there is no tab text to offer as the initial value, so this check precedes
    // the `tab` call.
    if (whole(nb.attr("index")("end")) == 0) return;
    py::object old = nb.attr("tab")(nb.attr("select")(), "text");
    py::object dialog = mod("ui_widgets").attr("MultipleValDialog")(
        "parent"_a = self.attr("main"), "title"_a = texts::kRenameSheetTitle,
        "initialvalues"_a = py::make_tuple(old), "labels"_a = py::make_tuple(texts::kRenameSheetLabel),
        "types"_a = py::make_tuple("string"));
    py::object results = py::getattr(dialog, "results", py::none());
    // A missing or None result, or an empty set of answers, ends the rename with the sheet
    // unchanged.
    if (py::getattr(dialog, "result", py::none()).is_none() || results.is_none() ||
        py::len(results) == 0)
        return;
    py::object fresh = results[py::int_(0)];
    if (fresh.is_none() || (py::isinstance<py::str>(fresh) && py::len(fresh) == 0)) return;
    // The registry is keyed by sheet name, so a name already in it is turned down here, before
    // anything has been changed.
    if (fresh.equal(old) || self.attr("sheets").contains(fresh)) return;
    self.attr("_rename_open_sheet")(old, fresh);
}

}  // namespace

void register_sheet_ops(py::object cls) {
    def(cls, "deleteSheet", &delete_sheet, py::arg("ask") = false);
    def(cls, "copySheet", &copy_sheet, py::arg("newname") = py::none());
    def(cls, "renameSheet", &rename_sheet);
}

}  // namespace wm::sheets
