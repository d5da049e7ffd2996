// The shared helpers of module.h that module load itself does not need.
#include "module.h"

#include <exception>
#include <string>

namespace wm {

using namespace pybind11::literals;

namespace {

// The result is the name of a method on the `logging` module, which log_record looks up. Error
// leaves the switch and meets the return below it, so a value outside the enum is logged as an
// error too.
const char* level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            break;
    }
    return "error";
}

}  // namespace

// The caught error has already been taken out of the interpreter, so the logging module could not
// find it by itself with `exc_info=True`. It is therefore handed over as the (type, value,
// traceback) tuple that `exc_info` also accepts.
void log_record(LogLevel level, const char* format, const py::tuple& args,
                const py::error_already_set* err) {
    py::object log = mod("logging").attr(level_name(level));
    if (err == nullptr) {
        log(format, *args);
        return;
    }
    // An error raised from C++ has no traceback: its slot is then None, not a null handle.
    py::object trace = err->trace() ? py::reinterpret_borrow<py::object>(err->trace()) : py::none();
    log(format, *args, "exc_info"_a = py::make_tuple(err->type(), err->value(), trace));
}

namespace {

// `from module_name import name` once the module is in hand.
py::object member_of(const py::object& module, const char* module_name, const char* name) {
    if (py::hasattr(module, name)) return module.attr(name);
    // A module without `__file__`, such as the built-in `sys`, is reported with "unknown
    // location", as Python's own import statement words it.
    const std::string where = py::str(py::getattr(module, "__file__", py::str("unknown location")));
    const std::string text = std::string("cannot import name '") + name + "' from '" +
                             module_name + "' (" + where + ")";
    PyErr_SetString(PyExc_ImportError, text.c_str());
    throw py::error_already_set();
}

}  // namespace

// The order matters: error_already_set takes over the error that is set in the interpreter at that
// moment, so the ValueError must be set before the throw.
void raise_value_error(const std::string& text) {
    PyErr_SetString(PyExc_ValueError, text.c_str());
    throw py::error_already_set();
}

py::object import_from(const char* module_name, const char* name) {
    return member_of(import_module(module_name), module_name, name);
}

py::object companion(const char* name) {
    py::module_ self_module = this_module();
    if (py::hasattr(self_module, name)) return self_module.attr(name);
    return import_module(name);
}

py::object companion_member(const char* module_name, const char* name) {
    return member_of(companion(module_name), module_name, name);
}

// The vector owns a reference to each key and value, so a pair stays usable after the loop has
// removed it from the mapping. `items()` must yield pairs as tuples: they are taken as such
// without a check.
std::vector<std::pair<py::object, py::object>> items_of(const py::handle& mapping) {
    std::vector<std::pair<py::object, py::object>> pairs;
    for (py::handle item : mapping.attr("items")()) {
        py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
        pairs.emplace_back(pair[0], pair[1]);
    }
    return pairs;
}

// The conversion to std::string needs valid UTF-8, so a text with a lone surrogate raises here;
// shown_str is the one that accepts such a text.
std::string text_of(const py::handle& value) {
    if (value.is_none()) return "";
    return py::str(value);
}

bool is_empty_text(const py::handle& value) {
    if (value.is_none()) return true;
    // A path text may hold surrogate escapes, which have no UTF-8 form: judge it by its length.
    if (PyUnicode_Check(value.ptr())) return PyUnicode_GET_LENGTH(value.ptr()) == 0;
    // Path objects (bytes, os.PathLike) are judged by the bytes they name.
    if (PyBytes_Check(value.ptr()) || PyObject_HasAttrString(value.ptr(), "__fspath__"))
        return path_bytes(value).empty();
    // Other values are judged by their str(): the number 0 gives "0" and is therefore not empty.
    return text_of(value).empty();
}

py::object toolbar_ctk_image(const py::object& picture) {
    return mod("ctk").attr("CTkImage")("light_image"_a = picture,
                                       "size"_a = py::make_tuple(30, 30));
}

}  // namespace wm

namespace wm {

// os.fsencode raises a TypeError for a value that is neither text, bytes nor os.PathLike;
// app_support_path relies on that to tell a non-path from a path.
std::string path_bytes(const py::handle& path) {
    if (path.is_none()) return "";
    return std::string(py::bytes(mod("os").attr("fsencode")(path)));
}

py::object path_of_bytes(const std::string& bytes) {
    return mod("os").attr("fsdecode")(py::bytes(bytes));
}

// The replacement loses the original bytes, so the result is for display and cannot be turned back
// into the path it came from.
std::string shown_text(const std::string& bytes) {
    py::object encoding = py::module_::import("sys").attr("getfilesystemencoding")();
    return py::str(py::bytes(bytes).attr("decode")(encoding, "replace"));
}

std::string shown_path(const py::handle& path) { return shown_text(path_bytes(path)); }

// Going through str() and float() lets 12, 12.7 and "12.7" all give 12; the fraction is cut
// towards zero, so -3.9 gives -3. A text that is no number raises ValueError, and a number too
// large for long long throws py::cast_error.
long long whole(const py::handle& value) {
    return py::int_(py::float_(py::str(value))).cast<long long>();
}

std::optional<ScreenArea> screen_work_area(const py::object& main) {
    try {
        py::object limits = mod("gui_toolbox").attr("dialog_client_limits")(main);
        std::vector<long long> v;
        for (py::handle item : limits) v.push_back(whole(item));
        // Six values are expected: the origin at indexes 2 and 3, the size at 4 and 5. With 0, 25,
        // 1440, 875 there, the area is left 0, top 25, right 1440, bottom 900. An area without
        // width or height counts as not known.
        if (v.size() != 6 || v[4] <= 0 || v[5] <= 0) return std::nullopt;
        return ScreenArea{v[2], v[3], v[2] + v[4], v[3] + v[5]};
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    } catch (py::cast_error&) {
    }
    return std::nullopt;
}

long long main_window_width(const py::object& self) {
    py::object main = self.attr("main");
    // Tk reports a width of 1 for a window that has not been laid out yet, hence the test for more
    // than 1.
    const long long width = whole(main.attr("winfo_width")());
    if (width > 1) return width;
    const std::string size = text_of(attr_or(self, "winsize", py::none()));
    try {
        // "1280x800" gives 1280; a text without an "x" is read from its start as a whole. An empty
        // or non-numeric text makes stoll throw, which leads to the screen's width.
        return std::stoll(size.substr(0, size.find('x')));
    } catch (const std::exception&) {
        return whole(main.attr("winfo_screenwidth")());
    }
}

// Calling Misc's own `bind` with the widget as its first argument passes over a `bind` that the
// widget's class defines itself; "+" is what keeps the earlier handlers.
void bind_beside(const py::handle& widget, const char* sequence, const py::object& handler) {
    py::module_::import("tkinter").attr("Misc").attr("bind")(widget, sequence, handler, "+");
}

std::string shown_str(const py::handle& text) {
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size))
        return std::string(utf8, static_cast<std::size_t>(size));
    // Lone surrogates: through UTF-16, where each one is a code unit that "replace" turns into
    // one U+FFFD.
    PyErr_Clear();
    // For example "a", U+DCFF, "b" is encoded as 61 00 FF DC 62 00, and decoding turns the middle
    // unit into U+FFFD. A high and a low surrogate standing next to each other join into the one
    // character they encode.
    py::bytes wide = py::reinterpret_steal<py::bytes>(
        PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "surrogatepass"));
    if (!wide) throw py::error_already_set();
    py::str clean = py::reinterpret_steal<py::str>(PyUnicode_Decode(
        PyBytes_AS_STRING(wide.ptr()), PyBytes_GET_SIZE(wide.ptr()), "utf-16-le", "replace"));
    if (!clean) throw py::error_already_set();
    return clean;
}

}  // namespace wm
