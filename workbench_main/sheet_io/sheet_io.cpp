#include "sheet_io/sheet_io.h"

namespace wm::sheet_io {

void register_sheet_io(py::object cls) { register_excel_import(cls); }

}  // namespace wm::sheet_io
