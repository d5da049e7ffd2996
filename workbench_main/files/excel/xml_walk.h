// The counted walk over the XML events of one workbook part, read as a stream: the worksheets'
// readers and the count of the parts the workbook library reads whole both go through it, so that
// no part can make the parser gather a text longer than bounds::kMaxXmlRunBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "files/texts.h"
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

}  // namespace wm::files::excel
