#include "files/excel/part_elements.h"

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "files/bounds.h"
#include "files/common.h"
#include "files/excel/xml_walk.h"
#include "files/texts.h"
#include "text_rules.h"

namespace wm::files::excel {
namespace {

constexpr const char* kContentTypes = "[Content_Types].xml";

using Path = std::vector<std::string>;

// An element's name without its namespace, as the library matches the children it reads.
std::string local_name(const py::handle& element) {
    py::object tag = tag_of(element);
    if (!PyUnicode_Check(tag.ptr())) return std::string();
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(tag.ptr(), &size);
    if (data == nullptr) throw py::error_already_set();
    const auto length = static_cast<std::size_t>(size);
    const auto* brace = static_cast<const char*>(std::memchr(data, '}', length));
    return brace == nullptr ? std::string(data, length) : std::string(brace + 1, data + length);
}

// Walks the part open as `source`, every element let go once it has ended, as the worksheets are
// walked; `on_start(element, path)` sees each element as it starts.
template <typename OnStart>
void walk_elements(const py::object& source, const std::string& part, OnStart on_start) {
    std::vector<py::object> open;
    Path path;
    for_each_event(
        source, part,
        [&](bool started, py::handle element) {
            if (started) {
                open.push_back(py::reinterpret_borrow<py::object>(element));
                refuse_past_depth(open.size(), part, texts::kPartNoun);
                path.push_back(local_name(element));
                on_start(element, path);
                return true;
            }
            open.pop_back();
            path.pop_back();
            // The element that ended is the last of its parent's children the walk has seen: every
            // element is let go exactly once, at its own end.
            if (!open.empty() && PySequence_DelItem(open.back().ptr(), -1) < 0)
                throw py::error_already_set();
            return true;
        },
        texts::kPartNoun);
}

const std::string& parent_of(const Path& path) {
    static const std::string kNone;
    return path.size() < 2 ? kNone : path[path.size() - 2];
}

// A count against its bound, refused past it as `prefix`, the bound, `end`.
class Count {
public:
    Count(std::size_t bound, const char* prefix, const char* end)
        : bound_(bound), prefix_(prefix), end_(end) {}

    void add() {
        if (++spent_ > bound_) raise_value_error(prefix_ + grouped_digits(bound_) + end_);
    }
    void restart() { spent_ = 0; }

private:
    std::size_t bound_;
    const char* prefix_;
    const char* end_;
    std::size_t spent_ = 0;
};

// Runs `f`, false where it fails: the library then fails there itself, or never reads what `f`
// looked for. A lack of memory goes on, and so does an error of the kind `passing`.
template <typename F>
bool succeeded(F&& f, PyObject* passing) {
    try {
        f();
        return true;
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        if (err.matches(PyExc_MemoryError) || (passing != nullptr && err.matches(passing))) throw;
        return false;
    }
}

// A library call that finds the parts to count.
template <typename F>
bool found(F&& f) {
    return succeeded(std::forward<F>(f), nullptr);
}

// A count of a part that may not be there or not be XML; a refusal goes on.
template <typename F>
bool counted(F&& f) {
    return succeeded(std::forward<F>(f), PyExc_ValueError);
}

py::object library(const char* module, const char* name) { return import_from(module, name); }

std::string rels_path_of(const std::string& part) {
    return py::str(library("openpyxl.packaging.relationship", "get_rels_path")(part));
}

}  // namespace

PartsReadWhole::PartsReadWhole(py::object archive)
    : archive_(std::move(archive)), names_(py::set(archive_.attr("namelist")())) {}

bool PartsReadWhole::holds(const std::string& part) const { return names_.contains(py::str(part)); }

void PartsReadWhole::charge(std::size_t elements, const std::string& part) {
    if (elements > bounds::kMaxOtherPartElements - elements_)
        raise_value_error(texts::kOtherPartsPrefix + grouped_digits(bounds::kMaxOtherPartElements) +
                          texts::kOtherPartsMiddle + "\"" + part + "\"");
    elements_ += elements;
}

template <typename OnStart>
void PartsReadWhole::walk(const std::string& part, OnStart on_start) {
    const auto size = py::cast<std::uint64_t>(archive_.attr("getinfo")(part).attr("file_size"));
    if (size > bounds::kMaxHeldPartBytes - bytes_)
        raise_value_error(texts::kWorkbookHeldPartsPrefix + grouped_digits(bounds::kMaxHeldPartBytes) +
                          texts::kWorkbookUnpacksEnd);
    bytes_ += size;
    py::object source = archive_.attr("open")(part);
    closing(source, [&] { walk_elements(source, part, on_start); });
}

template <typename OnStart>
void PartsReadWhole::count(const std::string& part, OnStart on_start) {
    const auto known = seen_.find(part);
    if (known != seen_.end()) {
        charge(known->second, part);
        return;
    }
    std::size_t elements = 0;
    walk(part, [&](const py::handle& element, const Path& path) {
        charge(1, part);
        ++elements;
        on_start(element, path);
    });
    seen_.emplace(part, elements);
}

void PartsReadWhole::count(const std::string& part) {
    count(part, [](const py::handle&, const Path&) {});
}

namespace {

// The lists of the styles the library makes an object of each entry of, by the local name of the
// list; colours come in two lists.
struct StyleList {
    const char* list;
    const char* what;
};

const StyleList kStyleLists[] = {
    {"numFmts", texts::kStylesNumberFormats},
    {"fonts", texts::kStylesFonts},
    {"fills", texts::kStylesFills},
    {"borders", texts::kStylesBorders},
    {"cellStyleXfs", texts::kStylesCellStyleFormats},
    {"cellXfs", texts::kStylesCellFormats},
    {"cellStyles", texts::kStylesCellStyles},
    {"dxfs", texts::kStylesDifferentialFormats},
    {"tableStyles", texts::kStylesTableStyles},
    {"indexedColors", texts::kStylesColours},
    {"mruColors", texts::kStylesColours},
};

// What the library reads of a workbook, in its order, each part counted before it is read.
class LibraryReading {
public:
    explicit LibraryReading(py::object archive) : parts_(std::move(archive)) {}

    void check() {
        py::object manifest;
        if (!parts_.holds(kContentTypes) || !counted([&] { parts_.count(kContentTypes); })) return;
        if (!found([&] {
                manifest = library("openpyxl.packaging.manifest", "Manifest")
                               .attr("from_tree")(library("openpyxl.xml.functions", "fromstring")(
                                   parts_.archive().attr("read")(kContentTypes)));
            }))
            return;
        py::object strings = manifest.attr("find")(library("openpyxl.xml.constants", "SHARED_STRINGS"));
        if (!strings.is_none()) counted([&] { count_shared_texts(part_named(strings)); });
        std::string workbook;
        if (!found([&] {
                workbook = part_named(
                    library("openpyxl.reader.excel", "_find_workbook_part")(manifest));
            }))
            return;
        counted([&] { count_workbook(workbook); });
        workbook_rels_ = rels_path_of(workbook);
        count_external_links();
        for (const char* name : {"ARC_CORE", "ARC_CUSTOM"}) {
            const std::string part = py::str(library("openpyxl.xml.constants", name));
            if (parts_.holds(part)) counted([&] { parts_.count(part); });
        }
        const std::string styles = py::str(library("openpyxl.xml.constants", "ARC_STYLE"));
        if (parts_.holds(styles)) counted([&] { count_styles(styles); });
        count_sheets();
    }

private:
    // A part the manifest names, as the library takes its name: without the leading "/".
    static std::string part_named(const py::object& entry) {
        return py::str(entry.attr("PartName")[py::slice(1, {}, {})]);
    }

    void count_shared_texts(const std::string& part) {
        Count items(bounds::kMaxSharedTexts, texts::kSharedTextsPrefix, texts::kSharedTextsEnd);
        Count runs(bounds::kMaxSharedTextRuns, texts::kSharedTextRunsPrefix, texts::kSharedTextRunsEnd);
        Count all_runs(bounds::kMaxSharedTextRunsInAll, texts::kSharedTextsHoldPrefix,
                       texts::kSharedTextRunsEnd);
        Count elements(bounds::kMaxSharedTextElements, texts::kSharedTextsHoldPrefix,
                       texts::kSharedTextElementsEnd);
        parts_.walk(part, [&](const py::handle&, const Path& path) {
            if (path.size() == 1) return;  // the list of texts itself
            elements.add();
            const std::string& name = path.back();
            if (name == "si") {
                items.add();
                runs.restart();
            } else if (name == "r" || name == "rPh") {
                runs.add();
                all_runs.add();
            }
        });
    }

    void count_styles(const std::string& part) {
        std::vector<Count> lists;
        for (const StyleList& list : kStyleLists)
            lists.emplace_back(bounds::kMaxStyleListEntries, texts::kStylesHoldPrefix, list.what);
        Count elements(bounds::kMaxStyleElements, texts::kStylesHoldPrefix, texts::kStylesElements);
        const py::str format_code("formatCode");
        parts_.walk(part, [&](const py::handle& element, const Path& path) {
            elements.add();
            const std::string& parent = parent_of(path);
            for (std::size_t i = 0; i < lists.size(); ++i)
                if (parent == kStyleLists[i].list) {
                    lists[i].add();
                    break;
                }
            if (path.back() != "numFmt") return;
            py::object code = element.attr("get")(format_code);
            if (PyUnicode_Check(code.ptr()) &&
                static_cast<std::size_t>(PyUnicode_GET_LENGTH(code.ptr())) > bounds::kMaxNumberFormatCharacters)
                raise_value_error(texts::kNumberFormatTooLongPrefix +
                                  grouped_digits(bounds::kMaxNumberFormatCharacters) +
                                  texts::kNumberFormatTooLongEnd);
        });
    }

    // The workbook part: its sheets and defined names, and the relationship ids of its sheets and
    // external links, as the library takes them (every child of the root's lists).
    void count_workbook(const std::string& part) {
        Count sheets(bounds::kMaxSheets, texts::kWorkbookSheetsPrefix, texts::kWorkbookSheetsEnd);
        Count names(bounds::kMaxDefinedNames, texts::kWorkbookNamesPrefix, texts::kWorkbookNamesEnd);
        const py::str id("{" + text_of(library("openpyxl.xml.constants", "REL_NS")) + "}id");
        parts_.count(part, [&](const py::handle& element, const Path& path) {
            if (path.size() != 3) return;
            if (path[1] == "sheets") {
                sheets.add();
                sheet_ids_.push_back(element.attr("get")(id));
            } else if (path[1] == "definedNames") {
                names.add();
            } else if (path[1] == "externalReferences") {
                external_ids_.push_back(element.attr("get")(id));
            }
        });
    }

    // The workbook's relationships by id, read once, as the library keeps them.
    py::object workbook_relationships() {
        if (workbook_relationships_.is_none())
            workbook_relationships_ = relationships(workbook_rels_).attr("to_dict")();
        return workbook_relationships_;
    }

    // The relationships `part` holds, counted at each reading and read (by the library's own
    // reader) once.
    py::object relationships(const std::string& part) {
        parts_.count(part);
        auto known = relationships_.find(part);
        if (known != relationships_.end()) return known->second;
        py::object read = library("openpyxl.packaging.relationship", "get_dependents")(
            parts_.archive(), part);
        relationships_.emplace(part, read);
        return read;
    }

    // Each external link the workbook part names, at each naming, with its relationships.
    void count_external_links() {
        if (external_ids_.empty()) return;
        py::object rels;
        if (!counted([&] { rels = workbook_relationships(); })) return;
        for (const py::object& id : external_ids_) {
            py::object rel = rels.attr("get")(id);
            if (rel.is_none()) continue;
            const std::string link = py::str(rel.attr("Target"));
            counted([&] {
                parts_.count(link);
                parts_.count(rels_path_of(link));
            });
        }
    }

    // For each sheet, as the library finds them: a worksheet's relationships, or what a chart
    // sheet shows.
    void count_sheets() {
        if (sheet_ids_.empty()) return;
        py::object rels;
        if (!counted([&] { rels = workbook_relationships(); })) return;
        for (const py::object& id : sheet_ids_) {
            if (!PyObject_IsTrue(id.ptr()) || !rels.contains(id)) continue;
            py::object rel = rels[id];
            const std::string target = py::str(rel.attr("target"));
            if (!parts_.holds(target)) continue;
            if (text_of(rel.attr("Type")).find("chartsheet") != std::string::npos) {
                counted([&] { count_chart_sheet(target); });
                continue;
            }
            const std::string sheet_rels = rels_path_of(target);
            if (parts_.holds(sheet_rels)) counted([&] { parts_.count(sheet_rels); });
        }
    }

    // A chart sheet: its relationships, its part, and each drawing the relationships name.
    void count_chart_sheet(const std::string& part) {
        const std::string rels_part = rels_path_of(part);
        if (!parts_.holds(rels_part)) {
            parts_.count(part);
            return;
        }
        py::object rels = relationships(rels_part);
        parts_.count(part);
        py::object drawing_type =
            library("openpyxl.drawing.spreadsheet_drawing", "SpreadsheetDrawing").attr("_rel_type");
        for (py::handle rel : rels.attr("find")(drawing_type)) {
            const std::string drawing = py::str(rel.attr("target"));
            counted([&] { count_drawing(drawing); });
        }
    }

    // What a drawing shows: the charts and pictures its anchors name, by relationship id.
    struct Shown {
        std::vector<py::object> charts, pictures;
    };

    // A drawing, each chart it shows with the chart's relationships, and each picture, at every
    // place it shows. The library looks each one up through the whole list of the drawing's
    // relationships, which counts again for each.
    void count_drawing(const std::string& part) {
        const Shown& shown = drawing_shown(part);
        const std::string rels_part = rels_path_of(part);
        if (!parts_.holds(rels_part)) return;
        py::object rels = relationships(rels_part);
        const std::size_t listed = py::len(rels);
        for (const py::object& id : shown.charts) {
            parts_.charge(listed, rels_part);
            std::string chart;
            if (!found([&] { chart = py::str(rels.attr("get")(id).attr("target")); })) continue;
            counted([&] {
                parts_.count(chart);
                const std::string chart_rels = rels_path_of(chart);
                if (parts_.holds(chart_rels)) parts_.count(chart_rels);
            });
        }
        const std::string image_type = py::str(library("openpyxl.xml.constants", "IMAGE_NS"));
        for (const py::object& id : shown.pictures) {
            parts_.charge(listed, rels_part);
            py::object rel;
            if (!found([&] { rel = rels.attr("get")(id); }) || text_of(rel.attr("Type")) != image_type)
                continue;
            counted([&] { count_picture(py::str(rel.attr("target"))); });
        }
    }

    const Shown& drawing_shown(const std::string& part) {
        Shown shown;
        const std::string ns = "{" + text_of(library("openpyxl.xml.constants", "REL_NS")) + "}";
        const py::str id(ns + "id"), embed(ns + "embed");
        parts_.count(part, [&](const py::handle& element, const Path& path) {
            if (path.size() < 5) return;
            const std::string& anchor = path[1];
            if (anchor != "absoluteAnchor" && anchor != "oneCellAnchor" && anchor != "twoCellAnchor")
                return;
            if (path.size() == 6 && path[2] == "graphicFrame" && path[3] == "graphic" &&
                path[4] == "graphicData" && path[5] == "chart")
                shown.charts.push_back(element.attr("get")(id));
            const bool picture = path.size() == 5 && path[2] == "pic";
            const bool grouped = path.size() == 6 && path[2] == "grpSp" && path[3] == "pic";
            if ((picture || grouped) && path[path.size() - 2] == "blipFill" && path.back() == "blip")
                shown.pictures.push_back(element.attr("get")(embed));
        });
        // A drawing read again shows what it showed the first time.
        return drawings_.emplace(part, std::move(shown)).first->second;
    }

    // The library reads a picture whole each time it shows.
    void count_picture(const std::string& part) {
        const auto size =
            py::cast<std::uint64_t>(parts_.archive().attr("getinfo")(part).attr("file_size"));
        if (size > bounds::kMaxHeldPartBytes - picture_bytes_)
            raise_value_error(texts::kPicturesPrefix + grouped_digits(bounds::kMaxHeldPartBytes) +
                              texts::kPicturesEnd);
        picture_bytes_ += size;
    }

    PartsReadWhole parts_;
    std::vector<py::object> sheet_ids_, external_ids_;
    std::string workbook_rels_;
    py::object workbook_relationships_ = py::none();
    std::map<std::string, py::object> relationships_;
    std::map<std::string, Shown> drawings_;
    std::uint64_t picture_bytes_ = 0;
};

}  // namespace

void check_parts_read_whole(const py::object& archive) { LibraryReading(archive).check(); }

}  // namespace wm::files::excel
