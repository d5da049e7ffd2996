// Menu system: ribbon, toolbar pages and pulldown menus.
#pragma once

#include <optional>

#include "menus/menu_logic.h"
#include "module.h"

namespace wm::menus {

void register_menus(py::object cls);

// Notebook styles without native tabs, toolbar separators, offered tab styles.
void register_notebook_styles(py::object cls);
// The ribbon: tab bar, tool row, toolbar notebook and its pages.
void register_ribbon(py::object cls);
// Menu-tab buttons, their looks and join caps.
void register_tab_buttons(py::object cls);
// Icon buttons of a toolbar page.
void register_toolbar_pages(py::object cls);
// Pulldown menus under the menu-tab buttons.
void register_pulldown(py::object cls);
// Where a pulldown goes and the outline of its window.
void register_placement(py::object cls);

// Shared by the folder's files.
namespace detail {

// Runs `step`; a Python error it raises is dropped.
template <typename Step>
void quietly(Step&& step) {
    try {
        step();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    } catch (py::cast_error&) {
    }
}

// A colour of customtkinter's (light, dark) pair form, picked for the current appearance mode
// when `by_mode`, else the light one; any other value as it is.
py::object pick_colour(const py::object& value, bool by_mode);

// A new ttk style object on the main window's interpreter.
py::object new_style(const py::object& self);

// A widget's box in screen pixels: its root position and its size.
Box root_box(const py::object& widget);

// The work area a pulldown hanging from a button at `button` is held in: that of the monitor
// nearest to the button where Win32 tells it, else the screen's; none when neither can be had.
std::optional<WorkArea> pulldown_work_area(const py::object& self, const Box& button);

// Missing, none, or an empty text: what a table treats as "not given".
bool absent(const py::object& value);

// A Python list of the given values, in order.
template <typename... Items>
py::list list_of(Items&&... items) {
    py::list out;
    (out.append(std::forward<Items>(items)), ...);
    return out;
}

}  // namespace detail

}  // namespace wm::menus
