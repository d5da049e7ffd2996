#include "menus/menus.h"

namespace wm::menus {

void register_menus(py::object) {}

}  // namespace wm::menus
