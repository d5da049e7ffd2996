// The small pieces of the counted XML walks: tags compared, nesting refused past its bound.
#include "files/excel/xml_stream.h"

namespace wm::files::excel {

// Identity answers first, without a call into Python's comparison; two distinct objects are
// compared by value.
bool same_text(const py::handle& a, const py::handle& b) {
    if (a.ptr() == b.ptr()) return true;
    const int equal = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    // -1 means the comparison itself raised, and the pending Python error goes on as a C++
    // exception.
    if (equal < 0) throw py::error_already_set();
    return equal == 1;
}

py::object tag_of(const py::handle& element) {
    PyObject* tag = PyObject_GetAttr(element.ptr(), interned_name("tag").ptr());
    if (!tag) throw py::error_already_set();
    // PyObject_GetAttr returned a new reference, taken over here; borrowing it would leak one at
    // each call.
    return py::reinterpret_steal<py::object>(tag);
}

void refuse_past_depth(std::size_t depth, const std::string& title) {
    // walk_xml counts the element just opened, so the root is depth 1 and a depth equal to the
    // bound still passes.
    if (depth > bounds::kMaxXmlDepth)
        raise_value_error(texts::kWorksheetTooDeepPrefix + quoted(title) +
                          texts::kWorksheetTooDeepMiddle + std::to_string(bounds::kMaxXmlDepth) +
                          texts::kWorksheetTooDeepEnd);
}

}  // namespace wm::files::excel
