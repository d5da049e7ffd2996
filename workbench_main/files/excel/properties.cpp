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

// The XML tree of the part the package's own relationships name as of `kind` ("core-properties",
// "extended-properties"); None where there is none, or one larger than such a part ever is.
py::object package_part(const py::object& archive, const char* kind) {
    py::list names = archive.attr("namelist")();
    if (!names.contains("_rels/.rels")) return py::none();
    py::object rels = import_from("openpyxl.packaging.relationship", "get_dependents")(
        archive, py::str("_rels/.rels"));
    for (py::handle rel : rels) {
        if (rules::relationship_kind(text_of(rel.attr("Type"))) != kind) continue;
        py::object target = rel.attr("target");
        if (!names.contains(target)) continue;
        if (py::cast<long>(archive.attr("getinfo")(target).attr("file_size")) > rules::kMaxSmallPartBytes)
            return py::none();
        return import_from("openpyxl.xml.functions", "fromstring")(archive.attr("read")(target));
    }
    return py::none();
}

py::object core_properties(const py::object& archive) {
    py::object tree = package_part(archive, "core-properties");
    if (tree.is_none()) return tree;
    py::object properties =
        import_from("openpyxl.packaging.core", "DocumentProperties").attr("from_tree")(tree);
    // The workbook changes now; everything else of its description stays.
    py::object now = mod("datetime").attr("datetime").attr("now")(
        mod("datetime").attr("timezone").attr("utc"));
    properties.attr("modified") = now.attr("replace")("tzinfo"_a = py::none());
    return properties;
}

// The application properties a user gives a workbook; the rest (the application, the worksheets'
// names) describes the file the library writes, which writes them anew.
py::object extended_properties(const py::object& archive) {
    py::object tree = package_part(archive, "extended-properties");
    if (tree.is_none()) return tree;
    py::object type = import_from("openpyxl.packaging.extended", "ExtendedProperties");
    py::object old = type.attr("from_tree")(tree);
    // The library writes none of these: they are added to what it writes.
    py::object written = type().attr("to_tree")();
    py::object element = import_from("openpyxl.xml.functions", "SubElement");
    bool any = false;
    for (const char* name : {"Company", "Manager", "HyperlinkBase"}) {
        py::object value = old.attr(name);
        if (value.is_none()) continue;
        element(written, name).attr("text") = value;
        any = true;
    }
    if (!any) return py::none();
    return import_from("openpyxl.xml.functions", "tostring")(written);
}

KeptProperties properties_of(const py::object& path) {
    py::object file = open_regular_file(path);
    return closing(file, [&] {
        py::object archive = mod("zipfile").attr("ZipFile")(file);
        return closing(archive, [&] {
            return KeptProperties{core_properties(archive), extended_properties(archive)};
        });
    });
}

}  // namespace

KeptProperties properties_to_keep(const py::object& path, const std::vector<py::object>& grids) {
    if (!py::bool_(mod("os").attr("path").attr("isfile")(path))) return {};
    const std::string key = path_key_of(path);
    bool linked = false;
    for (const py::object& grid : grids) linked = linked || linked_to(grid, key);
    if (!linked) return {};
    try {
        return properties_of(path);
    } catch (py::error_already_set& err) {
        // What cannot be read is no reason to refuse the Save: its properties are the library's.
        rethrow_unless_exception(err);
        return {};
    }
}

py::object with_kept_properties(const py::object& buffer, const KeptProperties& kept) {
    if (kept.extended.is_none()) return buffer;
    py::object zip_file = mod("zipfile").attr("ZipFile");
    py::object out = py::module_::import("io").attr("BytesIO")();
    py::object part = import_from("openpyxl.xml.constants", "ARC_APP");
    py::object old = zip_file(buffer);
    closing(old, [&] {
        py::object written = zip_file(out, "w");
        closing(written, [&] {
            for (py::handle info : old.attr("infolist")()) {
                const bool application = py::object(info.attr("filename")).equal(part);
                written.attr("writestr")(info, application ? kept.extended : old.attr("read")(info));
            }
        });
    });
    return out;
}

}  // namespace wm::files::excel
