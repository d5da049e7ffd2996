// The document properties of a sheet's workbook (title, subject, author, keywords, description,
// ...), which a Save of the sheet keeps: the workbook library would write its own defaults.
#pragma once

#include <vector>

#include "module.h"

namespace wm::files::excel {

// The document properties of the workbook at `path`, to be written into the workbook that
// replaces it, when one of `grids` (the sheets written) is linked to that very workbook; None
// otherwise, and where there are none to read. A workbook written anywhere else starts with the
// library's own.
py::object properties_to_keep(const py::object& path, const std::vector<py::object>& grids);

}  // namespace wm::files::excel
