// Conversion of the current sheet to the program's data layout: the converter's result becomes a
// new sheet carrying the converted mark, and a notice reports the verification.
#include "sheet_io/common.h"
#include "sheet_io/sheet_kinds.h"
#include "sheet_io/texts.h"
#include "sheets/operations.h"

namespace wm::sheet_io {
namespace {

using namespace pybind11::literals;

void notice(const py::object& self, const char* title, const py::object& text) {
    mod("show_plain_notice")(title, text, "parent"_a = self.attr("main"));
}

// `wait_window` runs Tk's event loop until the window is destroyed, so other handlers can run
// before this returns. A window that is None or already gone is not waited for, as Tk raises an
// error for one that no longer exists.
void wait_for_window(const py::object& window) {
    if (window.is_none() || !py::bool_(window.attr("winfo_exists")())) return;
    window.attr("wait_window")(window);
}

void mark_converted(const py::object& grid) {
    grid.attr(texts::kConvertedMark) = true;
    try {
        grid.attr("model").attr("df").attr("attrs")[texts::kConvertedMark] = true;
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        // The mark on the grid is the one the program reads; the frame's copy is a courtesy.
    }
}

void convert_to_morvane_data(py::object self) {
    py::object table = sheets::op::get_current_data(self);
    if (table.is_none()) {
        notice(self, texts::kNoDataSheetTitle, py::str(texts::kOpenAFileFirst));
        return;
    }
    // Name and frame are taken before the dialog opens: the wait below lets events run, and the
    // current sheet may be another one by the time it ends.
    py::object source_name = sheets::op::get_current_sheet(self);
    py::object source_df = table.attr("model").attr("df");
    if (source_df.is_none() || py::len(source_df.attr("columns")) == 0) {
        notice(self, texts::kNoDataSheetTitle, py::str(texts::kNoColumnsToConvert));
        return;
    }
    py::object converter = companion(kConverter.module);
    py::object dialog_class = converter.attr(kConverter.cls);
    // Fetched before the dialog is made, so that a converter without this function fails before
    // the user has done any work in it.
    py::object message = converter.attr("format_verification_message");
    py::object dialog = dialog_class(self, "source_df"_a = source_df,
                                     "source_sheet_name"_a = source_name);
    wait_for_window(attr_or(dialog, "main", py::none()));
    // The dialog object outlives its window, so its results can still be read here. A dialog
    // closed without saving, or one without a `saved` attribute, ends the operation with no
    // notice.
    if (!py::bool_(attr_or(dialog, "saved", py::bool_(false)))) return;
    py::object result_df = attr_or(dialog, "result_df", py::none());
    if (result_df.is_none()) return;
    py::object added = sheets::op::add_sheet(
        self, sheets::op::SheetToAdd::keyword_named(py::none()).frame(result_df).selected(true));
    if (added.is_none()) return;
    // What add_sheet returned serves as the key into `sheets`; the notice below is shown even when
    // no grid is found under it.
    py::object added_table = self.attr("sheets").attr("get")(added);
    if (!added_table.is_none()) mark_converted(added_table);
    notice(self, texts::kConversionVerified,
           message(source_name, added, dialog.attr("verify_report"), dialog.attr("result_meta")));
}

}  // namespace

void register_convert(py::object cls) {
    def(cls, "convert_to_morvane_data", &convert_to_morvane_data);
}

}  // namespace wm::sheet_io
