// Which workbooks the typed writer can write back as they were. A workbook that holds more than
// the cells of its worksheets and their plain presentation (a macro project, charts, images, pivot
// tables, tables, queries, custom properties or XML, formulas, hyperlinks, notes) would lose it, or
// stop computing, if a Save wrote the sheet over it: such a workbook opens unlinked, so that its
// first Save asks for a file. The package is walked by its relationships, as the workbook library
// reads it, not by the names its parts usually have.
#include "files/excel/parts.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/bounds.h"
#include "files/common.h"
#include "files/rules.h"
#include "text_rules.h"

namespace wm::files {
namespace rules {
namespace {

bool ends_element_name(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

}  // namespace

bool content_types_beyond_writer(const std::string& content_types_xml) {
    for (const char* kind : {"macroEnabled", "vbaProject", "spreadsheetml.template.", "ms-excel.addin"})
        if (content_types_xml.find(kind) != std::string::npos) return true;
    return false;
}

std::string relationship_kind(const std::string& type) {
    const std::size_t slash = type.rfind('/');
    return slash == std::string::npos ? type : type.substr(slash + 1);
}

bool relationship_written_back(const std::string& from, const std::string& kind) {
    static const std::map<std::string, std::set<std::string>> kKept = {
        {"package", {"officeDocument", "core-properties", "extended-properties", "custom-properties"}},
        {"workbook", {"worksheet", "styles", "theme", "sharedStrings", "calcChain"}},
        {"worksheet", {"printerSettings"}},
    };
    const auto found = kKept.find(from);
    return found != kKept.end() && found->second.count(kind) > 0;
}

ElementFinder::ElementFinder(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        names_.emplace_back(name);
        longest_ = std::max(longest_, names_.back().size());
    }
}

void ElementFinder::feed(const char* data, std::size_t size) {
    const char* const end = data + size;
    for (const char* p = data; p < end && !found_; ++p) {
        if (state_ == State::Text) {
            p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
            if (p == nullptr) return;
            state_ = State::Name;
            name_.clear();
            too_long_ = false;
            continue;
        }
        const char c = *p;
        if (c == ':' || c == '<') {  // a namespace prefix ends; a stray "<" starts anew
            name_.clear();
            too_long_ = false;
        } else if (ends_element_name(c)) {
            found_ = !too_long_ && std::find(names_.begin(), names_.end(), name_) != names_.end();
            state_ = State::Text;
        } else if (name_.size() < longest_) {
            name_ += c;
        } else {
            too_long_ = true;
        }
    }
}

}  // namespace rules

namespace excel {
namespace {

// A real content-types or relationships part is a few kilobytes; a larger one is taken for what
// it may hide.
constexpr long kMaxSmallPartBytes = 1 << 20;
constexpr long kChunkBytes = 1 << 20;

std::string bytes_text(const py::bytes& chunk) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(chunk.ptr(), &data, &size) != 0) throw py::error_already_set();
    return std::string(data, static_cast<std::size_t>(size));
}

// Part names are compared without regard to case, as the package format has it.
std::string normal_part_name(const std::string& part_name) {
    std::string name = ascii_lower(part_name);
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    return name;
}

// "xl/_rels/workbook.xml.rels" for "xl/workbook.xml"; "_rels/.rels" for the package ("").
std::string relationships_part_of(const std::string& part) {
    const std::size_t slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + name + ".rels";
}

class Package {
public:
    explicit Package(py::object archive) : archive_(std::move(archive)) {}

    bool written_back() {
        if (!list_parts()) return false;
        reach("[Content_Types].xml");
        Targets package;
        if (!follow("", "package", package) || package["officeDocument"].size() != 1) return false;
        Targets workbook;
        if (!follow(package["officeDocument"][0], "workbook", workbook)) return false;
        const std::vector<std::string>& worksheets = workbook["worksheet"];
        for (const std::string& worksheet : worksheets) {
            Targets printer_settings;
            if (!follow(worksheet, "worksheet", printer_settings)) return false;
        }
        if (reached_.size() != parts_.size()) return false;  // a part nothing here writes back
        if (!content_types_plain()) return false;
        for (const std::string& part : package["custom-properties"])
            if (holds(part, {"property"})) return false;
        for (const std::string& worksheet : worksheets)
            if (holds(worksheet, {"f", "hyperlink"})) return false;
        return true;
    }

private:
    // Every part of the archive, by its normal name; an archive holding two entries of one name,
    // or unpacking to more than the readers take, is not written back.
    bool list_parts() {
        std::uint64_t total = 0;
        for (py::handle entry : archive_.attr("infolist")()) {
            const std::string name = py::str(entry.attr("filename"));
            if (!name.empty() && name.back() == '/') continue;
            total += py::cast<std::uint64_t>(entry.attr("file_size"));
            if (total > bounds::kMaxUnpackedBytes) return false;
            if (!parts_.emplace(normal_part_name(name), name).second) return false;
        }
        return true;
    }

    void reach(const std::string& part) { reached_.insert(normal_part_name(part)); }

    const std::string* actual_name(const std::string& part) const {
        const auto found = parts_.find(normal_part_name(part));
        return found == parts_.end() ? nullptr : &found->second;
    }

    long size_of(const std::string& actual) const {
        return py::cast<long>(archive_.attr("getinfo")(actual).attr("file_size"));
    }

    // The parts a part's relationships name, by the relationships' kind.
    using Targets = std::map<std::string, std::vector<std::string>>;

    // The relationships of `part`, held by a `from`: each must name an existing part inside the
    // package and be of a kind written back; their targets go into `found`. A part without
    // relationships has none to follow (the package itself must have them).
    bool follow(const std::string& part, const char* from, Targets& found) {
        const std::string rels = relationships_part_of(part);
        const std::string* actual = actual_name(rels);
        if (actual == nullptr) return std::string(from) != "package";
        if (size_of(*actual) > kMaxSmallPartBytes) return false;
        reach(rels);
        py::object list = import_from("openpyxl.packaging.relationship", "get_dependents")(
            archive_, py::str(*actual));
        for (py::handle rel : list) {
            if (text_of(attr_or(rel, "TargetMode", py::none())) == "External") return false;
            const std::string rel_kind = rules::relationship_kind(text_of(rel.attr("Type")));
            if (!rules::relationship_written_back(from, rel_kind)) return false;
            const std::string target = text_of(rel.attr("target"));
            const std::string* target_actual = actual_name(target);
            if (target_actual == nullptr) return false;
            reach(target);
            found[rel_kind].push_back(*target_actual);
        }
        return true;
    }

    bool content_types_plain() const {
        const std::string* actual = actual_name("[Content_Types].xml");
        if (actual == nullptr) return false;
        py::object types = archive_.attr("open")(*actual);
        const std::string text = closing(
            types, [&] { return bytes_text(types.attr("read")(kMaxSmallPartBytes + 1)); });
        return static_cast<long>(text.size()) <= kMaxSmallPartBytes &&
               !rules::content_types_beyond_writer(text);
    }

    // Whether the part holds an element of one of `names`.
    bool holds(const std::string& name, std::initializer_list<const char*> names) const {
        py::object part = archive_.attr("open")(name);
        rules::ElementFinder finder(names);
        closing(part, [&] {
            for (;;) {
                py::bytes chunk = part.attr("read")(kChunkBytes);
                const std::string piece = bytes_text(chunk);
                if (piece.empty() || (finder.feed(piece.data(), piece.size()), finder.found())) break;
            }
        });
        return finder.found();
    }

    py::object archive_;
    std::map<std::string, std::string> parts_;  // normal name -> name in the archive
    std::set<std::string> reached_;
};

// True when the typed writer, writing the workbook's sheets over it, keeps all it holds. A file
// that cannot be looked into counts as holding more.
bool workbook_writes_back(py::object, py::object path) {
    try {
        py::object file = open_regular_file(path);
        return closing(file, [&] {
            py::object archive = mod("zipfile").attr("ZipFile")(file);
            return closing(archive, [&] { return Package(archive).written_back(); });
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
