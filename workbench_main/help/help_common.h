// Python-side helpers shared by the help, support and update operations.
#pragma once

#include <string>

#include "module.h"

namespace wm::help {

// A toolbox notice over the main window: show_plain_notice(title, text, parent=main).
void notice(const py::object& self, const std::string& title, const std::string& text);

// The "latest_version" of an updater's mapping as text; "" for none, empty or a missing key.
std::string latest_version(const py::object& update_info);

// Lays the status strip over the bottom edge of the main window, above what it covers.
void place_status_strip(const py::object& self);

void register_updates(py::object cls);
void register_status_strip(py::object cls);
void register_web_support(py::object cls);
void register_about(py::object cls);
void register_validation_kit(py::object cls);
void register_settings(py::object cls);

}  // namespace wm::help
