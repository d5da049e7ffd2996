// The update check armed after start-up: the status strip with its checking animation, the
// updater and the callbacks through which it reports.
#include "help/help.h"
#include "help/texts.h"

#include <string>

using namespace pybind11::literals;

namespace wm::help {
namespace {

bool truthy(const py::handle& value) { return py::bool_(py::reinterpret_borrow<py::object>(value)); }

// The updater's class, imported at every check; none when the companion can't be loaded.
py::object updater_class() {
    try {
        py::object module = py::module_::import("importlib").attr("import_module")("upgrade_manager");
        if (py::hasattr(module, "AutoUpdates")) return module.attr("AutoUpdates");
    } catch (py::error_already_set& err) {
        if (!err.matches(PyExc_ImportError)) throw;
    }
    return py::none();
}

void show_status_strip(const py::object& self) {
    py::object strip = self.attr("status_bar");
    strip.attr("place")("relx"_a = 0, "rely"_a = 1.0, "anchor"_a = "sw", "relwidth"_a = 1.0);
    strip.attr("lift")();
}

void cancel_animation_step(py::object& self) {
    py::object pending = attr_or(self, "animation_id", py::none());
    if (!truthy(pending)) return;
    self.attr("main").attr("after_cancel")(pending);
    self.attr("animation_id") = py::none();
}

void build_checking_text(py::object& self) {
    py::object ctk = mod("ctk");
    py::object frame = ctk.attr("CTkFrame")(self.attr("status_bar"), "fg_color"_a = "transparent");
    self.attr("update_check_frame") = frame;
    auto label = [&](const char* text) {
        py::object l = ctk.attr("CTkLabel")(frame, "text"_a = text, "font"_a = self.attr("status_font"),
                                            "fg_color"_a = "transparent", "text_color"_a = "black");
        l.attr("pack")("side"_a = "left");
        return l;
    };
    self.attr("fixed_label") = label(texts::kCheckingForUpdates);
    self.attr("dots_label") = label("");
}

void animation_step(py::object self) {
    const long steps = self.attr("animation_dots").cast<long>();
    self.attr("dots_label").attr("configure")("text"_a = std::string(steps % 4, '.'));
    self.attr("animation_dots") = steps + 1;
    py::object next = py::cpp_function([self]() { animation_step(self); });
    self.attr("animation_id") = self.attr("main").attr("after")(500, next);
}

void start_check_animation(py::object self) {
    cancel_animation_step(self);
    if (!py::hasattr(self, "update_check_frame")) build_checking_text(self);
    self.attr("update_check_frame")
        .attr("pack")("side"_a = "right", "padx"_a = py::make_tuple(0, 10),
                      "before"_a = self.attr("update_label"));
    self.attr("animation_dots") = 0;
    animation_step(self);
}

void stop_check_animation(py::object self) {
    cancel_animation_step(self);
    if (py::hasattr(self, "update_check_frame")) self.attr("update_check_frame").attr("pack_forget")();
}

void hide_status_bar_if_empty(py::object self) {
    if (std::string(py::str(self.attr("update_label").attr("cget")("text"))) != "") return;
    py::object frame = attr_or(self, "update_check_frame", py::none());
    if (!frame.is_none() && truthy(frame.attr("winfo_ismapped")())) return;
    py::object updater = attr_or(self, "updater", py::none());
    py::object bar = attr_or(updater, "progress_manager", py::none());
    if (truthy(attr_or(bar, "is_active", py::bool_(false)))) return;
    self.attr("status_bar").attr("place_forget")();
}

void unbind_restart_status(py::object self) {
    py::object label = attr_or(self, "update_label", py::none());
    if (label.is_none()) return;
    try {
        label.attr("unbind")("<Button-1>");
    } catch (py::error_already_set&) {
    }
    try {
        label.attr("configure")("cursor"_a = "arrow");
    } catch (py::error_already_set&) {
    }
}

void clear_and_hide_status(py::object self) {
    self.attr("_unbind_restart_status")();
    self.attr("update_label").attr("configure")("text"_a = "");
    self.attr("hide_status_bar_if_empty")();
}

void notify(const py::object& self, const char* title, const std::string& text) {
    mod("show_plain_notice")(title, text, "parent"_a = self.attr("main"));
}

std::string latest_version(const py::object& update_info) {
    if (!truthy(update_info)) return "";
    return py::str(update_info.attr("get")("latest_version", ""));
}

// The ready text stays in the strip; the installation flow is offered from there by the
// installation commands.
void show_restart_to_update_status(py::object self, py::object update_info) {
    show_status_strip(self);
    self.attr("update_label").attr("configure")(
        "text"_a = texts::kReadyHead + latest_version(update_info) + texts::kReadyTail,
        "text_color"_a = mod("GUI_ACCENT_COLOR"), "cursor"_a = "hand2");
    self.attr("status_bar").attr("update_idletasks")();
}

void handle_update_available(py::object self, py::object update_info) {
    self.attr("stop_check_animation")();
    self.attr("_show_restart_to_update_status")(update_info);
}

void handle_no_update(py::object self, py::object updater) {
    self.attr("stop_check_animation")();
    log_info(texts::kNoUpdateLog);
    if (truthy(attr_or(self, "_update_check_user_initiated", py::bool_(false))))
        notify(self, texts::kUpToDateTitle, texts::kUpToDateText);
    self.attr("clear_and_hide_status")();
    py::object reporting = truthy(updater) ? updater : attr_or(self, "updater", py::none());
    if (!truthy(reporting)) return;
    py::object bar = py::getattr(reporting, "progress_manager", py::none());
    if (!truthy(bar)) return;
    try {
        bar.attr("stop")();
    } catch (py::error_already_set&) {
    }
}

void handle_update_error(py::object self, py::object error_message) {
    self.attr("stop_check_animation")();
    const std::string message = py::str(error_message);
    log_info(texts::kUpdateErrorLog + message);
    if (truthy(attr_or(self, "_update_check_user_initiated", py::bool_(false)))) {
        self.attr("update_label").attr("configure")("text"_a = texts::kUpdateCheckFailedLabel,
                                                    "text_color"_a = "red");
        notify(self, texts::kUpdateCheckFailedTitle, texts::kUpdateCheckFailedText + message);
    }
    self.attr("clear_and_hide_status")();
}

bool confirm_save_before_update(py::object self, bool confirm_close) {
    if (!truthy(self.attr("_confirm_save_open_sheets")())) return false;
    if (!confirm_close) return true;
    return truthy(mod("messagebox").attr("askokcancel")(
        texts::kInstallUpdateTitle, texts::kInstallUpdateText, "parent"_a = self.attr("main")));
}

void check_updates_in_background(py::object self, py::object user_initiated) {
    py::object auto_updates = updater_class();
    if (auto_updates.is_none()) {
        log_warning(texts::kUpdateModuleMissing);
        return;
    }
    self.attr("_update_check_user_initiated") = py::bool_(truthy(user_initiated));
    show_status_strip(self);
    self.attr("start_check_animation")();
    py::object updater = auto_updates(
        "parent"_a = self.attr("main"), "background_mode"_a = true,
        "on_update_available"_a = self.attr("handle_update_available"),
        "on_no_update"_a = self.attr("handle_no_update"),
        "on_error"_a = self.attr("handle_update_error"),
        "on_download_start"_a = self.attr("stop_check_animation"),
        "on_before_install"_a = self.attr("_confirm_save_before_update"), "auto_start"_a = false);
    self.attr("updater") = updater;
    updater.attr("progress_manager") = mod("ProgressManager")(self.attr("status_bar"));
    updater.attr("start_check")();
}

}  // namespace

void register_updates(py::object cls) {
    def(cls, "check_updates_in_background", &check_updates_in_background,
        py::arg("user_initiated") = false);
    def(cls, "start_check_animation", &start_check_animation);
    def(cls, "stop_check_animation", &stop_check_animation);
    def(cls, "_show_restart_to_update_status", &show_restart_to_update_status, py::arg("update_info"));
    def(cls, "_unbind_restart_status", &unbind_restart_status);
    def(cls, "clear_and_hide_status", &clear_and_hide_status);
    def(cls, "hide_status_bar_if_empty", &hide_status_bar_if_empty);
    def(cls, "handle_update_available", &handle_update_available, py::arg("update_info"));
    def(cls, "handle_no_update", &handle_no_update, py::arg("updater") = py::none());
    def(cls, "handle_update_error", &handle_update_error, py::arg("error_message"));
    def(cls, "_confirm_save_before_update", &confirm_save_before_update,
        py::arg("confirm_close") = true);
}

}  // namespace wm::help
