#include "files/excel/package_size.h"

#include <string>

#include "files/bounds.h"

namespace wm::files::excel {
namespace {

using namespace pybind11::literals;

constexpr const char* kContentTypes = "[Content_Types].xml";

std::uint64_t size_of(const py::dict& sizes, const py::handle& name) {
    return sizes.contains(name) ? py::cast<std::uint64_t>(sizes[name]) : 0;
}

// The worksheets, as the workbook library's own reader finds them: the workbook part named by the
// content types, and its relationships to its worksheets, each as the worksheet's title and the
// target part (a part once for every worksheet that names it). Empty where they cannot be found:
// the reader itself then says why.
py::list worksheet_parts(const py::object& archive, const py::dict& sizes) {
    py::list parts;
    try {
        py::object manifest = import_from("openpyxl.packaging.manifest", "Manifest")
                                  .attr("from_tree")(import_from("openpyxl.xml.functions", "fromstring")(
                                      archive.attr("read")(kContentTypes)));
        py::object workbook = import_from("openpyxl.reader.excel", "_find_workbook_part")(manifest);
        if (workbook.is_none()) return parts;
        py::object name = workbook.attr("PartName")[py::slice(1, {}, {})];
        py::object rels = import_from("openpyxl.packaging.relationship", "get_rels_path")(name);
        if (size_of(sizes, name) + size_of(sizes, rels) > bounds::kMaxHeldPartBytes) return parts;
        py::object parser = import_from("openpyxl.reader.workbook", "WorkbookParser")(
            archive, name, "keep_links"_a = false);
        parser.attr("parse")();
        for (py::handle found : parser.attr("find_sheets")()) {
            py::tuple sheet_and_rel = py::reinterpret_borrow<py::tuple>(found);
            py::object rel = sheet_and_rel[1];
            if (text_of(rel.attr("Type")).find("chartsheet") == std::string::npos)
                parts.append(py::make_tuple(sheet_and_rel[0].attr("name"), rel.attr("target")));
        }
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return py::list();
    }
    return parts;
}

}  // namespace

PackageSizes package_sizes(const py::object& archive) {
    PackageSizes result;
    py::dict sizes;
    for (py::handle entry : archive.attr("infolist")()) {
        const auto size = py::cast<std::uint64_t>(entry.attr("file_size"));
        py::object name = entry.attr("filename");
        sizes[name] = py::int_(size_of(sizes, name) + size);
        // Past the bound the sum need not be exact; it must not wrap.
        result.total = size > bounds::kMaxUnpackedBytes ? size : result.total + size;
        if (result.total > bounds::kMaxUnpackedBytes) break;
    }
    result.held = result.total;
    if (result.total > bounds::kMaxUnpackedBytes ||
        size_of(sizes, py::str(kContentTypes)) > bounds::kMaxHeldPartBytes)
        return result;
    const py::list named = worksheet_parts(archive, sizes);
    py::list parts;
    for (py::handle worksheet : named) parts.append(py::reinterpret_borrow<py::tuple>(worksheet)[1]);
    for (py::handle part : py::set(parts)) result.held -= size_of(sizes, part);
    for (py::handle part : parts) {
        const std::uint64_t size = size_of(sizes, part);
        result.read = size > bounds::kMaxUnpackedBytes ? size : result.read + size;
        if (result.read > bounds::kMaxUnpackedBytes) return result;
    }
    result.worksheets = named;
    return result;
}

}  // namespace wm::files::excel
