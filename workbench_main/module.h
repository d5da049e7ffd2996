// Shared plumbing of the extension: late lookup of module attributes, attaching operations to
// the DRAV class, and logging through the process-wide logger.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

namespace py = pybind11;

namespace wm {

// The loaded `workbench_main` module, found in sys.modules at call time.
py::module_ this_module();

// A module attribute (a library, a companion function, a bound name), looked up at call time so
// that a replaced attribute takes effect at once.
py::object mod(const char* name);

// A member of a companion module, looked up through the module object at call time
// (e.g. companion("gui_toolbox", "dialog_client_limits")).
py::object companion(const char* module_name, const char* member);

// Attaches `f` to `cls` as the method `name`. Extra pybind11 options (py::arg defaults) follow.
template <typename Func, typename... Extra>
void def(py::object cls, const char* name, Func&& f, const Extra&... extra) {
    cls.attr(name) = py::cpp_function(std::forward<Func>(f), py::name(name), py::is_method(cls),
                                      extra...);
}

// Logging through the process-wide `logging` module.
void log_info(const std::string& text);
void log_warning(const std::string& text);
void log_error(const std::string& text);
// An error record that carries the traceback of a caught Python error.
void log_exception(const std::string& text, const py::error_already_set& err);

// str() of a caught Python error's value, as `str(exc)` would give it.
std::string error_text(const py::error_already_set& err);

// True when `obj` is a Tk widget whose window still exists (a TclError counts as gone).
bool widget_exists(const py::handle& obj);

// True when a caught Python error is Tk's TclError (as bound on the module).
bool is_tcl_error(const py::error_already_set& err);

// importlib.import_module(name): a module already loaded is a lookup in sys.modules.
py::object import_module(const char* name);

// getattr(obj, name, default) that also treats a missing object (None) as missing.
py::object attr_or(const py::handle& obj, const char* name, py::object fallback);

}  // namespace wm
