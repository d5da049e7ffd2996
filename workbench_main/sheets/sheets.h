// Sheet area: registry, sheet operations, tab bar, pop-up menu, edit toolbar, analysis launcher.
#pragma once

#include "module.h"

namespace wm::sheets {

void register_sheet_area(py::object cls);

// Parts of the sheet area, each attaching its own operations.
void register_registry(py::object cls);
void register_lifecycle(py::object cls);
void register_add_sheet(py::object cls);
void register_tab_bar(py::object cls);
void register_tab_menu(py::object cls);
void register_launcher(py::object cls);
void register_sheet_ops(py::object cls);
void register_icons(py::object cls);
void register_edit_toolbar(py::object cls);
void register_keys(py::object cls);
void register_hidden_sheets(py::object cls);

// Gives the keyboard back to the program, to the shown sheet's grid (or, with none, to the sheet
// notebook): for a window of ours that had the keys and closes, whose focus would otherwise go to
// the screen's root window and leave the program without keys.
void force_keys_to_shown_sheet(const py::object& self);

// A pop-up menu of the sheet area, in the program's look, empty.
py::object new_popup_menu(const py::object& self);
// Posts a pop-up menu built for one use at a screen point and destroys it once it has closed,
// whether the platform's tk_popup waits for the menu or returns while it is still open.
void post_popup_menu(const py::object& menu, const py::object& x_root, const py::object& y_root);

}  // namespace wm::sheets
