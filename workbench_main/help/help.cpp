#include "help/help.h"

namespace wm::help {

void register_help(py::object) {}

}  // namespace wm::help
