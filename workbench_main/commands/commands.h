// Command tables: menu and toolbar tables and the OECD test catalogue.
#pragma once

#include "module.h"

namespace wm::commands {

void register_commands(py::object cls);

}  // namespace wm::commands
