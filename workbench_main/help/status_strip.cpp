// The update status strip over the bottom edge of the main window: the checking animation, the
// clickable ready text, and hiding the strip when nothing needs it.
#include "help/help_common.h"
#include "help/help_logic.h"
#include "help/texts.h"

namespace wm::help {
namespace {

using namespace pybind11::literals;

// Cancels the scheduled animation step, if any, and forgets its id so that it is not cancelled
// twice. Both starting and stopping go through here.
void cancel_animation_step(const py::object& self) {
    py::object pending = attr_or(self, "animation_id", py::none());
    if (!py::bool_(pending)) return;
    self.attr("main").attr("after_cancel")(pending);
    self.attr("animation_id") = py::none();
}

py::object make_strip_label(const py::object& parent, const py::object& self, const char* text) {
    return mod("ctk").attr("CTkLabel")(parent, "text"_a = text,
                                       "font"_a = self.attr("status_font"),
                                       "fg_color"_a = "transparent", "text_color"_a = "black");
}

// Runs on the first start only; the frame stays on self and is reused. The wording and the dots
// are separate labels, so a step changes the dots alone and the wording keeps its own label.
void build_checking_frame(const py::object& self) {
    py::object ctk = mod("ctk");
    py::object frame = ctk.attr("CTkFrame")(self.attr("status_bar"), "fg_color"_a = "transparent");
    self.attr("update_check_frame") = frame;
    py::object fixed = make_strip_label(frame, self, texts::kCheckingForUpdates);
    fixed.attr("pack")("side"_a = "left");
    self.attr("fixed_label") = fixed;
    py::object dots = make_strip_label(frame, self, "");
    dots.attr("pack")("side"_a = "left");
    self.attr("dots_label") = dots;
}

// Shows the dots for the current count, stores the count plus one and schedules itself again in
// 500 ms, so it runs until its pending step is cancelled. Counts 0, 1, 2, 3, 4 show 0, 1, 2, 3, 0
// dots, a cycle of two seconds.
void animate(const py::object& self) {
    const long long steps = py::int_(self.attr("animation_dots")).cast<long long>();
    self.attr("dots_label").attr("configure")("text"_a = checking_dots(steps));
    self.attr("animation_dots") = py::int_(steps + 1);
    py::object next = bound_call("animate", &animate, self);
    // The id is new on every round and must be stored each time, or cancel_animation_step would
    // miss the pending step.
    self.attr("animation_id") = self.attr("main").attr("after")(500, next);
}

void start_check_animation(py::object self) {
    // Without this, a second start would leave the earlier loop running beside the new one, and
    // stopping could reach only the step stored last.
    cancel_animation_step(self);
    if (!py::hasattr(self, "update_check_frame")) build_checking_frame(self);
    // Packing before update_label lets the frame claim the right edge first. Tk accepts this only
    // while update_label is itself packed.
    self.attr("update_check_frame")
        .attr("pack")("side"_a = "right", "padx"_a = py::make_tuple(0, 10),
                      "before"_a = self.attr("update_label"));
    self.attr("animation_dots") = py::int_(0);
    animate(self);
}

// Only unpacks the frame, so the next start can show it again. The strip itself stays until
// hide_status_bar_if_empty removes it.
void stop_check_animation(py::object self) {
    cancel_animation_step(self);
    if (py::hasattr(self, "update_check_frame")) self.attr("update_check_frame").attr("pack_forget")();
}

void unbind_click(const py::object& label) {
    try {
        label.attr("unbind")("<Button-1>");
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        // A label already without the binding is what was wanted.
    }
}

// Turns the strip into a clickable message. The strip is placed again first, since it may have
// been hidden in the meantime.
void show_restart_to_update_status(py::object self, py::object update_info) {
    const std::string version = latest_version(update_info);
    place_status_strip(self);
    py::object label = self.attr("update_label");
    label.attr("configure")("text"_a = ready_text(version),
                            "text_color"_a = mod("GUI_ACCENT_COLOR"), "cursor"_a = "hand2");
    // customtkinter adds a binding on every bind; a second ready text must not leave two
    // handlers, or one click would start two installations.
    unbind_click(label);
    // The py::args parameter takes the event Tk passes and drops it, so _restart_to_update runs
    // with its default arguments and asks for confirmation.
    py::object on_click = bound_call(
        "restart_to_update",
        [](py::object owner, py::args) { owner.attr("_restart_to_update")(); }, self);
    label.attr("bind")("<Button-1>", on_click);
    // Handles pending redraws now instead of when the event loop next becomes idle.
    self.attr("status_bar").attr("update_idletasks")();
}

// Does nothing before update_label exists. The text is left alone; clear_and_hide_status empties
// it.
void unbind_restart_status(py::object self) {
    if (!py::hasattr(self, "update_label")) return;
    py::object label = self.attr("update_label");
    unbind_click(label);
    try {
        label.attr("configure")("cursor"_a = "arrow");
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        // The cursor is cosmetic; the strip goes on without it.
    }
}

void clear_and_hide_status(py::object self) {
    self.attr("_unbind_restart_status")();
    // The text must be emptied before the next call, because hide_status_bar_if_empty keeps the
    // strip up while the label has text.
    self.attr("update_label").attr("configure")("text"_a = "");
    self.attr("hide_status_bar_if_empty")();
}

// Having no updater yet counts as no active bar, so the strip may be hidden before the first
// check.
bool progress_bar_active(const py::object& self) {
    py::object updater = attr_or(self, "updater", py::none());
    if (updater.is_none()) return false;
    py::object progress = py::getattr(updater, "progress_manager", py::none());
    return py::bool_(attr_or(progress, "is_active", py::bool_(false)));
}

// Label text, a checking frame on screen or an active progress bar each keep the strip up. Callers
// therefore have to end their own part first and call this last.
void hide_status_bar_if_empty(py::object self) {
    if (py::str(self.attr("update_label").attr("cget")("text")).cast<std::string>() != "") return;
    if (py::hasattr(self, "update_check_frame") &&
        py::bool_(self.attr("update_check_frame").attr("winfo_ismapped")()))
        return;
    if (progress_bar_active(self)) return;
    // Only the placement is dropped; the widgets survive and place_status_strip brings them back.
    self.attr("status_bar").attr("place_forget")();
}

}  // namespace

// The update code and clear_and_hide_status reach these methods by name through self, so a name
// changed here must change there too.
void register_status_strip(py::object cls) {
    def(cls, "start_check_animation", &start_check_animation);
    def(cls, "stop_check_animation", &stop_check_animation);
    def(cls, "_show_restart_to_update_status", &show_restart_to_update_status,
        py::arg("update_info"));
    def(cls, "_unbind_restart_status", &unbind_restart_status);
    def(cls, "clear_and_hide_status", &clear_and_hide_status);
    def(cls, "hide_status_bar_if_empty", &hide_status_bar_if_empty);
}

}  // namespace wm::help
