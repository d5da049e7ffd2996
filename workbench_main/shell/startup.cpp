// The start-up sequence and the program's exit.
//
// The sequence runs inside one timer callback while `main` is withdrawn. An error that escaped it
// would leave a borderless splash on screen and an invisible program on the main loop, so every
// failure ends in a visible state: a start-up file that can't be opened is reported and the window
// opens with what was opened (it may be no sheet), and any other failure ends the program after
// telling the user why.
#include "files/common.h"
#include "files/operations.h"
#include "menus/operations.h"
#include "sheet_io/operations.h"
#include "sheets/operations.h"
#include "shell/shell.h"
#include "shell/startup_logic.h"
#include "shell/texts.h"

using namespace pybind11::literals;

namespace wm::shell {
namespace {

void progress(py::object& self, int value, const char* text) {
    self.attr("update_progress")(value, text);
}

// Hidden until an update check places it over the bottom edge of `main`.
void build_status_strip(py::object& self) {
    py::object ctk = mod("ctk");
    py::object strip = ctk.attr("CTkFrame")(self.attr("main"), "corner_radius"_a = 0, "height"_a = 32);
    strip.attr("pack_propagate")(false);
    self.attr("status_bar") = strip;
    self.attr("status_font") = ctk.attr("CTkFont")("family"_a = mod("GUI_FONT_FAMILY"), "size"_a = 14);
    py::object label = ctk.attr("CTkLabel")(strip, "text"_a = "", "font"_a = self.attr("status_font"),
                                            "fg_color"_a = "transparent", "text_color"_a = "blue");
    self.attr("update_label") = label;
    label.attr("pack")("side"_a = "right", "padx"_a = 5);
}

void open_csv_as_new_sheet(py::object& self, const py::object& csv) {
    // run.1.csv gives the sheet run.1.
    py::object sheet_name = py::str(files::shown_stem(csv));
    files::op::new_study(self);
    sheets::op::add_sheet(self,
                          sheets::op::SheetToAdd::keyword_named(sheet_name).selected(true));
    py::object table = sheets::op::get_current_table(self);
    if (table.is_none()) return;
    // The grid's loader opens the path itself and would wait for ever on a pipe or a device: such
    // a path is refused in its place, and the failure is told as the loader's would be.
    files::refuse_other_than_file(csv);
    table.attr("importCSV")("filename"_a = csv);
}

void open_start_up_file(py::object& self, FirstContent kind, const py::object& path) {
    switch (kind) {
        case FirstContent::Study: files::op::load_projectstudy(self, path); break;
        case FirstContent::Workbook: sheet_io::op::import_excel(self, path); break;
        case FirstContent::Csv: open_csv_as_new_sheet(self, path); break;
        case FirstContent::NewStudy: break;
    }
}

void tell_start_up_file_failed(const py::object& path, const std::string& reason) {
    mod("show_plain_notice")(texts::kStartupErrorTitle,
                             texts::kStartupFileFailedText + shown_path(path) + "\n\n" + reason);
}

// A reader's own failures (a missing file, a wrong extension, an unreadable workbook) are reported
// by the reader and open nothing, and the window then opens with no sheet; a study path that is no
// file ends the program through `quit`. Whatever escapes a reader is reported here, and the window
// opens with the sheets opened before the failure.
void open_first_content(py::object& self, const py::object& studyfile, const py::object& excel,
                        const py::object& csv) {
    const FirstContent kind = choose_first_content(truthy(studyfile), truthy(excel), truthy(csv));
    if (kind == FirstContent::NewStudy) {
        files::op::new_study(self);
        return;
    }
    const py::object& path =
        kind == FirstContent::Study ? studyfile : kind == FirstContent::Workbook ? excel : csv;
    const std::string head = texts::kStartupFileFailedLog + shown_path(path) + ": ";
    try {
        open_start_up_file(self, kind, path);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        log_exception(head + error_text(err), err);
        tell_start_up_file_failed(path, error_text(err));
    }
}

void remove_splash(py::object& self) {
    py::object splash = attr_or(self, "splash", py::none());
    if (widget_exists(splash)) splash.attr("destroy")();
}

// Steps 1 to 26 of the start-up. Returns false when the main window was closed on the way.
bool run_start_up(py::object& self, const py::object& studyfile, const py::object& excel,
                  const py::object& csv) {
    py::object main = self.attr("main");
    progress(self, 10, texts::kProgressInitializing);
    self.attr("options") = mod("settings_store").attr("load_options")();
    mod("set_icon")(main);
    self.attr("defaultsavedir") = files::op::documents_start_dir(self);
    files::op::load_app_options(self);
    main.attr("title")(texts::kAppTitle);
    progress(self, 25, texts::kProgressImages);
    self.attr("_load_image_resources")();
    progress(self, 40, texts::kProgressInterface);
    build_status_strip(self);
    menus::op::setup_tabbed_interface(self);
    sheets::op::setup_ts(self);
    self.attr("projopen") = false;
    progress(self, 70, texts::kProgressData);
    open_first_content(self, studyfile, excel, csv);
    if (!widget_exists(main)) return false;
    progress(self, 90, texts::kProgressFinalizing);
    main.attr("protocol")("WM_DELETE_WINDOW", self.attr("quit"));
    self.attr("bg") = mod("applyStyles")(self);
    menus::op::set_tab_styles(self);
    progress(self, 100, texts::kProgressCompleted);
    mod("_sync_title_bar_safely")(main, mod("GUI_ACCENT_COLOR"));
    self.attr("_show_main_window_once")();
    remove_splash(self);
    main.attr("lift")();
    main.attr("focus_force")();
    main.attr("after")(2000, self.attr("check_updates_in_background"));
    main.attr("after")(300, self.attr("_background_import_modules"));
    return true;
}

void setup_main_window(py::object self, py::object studyfile, py::object excel, py::object csv) {
    bool finished = false;
    try {
        finished = run_start_up(self, studyfile, excel, csv);
    } catch (py::error_already_set& err) {
        // An exit request or an interrupt abandons the start-up too, and then goes on.
        abandon_start_up(self, err);
        rethrow_unless_exception(err);
        return;
    } catch (const std::exception& failure) {
        PyErr_SetString(PyExc_RuntimeError, failure.what());
        abandon_start_up(self, py::error_already_set());
        return;
    }
    // A reader closed the main window: nothing is left to show, so the splash must not stay.
    if (!finished) {
        try {
            remove_splash(self);
        } catch (py::error_already_set& err) {
            rethrow_unless_exception(err);
        }
    }
}

void quit(py::object self) {
    // Before the sheet area exists there is nothing to save, and the program must still end.
    const bool has_sheets = py::hasattr(self, "sheets");
    if (has_sheets && !files::op::confirm_save_open_sheets(self)) return;
    py::object main = attr_or(self, "main", py::none());
    if (widget_exists(main)) main.attr("destroy")();
}

}  // namespace

void abandon_start_up(py::object self, const py::error_already_set& err) {
    const std::string reason = error_text(err);
    log_exception(texts::kStartupFailedLog + reason, err);
    // Each clean-up step stands alone: a failing one must not keep the program alive unseen.
    try {
        remove_splash(self);
    } catch (py::error_already_set& step_err) {
        rethrow_unless_exception(step_err);
    }
    if (err.matches(PyExc_Exception)) {
        try {
            mod("show_plain_notice")(texts::kStartupErrorTitle, texts::kStartupFailedText + reason);
        } catch (py::error_already_set& notice_err) {
            rethrow_unless_exception(notice_err);
            log_exception(texts::kStartupFailedLog + error_text(notice_err), notice_err);
        }
    }
    try {
        py::object main = attr_or(self, "main", py::none());
        if (widget_exists(main)) main.attr("destroy")();
    } catch (py::error_already_set& step_err) {
        rethrow_unless_exception(step_err);
    }
}

void register_startup(py::object cls) {
    def(cls, "setup_main_window", &setup_main_window, py::arg("studyfile"), py::arg("excel"),
        py::arg("csv"));
    def(cls, "quit", &quit);
}

}  // namespace wm::shell
