// Excel import: a workbook whose worksheets form OECD TG 211 or TG 210 sets opens as one sheet per
// worksheet, stamped as sets; any other workbook opens as one sheet with its worksheets stacked.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "files/rules.h"
#include "files/set_kinds.h"
#include "sheet_io/common.h"
#include "sheet_io/rules.h"
#include "sheet_io/texts.h"

namespace wm::sheet_io {
namespace {

using namespace pybind11::literals;

using files::SetKind;

// (title, table) of every worksheet, in workbook order.
using Worksheets = std::vector<std::pair<py::object, py::object>>;

Worksheets read_workbook(const py::object& self, const py::object& filename) {
    const bool legacy = rules::excel_source_kind(path_bytes(filename)) == "xls";
    return items_of(self.attr(legacy ? "_read_xls_tables" : "_read_xlsx_display_tables")(filename));
}

std::string role_of(const py::object& role_function, const py::object& table) {
    py::object role = role_function(table.attr("columns"));
    return role.is_none() ? std::string() : std::string(py::str(role));
}

bool holds_set(const py::object& role_function, const Worksheets& sheets, const SetKind& kind) {
    std::vector<std::string> found;
    for (const auto& [title, table] : sheets) found.push_back(role_of(role_function, table));
    return std::all_of(kind.roles.begin(), kind.roles.end(), [&](const std::string& role) {
        return std::find(found.begin(), found.end(), role) != found.end();
    });
}

bool text_is_english(const py::object& self, const py::object& frame, const py::object& name) {
    return py::bool_(mod("sheet_text_is_english")(self.attr("main"), frame, name, "row_offset"_a = 2));
}

void log_non_english(const py::object& filename) {
    log_warning(std::string(texts::kLogExcelNonEnglish) + shown_path(filename));
}

// A sheet stays linked to its workbook only when a Save can write the workbook back as it was:
// one holding more than its worksheets' cells (macros, charts, formulas, ...) would lose it. An
// older workbook is never written over; its Save writes the .xlsx file beside it.
bool writes_back(const py::object& self, const py::object& filename) {
    return rules::excel_source_kind(path_bytes(filename)) == "xls" ||
           py::bool_(self.attr("_workbook_writes_back")(filename));
}

// The source_path and source_kind of the sheets a workbook opens as: none when it opens unlinked.
std::pair<py::object, py::object> link_of(const py::object& filename, bool linked) {
    if (!linked) return {py::none(), py::none()};
    return {filename, py::str(rules::excel_source_kind(path_bytes(filename)))};
}

void import_set(const py::object& self, const py::object& filename, const Worksheets& sheets,
                const SetKind& kind, const py::object& role_function) {
    for (const auto& [title, table] : sheets) {
        if (!text_is_english(self, table, title)) {
            log_non_english(filename);
            return;
        }
    }
    const auto [source_path, source_kind] = link_of(filename, writes_back(self, filename));
    std::vector<std::pair<int, const std::pair<py::object, py::object>*>> ordered;
    for (const auto& sheet : sheets)
        ordered.emplace_back(rules::role_sort_key(kind.roles, role_of(role_function, sheet.second)),
                             &sheet);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    py::list opened;
    for (const auto& [key, sheet] : ordered) {
        py::object added = self.attr("addSheet")(
            "sheetname"_a = self.attr("_unique_sheet_name")(sheet->first), "df"_a = sheet->second,
            "select"_a = false, "source_path"_a = source_path, "source_kind"_a = source_kind);
        if (py::bool_(added)) opened.append(added);
    }
    if (opened.empty()) return;
    self.attr(kind.stamp_pairs)(opened);
    self.attr("projopen") = true;
    self.attr("_on_sheet_tab_button")(opened[0]);
    self.attr("_set_title_from_current")();
}

// The worksheets one below the other, columns matched by label in the order labels first appear.
// pandas cannot match a label that a worksheet holds twice (two empty labels above a note beside
// the data, say), so each column is matched by its label and its place among the columns of that
// label: the second empty label of one worksheet goes with the second of another.
py::object stack_worksheets(const Worksheets& sheets) {
    py::dict id_of_key;
    py::list labels;
    py::list titles;
    py::list tables;
    for (const auto& [title, table] : sheets) {
        py::dict seen;
        py::list ids;
        for (py::handle label : table.attr("columns")) {
            const long occurrence = py::cast<long>(seen.attr("get")(label, 0));
            seen[label] = occurrence + 1;
            py::tuple key = py::make_tuple(label, occurrence);
            if (!id_of_key.contains(key)) {
                id_of_key[key] = py::len(labels);
                labels.append(label);
            }
            ids.append(id_of_key[key]);
        }
        titles.append(title);
        tables.append(table.attr("set_axis")(ids, "axis"_a = 1));
    }
    py::object builtins = py::module_::import("builtins");
    py::object stacked = mod("pd")
                             .attr("concat")(tables, "keys"_a = titles)
                             .attr("reindex")("columns"_a = builtins.attr("range")(py::len(labels)));
    stacked.attr("columns") = labels;
    return stacked;
}

void import_stacked(const py::object& self, const py::object& filename, const Worksheets& sheets) {
    const std::string file_name = shown_text(files::rules::base_name(path_bytes(filename)));
    py::object stacked = stack_worksheets(sheets);
    if (!text_is_english(self, stacked, py::str(file_name))) {
        log_non_english(filename);
        return;
    }
    // Several worksheets in one sheet cannot be written back as they were either: saving it over
    // the workbook would flatten it into one worksheet. An unlinked sheet counts as unsaved.
    const auto [source_path, source_kind] =
        link_of(filename, sheets.size() == 1 && writes_back(self, filename));
    py::object added = self.attr("addSheet")(
        "sheetname"_a = self.attr("_unique_sheet_name")(files::rules::stem(file_name)),
        "df"_a = stacked, "select"_a = true, "source_path"_a = source_path,
        "source_kind"_a = source_kind);
    if (!py::bool_(added)) return;
    self.attr("projopen") = true;
    self.attr("_set_title_from_current")();
}

py::object set_role_function(const SetKind& kind) {
    return companion(kind.maker).attr(kind.role_function);
}

void tell_import_failed(const py::error_already_set& err, bool with_trace) {
    const std::string message = reason_of(err);
    if (with_trace)
        log_exception(texts::kLogExcelImportFailed + message, err);
    else
        log_error(texts::kLogExcelImportFailed + message);
    mod("show_plain_notice")(texts::kImportErrorTitle, texts::kCouldNotReadData + message);
}

void open_worksheets(const py::object& self, const py::object& filename, const Worksheets& sheets) {
    if (!py::bool_(self.attr("_sheet_notebook_alive")())) return;
    for (const SetKind* kind : files::set_kinds_for_files()) {
        py::object role_function = set_role_function(*kind);
        if (holds_set(role_function, sheets, *kind)) {
            import_set(self, filename, sheets, *kind, role_function);
            return;
        }
    }
    import_stacked(self, filename, sheets);
}

void import_excel(py::object self, py::object filename, py::object /*asksave*/) {
    if (filename.is_none()) {
        filename = mod("filedialog").attr("askopenfilename")(
            "parent"_a = self.attr("master"), "defaultextension"_a = texts::kXlsxExtension,
            "initialdir"_a = mod("os").attr("getcwd")(),
            "filetypes"_a = file_types({{texts::kXlsxLabel, texts::kXlsxPattern},
                                        {texts::kXlsLabel, texts::kXlsPattern},
                                        {texts::kAllFilesLabel, texts::kAllFilesPattern}}));
    }
    if (filename.is_none() || !py::bool_(filename)) return;
    Worksheets sheets;
    try {
        sheets = read_workbook(self, filename);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        tell_import_failed(err, false);
        return;
    }
    // Whatever stops the import once the workbook was read is told the same way as a read
    // failure, never left to the toolkit's report; being unexpected, it is logged with its trace.
    try {
        open_worksheets(self, filename, sheets);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        tell_import_failed(err, true);
    }
}

}  // namespace

void register_excel_import(py::object cls) {
    def(cls, "importExcel", &import_excel, py::arg("filename") = py::none(),
        py::arg("asksave") = false);
}

}  // namespace wm::sheet_io
