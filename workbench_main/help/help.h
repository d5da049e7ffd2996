// Help, support and updates: web pages, support mail, about box, updates, status strip, validation documents.
#pragma once

#include "module.h"

namespace wm::help {

void register_help(py::object cls);

}  // namespace wm::help
