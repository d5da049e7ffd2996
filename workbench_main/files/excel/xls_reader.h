// The older binary workbooks (.xls), read through their library within the bounds of the readers.
#pragma once

#include "module.h"

namespace wm::files::excel {

// The older binary workbooks: every worksheet's cells as texts, the first row's as the labels,
// the cells a short row lacks as empty texts. The file is read whole, within the bound on its
// bytes, and its container checked before the library sees it.
py::object read_xls_tables(py::object, py::object path);

}  // namespace wm::files::excel
