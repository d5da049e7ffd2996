/*
 * Attaches the operations of the five shell parts to one Python class.
 */
#include "shell/shell.h"

namespace wm::shell {

void register_shell(py::object cls) {
    register_main_window(cls);
    register_startup(cls);
    register_geometry(cls);
    register_splash(cls);
    register_resources(cls);
}

}  // namespace wm::shell
