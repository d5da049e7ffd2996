// The main window object: construction, start(), the delayed start-up and the configuration folder.
#include "shell/shell.h"
#include "shell/texts.h"

namespace wm::shell {
namespace {

// A window handed in by the caller wins over everything else. Without one, a parent that is none
// or false means a new root window, and a real parent gets a toplevel of its own.
py::object choose_root_window(const py::object& parent, const py::object& main_window) {
    py::object ctk = mod("ctk");
    if (!main_window.is_none()) return main_window;
    if (!py::bool_(parent)) return ctk.attr("CTk")();
    return ctk.attr("CTkToplevel")(parent);
}

void construct(py::object self, py::object parent, py::object studyfile, py::object excel,
               py::object csv, py::object main_window, py::object splash,
               py::object progress_manager) {
    py::object ctk = mod("ctk");
    ctk.attr("set_appearance_mode")("Light");
    ctk.attr("set_default_color_theme")("blue");
    self.attr("parent") = parent;
    py::object main = choose_root_window(parent, main_window);
    self.attr("main") = main;
    ctk.attr("CTkFrame").attr("__init__")(self, main);
    self.attr("master") = main;
    // Hidden from here until the start-up sequence calls _show_main_window_once, so the user sees
    // the splash and not a half-built window.
    main.attr("withdraw")();
    // start() takes no paths, so the three are kept here for delayed_initialization to hand to
    // setup_main_window.
    self.attr("_initial_studyfile") = studyfile;
    self.attr("_initial_excel") = excel;
    self.attr("_initial_csv") = csv;
    self.attr("options") = py::none();
    self.attr("currenttable") = py::none();
    self.attr("appoptions") = py::none();
    self.attr("updater") = py::none();
    self.attr("progress_manager") = progress_manager;
    self.attr("splash") = splash;
}

void start(py::object self) {
    // A splash given to the constructor that still exists is kept; otherwise one is made now.
    if (!widget_exists(attr_or(self, "splash", py::none()))) self.attr("show_splash_screen")();
    py::object main = self.attr("main");
    mod("_sync_title_bar_safely")(main, mod("GUI_ACCENT_COLOR"));
    // Must be scheduled before mainloop, which blocks until the main window is gone. The callback
    // fires once the loop has run for about 100 ms, so the splash can be painted first.
    main.attr("after")(100, self.attr("_delayed_initialization"));
    main.attr("mainloop")();
}

void delayed_initialization(py::object self) {
    try {
        self.attr("setConfigDir")();
    } catch (py::error_already_set& err) {
        // The clean-up comes before the rethrow, so an exit request or interrupt also leaves no
        // splash behind. An ordinary exception stops at the return, and setup_main_window is not
        // run.
        abandon_start_up(self, err);
        rethrow_unless_exception(err);
        return;
    }
    self.attr("setup_main_window")(self.attr("_initial_studyfile"), self.attr("_initial_excel"),
                                   self.attr("_initial_csv"));
}

void set_config_dir(py::object self) {
    py::object path = mod("os").attr("path");
    py::object homepath = path.attr("expanduser")("~");
    py::object configpath = path.attr("join")(homepath, texts::kConfigFolderName);
    self.attr("configpath") = configpath;
    // A folder left from an earlier run is fine, but a plain file of that name raises, which
    // delayed_initialization turns into an abandoned start-up.
    mod("os").attr("makedirs")(configpath, py::arg("exist_ok") = true);
}

}  // namespace

void register_main_window(py::object cls) {
    // pybind11 reserves the name __init__ for its own classes: attach under another name first.
    def(cls, "_drav_construct", &construct, py::arg("parent") = py::none(),
        py::arg("studyfile") = py::none(), py::arg("excel") = py::none(),
        py::arg("csv") = py::none(), py::arg("main_window") = py::none(),
        py::arg("splash") = py::none(), py::arg("progress_manager") = py::none());
    // Read from __dict__ to get the stored object itself; attribute access on the class would go
    // through its descriptor and could lose the binding to self.
    cls.attr("__init__") = cls.attr("__dict__")["_drav_construct"];
    py::delattr(cls, "_drav_construct");
    def(cls, "start", &start);
    def(cls, "_delayed_initialization", &delayed_initialization);
    def(cls, "setConfigDir", &set_config_dir);
}

}  // namespace wm::shell
