// The operations of the files subsystem that other folders call. Each one calls through the main
// window object by name, as `self.attr("newStudy")(...)` does, so that an attribute replaced on
// the object or its class is honoured; the C++ signature says what the operation takes.
#pragma once

#include "files/set_kinds.h"
#include "module.h"

namespace wm::files::op {

// ---- studies and options

// `newStudy()`: asks to save unsaved sheets, then opens a new study with one empty sheet; false
// when the user cancelled or the sheet area is gone.
inline bool new_study(const py::object& self) { return truthy(self.attr("newStudy")()); }

// `newStudy(data)`: a new study holding the sheets of the study `data`, linked to no file.
inline bool new_study_of(const py::object& self, const py::object& data) {
    return truthy(self.attr("newStudy")(data));
}

// `loadStudy(asksave=True)`: asks for a study file and opens it.
inline py::object load_study_asking(const py::object& self) {
    return self.attr("loadStudy")(py::arg("asksave") = true);
}

// `loadProjectstudy`: opens the study a start-up names; one that cannot be opened is reported and
// opens nothing, and a path that is no file ends the program.
inline void load_projectstudy(const py::object& self, const py::object& path) {
    self.attr("loadProjectstudy")(path);
}

// `loadAppOptions`, `saveAppOptions`: the options file.
inline void load_app_options(const py::object& self) { self.attr("loadAppOptions")(); }
inline void save_app_options(const py::object& self) { self.attr("saveAppOptions")(); }

// `_documents_start_dir`: the folder the first save dialog starts in.
inline py::object documents_start_dir(const py::object& self) {
    return self.attr("_documents_start_dir")();
}

// ---- a sheet's display settings and its frame on the way to a file

// `saveMeta`: the grid's display settings as a record a study keeps.
inline py::object save_meta(const py::object& self, const py::handle& grid) {
    return self.attr("saveMeta")(grid);
}

// `loadMeta`: gives the grid the display settings of `meta`.
inline void load_meta(const py::object& self, const py::handle& grid, const py::handle& meta) {
    self.attr("loadMeta")(grid, meta);
}

// `_prepare_df_for_save`: the copy of a frame that a writer writes.
inline py::object prepare_df_for_save(const py::object& self, const py::handle& df) {
    return self.attr("_prepare_df_for_save")(df);
}

// ---- file links, flags and the window title

// `_link_written_sheets`: the file at `path` now holds exactly the sheets `names`, written as
// `kind`; they are linked to it and clean, and any other sheet linked to it loses the link.
inline void link_written_sheets(const py::object& self, const py::handle& path, const char* kind,
                                const py::handle& names) {
    self.attr("_link_written_sheets")(path, kind, names);
}

// `_set_title_from_current`: the window title names the current sheet's file.
inline void set_title_from_current(const py::object& self) {
    self.attr("_set_title_from_current")();
}

// `_sheet_is_dirty`: the grid holds changes no file has.
inline bool sheet_is_dirty(const py::object& self, const py::handle& grid) {
    return truthy(self.attr("_sheet_is_dirty")(grid));
}

// `_sheet_has_values`: some cell of the grid holds a text.
inline bool sheet_has_values(const py::object& self, const py::handle& grid) {
    return truthy(self.attr("_sheet_has_values")(grid));
}

// ---- saving and closing

// `_confirm_save_open_sheets`: asks to save unsaved sheets; false when the user cancelled or a
// save failed.
inline bool confirm_save_open_sheets(const py::object& self) {
    return truthy(self.attr("_confirm_save_open_sheets")());
}

// `_save_named_sheet`: saves the named sheet to its file (asking for one when it has none); false
// when nothing was saved.
inline bool save_named_sheet(const py::object& self, const py::handle& name) {
    return truthy(self.attr("_save_named_sheet")(name));
}

// `_save_sheet_as_reported`: Save As for the named sheet; a failure ends in a notice.
inline void save_sheet_as_reported(const py::object& self, const py::handle& name) {
    self.attr("_save_sheet_as_reported")(name);
}

// `_close_sheet`: closes the named sheet and the sheets of its study file, asking to save first.
inline void close_sheet(const py::object& self, const py::handle& name) {
    self.attr("_close_sheet")(name);
}

// ---- writers

// `_write_xlsx_typed`: the frame as a one-worksheet workbook at `path`.
inline void write_xlsx_typed(const py::object& self, const py::handle& df, const py::handle& path) {
    self.attr("_write_xlsx_typed")(df, path);
}

// ---- the operations of a sheet set, named by its kind

// The set's workbook writer: the named sheets as one workbook at `path`, linked to it.
inline void write_set_workbook(const py::object& self, const SetKind& kind,
                               const py::handle& path, const py::handle& names) {
    self.attr(kind.workbook_writer)(path, names);
}

// The notice that a CSV file keeps one sheet of the set.
inline void csv_limit_notice(const py::object& self, const SetKind& kind) {
    self.attr(kind.csv_limit_notice)();
}

// Ties the named sheets into sets of the kind, pair by pair as their roles match.
inline void stamp_pairs(const py::object& self, const SetKind& kind, const py::handle& names) {
    self.attr(kind.stamp_pairs)(names);
}

// Ties the named sheets into one set of the kind.
inline void stamp_set(const py::object& self, const SetKind& kind, const py::handle& names) {
    self.attr(kind.stamp_set)(names);
}

}  // namespace wm::files::op
