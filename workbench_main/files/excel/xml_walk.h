// The counted walks over the XML events of one workbook part, read as a stream: the worksheets'
// readers and the count of the parts the workbook library reads whole both go through it, so that
// no part can make the parser gather a text longer than bounds::kMaxXmlRunBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/bounds.h"
#include "files/excel/budget.h"
#include "files/texts.h"
#include "text_rules.h"
#include "module.h"

namespace wm::files::excel {

// A part read as a stream, handed to the XML parser through `read`: the bytes read since the walk
// last saw an element are counted, so that a text the parser gathers whole stays within
// bounds::kMaxXmlRunBytes. A refusal names the part as `noun` and its quoted `title`
// (worksheet "Sheet1", part "xl/styles.xml").
class RunCountedSource {
public:
    RunCountedSource(py::object source, std::string title,
                     const char* noun = texts::kWorksheetRunTooLongPrefix);

    py::object reader() const;
    void element_seen() const { state_->run = 0; }

private:
    struct State {
        py::object source;
        std::string title;
        const char* noun;
        std::uint64_t run;
    };
    std::shared_ptr<State> state_;
};

bool same_text(const py::handle& a, const py::handle& b);

// An element's tag.
py::object tag_of(const py::handle& element);

// Refuses a part whose elements nest deeper than the bound, naming it as RunCountedSource does.
void refuse_past_depth(std::size_t depth, const std::string& title,
                       const char* noun = texts::kWorksheetTooDeepPrefix);

// Walks the parser's events over a counted part, each element's start and its end:
// `on_event(started, element)` sees each one, after it was counted, and returns false to stop.
template <typename OnEvent>
void for_each_event(const py::object& source, const std::string& title, OnEvent on_event,
                    const char* noun = texts::kWorksheetRunTooLongPrefix) {
    using namespace pybind11::literals;
    const py::str start_event("start");
    const RunCountedSource counted(source, title, noun);
    py::object events = import_from("openpyxl.xml.functions", "iterparse")(
        counted.reader(), "events"_a = py::make_tuple(start_event, py::str("end")));
    for (py::handle item : events) {
        counted.element_seen();
        if (!on_event(same_text(PyTuple_GET_ITEM(item.ptr(), 0), start_event),
                      py::handle(PyTuple_GET_ITEM(item.ptr(), 1))))
            return;
    }
}

// Tags of the worksheet parts, in the namespace the workbook library reads.
struct Tags {
    explicit Tags(const std::string& ns)
        : row("{" + ns + "}row"),
          value("{" + ns + "}v"),
          formula("{" + ns + "}f"),
          merged("{" + ns + "}mergeCell"),
          link("{" + ns + "}hyperlink"),
          note("{" + ns + "}comment") {}
    py::str row, value, formula, merged, link, note;
};

// Walks the XML of one archive member as a stream. Every element is let go as soon as it has
// ended and been seen, so what is held stays small whatever the part holds; only an element of
// the tag `whole` is held with everything in it until it ends (at most kMaxRowElements elements),
// and then handed to `on_whole`. `on_start(element, tag)` sees every other element as it starts,
// with its attributes.
template <typename OnStart, typename OnWhole>
void walk_xml(const py::object& source, const py::str& whole, const std::string& title,
              OnStart on_start, OnWhole on_whole) {
    std::vector<py::object> open;
    std::size_t whole_depth = 0;  // 0: not inside a whole element
    std::size_t whole_elements = 0;
    for_each_event(source, title, [&](bool started, py::handle element) {
        if (started) {
            open.push_back(py::reinterpret_borrow<py::object>(element));
            refuse_past_depth(open.size(), title);
            if (whole_depth != 0) {
                if (++whole_elements > bounds::kMaxRowElements)
                    raise_value_error(texts::kWorksheetRowTooLargePrefix + quoted(title) +
                                      texts::kWorksheetRowTooLargeMiddle +
                                      grouped_digits(bounds::kMaxRowElements) +
                                      texts::kWorksheetRowTooLargeEnd);
                return true;
            }
            py::object tag = tag_of(element);
            if (same_text(tag, whole)) {
                whole_depth = open.size();
                whole_elements = 0;
            } else {
                on_start(element, tag);
            }
            return true;
        }
        const std::size_t depth = open.size();
        open.pop_back();
        if (whole_depth != 0 && depth > whole_depth) return true;  // part of the whole element
        if (depth == whole_depth) {
            whole_depth = 0;
            on_whole(element);
        }
        // The element that ended is the last of its parent's children the walk has seen: the
        // parser may be ahead, but every element is let go exactly once, at its own end.
        if (!open.empty() && PySequence_DelItem(open.back().ptr(), -1) < 0)
            throw py::error_already_set();
        return true;
    });
}

}  // namespace wm::files::excel
