#include "help/help.h"

namespace wm::help {

void register_help(py::object cls) { register_updates(cls); }

}  // namespace wm::help
