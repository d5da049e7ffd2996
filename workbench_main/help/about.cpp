// The About box: logo or name, version, and the update and OK buttons, shown fully drawn.
#include "help/help_common.h"
#include "help/help_logic.h"
#include "help/texts.h"

namespace wm::help {
namespace {

using namespace pybind11::literals;

// Builds the About box out of customtkinter widgets reached through mod() and binds it to a Python
// class as its about method. The window is created hidden, filled with logo or name, version and
// buttons, then measured, and shown as the last step, so the order of calls in about matters.
// Title-bar colour, logo, button measuring and the link to the main window may each fail without
// stopping the box. Their handlers call rethrow_unless_exception first, so what that function
// rethrows still gets out.
const char* const kWhite = "#FFFFFF";
// Only a starting width: about gives both buttons the measured width before the box is shown.
const int kButtonCreatedWidth = 140;
// Used for both buttons when measuring fails.
const int kButtonFallbackWidth = 150;

py::tuple body_font() {
    return py::make_tuple(mod("GUI_FONT_FAMILY"), mod("GUI_CTK_SIZE"), "normal");
}

// Returns the window still hidden; about fills it and shows it at the end.
py::object open_about_window(const py::object& self) {
    py::object main = self.attr("main");
    py::object window = mod("open_hidden_toplevel")(main);
    window.attr("title")(texts::kAboutTitle);
    mod("set_icon")(window);
    mod("applyStyles")(window);
    window.attr("configure")("background"_a = kWhite);
    try {
        mod("_sync_title_bar_safely")(window, mod("GUI_ACCENT_COLOR"));
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        // Title-bar colour is decoration; the box works without it.
    }
    window.attr("resizable")(false, false);
    // The window's own close button runs the same destroy as the OK button.
    window.attr("protocol")("WM_DELETE_WINDOW", window.attr("destroy"));
    return window;
}

void add_name_label(const py::object& frame) {
    py::object label = mod("ctk").attr("CTkLabel")(
        frame, "text"_a = texts::kProductName,
        "font"_a = py::make_tuple(mod("GUI_FONT_FAMILY"), 20, "bold"), "text_color"_a = "#062F62");
    label.attr("pack")("pady"_a = 10);
}

// Each side goes through about_logo_side by itself, and the one resulting size serves both the
// resize and the CTkImage. Packing comes last, so a failure before it leaves no half-made logo on
// view when the caller falls back to the name.
void add_logo_label(const py::object& frame, const py::object& path) {
    py::object image = mod("flatten_logo_on_white")(mod("Image").attr("open")(path));
    const int width = about_logo_side(py::int_(image.attr("width")).cast<int>());
    const int height = about_logo_side(py::int_(image.attr("height")).cast<int>());
    py::object size = py::make_tuple(width, height);
    py::object resized = image.attr("resize")(
        size, mod("Image").attr("Resampling").attr("LANCZOS"));
    py::object picture = mod("ctk").attr("CTkImage")("light_image"_a = resized, "size"_a = size);
    py::object label = mod("ctk").attr("CTkLabel")(frame, "image"_a = picture, "text"_a = "",
                                                   "fg_color"_a = kWhite);
    // Tk drops a picture once its Python object is collected; the attribute keeps it alive as long
    // as the label.
    label.attr("image") = picture;
    label.attr("pack")("side"_a = "top", "padx"_a = 5, "pady"_a = py::make_tuple(0, 6));
}

// A missing logo file leads quietly to the name, while a file that is there but cannot be shown is
// logged first.
void add_logo_or_name(const py::object& frame) {
    py::object path = mod("resource_path")(texts::kLogoResource);
    if (!py::bool_(mod("os").attr("path").attr("exists")(path))) {
        add_name_label(frame);
        return;
    }
    try {
        add_logo_label(frame, path);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        log_error(texts::kLogLogoFailed + error_text(err));
        add_name_label(frame);
    }
}

py::object make_button(const py::object& row, const char* text, py::object command) {
    return mod("ctk").attr("CTkButton")(
        row, "text"_a = text, "command"_a = command, "width"_a = kButtonCreatedWidth,
        "height"_a = 28, "fg_color"_a = mod("GUI_ACCENT_COLOR"), "hover_color"_a = "#B0B0B0",
        "text_color"_a = mod("GUI_ACCENT_TEXT_COLOR"), "border_width"_a = 0,
        "font"_a = body_font());
}

// Measures the update button's text in the font its inner label really uses and passes the result
// on with the widget scaling. The label and the scaling are private members of customtkinter, so a
// release without them ends in the fallback width, not in an error.
int measured_button_width(const py::object& window, const py::object& button) {
    try {
        window.attr("update_idletasks")();
        py::object font_option = button.attr("_text_label").attr("cget")("font");
        py::object font = py::module_::import("tkinter.font").attr("Font")("font"_a = font_option);
        const double text_width = py::float_(font.attr("measure")(texts::kCheckForUpdates));
        py::object scaling = button.attr("_get_widget_scaling")();
        // No scaling value counts as 1.0, that is, unscaled.
        const double scale = scaling.is_none() ? 1.0 : py::float_(scaling).cast<double>();
        return about_button_width(text_width, scale);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return kButtonFallbackWidth;
    }
}

void about(py::object self) {
    py::object ctk = mod("ctk");
    py::object main = self.attr("main");
    py::object window = open_about_window(self);

    py::object frame = ctk.attr("CTkFrame")(window, "fg_color"_a = kWhite);
    frame.attr("pack")("fill"_a = "both", "expand"_a = true, "padx"_a = 28, "pady"_a = 16);
    add_logo_or_name(frame);

    const std::string version = py::str(mod("APP_VERSION"));
    ctk.attr("CTkLabel")(frame, "text"_a = texts::kVersionPrefix + version, "font"_a = body_font(),
                         "text_color"_a = "black")
        .attr("pack")("pady"_a = py::make_tuple(8, 0));

    py::object row = ctk.attr("CTkFrame")(frame, "fg_color"_a = kWhite);
    row.attr("pack")("pady"_a = py::make_tuple(18, 4));
    // Bound through functools.partial, not captured: the button's command refers back to the
    // main window, and only a partial lets the collector free both once the windows are closed.
    py::object check_for_updates = bound_call(
        "check_for_updates",
        [](py::object owner, py::object box) {
            // The box goes first, so it is no longer open when the update starts.
            box.attr("destroy")();
            owner.attr("install_updates")();
        },
        self, window);
    py::object update_button = make_button(row, texts::kCheckForUpdates, check_for_updates);
    update_button.attr("pack")("side"_a = "left", "padx"_a = py::make_tuple(0, 8));
    py::object ok_button = make_button(row, texts::kOk, window.attr("destroy"));
    ok_button.attr("pack")("side"_a = "left");

    // Needs the finished button, since the font is read from it. Both buttons get this one width,
    // so they match although "OK" is shorter.
    const int width = measured_button_width(window, update_button);
    update_button.attr("configure")("width"_a = width);
    ok_button.attr("configure")("width"_a = width);

    // Lets Tk work out the layout with the new button widths; without it winfo_reqwidth could
    // still report the size from before.
    window.attr("update_idletasks")();
    window.attr("_mv_pref_w") =
        about_preferred_width(py::int_(frame.attr("winfo_reqwidth")()).cast<int>());
    try {
        // Tied to the main window only while the box is not yet on screen.
        if (!py::bool_(window.attr("winfo_viewable")())) window.attr("transient")(main);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        // Without a window manager's cooperation the box still shows over the main window.
    }
    mod("show_dialog_drawn")(window, frame, "extra"_a = 40);
}

}  // namespace

void register_about(py::object cls) { def(cls, "about", &about); }

}  // namespace wm::help
