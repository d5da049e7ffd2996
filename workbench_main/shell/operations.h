// The operations of the application shell that other folders call. Each one calls through the
// main window object by name, so that an attribute replaced on the object or its class is
// honoured; the C++ signature says what the operation takes.
#pragma once

#include "module.h"

namespace wm::shell::op {

// `setGeometry`: the main window's size and place in the work area.
inline void set_geometry(const py::object& self) { self.attr("setGeometry")(); }

// `bring_to_foreground(set_focus=True)`: the main window shown, raised and given the keys.
inline void bring_to_foreground_with_focus(const py::object& self) {
    self.attr("bring_to_foreground")(py::arg("set_focus") = true);
}

// `update_progress`: the start-up progress bar at `value` percent, with `text` beside it.
inline void update_progress(const py::object& self, int value, const char* text) {
    self.attr("update_progress")(value, text);
}

// `quit`: the save prompt, then the end of the program unless the prompt was cancelled.
inline void quit(const py::object& self) { self.attr("quit")(); }

}  // namespace wm::shell::op
