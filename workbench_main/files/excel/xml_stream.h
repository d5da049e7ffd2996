// A workbook part's XML read as a stream of elements, counted as it comes: a text the parser
// gathers whole, the nesting, and the elements held are bounded before the parser can hold more.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/bounds.h"
#include "files/common.h"
#include "files/excel/budget.h"
#include "files/texts.h"
#include "text_rules.h"

namespace wm::files::excel {

// A part read as a stream, handed to the XML parser through `read`: the bytes read since the walk
// last saw an element are counted, so that a text the parser gathers whole stays within
// bounds::kMaxXmlRunBytes.
class RunCountedSource {
public:
    RunCountedSource(py::object source, std::string title)
        : state_(std::make_shared<State>(State{std::move(source), std::move(title), 0})) {}

    py::object reader() const {
        std::shared_ptr<State> state = state_;
        py::object read = py::cpp_function([state](py::object size) {
            py::object piece = state->source.attr("read")(size);
            state->run += py::len(piece);
            if (state->run > bounds::kMaxXmlRunBytes)
                raise_value_error(texts::kWorksheetRunTooLongPrefix + quoted(state->title) +
                                  texts::kWorksheetRunTooLongMiddle +
                                  grouped_digits(bounds::kMaxXmlRunBytes) +
                                  texts::kWorksheetRunTooLongEnd);
            return piece;
        });
        return py::module_::import("types").attr("SimpleNamespace")(py::arg("read") = read);
    }

    void element_seen() const { state_->run = 0; }

private:
    struct State {
        py::object source;
        std::string title;
        std::uint64_t run;
    };
    std::shared_ptr<State> state_;
};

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

bool same_text(const py::handle& a, const py::handle& b);

// Walks the parser's events over a counted worksheet, each element's start and its end:
// `on_event(started, element)` sees each one, after it was counted, and returns false to stop.
template <typename OnEvent>
void for_each_event(const py::object& source, const std::string& title, OnEvent on_event) {
    const py::str start_event("start");
    const RunCountedSource counted(source, title);
    py::object events = import_from("openpyxl.xml.functions", "iterparse")(
        counted.reader(), py::arg("events") = py::make_tuple(start_event, py::str("end")));
    for (py::handle item : events) {
        counted.element_seen();
        if (!on_event(same_text(PyTuple_GET_ITEM(item.ptr(), 0), start_event),
                      py::handle(PyTuple_GET_ITEM(item.ptr(), 1))))
            return;
    }
}

// An element's tag.
py::object tag_of(const py::handle& element);

// Refuses a worksheet whose elements nest deeper than the bound.
void refuse_past_depth(std::size_t depth, const std::string& title);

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
