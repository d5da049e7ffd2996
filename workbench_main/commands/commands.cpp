/*
 * Puts the catalogue and table operations on the class given.
 */
#include "commands/commands.h"

#include "commands/builders.h"

namespace wm::commands {

void register_commands(py::object cls) {
    register_catalogue(cls);
    register_tables(cls);
}

}  // namespace wm::commands
