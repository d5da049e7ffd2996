/*
 * Registers the menu system's methods on one Python class, one group after another, and holds
 * small helpers for colours, styles and empty values.
 */
#include "menus/menus.h"

namespace wm::menus {

namespace detail {

py::object pick_colour(const py::object& value, bool by_mode) {
    const bool pair = (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) &&
                      py::len(value) == 2;
    if (!pair) return value;
    bool dark = false;
    // The appearance mode is asked for only when by_mode is set; otherwise the light entry is
    // taken.
    if (by_mode) dark = py::str(mod("ctk").attr("get_appearance_mode")()).cast<std::string>() == "Dark";
    return value[py::int_(dark ? 1 : 0)];
}

py::object new_style(const py::object& self) {
    py::object main = attr_or(self, "main", py::none());
    return main.is_none() ? mod("Style")() : mod("Style")(main);
}

bool absent(const py::object& value) {
    if (value.is_none()) return true;
    // The type test guards len(), which would raise for a value such as a number.
    return py::isinstance<py::str>(value) && py::len(value) == 0;
}

}  // namespace detail

void register_menus(py::object cls) {
    register_notebook_styles(cls);
    register_ribbon(cls);
    register_tab_buttons(cls);
    register_toolbar_pages(cls);
    register_pulldown(cls);
    register_placement(cls);
}

}  // namespace wm::menus
