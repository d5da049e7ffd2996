// The splash window shown while the withdrawn main window is built, and the start-up progress bar.
#include "shell/shell.h"
#include "shell/startup_logic.h"
#include "shell/texts.h"

using namespace pybind11::literals;

namespace wm::shell {
namespace {

constexpr const char* kWhite = "#FFFFFF";

// The logo flattened on white and cut to the splash body; a Tk photo image owned by `self.img`.
py::object load_logo_image(const py::object& self, const py::object& path) {
    py::object main = self.attr("main");
    py::object image_lib = mod("Image");
    // With no image library Tk reads the file itself, so the logo is neither flattened nor
    // cropped.
    if (image_lib.is_none()) return mod("PhotoImage")("file"_a = path, "master"_a = main);
    py::object logo = mod("flatten_logo_on_white")(image_lib.attr("open")(path));
    const int width = logo.attr("width").cast<int>();
    // A logo 400 wide gives left 21 and right 379, which is 358 columns; the full height is kept.
    // One of 358 or less is left as it is.
    if (auto box = splash_logo_crop(width)) {
        const int height = logo.attr("height").cast<int>();
        logo = logo.attr("crop")(py::make_tuple(box->left, 0, box->right, height));
    }
    return mod("ImageTk").attr("PhotoImage")(logo, "master"_a = main);
}

// Puts the logo into the body; returns its height. Any failure gives the product name instead.
int show_logo_or_name(py::object self, const py::object& body, const py::object& path) {
    try {
        // The image has to stay referenced from Python: Tk blanks a label once its photo image is
        // collected.
        self.attr("img") = load_logo_image(self, path);
        py::object label = mod("Label")(body, "image"_a = self.attr("img"), "background"_a = kWhite);
        self.attr("label") = label;
        label.attr("pack")("pady"_a = 10);
        return self.attr("img").attr("height")().cast<int>();
    } catch (py::error_already_set& err) {
        // An exit request or interrupt goes on to the caller; other Python errors fall through to
        // the name below.
        rethrow_unless_exception(err);
        log_error(texts::kSplashLogoFailed + error_text(err));
    } catch (const std::exception& err) {
        // A failed cast to int throws a C++ exception that is not error_already_set, so it needs
        // this second handler. The order matters, since error_already_set is a std::exception too.
        log_error(std::string(texts::kSplashLogoFailed) + err.what());
    }
    self.attr("img") = py::none();
    mod("Label")(body, "text"_a = texts::kSplashName, "font"_a = mod("gui_font")(24, "bold"),
                 "background"_a = kWhite)
        .attr("pack")("pady"_a = 20);
    return kSplashFallbackLogoHeight;
}

// The bar is optional: the splash works without it, so any failure just ends the build quietly.
bool start_progress_bar(py::object self, const py::object& body) {
    try {
        py::object bar = mod("ProgressManager")(body, "side"_a = "top");
        // Stored on self because update_progress finds the bar there.
        self.attr("progress_manager") = bar;
        bar.attr("start")("title"_a = texts::kLoading, "width"_a = 300, "height"_a = 3,
                          "mode"_a = "determinate", "label_position"_a = "below",
                          "center_contents"_a = true);
        return true;
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return false;
    }
}

void show_splash_screen(py::object self) {
    py::object path = mod("resource_path")(texts::kLogoResource);
    // Without the logo file no splash window is made at all, and self.splash keeps its earlier
    // value.
    if (!py::bool_(mod("os").attr("path").attr("exists")(path))) return;
    py::object main = self.attr("main");
    py::object splash = mod("ctk").attr("CTkToplevel")(main);
    self.attr("splash") = splash;
    // Takes away the window manager's title bar and frame, so the splash has to draw its own
    // border.
    splash.attr("overrideredirect")(true);
    if (!py::hasattr(self, "bg")) self.attr("bg") = mod("applyStyles")(main);
    // This colour shows only in the 1-pixel margin left by the body's padding, and so forms the
    // border.
    splash.attr("configure")("fg_color"_a = self.attr("MENU_LINE_COLOR"));
    py::object body = mod("TkFrame")(splash, "bg"_a = kWhite, "bd"_a = 0, "highlightthickness"_a = 0);
    body.attr("pack")("fill"_a = "both", "expand"_a = true, "padx"_a = 1, "pady"_a = 1);
    const int logo_height = show_logo_or_name(self, body, path);
    if (!start_progress_bar(self, body)) return;
    // The height follows what was shown: a logo 150 high gives 222, the product name 272.
    mod("center_window")(splash, kSplashWidth, splash_height(logo_height));
    // start() calls this before mainloop runs, so pending layout and drawing must be forced here.
    splash.attr("update_idletasks")();
    self.attr("update_progress")(0, texts::kLoading);
}

void update_progress(py::object self, py::object value, py::object text) {
    py::object bar = attr_or(self, "progress_manager", py::none());
    // The start-up sequence reports each step without asking whether a bar exists, so a missing
    // one is simply ignored.
    if (!py::bool_(bar)) return;
    py::object caption = text;
    // While the splash is up the caption stays "Loading..." whatever the step passes; only the
    // value moves. The caller's text shows once the splash is gone.
    if (widget_exists(attr_or(self, "splash", py::none()))) caption = py::str(texts::kLoading);
    bar.attr("update")(value, caption);
}

}  // namespace

void register_splash(py::object cls) {
    def(cls, "show_splash_screen", &show_splash_screen);
    def(cls, "update_progress", &update_progress, py::arg("value"), py::arg("text") = "");
}

}  // namespace wm::shell
