// Menu system: ribbon, toolbar pages and pulldown menus.
#pragma once

#include "module.h"

namespace wm::menus {

void register_menus(py::object cls);

// Notebook styles without native tabs, toolbar separators.
void register_notebook_styles(py::object cls);

// The menu rows at the top of the main window.
void register_ribbon(py::object cls);

}  // namespace wm::menus
