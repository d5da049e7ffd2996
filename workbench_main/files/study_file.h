// The study file, as the other parts of the files subsystem use it.
#pragma once

#include "module.h"

namespace wm::files {

// Writes the named open sheets (names without an open sheet are skipped) into a study file.
void write_study_file(const py::object& self, const py::object& path, const py::iterable& names);

enum class LoadOutcome { Nothing, Unreadable, Opened };
// Asks for (when `filename` is None), checks, reads and opens a study file.
LoadOutcome load_study(const py::object& self, py::object filename);

void register_study_file(py::object cls);

}  // namespace wm::files
