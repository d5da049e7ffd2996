// Excel import: a workbook whose worksheets form OECD TG 211 or TG 210 sets opens as one sheet per
// worksheet, stamped as sets; any other workbook opens as one sheet with its worksheets stacked.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "files/common.h"
#include "files/excel/excel.h"
#include "files/operations.h"
#include "files/rules.h"
#include "files/set_kinds.h"
#include "sheet_io/common.h"
#include "sheet_io/rules.h"
#include "sheet_io/texts.h"
#include "sheets/operations.h"

namespace wm::sheet_io {
namespace {

using namespace pybind11::literals;

using files::SetKind;

using files::excel::Worksheets;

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

// The source_path and source_kind of the sheets a workbook opens as: none when it opens unlinked.
std::pair<py::object, py::object> link_of(const py::object& filename, bool linked) {
    if (!linked) return {py::none(), py::none()};
    return {filename, py::str(files::excel::source_kind(path_bytes(filename)))};
}

// A linked sheet keeps what its workbook was when it was read, so that a Save can tell whether
// another program changed it since.
void remember_stamp(const py::object& self, const py::object& added, const py::object& source_path,
                    const py::object& stamp) {
    if (source_path.is_none()) return;
    py::object grid = files::grid_named(self, added);
    if (!grid.is_none()) files::excel::remember_linked_file(grid, stamp);
}

// The worksheets are one complete set and nothing beside: one of each of its roles. A Save of a
// member writes its set, so any other worksheet (a second set, notes) would be gone from the file.
bool one_set_alone(const py::object& role_function, const Worksheets& sheets, const SetKind& kind) {
    if (sheets.size() != kind.roles.size()) return false;
    std::vector<std::string> found;
    for (const auto& [title, table] : sheets) found.push_back(role_of(role_function, table));
    return std::all_of(kind.roles.begin(), kind.roles.end(), [&](const std::string& role) {
        return std::count(found.begin(), found.end(), role) == 1;
    });
}

void import_set(const py::object& self, const py::object& filename, const py::object& stamp,
                const files::excel::Workbook& book, const SetKind& kind,
                const py::object& role_function) {
    const Worksheets& sheets = book.sheets;
    for (const auto& [title, table] : sheets) {
        if (!text_is_english(self, table, title)) {
            log_non_english(filename);
            return;
        }
    }
    const auto [source_path, source_kind] =
        link_of(filename, book.written_back && one_set_alone(role_function, sheets, kind) &&
                              files::excel::writes_back(self, filename));
    std::vector<std::pair<int, const std::pair<py::object, py::object>*>> ordered;
    for (const auto& sheet : sheets)
        ordered.emplace_back(rules::role_sort_key(kind.roles, role_of(role_function, sheet.second)),
                             &sheet);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    py::list opened;
    for (const auto& [key, sheet] : ordered) {
        py::object added = sheets::op::add_sheet(
            self, sheets::op::SheetToAdd::keyword_named(
                      sheets::op::unique_sheet_name(self, sheet->first))
                      .frame(sheet->second)
                      .selected(false)
                      .linked_to(source_path, source_kind));
        if (!py::bool_(added)) continue;
        opened.append(added);
        remember_stamp(self, added, source_path, stamp);
    }
    if (opened.empty()) return;
    files::op::stamp_pairs(self, kind, opened);
    self.attr("projopen") = true;
    sheets::op::on_sheet_tab_button(self, opened[0]);
    files::op::set_title_from_current(self);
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

void import_stacked(const py::object& self, const py::object& filename, const py::object& stamp,
                    const files::excel::Workbook& book) {
    const Worksheets& sheets = book.sheets;
    const std::string file_name = files::shown_base_name(filename);
    py::object stacked = stack_worksheets(sheets);
    if (!text_is_english(self, stacked, py::str(file_name))) {
        log_non_english(filename);
        return;
    }
    // Several worksheets in one sheet cannot be written back as they were either: saving it over
    // the workbook would flatten it into one worksheet. An unlinked sheet counts as unsaved.
    const auto [source_path, source_kind] =
        link_of(filename, book.written_back && sheets.size() == 1 &&
                              files::excel::writes_back(self, filename));
    py::object added = sheets::op::add_sheet(
        self, sheets::op::SheetToAdd::keyword_named(
                  sheets::op::unique_sheet_name(self, py::str(files::rules::stem(file_name))))
                  .frame(stacked)
                  .selected(true)
                  .linked_to(source_path, source_kind));
    if (!py::bool_(added)) return;
    remember_stamp(self, added, source_path, stamp);
    self.attr("projopen") = true;
    files::op::set_title_from_current(self);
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

void open_worksheets(const py::object& self, const py::object& filename, const py::object& stamp,
                     const files::excel::Workbook& book) {
    if (!sheets::op::sheet_notebook_alive(self)) return;
    for (const SetKind* kind : files::set_kinds_for_files()) {
        py::object role_function = set_role_function(*kind);
        if (holds_set(role_function, book.sheets, *kind)) {
            import_set(self, filename, stamp, book, *kind, role_function);
            return;
        }
    }
    import_stacked(self, filename, stamp, book);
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
    files::excel::Workbook book;
    py::object stamp;
    try {
        stamp = files::excel::linked_stamp(filename);
        book = files::excel::read_workbook(self, filename);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        tell_import_failed(err, false);
        return;
    }
    // Whatever stops the import once the workbook was read is told the same way as a read
    // failure, never left to the toolkit's report; being unexpected, it is logged with its trace.
    try {
        open_worksheets(self, filename, stamp, book);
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
