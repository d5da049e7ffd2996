// The operations of the data sheets in and out that other folders call. Each one calls through
// the main window object by name, so that an attribute replaced on the object or its class is
// honoured; the C++ signature says what the operation takes.
#pragma once

#include "module.h"

namespace wm::sheet_io::op {

// `importExcel(path, asksave=False)`: opens the workbook at `path` as sheets; a failure ends in a
// notice.
inline void import_excel(const py::object& self, const py::handle& path) {
    self.attr("importExcel")(path, py::arg("asksave") = false);
}

}  // namespace wm::sheet_io::op
