// The document properties a sheet's workbook keeps through its Saves.
#include "files/excel/properties.h"

#include <string>

#include "files/common.h"
#include "files/excel/parts.h"

namespace wm::files::excel {
namespace {

using namespace pybind11::literals;

// Whether a sheet is linked to the workbook at `path` itself, whatever path reaches it.
bool linked_to(const py::object& grid, const std::string& key) {
    py::object linked = source_path_of(grid);
    return !linked.is_none() && source_kind_of(grid) == "xlsx" && path_key_of(linked) == key;
}

// The part the package's own relationships name as its core properties, or None.
py::object core_properties_part(const py::object& archive) {
    py::list names = archive.attr("namelist")();
    if (!names.contains("_rels/.rels")) return py::none();
    py::object rels = import_from("openpyxl.packaging.relationship", "get_dependents")(
        archive, py::str("_rels/.rels"));
    for (py::handle rel : rels) {
        if (rules::relationship_kind(text_of(rel.attr("Type"))) != "core-properties") continue;
        py::object target = rel.attr("target");
        if (names.contains(target)) return target;
    }
    return py::none();
}

py::object properties_of(const py::object& path) {
    py::object file = open_regular_file(path);
    return closing(file, [&] {
        py::object archive = mod("zipfile").attr("ZipFile")(file);
        return closing(archive, [&]() -> py::object {
            py::object part = core_properties_part(archive);
            if (part.is_none()) return py::none();
            if (py::cast<long>(archive.attr("getinfo")(part).attr("file_size")) > rules::kMaxSmallPartBytes)
                return py::none();
            py::object tree = import_from("openpyxl.xml.functions", "fromstring")(archive.attr("read")(part));
            py::object properties =
                import_from("openpyxl.packaging.core", "DocumentProperties").attr("from_tree")(tree);
            // The workbook changes now; everything else of its description stays.
            py::object now = mod("datetime").attr("datetime").attr("now")(
                mod("datetime").attr("timezone").attr("utc"));
            properties.attr("modified") = now.attr("replace")("tzinfo"_a = py::none());
            return properties;
        });
    });
}

}  // namespace

py::object properties_to_keep(const py::object& path, const std::vector<py::object>& grids) {
    if (!py::bool_(mod("os").attr("path").attr("isfile")(path))) return py::none();
    const std::string key = path_key_of(path);
    bool linked = false;
    for (const py::object& grid : grids) linked = linked || linked_to(grid, key);
    if (!linked) return py::none();
    try {
        return properties_of(path);
    } catch (py::error_already_set& err) {
        // What cannot be read is no reason to refuse the Save: its properties are the library's.
        rethrow_unless_exception(err);
        return py::none();
    }
}

}  // namespace wm::files::excel
