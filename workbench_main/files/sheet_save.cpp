// Saving one sheet at a time: Save to the linked file, Save As by the chosen extension, and
// saving every sheet with unsaved changes (each study file once).
#include <string>

#include "files/common.h"
#include "files/excel/excel.h"
#include "files/rules.h"
#include "files/set_kinds.h"
#include "files/texts.h"
#include "sheets/operations.h"
#include "text_rules.h"

namespace wm::files {
namespace {

using namespace pybind11::literals;

// A CSV file holds one sheet: a member of a set says so before it is written alone.
void notice_csv_limit(const py::object& self, const py::object& table) {
    if (const SetKind* set = set_kind_of(self, table))
        self.attr(set->csv_limit_notice)();
}

py::object home_folder() { return mod("os").attr("path").attr("expanduser")("~"); }

py::object documents_start_dir(py::object) {
    py::object ospath = mod("os").attr("path");
    py::object home = home_folder();
    py::object documents = ospath.attr("join")(home, texts::kDocumentsFolder);
    return is_dir(documents) ? documents : home;
}

py::tuple save_as_start(py::object self, py::object table, py::object sheetname) {
    py::object ospath = mod("os").attr("path");
    py::object path = source_path_of(table);
    if (!path.is_none()) {
        py::object folder = abs_folder_of(path);
        if (is_dir(folder)) return py::make_tuple(folder, path_of_bytes(rules::base_name(path_bytes(path))));
    }
    py::object folder = attr_or(self, "defaultsavedir", py::none());
    if (!is_dir(folder) ||
        path_bytes(ospath.attr("abspath")(folder)) == path_bytes(ospath.attr("abspath")(home_folder())))
        folder = self.attr("_documents_start_dir")();
    return py::make_tuple(folder, sheetname);
}

py::tuple save_as_filetypes(py::object, py::object suggested_name) {
    const std::string ext = rules::save_as_extension(path_bytes(suggested_name));
    const py::tuple rows[] = {
        py::make_tuple(".qvx", py::make_tuple(texts::kMorvaneLabel, texts::kStudyPattern)),
        py::make_tuple(".csv", py::make_tuple(texts::kCsvLabel, texts::kCsvPattern)),
        py::make_tuple(".xlsx", py::make_tuple(texts::kExcelLabel, texts::kXlsxPattern)),
    };
    py::list types;
    for (const py::tuple& row : rows)
        if (text_of(row[0]) == ext) types.append(row[1]);
    for (const py::tuple& row : rows)
        if (text_of(row[0]) != ext) types.append(row[1]);
    return py::make_tuple(py::str(ext), types);
}

void remember_folder_of(const py::object& self, const py::object& path) {
    self.attr("defaultsavedir") = abs_folder_of(path);
}

py::list one_name(const py::object& sheetname) {
    py::list names;
    names.append(sheetname);
    return names;
}

// Asked before a file that the user did not choose in a dialog is replaced: the dialog only saw
// the name it returned, not the one the program writes. "No" writes nothing.
bool may_replace(const py::object& self, const py::object& path) {
    if (!py::bool_(mod("os").attr("path").attr("exists")(path))) return true;
    return py::bool_(mod("show_plain_choice")(
        texts::kReplaceFileTitle, shown_path(path) + texts::kReplaceFileSuffix,
        "parent"_a = self.attr("main"), "buttons"_a = "yesno", "steady"_a = true));
}

bool save_sheet_as(py::object self, py::object sheetname) {
    py::object table = grid_named(self, sheetname);
    if (table.is_none()) return false;
    py::tuple start = self.attr("_save_as_start")(table, sheetname);
    py::tuple types = self.attr("_save_as_filetypes")(start[1]);
    py::object filename = mod("filedialog").attr("asksaveasfilename")(
        "parent"_a = self.attr("main"), "defaultextension"_a = types[0], "initialdir"_a = start[0],
        "initialfile"_a = start[1], "filetypes"_a = types[1]);
    if (!py::bool_(filename)) return false;
    const std::string ext = ascii_lower(rules::extension(path_bytes(filename)));
    py::object df = table.attr("model").attr("df");
    std::string kind;
    if (ext == ".csv") {
        notice_csv_limit(self, table);
        self.attr("_write_csv_values")(df, filename);
        kind = "csv";
    } else if (ext == ".xlsx") {
        if (const SetKind* set = set_kind_of(self, table)) {
            self.attr(set->workbook_writer)(filename, set_member_names(self, *set, table));
            remember_folder_of(self, filename);
            self.attr("_set_title_from_current")();
            return true;
        }
        excel::check_sheets_fit({{sheetname, df}});
        self.attr("_write_xlsx_values")(df, filename);
        kind = "xlsx";
    } else {
        if (!rules::is_study_extension(ext)) {
            filename = path_of_bytes(path_bytes(filename) + texts::kStudyExtension);
            if (!may_replace(self, filename)) return false;
        }
        if (const SetKind* set = set_kind_of(self, table)) {
            self.attr(set->save_study)(table, filename);
            return true;
        }
        self.attr("_write_qvx_values")(filename, one_name(sheetname));
        kind = "qvx";
    }
    self.attr("_link_written_sheets")(filename, py::str(kind), one_name(sheetname));
    remember_folder_of(self, filename);
    sheets::op::rename_open_sheet(self, sheetname,
                                  py::str(shown_base_name(filename)));
    self.attr("_set_title_from_current")();
    return true;
}

// The file is replaced by rename, which gives it a new inode: a member reached through another
// hard link of the old file would find the old content under its name, so it is linked to the
// name written. Every other member's link still reaches the file and stays as it is.
void relink_members_left_behind(const py::object& self, const py::list& names,
                                const py::object& path) {
    const std::string written = path_key_of(path);
    for (py::handle name : names) {
        py::object grid = grid_named(self, name);
        if (grid.is_none()) continue;
        py::object linked = source_path_of(grid);
        if (!linked.is_none() && path_key_of(linked) == written) continue;
        grid.attr("source_path") = path;
        grid.attr("source_kind") = py::str("qvx");
    }
}

// Steps of Save that may fail; the caller reports any error.
bool save_named_sheet_unguarded(const py::object& self, const py::object& sheetname,
                                const py::object& table) {
    const std::string kind = source_kind_of(table);
    py::object path = source_path_of(table);
    py::list only = one_name(sheetname);
    if (kind == "qvx" && !path.is_none()) {
        if (const SetKind* set = set_kind_of(self, table)) {
            self.attr(set->save_study)(table, path);
            return true;
        }
        py::list names = self.attr("_qvx_sheet_names")(path);
        if (!names.contains(sheetname)) names.append(sheetname);
        self.attr("_write_qvx_values")(path, names);
        // Another sheet linked to this file as some other kind no longer finds its data there.
        self.attr("_release_other_file_sheets")(path, "qvx", names);
        relink_members_left_behind(self, names, path);
        self.attr("_clear_sheet_dirty")(names);
        return true;
    }
    if (kind == "csv" && !path.is_none()) {
        notice_csv_limit(self, table);
        self.attr("_write_csv_values")(table.attr("model").attr("df"), path);
        self.attr("_link_written_sheets")(path, "csv", only);
        self.attr("_clear_sheet_dirty")(only);
        return true;
    }
    if ((kind == "xlsx" || kind == "xls") && !path.is_none()) {
        const std::string linked = path_bytes(path);
        const std::string ext = rules::extension(linked);
        py::object out = path;
        if (excel::source_kind(linked) == "xls")
            out = path_of_bytes(linked.substr(0, linked.size() - ext.size()) + ".xlsx");
        const bool moved = !out.equal(path);
        if (moved && !may_replace(self, out)) return false;
        // A workbook changed since the sheet was linked to it, or holding what the writer drops,
        // is not written over: the sheet goes where the user says, as a sheet without a link.
        if (!moved && !excel::may_write_over(self, table, out))
            return py::bool_(self.attr("_save_sheet_as")(sheetname));
        if (const SetKind* set = set_kind_of(self, table)) {
            self.attr(set->workbook_writer)(out, set_member_names(self, *set, table));
        } else {
            py::object df = table.attr("model").attr("df");
            excel::check_sheets_fit({{sheetname, df}});
            self.attr("_write_xlsx_values")(df, out);
            self.attr("_link_written_sheets")(out, "xlsx", only);
        }
        // Also refreshes the title, which names the .xlsx file from now on.
        self.attr("_clear_sheet_dirty")(only);
        if (moved)
            mod("show_plain_notice")(texts::kExcelFileTitle, texts::kXlsSavedAsXlsx,
                                     "parent"_a = self.attr("main"));
        return true;
    }
    return py::bool_(self.attr("_save_sheet_as")(sheetname));
}

// Runs one per-sheet save; any failure is logged and shown ("Save Error") and gives false.
template <typename Save>
bool save_reported(const py::object& self, const py::object& sheetname, Save&& save) {
    try {
        return save();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        const std::string reason = error_text(err);
        log_exception(texts::kLogSaveFailedPrefix + text_of(sheetname) + texts::kLogSaveFailedMiddle +
                          reason,
                      err);
        mod("show_plain_notice")(texts::kSaveErrorTitle, texts::kCouldNotSaveSheet + reason,
                                 "parent"_a = self.attr("main"));
        return false;
    }
}

bool save_named_sheet(py::object self, py::object sheetname) {
    py::object table = grid_named(self, sheetname);
    if (table.is_none()) return false;
    return save_reported(self, sheetname,
                         [&] { return save_named_sheet_unguarded(self, sheetname, table); });
}

// Save As for the commands that have no handler of their own: a failure ends in the notice, not
// in the toolkit's report of callback errors.
bool save_sheet_as_reported(py::object self, py::object sheetname) {
    return save_reported(self, sheetname,
                         [&] { return py::bool_(self.attr("_save_sheet_as")(sheetname)); });
}

// One pass over the registry, saving each sheet with unsaved changes and each study file once:
// a saved group is clean, so its other members are passed over.
bool save_changed_sheets_once(const py::object& self) {
    for (const py::object& name : sheet_names(self)) {
        py::object table = grid_named(self, name);
        if (table.is_none()) continue;
        py::object path = source_path_of(table);
        const bool in_group = source_kind_of(table) == "qvx" && !path.is_none();
        const bool changed = in_group ? py::bool_(self.attr("_names_are_dirty")(
                                            self.attr("_qvx_sheet_names")(path)))
                                      : py::bool_(self.attr("_sheet_is_dirty")(table));
        if (changed && !py::bool_(self.attr("_save_named_sheet")(name))) return false;
    }
    return true;
}

bool save_all_open_sheets(py::object self) {
    // A save that rewrites a file releases every other sheet linked to it with its changes
    // unsaved, also one this pass saved before, and a Save As may name any file. The passes go on
    // until no sheet has unsaved changes: a released sheet has no file, so each later pass asks
    // the user where it goes, and cancelling that ends the saving.
    do {
        if (!save_changed_sheets_once(self)) return false;
    } while (py::bool_(self.attr("_needs_save_prompt")()));
    return true;
}

}  // namespace

void register_sheet_save(py::object cls) {
    def(cls, "_documents_start_dir", &documents_start_dir);
    def(cls, "_save_as_start", &save_as_start, py::arg("table"), py::arg("sheetname"));
    def(cls, "_save_as_filetypes", &save_as_filetypes, py::arg("suggested_name"));
    def(cls, "_save_sheet_as", &save_sheet_as, py::arg("sheetname"));
    def(cls, "_save_named_sheet", &save_named_sheet, py::arg("sheetname"));
    def(cls, "_save_sheet_as_reported", &save_sheet_as_reported, py::arg("sheetname"));
    def(cls, "_save_all_open_sheets", &save_all_open_sheets);
}

}  // namespace wm::files
