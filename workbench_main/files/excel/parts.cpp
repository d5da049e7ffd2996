// Which workbooks the typed writer can write back as they were. A workbook that holds more than
// the cells of its worksheets and their plain presentation (a macro project, charts, images, pivot
// tables, tables, queries, custom properties or XML, formulas, hyperlinks, notes, validation rules,
// protections, defined names) would lose it, or stop computing, if a Save wrote the sheet over it:
// such a workbook opens unlinked, so that its first Save asks for a file. The package is walked by
// its relationships, as the workbook library reads it, not by the names its parts usually have.
#include "files/excel/parts.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/bounds.h"
#include "files/common.h"
#include "files/excel/part_elements.h"
#include "files/rules.h"
#include "text_rules.h"

namespace wm::files {
namespace rules {
namespace {

// Enough of an attribute's name to tell `name` and the namespace declarations ("xmlns",
// "xmlns:...") from the rest.
constexpr std::size_t kAttributeNameKept = 6;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool ends_element_name(char c) { return is_space(c) || c == '/' || c == '>'; }

// Keeps at most `limit` characters of a growing text; what goes beyond marks it too long.
void keep(std::string& text, bool& too_long, std::size_t limit, char c) {
    if (text.size() < limit)
        text += c;
    else
        too_long = true;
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

ElementFinder::ElementFinder(std::initializer_list<const char*> names)
    : ElementFinder([&] {
          std::vector<Sought> sought;
          for (const char* name : names) sought.push_back(Sought::present(name));
          return sought;
      }()) {}

ElementFinder::ElementFinder(std::vector<Sought> sought) : sought_(std::move(sought)) {
    longest_value_ = std::strlen("false");
    for (const Sought& s : sought_) {
        if (s.name.empty() || s.name.size() >= 64) throw std::invalid_argument("element name");
        longest_ = std::max(longest_, s.name.size());
        lengths_ |= std::uint64_t{1} << s.name.size();
        for (const std::string& exempt : s.exempt) longest_value_ = std::max(longest_value_, exempt.size());
    }
}

void ElementFinder::name_ended(char c) {
    state_ = State::Text;
    if (too_long_ || name_.empty() || (lengths_ >> name_.size() & 1U) == 0) return;
    const auto match = std::find_if(sought_.begin(), sought_.end(),
                                    [&](const Sought& s) { return s.name == name_; });
    if (match == sought_.end()) return;
    if (match->test == Sought::Test::Present) {
        found_ = true;
        return;
    }
    element_ = static_cast<std::size_t>(match - sought_.begin());
    named_ = false;
    if (c == '>' || c == '/')
        tag_ended();
    else
        state_ = State::Tag;
}

void ElementFinder::tag_ended() {
    state_ = State::Text;
    // A name defined without one is nothing we could vouch for.
    if (sought_[element_].test == Sought::Test::NamedOtherThan && !named_) found_ = true;
}

void ElementFinder::attribute_ended() {
    state_ = State::Tag;
    const bool declaration = (attribute_ == "xmlns" && !attribute_too_long_) || attribute_ == "xmlns:";
    if (declaration) return;
    const Sought& element = sought_[element_];
    if (element.test == Sought::Test::Set) {
        found_ = value_too_long_ || (value_ != "0" && value_ != "false");
        return;
    }
    if (attribute_ != "name" || attribute_too_long_) return;
    named_ = true;
    const std::string name = ascii_lower(value_);
    found_ = value_too_long_ ||
             std::none_of(element.exempt.begin(), element.exempt.end(),
                          [&](const std::string& exempt) { return ascii_lower(exempt) == name; });
}

void ElementFinder::feed(const char* data, std::size_t size) {
    const char* p = data;
    const char* const end = data + size;
    while (p < end && !found_) {
        switch (state_) {
        case State::Text:
            p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
            if (p == nullptr) return;
            ++p;
            state_ = State::Name;
            name_.clear();
            too_long_ = false;
            break;
        case State::Name:  // the hot path: every element of a worksheet passes here
            while (p < end) {
                const char c = *p++;
                if (c == ':' || c == '<') {  // a namespace prefix ends; a stray "<" starts anew
                    name_.clear();
                    too_long_ = false;
                } else if (ends_element_name(c)) {
                    name_ended(c);
                    break;
                } else {
                    keep(name_, too_long_, longest_, c);
                }
            }
            break;
        default:
            in_tag(*p++);
            break;
        }
    }
}

void ElementFinder::in_tag(char c) {
    switch (state_) {
    case State::Tag:
        if (c == '>' || c == '/') {
            tag_ended();
        } else if (!is_space(c)) {
            state_ = State::AttributeName;
            attribute_.assign(1, c);
            attribute_too_long_ = false;
        }
        break;
    case State::AttributeName:
        if (c == '=')
            state_ = State::BeforeValue;
        else if (is_space(c))
            state_ = State::AfterAttributeName;
        else if (c == '>' || c == '/' || c == '<')
            found_ = true;  // not XML: nothing here can vouch for what it holds
        else
            keep(attribute_, attribute_too_long_, kAttributeNameKept, c);
        break;
    case State::AfterAttributeName:
        if (c == '=')
            state_ = State::BeforeValue;
        else if (!is_space(c))
            found_ = true;
        break;
    case State::BeforeValue:
        if (c == '"' || c == '\'') {
            state_ = State::Value;
            quote_ = c;
            value_.clear();
            value_too_long_ = false;
        } else if (!is_space(c)) {
            found_ = true;
        }
        break;
    case State::Value:
        if (c == quote_)
            attribute_ended();
        else if (c == '<')
            found_ = true;
        else
            keep(value_, value_too_long_, longest_value_, c);
        break;
    case State::Text:
    case State::Name:
        break;
    }
}

}  // namespace rules

namespace excel {
namespace {

using rules::kMaxSmallPartBytes;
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

using Sought = rules::ElementFinder::Sought;

// What the workbook part may hold that the writer would drop: a protection of its structure or
// windows, a read-only recommendation or a password to write, and the names the user defined
// (ranges, constants, formulas). The print areas, print titles and filter ranges an office suite
// names are presentation.
rules::ElementFinder workbook_beyond_cells() {
    return rules::ElementFinder(
        {Sought::set("workbookProtection"), Sought::set("fileSharing"),
         Sought::named_other_than("definedName",
                                  {"_xlnm.Print_Area", "_xlnm.Print_Titles", "_xlnm._FilterDatabase"})});
}

// What a worksheet may hold beside its cells that the writer would drop: formulas (which a Save
// would write as their text), hyperlinks, the rules that restrict what a cell takes (the x14 form
// in the extension list too), the sheet's protection and the ranges it lets be edited, and
// scenarios of input values.
rules::ElementFinder worksheet_beyond_cells() {
    return rules::ElementFinder({Sought::present("f"), Sought::present("hyperlink"),
                                 Sought::present("dataValidation"), Sought::set("sheetProtection"),
                                 Sought::present("protectedRange"), Sought::present("scenario")});
}

class Package {
public:
    explicit Package(py::object archive) : archive_(archive), read_whole_(std::move(archive)) {}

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
        // The document properties are read whole when a Save keeps them.
        for (const char* kind : {"core-properties", "extended-properties"})
            for (const std::string& part : package[kind])
                if (size_of(part) > kMaxSmallPartBytes) return false;
        for (const std::string& part : package["custom-properties"])
            if (holds(part, rules::ElementFinder({"property"}))) return false;
        if (holds(package["officeDocument"][0], workbook_beyond_cells())) return false;
        for (const std::string& worksheet : worksheets)
            if (holds(worksheet, worksheet_beyond_cells())) return false;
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
        // The library makes an object of each relationship; a part that many worksheets name is
        // read for each.
        read_whole_.count(*actual);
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

    // Whether the part holds an element `finder` seeks.
    bool holds(const std::string& name, rules::ElementFinder finder) const {
        py::object part = archive_.attr("open")(name);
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
    PartsReadWhole read_whole_;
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
