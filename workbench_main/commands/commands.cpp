#include "commands/commands.h"

namespace wm::commands {

void register_commands(py::object) {}

}  // namespace wm::commands
