// The sheet registry: `sheets` maps each open sheet's name to its grid, in the order the sheets
// opened, and `sheetframes` maps the same names to their notebook pages. These lookups are how
// every other subsystem finds an open sheet.
#pragma once

#include <vector>

#include "module.h"

namespace wm::sheets {

py::object sheets_of(const py::object& self);
py::object grid_named(const py::object& self, const py::handle& name);  // None when not open
std::vector<py::object> sheet_names(const py::object& self);             // a copy, registry order

// The name the grid object bears now in the registry; None once it has left.
py::object registry_name_of(const py::object& self, const py::handle& grid);
py::object name_of_grid(const py::object& self, const py::object& grid);  // "" when not open

// The grid's frame (`model.df`), None when the grid, its model or its frame is missing.
py::object frame_of(const py::handle& grid);

}  // namespace wm::sheets
