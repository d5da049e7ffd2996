// Module load: binds the libraries and companions the operations use, sets the toolkit's look,
// sets up logging and creates the DRAV class with its constants and operations.
#include "module.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "commands/commands.h"
#include "files/files.h"
#include "files/open_watch.h"
#include "help/help.h"
#include "menus/menus.h"
#include "sheet_io/sheet_io.h"
#include "sheets/sheets.h"
#include "shell/shell.h"
#include "shell/texts.h"

namespace wm {

// Each name is made once and kept for the life of the process.
py::handle interned_name(const char* name) {
    static std::unordered_map<std::string, PyObject*> names;
    auto found = names.find(name);
    if (found != names.end()) return found->second;
    PyObject* text = PyUnicode_InternFromString(name);
    if (!text) throw py::error_already_set();
    names.emplace(name, text);
    return text;
}

// The interpreter's own table of modules is sys.modules; reading it directly spares the import
// machinery that `import sys` goes through, which every module attribute looked up would pay.
py::module_ this_module() {
    PyObject* loaded =
        PyDict_GetItemWithError(PyImport_GetModuleDict(), interned_name("workbench_main").ptr());
    if (!loaded) {
        if (PyErr_Occurred()) throw py::error_already_set();
        throw py::key_error("workbench_main");
    }
    return py::reinterpret_borrow<py::module_>(loaded);
}

PyObject* keyword_names(std::initializer_list<const char*> names) {
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(names.size()));
    if (!tuple) throw py::error_already_set();
    Py_ssize_t i = 0;
    for (const char* name : names) {
        PyObject* text = interned_name(name).inc_ref().ptr();
        PyTuple_SET_ITEM(tuple, i++, text);
    }
    return tuple;
}

py::object call_kw(const py::handle& fn, std::initializer_list<py::handle> positional,
                   PyObject* names, std::initializer_list<py::handle> values) {
    constexpr std::size_t kMost = 8;
    if (positional.size() + values.size() > kMost ||
        values.size() != static_cast<std::size_t>(PyTuple_GET_SIZE(names)))
        throw std::logic_error("call_kw: arguments do not match their names");
    // One slot before the arguments, which vectorcall may use for a bound method's self.
    PyObject* args[kMost + 1];
    std::size_t n = 1;
    for (const py::handle& a : positional) args[n++] = a.ptr();
    for (const py::handle& v : values) args[n++] = v.ptr();
    PyObject* result = PyObject_Vectorcall(fn.ptr(), args + 1,
                                           positional.size() | PY_VECTORCALL_ARGUMENTS_OFFSET, names);
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

py::object mod(const char* name) {
    PyObject* value = PyObject_GetAttr(this_module().ptr(), interned_name(name).ptr());
    if (!value) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(value);
}

void log_info(const std::string& text) { log_record(LogLevel::Info, text.c_str(), py::tuple()); }
void log_warning(const std::string& text) {
    log_record(LogLevel::Warning, text.c_str(), py::tuple());
}
void log_error(const std::string& text) { log_record(LogLevel::Error, text.c_str(), py::tuple()); }

void log_exception(const std::string& text, const py::error_already_set& err) {
    log_record(LogLevel::Error, text.c_str(), py::tuple(), &err);
}

std::string error_text(const py::error_already_set& err) {
    // A message may quote a label or a path that is not UTF-8: shown with U+FFFD. An error without
    // a message (a MemoryError) is named by its kind, so that a report never ends in nothing.
    py::str message(err.value());
    if (PyUnicode_GET_LENGTH(message.ptr()) == 0)
        return py::str(py::type::of(err.value()).attr("__name__"));
    return shown_str(message);
}

bool widget_exists(const py::handle& obj) {
    if (obj.is_none()) return false;
    try {
        return py::bool_(obj.attr("winfo_exists")());
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return false;
    }
}

bool is_tcl_error(const py::error_already_set& err) {
    return PyErr_GivenExceptionMatches(err.value().ptr(), mod("TclError").ptr());
}

py::object import_module(const char* name) {
    return py::module_::import("importlib").attr("import_module")(name);
}

py::object attr_or(const py::handle& obj, const char* name, py::object fallback) {
    if (obj.is_none()) return fallback;
    return py::getattr(obj, name, fallback);
}

namespace {

void bind_names(py::module_& m, const char* module_name, std::initializer_list<const char*> names) {
    for (const char* name : names) m.attr(name) = import_from(module_name, name);
}

void bind_standard_library(py::module_& m) {
    for (const char* name : {"os", "platform", "pickle", "gzip", "time", "logging", "webbrowser",
                             "threading", "uuid", "ctypes", "zlib", "zipfile"})
        m.attr(name) = py::module_::import(name);
}

void bind_required(py::module_& m) {
    bind_names(m, "tkinter.ttk", {"Frame", "Notebook", "Style", "Label"});
    m.attr("filedialog") = py::module_::import("tkinter.filedialog");
    m.attr("messagebox") = py::module_::import("tkinter.messagebox");
    bind_names(m, "tkinter", {"PhotoImage", "PanedWindow", "Menu", "TclError"});
    m.attr("TkFrame") = import_from("tkinter", "Frame");
    m.attr("TkLabel") = import_from("tkinter", "Label");
    bind_names(m, "urllib.parse", {"quote", "urlencode"});
    bind_names(m, "collections", {"OrderedDict"});
    m.attr("pd") = py::module_::import("pandas");
    m.attr("np") = py::module_::import("numpy");
    m.attr("datetime") = py::module_::import("datetime");
    bind_names(m, "openpyxl", {"Workbook", "load_workbook"});
    bind_names(m, "openpyxl.worksheet.formula", {"ArrayFormula", "DataTableFormula"});
    bind_names(m, "sheet_grid", {"SpreadSheet"});

    py::module_ ctk = py::module_::import("customtkinter");
    m.attr("ctk") = ctk;
    // Both toolkit settings come before any other companion can create a widget.
    ctk.attr("deactivate_automatic_dpi_awareness")();
    ctk.attr("set_appearance_mode")("Light");

    m.attr("settings_store") = py::module_::import("settings_store");
    m.attr("ui_widgets") = py::module_::import("ui_widgets");
    bind_names(m, "ui_widgets", {"ToolTip", "ProgressManager", "SupportEmailDialog"});
    m.attr("gui_toolbox") = py::module_::import("gui_toolbox");
    bind_names(m, "gui_toolbox",
               {"show_plain_notice", "show_card_info_notice", "show_module_notice",
                "show_plain_choice", "show_cell_navigation_notice", "resource_path", "set_icon",
                "center_window", "applyStyles", "setup_module_logger", "GUI_ACCENT_COLOR",
                "GUI_ACCENT_TEXT_COLOR", "GUI_FONT_FAMILY", "gui_font", "GUI_CTK_SIZE",
                "open_hidden_toplevel", "show_dialog_drawn", "_sync_title_bar_safely",
                "flatten_logo_on_white", "mark_spreadsheet_morvane_converted",
                "sheet_text_is_english", "show_non_english_data_notice"});
    bind_names(m, "command_glyphs",
               {"menu_toolbar_icon", "menu_toolbar_icon_names", "menu_popup_icon",
                "menu_toolbar_icon_disabled"});
    bind_names(m, "upgrade_manager",
               {"AutoUpdates", "is_update_check_running", "update_zip_has_installer"});
    m.attr("APP_VERSION") = import_from("upgrade_manager", "__version__");
    bind_names(m, "conformity_statement_writer", {"create_doc_conformity_pdf"});
    bind_names(m, "integrity_whitepaper_writer", {"create_part11_whitepaper_pdf"});
    bind_names(m, "installation_protocol_writer", {"create_iq_protocol_pdf"});
    bind_names(m, "operation_protocol_writer", {"create_oq_protocol_pdf"});
}

void bind_required_or_fail(py::module_& m) {
    try {
        bind_required(m);
    } catch (py::error_already_set& err) {
        if (!err.matches(PyExc_ImportError)) throw;
        const std::string reason = error_text(err);
        log_warning(shell::texts::kReportModulesWarning + reason);
        throw py::import_error(shell::texts::kRequiredModulesMissing + reason);
    }
}

void bind_imaging(py::module_& m) {
    try {
        m.attr("Image") = py::module_::import("PIL.Image");
        m.attr("ImageDraw") = py::module_::import("PIL.ImageDraw");
        m.attr("ImageTk") = py::module_::import("PIL.ImageTk");
    } catch (py::error_already_set& err) {
        if (!err.matches(PyExc_ImportError)) throw;
        m.attr("show_plain_notice")(shell::texts::kDependencyErrorTitle,
                                    shell::texts::kPillowMissing);
        m.attr("Image") = py::none();
        m.attr("ImageDraw") = py::none();
        m.attr("ImageTk") = py::none();
    }
}

// The support address is a setting: the environment wins over the settings store's value.
py::object support_email(py::module_& m) {
    if (const char* env = std::getenv("MORVANE_SUPPORT_EMAIL"); env && *env) return py::str(env);
    py::object stored = py::getattr(m.attr("settings_store"), "SUPPORT_EMAIL", py::none());
    if (!stored.is_none() && py::len(py::str(stored)) > 0) return py::str(stored);
    return py::str(shell::texts::kDefaultSupportEmail);
}

py::object create_class(py::module_& m) {
    py::dict ns;
    ns["__module__"] = "workbench_main";
    ns["__doc__"] = "The Morvane main window: one object per run carries the whole program.";
    ns["MENU_CORNER"] = 8;
    ns["MENU_LINE_COLOR"] = "#D0D0D0";
    ns["OECD_TESTS_COMPLETE"] = py::make_tuple("201", "202", "203");
    ns["OECD_TESTS_OPEN"] = py::make_tuple("207", "210", "211", "213", "214");
    ns["BMD_COMPLETE"] = false;
    ns["SUPPORT_EMAIL"] = support_email(m);
    py::object base = m.attr("ctk").attr("CTkFrame");
    py::object cls = py::reinterpret_borrow<py::object>((PyObject*)&PyType_Type)(
        "DRAV", py::make_tuple(base), ns);
    shell::register_shell(cls);
    sheets::register_sheet_area(cls);
    files::register_files(cls);
    sheet_io::register_sheet_io(cls);
    menus::register_menus(cls);
    help::register_help(cls);
    commands::register_commands(cls);
    return cls;
}

}  // namespace
}  // namespace wm

namespace wm {
namespace {

void bind_module(py::module_& m) {
    bind_standard_library(m);
    bind_required_or_fail(m);
    bind_imaging(m);
    files::open_watch::bind_settings(m);
    m.attr("setup_module_logger")("workbench_main", "workbench_main.log");
    m.attr("DRAV") = create_class(m);
}

// The operations find the module in sys.modules, some of them already while it loads (as an
// import in Python would have it there); a failed load takes it out again.
void load_module(py::module_& m) {
    py::dict modules = py::module_::import("sys").attr("modules");
    modules["workbench_main"] = m;
    try {
        bind_module(m);
    } catch (...) {
        // The load's own error is held by the exception in flight, not by the interpreter.
        if (PyDict_DelItemString(modules.ptr(), "workbench_main") != 0) PyErr_Clear();
        throw;
    }
}

}  // namespace
}  // namespace wm

// The entry point is written out rather than made by PYBIND11_MODULE, whose wrapper turns every
// Python error of the load into ImportError("initialization failed"): the importer must get the
// error as it was raised (a writer failing with ValueError, a missing standard module), so that
// the launcher can say why the main window could not be loaded.
static PyModuleDef workbench_main_def;

PYBIND11_PLUGIN_IMPL(workbench_main) {
    PYBIND11_CHECK_PYTHON_VERSION
    PYBIND11_ENSURE_INTERNALS_READY
    try {
        py::module_ m =
            py::module_::create_extension_module("workbench_main", nullptr, &workbench_main_def);
        wm::load_module(m);
        return m.ptr();
    } catch (py::error_already_set& err) {
        err.restore();
    } catch (py::builtin_exception& err) {
        err.set_error();
    } catch (const std::exception& err) {
        PyErr_SetString(PyExc_ImportError, err.what());
    }
    return nullptr;
}
