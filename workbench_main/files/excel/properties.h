// The document properties of a sheet's workbook (title, subject, author, keywords, description,
// company, manager, ...), which a Save of the sheet keeps: the workbook library would write its own
// defaults.
#pragma once

#include <vector>

#include "module.h"

namespace wm::files::excel {

struct KeptProperties {
    py::object core = py::none();      // the core properties, for the workbook library to write
    py::object extended = py::none();  // the application properties part as written, or None
};

// The document properties of the workbook at `path`, to be written into the workbook that
// replaces it, when one of `grids` (the sheets written) is linked to that very workbook; none
// otherwise, and where there are none to read. A workbook written anywhere else starts with the
// library's own.
KeptProperties properties_to_keep(const py::object& path, const std::vector<py::object>& grids);

// The saved package `buffer` (a bytes buffer) with the kept application properties in place of
// the library's own, or `buffer` itself where none are kept.
py::object with_kept_properties(const py::object& buffer, const KeptProperties& kept);

}  // namespace wm::files::excel
