#include "sheets/sheets.h"

namespace wm::sheets {

void register_sheet_area(py::object) {}

}  // namespace wm::sheets
