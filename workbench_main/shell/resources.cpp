// Toolbar images drawn once at start-up, and the warm-up of the data-sheet maker companions.
#include "sheet_io/sheet_kinds.h"
#include "shell/shell.h"
#include "shell/texts.h"

namespace wm::shell {
namespace {

// One icon at toolbar size; none (with its log line) when the glyph can't be drawn.
py::object toolbar_image(const py::str& name) {
    try {
        return toolbar_ctk_image(mod("menu_toolbar_icon")(name));
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        log_error(texts::kIconFailedHead + std::string(name) + texts::kIconFailedMid +
                  error_text(err));
    }
    return py::none();
}

void load_image_resources(py::object self) {
    py::dict images;
    self.attr("images") = images;
    for (py::handle name : mod("menu_toolbar_icon_names")()) {
        py::str key = py::reinterpret_borrow<py::str>(name);
        images[key] = toolbar_image(key);
    }
}

// `from module import cls` at every call (a loaded module is a dict lookup). True when the class
// was found; false after an import error, its text in `reason`. Errors other than import errors
// come from a companion's own load code and go to the caller.
bool try_import(const sheet_io::CompanionClass& entry, std::string& reason) {
    try {
        companion_member(entry.module, entry.cls);
        return true;
    } catch (py::error_already_set& err) {
        if (!err.matches(PyExc_ImportError)) throw;
        reason = error_text(err);
        return false;
    }
}

void background_import_modules(py::object) {
    log_info(texts::kWarmupStarting);
    std::string reason;
    bool all_loaded = true;
    for (const sheet_io::CompanionClass& entry : sheet_io::warm_up_main_group()) {
        if (!try_import(entry, reason)) {
            all_loaded = false;
            break;
        }
    }
    if (all_loaded) {
        log_info(texts::kWarmupDone);
    } else {
        log_error(texts::kWarmupFailed + reason);
        mod("show_plain_notice")(texts::kModuleErrorTitle, texts::kModuleErrorText + reason);
    }
    for (const sheet_io::CompanionClass& entry : sheet_io::warm_up_own_steps()) {
        if (!try_import(entry, reason))
            log_error(texts::kWarmupOwnStepFailedHead + std::string(entry.cls) +
                      texts::kWarmupOwnStepFailedTail + reason);
    }
}

}  // namespace

void register_resources(py::object cls) {
    def(cls, "_load_image_resources", &load_image_resources);
    def(cls, "_background_import_modules", &background_import_modules);
}

}  // namespace wm::shell
