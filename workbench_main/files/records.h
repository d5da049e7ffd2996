// What the other parts of the files subsystem call of the open-sheet records.
#pragma once

#include <string>

#include "module.h"

namespace wm::files {

// The text of one cell value: "" for none and for missing values, else str(value) unchanged.
std::string cell_text_of(const py::handle& value);

void register_records(py::object cls);

}  // namespace wm::files
