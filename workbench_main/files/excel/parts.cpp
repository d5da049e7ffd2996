// Which workbooks the typed writer can write back as they were. A workbook that holds more than
// the cells of its worksheets (a macro project, charts, images, pivot tables, formulas, notes)
// would lose it, or stop computing, if a Save wrote the sheet over it: such a workbook opens
// unlinked, so that its first Save asks for a file.
#include "files/excel/parts.h"

#include <cstring>
#include <string>

#include "files/common.h"
#include "files/rules.h"
#include "text_rules.h"

namespace wm::files {
namespace rules {
namespace {

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool ends_with(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Part names are compared without regard to case, as the package format has it.
std::string normal_part_name(const std::string& part_name) {
    std::string name = ascii_lower(part_name);
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    return name;
}

bool ends_element_name(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

}  // namespace

bool part_beyond_writer(const std::string& part_name) {
    static const char* const kFolders[] = {
        "xl/chartsheets/", "xl/charts/",      "xl/drawings/",   "xl/media/",
        "xl/embeddings/",  "xl/pivottables/", "xl/pivotcache/", "xl/activex/",
        "xl/ctrlprops/",   "xl/macrosheets/", "xl/dialogsheets/", "xl/threadedcomments/"};
    const std::string name = normal_part_name(part_name);
    for (const char* folder : kFolders)
        if (starts_with(name, folder)) return true;
    return starts_with(name, "xl/comments") || base_name(name) == "vbaproject.bin";
}

bool content_types_beyond_writer(const std::string& content_types_xml) {
    for (const char* kind : {"macroEnabled", "vbaProject", "spreadsheetml.template.", "ms-excel.addin"})
        if (content_types_xml.find(kind) != std::string::npos) return true;
    return false;
}

bool is_worksheet_part(const std::string& part_name) {
    const std::string name = normal_part_name(part_name);
    const char* const folder = "xl/worksheets/";
    return starts_with(name, folder) && ends_with(name, ".xml") &&
           name.find('/', std::strlen(folder)) == std::string::npos;
}

void FormulaFinder::feed(const char* data, std::size_t size) {
    const char* const end = data + size;
    for (const char* p = data; p < end && !found_; ++p) {
        if (state_ == State::Text) {
            p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
            if (p == nullptr) return;
            state_ = State::Name;
            name_length_ = 0;
            name_is_f_ = false;
            continue;
        }
        const char c = *p;
        if (c == ':' || c == '<') {  // a namespace prefix ends; a stray "<" starts anew
            name_length_ = 0;
            name_is_f_ = false;
        } else if (ends_element_name(c)) {
            found_ = name_is_f_;
            state_ = State::Text;
        } else {
            ++name_length_;
            name_is_f_ = name_length_ == 1 && c == 'f';
        }
    }
}

}  // namespace rules

namespace excel {
namespace {

// A real content-types part is a few kilobytes; a larger one is taken for what it may hide.
constexpr long kMaxContentTypesBytes = 1 << 20;
constexpr long kChunkBytes = 1 << 20;

std::string bytes_text(const py::bytes& chunk) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(chunk.ptr(), &data, &size) != 0) throw py::error_already_set();
    return std::string(data, static_cast<std::size_t>(size));
}

bool part_holds_formula(const py::object& archive, const py::handle& name) {
    py::object part = archive.attr("open")(name);
    rules::FormulaFinder finder;
    closing(part, [&] {
        for (;;) {
            py::bytes chunk = part.attr("read")(kChunkBytes);
            const std::string piece = bytes_text(chunk);
            if (piece.empty() || (finder.feed(piece.data(), piece.size()), finder.found())) break;
        }
    });
    return finder.found();
}

bool package_writes_back(const py::object& archive) {
    py::list names = archive.attr("namelist")();
    for (py::handle name : names)
        if (rules::part_beyond_writer(py::str(name))) return false;
    py::object types = archive.attr("open")("[Content_Types].xml");
    const std::string content_types =
        closing(types, [&] { return bytes_text(types.attr("read")(kMaxContentTypesBytes + 1)); });
    if (static_cast<long>(content_types.size()) > kMaxContentTypesBytes ||
        rules::content_types_beyond_writer(content_types))
        return false;
    for (py::handle name : names)
        if (rules::is_worksheet_part(py::str(name)) && part_holds_formula(archive, name)) return false;
    return true;
}

// True when the typed writer, writing the workbook's sheets over it, keeps all it holds. A file
// that cannot be looked into counts as holding more.
bool workbook_writes_back(py::object, py::object path) {
    try {
        py::object file = open_regular_file(path);
        return closing(file, [&] {
            py::object archive = mod("zipfile").attr("ZipFile")(file);
            return closing(archive, [&] { return package_writes_back(archive); });
        });
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return false;
    }
}

}  // namespace

void register_parts(py::object cls) {
    def(cls, "_workbook_writes_back", &workbook_writes_back, py::arg("path"));
}

}  // namespace excel

}  // namespace wm::files
