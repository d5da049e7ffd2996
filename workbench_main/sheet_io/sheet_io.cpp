#include "sheet_io/sheet_io.h"

namespace wm::sheet_io {

void register_sheet_io(py::object) {}

}  // namespace wm::sheet_io
