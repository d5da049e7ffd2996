// Study and sheet files: study and options files, file links and flags, writers and reader, sets, save and close flows.
#pragma once

#include "module.h"

namespace wm::files {

void register_files(py::object cls);

}  // namespace wm::files
