// Reading pickles without running code from the file: the unpickler admits an explicit list of
// (module, name) pairs and refuses every other global the stream names. Admitting whole modules
// would not do: pandas.read_pickle, numpy.load or pandas.eval are reachable that way.
#include <algorithm>
#include <cstring>
#include <string>

#include "files/common.h"
#include "files/texts.h"

namespace wm::files {
namespace {

struct Global {
    const char* module;
    const char* name;
};

// Plain values: what protocols 0 to 3 need to spell sets, complex numbers and bytes.
constexpr Global kPlainValues[] = {
    {"builtins", "set"},       {"builtins", "frozenset"}, {"builtins", "complex"},
    {"builtins", "bytearray"}, {"builtins", "bytes"},     {"builtins", "slice"},
    {"builtins", "range"},     {"_codecs", "encode"},
};

// What a DataFrame pickle of the pandas and numpy in use names, for text, number, bool and
// date-time columns, their scalars and the index kinds, in protocols 2 to 5. numpy's own
// modules appear under "numpy.core" here; "numpy._core" (numpy 2) is matched to the same entry.
constexpr Global kFrameTypes[] = {
    {"pandas.core.frame", "DataFrame"},
    {"pandas.core.series", "Series"},
    {"pandas.core.internals.managers", "BlockManager"},
    {"pandas.core.internals.managers", "SingleBlockManager"},
    {"pandas._libs.internals", "_unpickle_block"},
    {"pandas.core.internals.blocks", "new_block"},
    {"pandas.core.indexes.base", "_new_Index"},
    {"pandas.core.indexes.base", "Index"},
    {"pandas.core.indexes.range", "RangeIndex"},
    {"pandas.core.indexes.multi", "MultiIndex"},
    {"pandas.core.indexes.datetimes", "DatetimeIndex"},
    {"pandas.core.indexes.datetimes", "_new_DatetimeIndex"},
    {"pandas.core.indexes.timedeltas", "TimedeltaIndex"},
    {"pandas._libs.arrays", "__pyx_unpickle_NDArrayBacked"},
    {"pandas.core.arrays.datetimes", "DatetimeArray"},
    {"pandas.core.arrays.timedeltas", "TimedeltaArray"},
    {"pandas.core.dtypes.dtypes", "DatetimeTZDtype"},
    {"pandas._libs.tslibs.timestamps", "_unpickle_timestamp"},
    {"pandas._libs.tslibs.timedeltas", "_timedelta_unpickle"},
    {"pandas._libs.tslibs.nattype", "__nat_unpickle"},
    {"pandas._libs.missing", "NA"},
    {"numpy", "ndarray"},
    {"numpy", "dtype"},
    {"numpy.core.multiarray", "_reconstruct"},
    {"numpy.core.multiarray", "scalar"},
    {"numpy.core.numeric", "_frombuffer"},
    {"datetime", "datetime"},
    {"datetime", "date"},
    {"datetime", "time"},
    {"datetime", "timedelta"},
    {"datetime", "timezone"},
    {"collections", "OrderedDict"},
};

// numpy 2 moved numpy.core to numpy._core; files written by either spelling must open.
std::string canonical_module(std::string module) {
    if (module == "__builtin__") return "builtins";  // protocols 0 to 2 as Python 2 wrote them
    for (const char* prefix : {"numpy._core", "numpy.core"}) {
        const std::size_t n = std::strlen(prefix);
        if (module.compare(0, n, prefix) == 0 && (module.size() == n || module[n] == '.'))
            return "numpy.core" + module.substr(n);
    }
    return module;
}

template <std::size_t N>
bool listed(const Global (&list)[N], const std::string& module, const std::string& name) {
    return std::any_of(std::begin(list), std::end(list), [&](const Global& g) {
        return module == g.module && name == g.name;
    });
}

bool admitted(PickleAllow allow, const std::string& module, const std::string& name) {
    if (listed(kPlainValues, module, name)) return true;
    return allow == PickleAllow::StudyFile && listed(kFrameTypes, module, name);
}

// The spelling of numpy's core package that the installed numpy has.
std::string installed_numpy_module(const std::string& canonical) {
    const std::string rest = canonical.substr(std::strlen("numpy.core"));
    py::object numpy = py::module_::import("numpy");
    const std::string version = py::str(numpy.attr("__version__"));
    const bool numpy2 = !version.empty() && version[0] != '0' && version[0] != '1';
    return (numpy2 ? "numpy._core" : "numpy.core") + rest;
}

py::object find_class(PickleAllow allow, py::object self, py::str module, py::str name) {
    const std::string canonical = canonical_module(module);
    const std::string wanted = name;
    if (!admitted(allow, canonical, wanted)) {
        py::object error = py::module_::import("pickle").attr("UnpicklingError");
        PyErr_SetObject(error.ptr(), py::str(std::string(texts::kRefusedGlobal) +
                                             std::string(module) + "." + wanted)
                                         .ptr());
        throw py::error_already_set();
    }
    std::string resolved = canonical;
    if (canonical.compare(0, std::strlen("numpy.core"), "numpy.core") == 0)
        resolved = installed_numpy_module(canonical);
    py::object base = py::module_::import("pickle").attr("Unpickler");
    return base.attr("find_class")(self, py::str(resolved), name);
}

}  // namespace

py::object make_restricted_unpickler_class(PickleAllow allow) {
    py::object base = py::module_::import("pickle").attr("Unpickler");
    py::dict ns;
    ns["__module__"] = "workbench_main";
    const char* type_name =
        allow == PickleAllow::StudyFile ? "StudyFileUnpickler" : "PlainValueUnpickler";
    py::object cls = py::reinterpret_borrow<py::object>((PyObject*)&PyType_Type)(
        type_name, py::make_tuple(base), ns);
    cls.attr("find_class") = py::cpp_function(
        [allow](py::object self, py::str module, py::str name) {
            return find_class(allow, std::move(self), std::move(module), std::move(name));
        },
        py::name("find_class"), py::is_method(cls));
    return cls;
}

py::object load_restricted_pickle(const py::object& fileobj, PickleAllow allow) {
    return make_restricted_unpickler_class(allow)(fileobj).attr("load")();
}

}  // namespace wm::files
