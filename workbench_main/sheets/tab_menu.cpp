// The right-click binding of the painted tabs.
#include "sheets/sheets.h"

namespace wm::sheets {
namespace {

// Every painted tab hands its widgets here; the pop-up menu they will open is not offered yet,
// so a right click on a tab does nothing for now.
void bind_sheet_tab_save_as(py::object, py::object, py::object) {}

}  // namespace

void register_tab_menu(py::object cls) {
    def(cls, "_bind_sheet_tab_save_as", &bind_sheet_tab_save_as, py::arg("widgets"),
        py::arg("sheetname"));
}

}  // namespace wm::sheets
