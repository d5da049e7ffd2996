// Sheet area: registry, sheet operations, tab bar, pop-up menu, edit toolbar, analysis launcher.
#pragma once

#include "module.h"

namespace wm::sheets {

void register_sheet_area(py::object cls);

// Parts of the sheet area, each attaching its own operations.
void register_registry(py::object cls);
void register_add_sheet(py::object cls);
void register_tab_bar(py::object cls);
void register_tab_menu(py::object cls);
void register_launcher(py::object cls);
void register_sheet_ops(py::object cls);
void register_icons(py::object cls);
void register_edit_toolbar(py::object cls);

}  // namespace wm::sheets
