#include "files/files.h"

namespace wm::files {

void register_files(py::object) {}

}  // namespace wm::files
