// Menu system: ribbon, toolbar pages and pulldown menus.
#pragma once

#include "module.h"

namespace wm::menus {

void register_menus(py::object cls);

}  // namespace wm::menus
