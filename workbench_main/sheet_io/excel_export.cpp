// Excel export: the current sheet as a typed one-worksheet workbook, or, for a member of an OECD
// TG 210 or TG 211 set, the whole set as one workbook.
#include <string>

#include "files/common.h"
#include "files/excel/excel.h"
#include "files/operations.h"
#include "files/set_kinds.h"
#include "sheet_io/common.h"
#include "sheet_io/texts.h"
#include "sheets/operations.h"

namespace wm::sheet_io {
namespace {

using namespace pybind11::literals;

// Writes the current table to a workbook the user names, and afterwards records where it went. The
// table's set kind decides the route twice: first which writer runs, then whether the sheet still
// has to be linked here. Links, default folder and title change only after the write has
// succeeded, so a cancelled dialog or a failed write leaves them as they were.
void write_workbook(const py::object& self, const py::object& table, const py::object& path,
                    const py::object& name) {
    if (const files::SetKind* set = files::set_kind_of(self, table))
        files::op::write_set_workbook(self, *set, path, files::set_member_names(self, *set, table));
    else {
        py::object df = table.attr("model").attr("df");
        // Runs ahead of the writer, so an error thrown here ends the export before
        // write_xlsx_typed is given the path.
        files::excel::check_sheets_fit({{name, df}});
        files::op::write_xlsx_typed(self, df, path);
    }
}

void export_excel(py::object self) {
    py::object table = sheets::op::get_current_data(self);
    if (table.is_none()) return;
    py::object main = self.attr("main");
    py::object path = mod("filedialog").attr("asksaveasfilename")(
        "parent"_a = main, "defaultextension"_a = texts::kXlsxExtension,
        "initialdir"_a = self.attr("defaultsavedir"),
        "filetypes"_a = file_types({{texts::kExcelFilesLabel, texts::kXlsxPattern},
                                    {texts::kAllFilesLabel, texts::kAllFilesPattern}}));
    if (path.is_none() || !py::bool_(path)) return;
    py::object name = files::name_of_grid(self, table);
    try {
        write_workbook(self, table, path, name);
    } catch (py::error_already_set& err) {
        // Errors this call does not rethrow are logged with their trace and shown to the user; the
        // return below then skips the success notice and the linking.
        rethrow_unless_exception(err);
        const std::string message = error_text(err);
        log_exception(texts::kLogExcelExportFailed + message, err);
        mod("show_plain_notice")(texts::kExportErrorTitle, texts::kExportErrorText + message,
                                 "parent"_a = main);
        return;
    }
    mod("show_plain_notice")(texts::kExportSuccessTitle, texts::kExportSuccessText,
                             "parent"_a = main);
    // Set members were linked to the workbook by the set writer.
    if (files::set_kind_of(self, table) == nullptr) {
        py::list written;
        written.append(name);
        files::op::link_written_sheets(self, path, "xlsx", written);
    }
    py::object ospath = mod("os").attr("path");
    // The next export dialog starts in this folder, since it reads defaultsavedir as its initial
    // directory.
    self.attr("defaultsavedir") = ospath.attr("dirname")(ospath.attr("abspath")(path));
    files::op::set_title_from_current(self);
}

}  // namespace

void register_excel_export(py::object cls) { def(cls, "exportExcel", &export_excel); }

}  // namespace wm::sheet_io
