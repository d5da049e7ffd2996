// Shared plumbing of the extension: late lookup of module attributes, attaching operations to
// the DRAV class, logging through the process-wide logger, the one way errors are caught, and the
// small Python patterns every subsystem needs.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace wm {

// The loaded `workbench_main` module, found in sys.modules at call time.
py::module_ this_module();

// A module attribute (a library, a companion function, a bound name), looked up at call time so
// that a replaced attribute takes effect at once.
py::object mod(const char* name);

// `name` as an interned text, made once and kept for the life of the process: a lookup by it
// finds its key by identity, without making and hashing a new text.
py::handle interned_name(const char* name);

// A tuple of keyword names for call_kw, made once by its caller and kept for the life of the
// process (a static of the caller: `static PyObject* const kw = keyword_names({...});`).
PyObject* keyword_names(std::initializer_list<const char*> names);

// fn(*positional, **dict(zip(names, values))) through the interpreter's vectorcall, so that no
// tuple and no dict of arguments is made for the call. `values` holds one value for each name.
py::object call_kw(const py::handle& fn, std::initializer_list<py::handle> positional,
                   PyObject* names, std::initializer_list<py::handle> values);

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

enum class LogLevel { Info, Warning, Error };
// One record at `level`, its `format` filled from `args` by the logging module itself, with the
// traceback of `err` when one is given.
void log_record(LogLevel level, const char* format, const py::tuple& args,
                const py::error_already_set* err = nullptr);

// The program handles Python's ordinary errors (`Exception`) and nothing else. Called first in
// a handler of py::error_already_set, this throws any other error on as it is, so that an exit
// request or an interrupt always reaches the interpreter. Only valid inside a catch block.
inline void rethrow_unless_exception(const py::error_already_set& err) {
    if (!err.matches(PyExc_Exception)) throw;
}

// str() of a caught Python error's value, as `str(exc)` would give it; an error without a message
// gives the name of its kind.
std::string error_text(const py::error_already_set& err);

// Raises a Python ValueError with `text`: a refusal the callers report like any other error.
[[noreturn]] void raise_value_error(const std::string& text);

// An integer pixel count of a Tk reply (numbers may come back as text or floats).
long long whole(const py::handle& value);

// The screen's work area in screen pixels, as the main window's own size and place are taken from
// it (the toolbox's `dialog_client_limits`: the area's origin and size); none when it cannot be
// had. `right` and `bottom` lie just outside the area.
struct ScreenArea {
    long long left = 0, top = 0, right = 0, bottom = 0;
};
std::optional<ScreenArea> screen_work_area(const py::object& main);

// The main window's width in pixels; before its first layout the width it opens with (`winsize`),
// else the screen's.
long long main_window_width(const py::object& self);

// Binds `handler` to `sequence` on `widget` beside the handlers already bound there (customtkinter
// binds its own <Configure> handler, which a plain bind would replace).
void bind_beside(const py::handle& widget, const char* sequence, const py::object& handler);

// True when `obj` is a Tk widget whose window still exists (a TclError counts as gone).
bool widget_exists(const py::handle& obj);

// True when a caught Python error is Tk's TclError (as bound on the module).
bool is_tcl_error(const py::error_already_set& err);

// importlib.import_module(name): a module already loaded is a lookup in sys.modules.
py::object import_module(const char* name);

// `from module_name import name` through importlib, at call time; a module without the name
// raises ImportError with Python's own text.
py::object import_from(const char* module_name, const char* name);

// A companion that is loaded on first use rather than at module load (the data-sheet makers, the
// converter, the updater): the module attribute of that name when one is bound (a test may bind a
// stand-in there), else the companion module imported by name. Nothing is kept, so a replaced
// attribute or module takes effect at the next call.
py::object companion(const char* name);

// `from module_name import name` on such a companion, with the ImportError import_from raises.
py::object companion_member(const char* module_name, const char* name);

// getattr(obj, name, default) that also treats a missing object (None) as missing.
py::object attr_or(const py::handle& obj, const char* name, py::object fallback);

// bool(value), as Python judges it.
inline bool truthy(const py::handle& value) {
    return py::bool_(py::reinterpret_borrow<py::object>(value));
}

// Paths are the operating system's: a name need not be valid UTF-8 (POSIX allows any bytes but
// "/" and NUL), so C++ handles a path as its bytes and hands Python a path object again.
// The bytes of a path as the system names it (os.fsencode); None gives "".
std::string path_bytes(const py::handle& path);
// A Python path for such bytes (os.fsdecode: a str, surrogate-escaped where needed).
py::object path_of_bytes(const std::string& bytes);
// Text to show for a path, or for a name taken from one: bytes that do not decode become U+FFFD,
// so a title, a sheet name or a notice never holds a lone surrogate.
std::string shown_text(const std::string& bytes);
std::string shown_path(const py::handle& path);
// A Python text as UTF-8 to show: each lone surrogate (a label or a message quoting a name that
// is not UTF-8) becomes U+FFFD.
std::string shown_str(const py::handle& text);

// functools.partial(fn, args...). Unlike a C++ closure it shows what it holds to the garbage
// collector, so a command that holds the main window does not keep a closed one alive.
template <typename... Args>
py::object partial(const py::object& fn, Args&&... args) {
    return py::module_::import("functools").attr("partial")(fn, std::forward<Args>(args)...);
}

// A callable for Python that runs `fn` with `held` first, then the call's own arguments. `fn`
// captures nothing: what it needs is held by a functools.partial, where the collector sees it.
template <typename Func, typename... Held>
py::object bound_call(const char* name, Func&& fn, Held&&... held) {
    return partial(py::cpp_function(std::forward<Func>(fn), py::name(name)),
                   std::forward<Held>(held)...);
}

// The (key, value) pairs of a mapping in its order, taken at once: walking them never trips
// over a change the loop makes to the mapping.
std::vector<std::pair<py::object, py::object>> items_of(const py::handle& mapping);

// Text of a Python value that may be None ("" then).
std::string text_of(const py::handle& value);
// None or "": a text by its length, a path object (bytes, os.PathLike) by the bytes it names.
bool is_empty_text(const py::handle& value);

// A drawn picture as a toolbar image (30 x 30).
py::object toolbar_ctk_image(const py::object& picture);

}  // namespace wm
