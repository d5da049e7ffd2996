// Application shell: the main window object, start-up, splash and progress, geometry and exit.
#pragma once

#include "module.h"

namespace wm::shell {

void register_shell(py::object cls);

// Parts of the shell, each attaching its own operations.
void register_main_window(py::object cls);
void register_startup(py::object cls);
void register_geometry(py::object cls);

}  // namespace wm::shell
