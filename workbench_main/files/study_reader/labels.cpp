// What the display shows of labels and values beyond what the stream holds, and what pandas'
// checks of labels cost: a value shown through a code is shown in every cell or heading whose
// code names it, and labels chosen to share one hash make pandas' checks of them quadratic.
#include <cstdint>
#include <string>
#include <vector>

#include "files/study_reader/builders.h"

namespace wm::files::study_reader {

using namespace pybind11::literals;

namespace {

// The first item of a contiguous 1-D numpy array, which `array` keeps alive.
template <class T>
const T* items_at(const py::object& array) {
    const auto address =
        array.attr("__array_interface__")["data"].cast<py::tuple>()[0].cast<std::uintptr_t>();
    return reinterpret_cast<const T*>(address);
}

bool is_object_dtype(const py::object& index) {
    return std::string(py::str(index.attr("dtype").attr("kind"))) == "O";
}

// Labels in strictly rising or falling order differ; pandas finds that order by comparing
// neighbours when it is asked for it, and then knows they differ without a hash table.
bool in_strict_order(const py::object& index) {
    if (!py::bool_(index.attr("is_monotonic_increasing")) &&
        !py::bool_(index.attr("is_monotonic_decreasing")))
        return false;
    py::object values = index.attr("to_numpy")();
    py::object later = values[py::slice(py::int_(1), py::none(), py::none())];
    py::object earlier = values[py::slice(py::none(), py::int_(-1), py::none())];
    return !py::bool_(later.attr("__eq__")(earlier).attr("any")());
}

}  // namespace

std::size_t shown_object_bytes(const py::object& dtype) {
    py::module_ pd = lib("pd");
    if (py::isinstance(dtype, pd.attr("PeriodDtype"))) return kShownPeriodBytes;
    if (py::isinstance(dtype, pd.attr("IntervalDtype"))) {
        py::object subtype = dtype.attr("subtype");
        const std::string kind = subtype.is_none() ? "" : std::string(py::str(subtype.attr("kind")));
        return kind == "M" || kind == "m" ? kShownDateIntervalBytes : kShownIntervalBytes;
    }
    const std::string kind = py::str(dtype.attr("kind"));
    if (kind == "i" || kind == "u" || kind == "f" || kind == "c") return kShownNumberBytes;
    if (kind == "M") return kShownDateBytes;
    if (kind == "m") return kShownSpanBytes;
    return 0;
}

std::size_t shown_through_codes(const py::object& labels, const py::object& codes) {
    py::module_ np = lib("np");
    py::object named = codes[codes.attr("__ge__")(0)];
    const std::size_t count = py::len(named);
    if (!is_object_dtype(labels)) return count;  // numbers and dates show a few characters
    // How often each label is named, and what each shows: a text its characters, a number its
    // digits, a tuple its parts.
    const std::size_t size = py::len(labels);
    py::object times = np.attr("ascontiguousarray")(
        np.attr("bincount")(named.attr("astype")(np.attr("intp")), "minlength"_a = size),
        "dtype"_a = np.attr("int64"));
    py::object values = np.attr("ascontiguousarray")(labels.attr("to_numpy")());
    const std::int64_t* named_times = items_at<std::int64_t>(times);
    PyObject* const* label = items_at<PyObject*>(values);
    std::size_t total = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (named_times[i] == 0) continue;
        total = add_sizes(total, mul_sizes(static_cast<std::size_t>(named_times[i]),
                                           leaf_weight(label[i])));
    }
    return total;
}

void charge_label_hashing(Machine& m, const py::object& index) {
    const std::size_t count = py::len(index);
    if (count <= kFewKeys) return;
    py::module_ pd = lib("pd");
    // A range's labels differ by their making, and a categorical index is checked on its codes,
    // which are small whole numbers that share no hash.
    if (py::isinstance(index, pd.attr("RangeIndex")) || py::isinstance(index, pd.attr("CategoricalIndex")))
        return;
    // pandas checks a multi-level or interval index on combinations of its parts, in tables of
    // their own: they are charged as if every label shared one hash.
    const bool composite =
        py::isinstance(index, pd.attr("MultiIndex")) || py::isinstance(index, pd.attr("IntervalIndex"));
    if (!composite && in_strict_order(index)) return;
    if (!composite && is_object_dtype(index)) {
        // Objects are hashed as Python hashes them: the shared hashes are counted. A text's hash
        // is made with a key of the process's own, which a file cannot know.
        py::object values = lib("np").attr("ascontiguousarray")(index.attr("to_numpy")());
        PyObject* const* label = items_at<PyObject*>(values);
        std::vector<Py_hash_t> hashes;
        for (std::size_t i = 0; i < count; ++i) {
            if (PyUnicode_CheckExact(label[i])) continue;
            const Py_hash_t h = PyObject_Hash(label[i]);
            if (h == -1 && PyErr_Occurred()) throw py::error_already_set();
            hashes.push_back(h);
        }
        m.charge(mul_sizes(colliding_pairs(hashes), kSlotBytes));
        return;
    }
    // Numbers and dates are hashed by pandas' own function: charged for the worst it can do.
    m.charge(mul_sizes(count, (count - 1) / 2));
}

}  // namespace wm::files::study_reader
