/*
 * Attaches the sheet area's operations to one class by passing `cls` to the register function of
 * each part in turn.
 */
#include "sheets/sheets.h"

namespace wm::sheets {

void register_sheet_area(py::object cls) {
    register_registry(cls);
    register_lifecycle(cls);
    register_add_sheet(cls);
    register_tab_bar(cls);
    register_tab_menu(cls);
    register_launcher(cls);
    register_sheet_ops(cls);
    register_icons(cls);
    register_edit_toolbar(cls);
    register_keys(cls);
    register_hidden_sheets(cls);
}

}  // namespace wm::sheets
