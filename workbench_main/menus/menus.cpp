#include "menus/menus.h"

namespace wm::menus {

void register_menus(py::object cls) {
    register_notebook_styles(cls);
    register_ribbon(cls);
}

}  // namespace wm::menus
