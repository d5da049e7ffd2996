// Sheet area: registry, sheet operations, tab bar, pop-up menu, edit toolbar, analysis launcher.
#pragma once

#include "module.h"

namespace wm::sheets {

void register_sheet_area(py::object cls);

}  // namespace wm::sheets
