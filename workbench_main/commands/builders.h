// Turns the plain rows of tables.h into the Python tables the menu system reads, and makes the
// small commands the entries hold.
#pragma once

#include <cstddef>

#include "commands/commands.h"
#include "commands/tables.h"

namespace wm::commands {

// The small commands hold the main window object through functools.partial, so that the
// garbage collector can see the reference and a closed window is not kept alive.
py::object do_nothing();
py::object analysis_command(py::object self, py::object analysis_name);
py::object notice_command(py::object self, py::tuple notice_args);

// The image `images` holds for an icon name, None when it has none.
py::object toolbar_image(py::object self, const char* icon);

py::dict menu_table(py::object self, const TableRow* rows, std::size_t count);
py::dict toolbar_table(py::object self, const TableRow* rows, std::size_t count);

template <std::size_t N>
py::dict menu_table(py::object self, const TableRow (&rows)[N]) {
    return menu_table(self, rows, N);
}
template <std::size_t N>
py::dict toolbar_table(py::object self, const TableRow (&rows)[N]) {
    return toolbar_table(self, rows, N);
}

void register_catalogue(py::object cls);
void register_tables(py::object cls);

}  // namespace wm::commands
