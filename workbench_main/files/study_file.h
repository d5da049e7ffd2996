// The study file, as the other parts of the files subsystem use it.
#pragma once

#include <functional>

#include "files/opened_sheets.h"
#include "module.h"

namespace wm::files {

// The top-level key "meta" of a study file, which every reader skips.
bool is_reserved_key(const py::handle& key);

// Writes the named open sheets (names without an open sheet are skipped) into a study file.
void write_study_file(const py::object& self, const py::object& path, const py::iterable& names);

// How the sheets of a study are added: linked to `link_path` as `link_kind` (both None for sheets
// of no file), whether a sheet's display settings are tried before its grid takes them (a
// refused record leaves the grid with default settings), and whether the call says `select=False`
// (opening a study does; a new study leaves `select` to its default, which is the same).
struct StudySheets {
    py::object link_path;
    py::object link_kind;
    bool check_settings = false;
    bool says_unselected = false;
};

// Adds a sheet for each entry of the study `data` in the order of its keys, "meta" skipped, named
// after the stem of `filename` when it names a file, else after its key, and made free. Gives the
// names the sheets were added under; `added_sheets`, when given, notes each one too.
py::list add_study_sheets(const py::object& self, const py::object& data,
                          const py::object& filename, const StudySheets& how,
                          OpenedSheets* added_sheets = nullptr);

enum class LoadOutcome { Nothing, Unreadable, Opened };
// Asks for (when `filename` is None), checks, reads and opens a study file.
LoadOutcome load_study(const py::object& self, py::object filename);

// The save dialog for a study file: the start folder is `defaultsavedir`. "" or () on cancel.
py::object ask_study_save_path(const py::object& self);

// Runs `save`, which writes the study file `path`. A failure is logged and shown ("Save Error",
// naming the file and the reason) and gives false; it leaves the caller's state to the caller.
bool save_study_reported(const py::object& self, const py::object& path,
                         const std::function<void()>& save);

void register_study_file(py::object cls);
void register_study_commands(py::object cls);

}  // namespace wm::files
