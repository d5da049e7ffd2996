// OECD TG 210 and TG 211 sheet sets: a sheet's role follows from its column labels, as the
// makers' role functions tell it.
#include "files/common.h"

namespace wm::files {
namespace {

py::object maker_function(const char* module, const char* name) {
    return py::module_::import("importlib").attr("import_module")(module).attr(name);
}

py::object role_of(const py::object& table, const char* module, const char* function) {
    py::object df = frame_of(table);
    if (df.is_none()) return py::str("");
    return maker_function(module, function)(df.attr("columns"));
}

py::object oecd210_role(py::object, py::object table) {
    return role_of(table, "make_oecd210_sheet", "oecd210_sheet_role");
}

py::object oecd211_role(py::object, py::object table) {
    return role_of(table, "make_oecd211_sheet", "oecd211_sheet_role");
}

}  // namespace

void register_sets(py::object cls) {
    def(cls, "_oecd210_role", &oecd210_role, py::arg("table"));
    def(cls, "_oecd211_role", &oecd211_role, py::arg("table"));
}

}  // namespace wm::files
