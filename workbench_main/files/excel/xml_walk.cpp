/*
 * Bounds what the XML parser can gather or nest while a part is streamed. The parser pulls bytes
 * through the read function made here, which adds to a run that element_seen resets at each event.
 * The walks in the header check the depth as elements start and tell tags apart with the helpers
 * below.
 */
#include "files/excel/xml_walk.h"

#include <utility>

#include "files/bounds.h"
#include "text_rules.h"

namespace wm::files::excel {
namespace {

std::string in_quotes(const std::string& title) { return "\"" + title + "\""; }

}  // namespace

RunCountedSource::RunCountedSource(py::object source, std::string title, const char* noun)
    : state_(std::make_shared<State>(State{std::move(source), std::move(title), noun, 0})) {}

py::object RunCountedSource::reader() const {
    using namespace pybind11::literals;
    // The closure shares the state, so element_seen resets the very count it adds to, even if this
    // object is gone.
    std::shared_ptr<State> state = state_;
    py::object read = py::cpp_function([state](py::object size) {
        py::object piece = state->source.attr("read")(size);
        state->run += py::len(piece);
        // A run of exactly the bound passes; one byte more raises before the parser gets the
        // piece.
        if (state->run > bounds::kMaxXmlRunBytes)
            raise_value_error(state->noun + in_quotes(state->title) +
                              texts::kWorksheetRunTooLongMiddle +
                              grouped_digits(bounds::kMaxXmlRunBytes) +
                              texts::kWorksheetRunTooLongEnd);
        return piece;
    });
    return py::module_::import("types").attr("SimpleNamespace")("read"_a = read);
}

bool same_text(const py::handle& a, const py::handle& b) {
    if (a.ptr() == b.ptr()) return true;
    const int equal = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    // A comparison that raised gives -1, which must not pass for unequal.
    if (equal < 0) throw py::error_already_set();
    return equal == 1;
}

py::object tag_of(const py::handle& element) {
    PyObject* tag = PyObject_GetAttr(element.ptr(), interned_name("tag").ptr());
    if (!tag) throw py::error_already_set();
    // The attribute comes as a new reference; borrowing it would leak one per call.
    return py::reinterpret_steal<py::object>(tag);
}

void refuse_past_depth(std::size_t depth, const std::string& title, const char* noun) {
    if (depth > bounds::kMaxXmlDepth)
        raise_value_error(noun + in_quotes(title) + texts::kWorksheetTooDeepMiddle +
                          std::to_string(bounds::kMaxXmlDepth) + texts::kWorksheetTooDeepEnd);
}

}  // namespace wm::files::excel
