// The operations of the menu system that other folders call. Each one calls through the main
// window object by name, so that an attribute replaced on the object or its class is honoured;
// the C++ signature says what the operation takes.
#pragma once

#include "module.h"

namespace wm::menus::op {

// `setup_tabbed_interface`: builds the ribbon with its tabs, menus and toolbar pages.
inline void setup_tabbed_interface(const py::object& self) {
    self.attr("setup_tabbed_interface")();
}

// `set_tab_styles`: the ribbon's tab buttons in the program's look.
inline void set_tab_styles(const py::object& self) { self.attr("set_tab_styles")(); }

// `_hide_native_notebook_tabs`: the notebooks show their pages without the toolkit's own tabs.
inline void hide_native_notebook_tabs(const py::object& self) {
    self.attr("_hide_native_notebook_tabs")();
}

// `_pack_toolbar_separator`: a thin upright line of `height` pixels packed into `parent`, with
// `pady` above and below and `padx` = (left, right) beside it.
inline void pack_toolbar_separator(const py::object& self, const py::handle& parent, int height,
                                   int pady, int padx_left, int padx_right) {
    self.attr("_pack_toolbar_separator")(parent, py::arg("height") = height,
                                         py::arg("pady") = pady,
                                         py::arg("padx") = py::make_tuple(padx_left, padx_right));
}

}  // namespace wm::menus::op
