// Application shell: the main window object, start-up, splash and progress, geometry and exit.
#pragma once

#include "module.h"

namespace wm::shell {

void register_shell(py::object cls);

// Parts of the shell, each attaching its own operations.
void register_main_window(py::object cls);
void register_startup(py::object cls);
void register_geometry(py::object cls);
void register_splash(py::object cls);
void register_resources(py::object cls);

// Ends a start-up that failed before the main window could be shown: logs the error with its
// traceback, removes the splash, tells the user and closes the main window, so that no invisible
// program is left running.
void abandon_start_up(py::object self, const py::error_already_set& err);

}  // namespace wm::shell
