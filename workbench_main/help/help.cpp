/*
 * Attaches the help, support and update operations to one Python class, settings first.
 */
#include "help/help.h"

#include "help/help_common.h"

namespace wm::help {

void register_help(py::object cls) {
    register_settings(cls);
    register_updates(cls);
    register_status_strip(cls);
    register_web_support(cls);
    register_about(cls);
    register_validation_kit(cls);
}

}  // namespace wm::help
