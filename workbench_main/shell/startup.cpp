// The start-up sequence and the program's exit.
#include "shell/shell.h"
#include "shell/texts.h"

namespace wm::shell {
namespace {

void show_splash_screen(py::object) {}

void update_progress(py::object self, py::object value, py::object text) {
    py::object pm = attr_or(self, "progress_manager", py::none());
    if (pm.is_none()) return;
    pm.attr("update")(value, text);
}

void setup_main_window(py::object self, py::object, py::object, py::object) {
    py::object main = self.attr("main");
    main.attr("title")(texts::kAppTitle);
    main.attr("protocol")("WM_DELETE_WINDOW", self.attr("quit"));
    main.attr("deiconify")();
}

void quit(py::object self) {
    py::object main = attr_or(self, "main", py::none());
    if (widget_exists(main)) main.attr("destroy")();
}

}  // namespace

void register_startup(py::object cls) {
    def(cls, "show_splash_screen", &show_splash_screen);
    def(cls, "update_progress", &update_progress, py::arg("value"), py::arg("text") = "");
    def(cls, "setup_main_window", &setup_main_window, py::arg("studyfile"), py::arg("excel"),
        py::arg("csv"));
    def(cls, "quit", &quit);
}

}  // namespace wm::shell
