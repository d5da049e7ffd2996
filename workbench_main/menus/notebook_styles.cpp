// Tab-less notebook styles and the thin separator line of the toolbars.
#include "menus/menus.h"

namespace wm::menus {
namespace {

using namespace pybind11::literals;

// Runs one styling step; a step that fails leaves the others to do their part.
template <typename Step>
void quietly(Step&& step) {
    try {
        step();
    } catch (py::error_already_set&) {
    }
}

void hide_native_notebook_tabs(py::object self, py::object style) {
    if (style.is_none()) {
        py::object main = py::getattr(self, "main", py::none());
        style = main.is_none() ? mod("Style")() : mod("Style")(main);
    }
    for (const char* name : {"Menu.TNotebook", "Sheet.TNotebook"})
        quietly([&] { style.attr("layout")(name, style.attr("layout")("TNotebook")); });
    for (const char* name : {"Menu.TNotebook.Tab", "Sheet.TNotebook.Tab"})
        quietly([&] { style.attr("layout")(name, py::list()); });
    for (const char* name : {"Menu.TNotebook", "Sheet.TNotebook"})
        quietly([&] {
            style.attr("configure")(name, "borderwidth"_a = 0, "tabmargins"_a = 0, "padding"_a = 0);
        });
}

py::object pack_toolbar_separator(py::object self, py::object parent, py::object height,
                                  py::object pady, py::object padx) {
    py::object line = mod("TkFrame")(parent, "width"_a = 2, "height"_a = height,
                                     "bg"_a = self.attr("MENU_LINE_COLOR"), "bd"_a = 0,
                                     "highlightthickness"_a = 0);
    line.attr("pack")("side"_a = "left", "padx"_a = padx, "pady"_a = pady);
    line.attr("pack_propagate")(false);
    return line;
}

}  // namespace

void register_notebook_styles(py::object cls) {
    def(cls, "_hide_native_notebook_tabs", &hide_native_notebook_tabs,
        py::arg("style") = py::none());
    def(cls, "_pack_toolbar_separator", &pack_toolbar_separator, py::arg("parent"),
        py::arg("height") = 32, py::arg("pady") = 4, py::arg("padx") = py::make_tuple(8, 8));
}

}  // namespace wm::menus
