// CSV import and export of one sheet.
#include <string>

#include "files/common.h"
#include "files/csv/csv.h"
#include "files/operations.h"
#include "files/rules.h"
#include "files/set_kinds.h"
#include "sheet_io/common.h"
#include "sheet_io/texts.h"
#include "sheets/operations.h"

namespace wm::sheet_io {
namespace {

using namespace pybind11::literals;

// Reads a CSV file into a new sheet and writes the current sheet back out as CSV. An import goes
// from the chosen file through a decoding read and a language check to an added sheet, and errors
// from any of these steps are caught in one place and shown as a notice. An export lends the
// table's model a prepared frame while the table writes itself, then puts the original frame back
// before anything else happens.
bool on_windows() { return std::string(py::str(mod("platform").attr("system")())) == "Windows"; }

py::object read_csv_text(const py::object& filename) {
    try {
        return files::csv::read_texts(filename);
    } catch (py::error_already_set& err) {
        // Only a decoding error on Windows earns a second read; a missing file or a parse error
        // would fail the same way again, so it is passed on. The platform is asked only once a
        // decoding error has occurred.
        if (!err.matches(PyExc_UnicodeDecodeError) || !on_windows()) throw;
    }
    // This read stands outside the try, so a second decoding error travels up to import_csv, which
    // answers it with the non-English notice.
    return files::csv::read_texts(filename, py::str(texts::kWindowsAnsiEncoding));
}

void add_csv_sheet(const py::object& self, const py::object& filename, const std::string& base) {
    const std::string stem = files::rules::stem(base);
    py::object frame = read_csv_text(filename);
    // The check comes before add_sheet, so a rejected file leaves no sheet behind and the project
    // state unchanged.
    if (!py::bool_(mod("sheet_text_is_english")(self.attr("main"), frame, base, "row_offset"_a = 2))) {
        log_warning(std::string(texts::kLogCsvNonEnglish) + shown_path(filename));
        return;
    }
    py::object added = sheets::op::add_sheet(
        self, sheets::op::SheetToAdd::keyword_named(
                  sheets::op::unique_sheet_name(self, py::str(stem)))
                  .frame(frame)
                  .selected(true)
                  .linked_to(filename, py::str(texts::kCsvKind)));
    if (!added.is_none() && py::bool_(added)) {
        self.attr("projopen") = true;
        files::op::set_title_from_current(self);
    }
    const std::string name = py::bool_(added) ? std::string(py::str(added)) : stem;
    log_info(texts::kLogCsvImportedPrefix + name + texts::kLogCsvImportedSuffix);
}

void import_csv(py::object self, py::object filename) {
    if (filename.is_none()) {
        filename = mod("filedialog").attr("askopenfilename")(
            "parent"_a = self.attr("master"), "defaultextension"_a = texts::kCsvExtension,
            "initialdir"_a = mod("os").attr("getcwd")(),
            "filetypes"_a = file_types({{texts::kCsvLabel, texts::kCsvPattern},
                                        {texts::kTxtLabel, texts::kTxtPattern},
                                        {texts::kAllFilesLabel, texts::kAllFilesPattern}}));
    }
    // Closing the dialog without a choice yields an empty value, which ends the import silently.
    if (filename.is_none() || !py::bool_(filename)) return;
    const std::string base = files::shown_base_name(filename);
    try {
        add_csv_sheet(self, filename, base);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        // Handled apart from other errors: text that cannot be decoded is reported as non-English
        // data, not as a failed read.
        if (err.matches(PyExc_UnicodeDecodeError)) {
            log_warning(std::string(texts::kLogCsvNonEnglish) + shown_path(filename));
            mod("show_non_english_data_notice")(self.attr("main"), "source"_a = base);
            return;
        }
        const std::string message = reason_of(err);
        log_error(texts::kLogCsvImportFailed + message);
        mod("show_plain_notice")(texts::kImportErrorTitle, texts::kCouldNotReadData + message);
    }
}

void export_csv(py::object self) {
    py::object table = sheets::op::get_current_table(self);
    if (table.is_none()) return;
    if (const files::SetKind* set = files::set_kind_of(self, table))
        files::op::csv_limit_notice(self, *set);
    py::object model = table.attr("model");
    py::object kept = model.attr("df");
    // doExport is given no frame, so the prepared one has to sit in the model during the call. If
    // the preparation throws, the assignment has not happened and the model still holds its own
    // frame.
    model.attr("df") = files::op::prepare_df_for_save(self, kept);
    py::object path;
    try {
        path = table.attr("doExport")();
    } catch (py::error_already_set& err) {
        // Restored first, because the next call may throw and the table would be left showing the
        // export frame.
        model.attr("df") = kept;
        rethrow_unless_exception(err);
        const std::string message = error_text(err);
        log_exception(texts::kLogCsvExportFailed + message, err);
        mod("show_plain_notice")(texts::kExportErrorTitle, texts::kCsvExportErrorText + message,
                                 "parent"_a = self.attr("main"));
        return;
    } catch (...) {
        model.attr("df") = kept;
        throw;
    }
    model.attr("df") = kept;
    if (path.is_none() || !py::bool_(path)) return;
    py::list written;
    written.append(files::name_of_grid(self, table));
    files::op::link_written_sheets(self, path, texts::kCsvKind, written);
    py::object ospath = mod("os").attr("path");
    // The path is made absolute before its folder is taken: for a bare "out.csv" dirname alone
    // gives an empty string, while with /data as working directory this gives /data.
    self.attr("defaultsavedir") = ospath.attr("dirname")(ospath.attr("abspath")(path));
    files::op::set_title_from_current(self);
}

}  // namespace

void register_csv_io(py::object cls) {
    def(cls, "importCSV", &import_csv, py::arg("filename") = py::none());
    def(cls, "exportCSV", &export_csv);
}

}  // namespace wm::sheet_io
