// Helpers shared by the data-sheets-in-and-out operations.
#pragma once

#include <string>

#include "module.h"

namespace wm::sheet_io {

// The absolute path of a file in the makers' output folder, or None when `filename` is not a
// plain file name (it could lead out of that folder); the refusal is logged.
py::object app_support_path(const py::handle& filename);

// os.path.dirname of a path.
py::object folder_of(const py::handle& path);

// The frame's column labels as a list.
py::list column_labels(const py::handle& frame);
bool has_label(const py::handle& frame, const char* label);

// Text to show for a file name a caller handed over: a path's as shown_path gives it (bytes that do
// not decode as U+FFFD), None or any other value's as str() gives it.
std::string shown_name(const py::handle& value);

// The reason an import's notice gives for an error: its message, or the name of its kind when it
// has none (a MemoryError); a character that has no UTF-8 form (a surrogate escape from a file
// name) is written as its escape.
std::string reason_of(const py::error_already_set& err);

// The Dose-widening step of a new sheet that keeps a column already wide enough as it is:
// `_show_full_dose_name` with `keep_column_width` set, waiting for the grid.
py::object keep_width_dose_step(const py::object& self);

// Keyword-argument helper for the toolkit's file dialogs: a list of (label, pattern) pairs.
py::list file_types(std::initializer_list<std::pair<const char*, const char*>> types);

}  // namespace wm::sheet_io
