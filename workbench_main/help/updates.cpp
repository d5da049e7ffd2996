// Update check and installation: starting a check, the updater's callbacks, readiness and the
// installation thread.
#include "files/operations.h"
#include "help/help_common.h"
#include "help/help_logic.h"
#include "help/texts.h"

namespace wm::help {
namespace {

using namespace pybind11::literals;

// Looked up afresh at each check: a replaced or removed companion shows at once.
py::object import_updater_class() { return companion_member("upgrade_manager", "AutoUpdates"); }

// The updater's own bar in the strip; a failure to stop it leaves nothing of ours behind.
void stop_progress_bar(const py::object& updater) {
    if (!truthy(updater)) return;
    py::object progress = py::getattr(updater, "progress_manager", py::none());
    if (!truthy(progress)) return;
    try {
        progress.attr("stop")();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
}

// A failed check: its bar stops, the failure is shown in the strip and a notice when the user
// asked for it; then the strip goes. A bar left running would keep the strip up for good.
void report_check_failure(const py::object& self, const std::string& message,
                          const py::object& updater) {
    stop_progress_bar(updater);
    if (truthy(attr_or(self, "_update_check_user_initiated", py::bool_(false)))) {
        self.attr("update_label").attr("configure")("text"_a = texts::kUpdateCheckFailedLabel,
                                                    "text_color"_a = "red");
        notice(self, texts::kUpdateCheckFailedTitle, texts::kUpdateCheckFailedPrefix + message);
    }
    self.attr("clear_and_hide_status")();
}

void check_updates_in_background(py::object self, py::object user_initiated) {
    py::object updater_class;
    try {
        updater_class = import_updater_class();
    } catch (py::error_already_set& err) {
        if (!err.matches(PyExc_ImportError)) throw;
        log_warning(texts::kUpdateModuleNotFound);
        return;
    }
    self.attr("_update_check_user_initiated") = py::bool_(truthy(user_initiated));
    place_status_strip(self);
    self.attr("start_check_animation")();
    py::object updater = py::none();
    try {
        updater = updater_class(
            "parent"_a = self.attr("main"), "background_mode"_a = true,
            "on_update_available"_a = self.attr("handle_update_available"),
            "on_no_update"_a = self.attr("handle_no_update"),
            "on_error"_a = self.attr("handle_update_error"),
            "on_download_start"_a = self.attr("stop_check_animation"),
            "on_before_install"_a = self.attr("_confirm_save_before_update"), "auto_start"_a = false);
        self.attr("updater") = updater;
        updater.attr("progress_manager") = mod("ProgressManager")(self.attr("status_bar"));
        updater.attr("start_check")();
    } catch (py::error_already_set& err) {
        // No callback will ever come for a check that did not start: end it here, or the
        // checking text would animate for the rest of the run.
        rethrow_unless_exception(err);
        self.attr("stop_check_animation")();
        log_exception(texts::kLogUpdateCheckNotStarted + error_text(err), err);
        report_check_failure(self, error_text(err), updater);
    }
}

py::object is_update_ready(py::object self) {
    py::object updater = attr_or(self, "updater", py::none());
    if (updater.is_none()) return py::bool_(false);
    py::object info = py::getattr(updater, "update_info", py::none());
    if (info.is_none() || !truthy(info)) return py::bool_(false);
    py::object package = py::getattr(updater, "temp_installer_name", py::none());
    return mod("update_zip_has_installer")(package);
}

// True once an installation of the current updater's update has started.
bool installation_started(const py::object& self) {
    py::object updater = attr_or(self, "updater", py::none());
    return truthy(updater) && truthy(py::getattr(updater, "update_initiated", py::bool_(false)));
}

void cancel_pending_prompt(const py::object& self) {
    py::object pending = attr_or(self, "_update_prompt_id", py::none());
    self.attr("_update_prompt_id") = py::none();
    if (!truthy(pending)) return;
    try {
        self.attr("main").attr("after_cancel")(pending);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
}

// The installer runs on a daemon thread: the updater's `install_update` with the package, both
// taken now, on the main loop. The thread does share the window's callbacks: the updater holds
// those it was made with (`on_error`, `on_before_install`, ...), and any it calls while installing
// runs on that thread. One found update is installed once: the prompt, the ready text and the
// update command can each ask for it.
void start_installation(const py::object& self) {
    if (installation_started(self)) return;
    py::object updater = self.attr("updater");
    updater.attr("update_initiated") = true;
    cancel_pending_prompt(self);
    py::object target = updater.attr("install_update");
    py::object package = py::getattr(updater, "temp_installer_name", py::none());
    py::object thread = mod("threading").attr("Thread")(
        "target"_a = target, "args"_a = py::make_tuple(package), "daemon"_a = true);
    thread.attr("start")();
}

py::object confirm_save_before_update(py::object self, py::object confirm_close) {
    if (!files::op::confirm_save_open_sheets(self)) return py::bool_(false);
    if (!truthy(confirm_close)) return py::bool_(true);
    py::object answer = mod("messagebox").attr("askokcancel")(
        texts::kInstallUpdateTitle, texts::kInstallUpdateText, "parent"_a = self.attr("main"));
    return py::bool_(truthy(answer));
}

void restart_to_update(py::object self, py::object confirm_close, py::object) {
    if (installation_started(self)) return;
    if (!truthy(self.attr("_is_update_ready")())) {
        notice(self, texts::kUpdateTitle, texts::kUpdateNotReady);
        return;
    }
    if (!truthy(self.attr("_confirm_save_before_update")("confirm_close"_a = confirm_close)))
        return;
    start_installation(self);
}

void install_updates(py::object self) {
    if (truthy(self.attr("_is_update_ready")())) {
        self.attr("_restart_to_update")();
        return;
    }
    if (truthy(mod("is_update_check_running")())) {
        notice(self, texts::kInProgressTitle, texts::kInProgressText);
        return;
    }
    self.attr("check_updates_in_background")("user_initiated"_a = true);
}

void show_install_prompt(const py::object& self, const py::object& update_info) {
    if (installation_started(self)) return;
    const std::string version = latest_version(update_info);
    py::object yes = mod("messagebox").attr("askyesno")(texts::kUpdateAvailableTitle,
                                                        update_available_text(version),
                                                        "parent"_a = self.attr("main"));
    if (!truthy(yes) || !truthy(attr_or(self, "updater", py::none()))) return;
    if (truthy(self.attr("_confirm_save_before_update")("confirm_close"_a = false)))
        start_installation(self);
}

void handle_update_available(py::object self, py::object update_info) {
    self.attr("stop_check_animation")();
    // The check is over: its bar gives way to the ready text.
    stop_progress_bar(attr_or(self, "updater", py::none()));
    self.attr("_show_restart_to_update_status")(update_info);
    py::object show_prompt =
        bound_call("show_install_prompt", &show_install_prompt, self, update_info);
    self.attr("_update_prompt_id") = self.attr("main").attr("after")(500, show_prompt);
}

void handle_no_update(py::object self, py::object reporting_updater) {
    self.attr("stop_check_animation")();
    log_info(texts::kLogNoUpdate);
    if (truthy(attr_or(self, "_update_check_user_initiated", py::bool_(false))))
        notice(self, texts::kUpToDateTitle, texts::kUpToDateText);
    // The bar stops before the strip is cleared: the strip is not hidden while its bar is active,
    // and stopping it afterwards would leave an empty band over the sheet.
    stop_progress_bar(truthy(reporting_updater) ? reporting_updater
                                                : attr_or(self, "updater", py::none()));
    self.attr("clear_and_hide_status")();
}

void handle_update_error(py::object self, py::object error_message) {
    self.attr("stop_check_animation")();
    const std::string message = py::str(error_message);
    log_info(texts::kLogUpdateError + message);
    report_check_failure(self, message, attr_or(self, "updater", py::none()));
}

void prompt_to_install_directly(py::object self, py::object) { self.attr("_restart_to_update")(); }

void prompt_to_install(py::object self, py::object) {
    if (truthy(self.attr("_is_update_ready")())) {
        self.attr("_restart_to_update")();
        return;
    }
    py::object updater = attr_or(self, "updater", py::none());
    if (truthy(updater)) updater.attr("start_update_installation")();
}

}  // namespace

void register_updates(py::object cls) {
    def(cls, "check_updates_in_background", &check_updates_in_background,
        py::arg("user_initiated") = false);
    def(cls, "install_updates", &install_updates);
    def(cls, "handle_update_available", &handle_update_available, py::arg("update_info"));
    def(cls, "handle_no_update", &handle_no_update, py::arg("updater") = py::none());
    def(cls, "handle_update_error", &handle_update_error, py::arg("error_message"));
    def(cls, "_confirm_save_before_update", &confirm_save_before_update,
        py::arg("confirm_close") = true);
    def(cls, "_is_update_ready", &is_update_ready);
    def(cls, "_restart_to_update", &restart_to_update, py::arg("confirm_close") = true,
        py::arg("event") = py::none());
    def(cls, "prompt_to_install_directly", &prompt_to_install_directly, py::arg("update_info"));
    def(cls, "prompt_to_install", &prompt_to_install, py::arg("event") = py::none());
}

}  // namespace wm::help
