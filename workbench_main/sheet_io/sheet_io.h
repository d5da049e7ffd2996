// Data sheets in and out: creation through the makers, import, export and conversion.
#pragma once

#include "module.h"

namespace wm::sheet_io {

void register_sheet_io(py::object cls);

}  // namespace wm::sheet_io
