// Builders of pandas indexes: range, plain and numeric, date and time span, multi-level, and the
// indexes of extension columns (categorical, period, interval). An index weighs its labels;
// every index made of a shared array counts it again.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "files/study_reader/builders.h"

namespace wm::files::study_reader {

using namespace pybind11::literals;

namespace {

// CategoricalIndex and PeriodIndex (_new_Index with an extension array) and IntervalIndex.
Value extension_index(Machine& m, Sym cls, const Value& d) {
    py::module_ pd = lib("pd");
    Value data, left, right, name;
    std::string closed = "right";
    for (auto& [key, value] : text_keyed(d, "an index")) {
        if (key == "data" && cls != Sym::IntervalIndex) data = value;
        else if (key == "left" && cls == Sym::IntervalIndex) left = value;
        else if (key == "right" && cls == Sym::IntervalIndex) right = value;
        else if (key == "closed" && cls == Sym::IntervalIndex) closed = as_text(value, "an index");
        else if (key == "name") name = value;
        else if (key != "dtype") refuse(texts::kReaderBadIndex);
    }
    if (!name.empty()) check_cell(name);
    py::object label = name.empty() ? py::object(py::none()) : m.realize(name);
    std::size_t weight = name.empty() ? 0 : weight_of(name);  // the parts
    py::object index;
    if (cls == Sym::IntervalIndex) {
        py::object l = index_of(left, "an index's bounds"), r = index_of(right, "an index's bounds");
        weight = add_sizes(weight, add_sizes(weight_of(left), weight_of(right)));
        index = pd.attr("IntervalIndex").attr("from_arrays")(l, r, "closed"_a = closed, "name"_a = label);
    } else {
        Node* values = data.node();
        if (!is_extension(values)) refuse(texts::kReaderBadIndex);
        const char* type = cls == Sym::CategoricalIndex ? "Categorical" : "PeriodDtype";
        const bool fits = cls == Sym::CategoricalIndex
                              ? py::isinstance(values->result, pd.attr(type))
                              : py::isinstance(values->result.attr("dtype"), pd.attr(type));
        if (!fits) refuse(texts::kReaderBadIndex);
        weight = add_sizes(weight, values->weight);
        index = pd.attr("Index")(values->taken_result(), "name"_a = label);
    }
    return m.made(index, kIndexBytes, weight);
}

// The sheets of a study mostly share their column headings and their row numbers. An axis of
// no name whose labels equal those of one made before (the same texts, or the same range) is a
// view of that one, as pandas' own deep copy of a table makes it: an index object of its own over
// the same labels, which no index changes in place. It is weighed as a new one.
constexpr std::size_t kMaxSharedLabels = 1024;

template <class Make>
py::object shared_axis(Machine& m, const py::object& key, Make make) {
    py::dict& axes = made_axes(m);
    if (PyObject* made = PyDict_GetItemWithError(axes.ptr(), key.ptr())) {
        PyObject* view = PyObject_CallMethodNoArgs(made, interned_name("view").ptr());
        if (!view) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(view);
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    py::object index = make();
    axes[key] = index;
    return index;
}

// The parts of an index's state, and what the index made of them weighs.
class IndexParts {
public:
    IndexParts(Machine& m, const Value& d) : m_(m), parts_(text_keyed(d, "an index")) {}

    Value part(const char* key) const {
        for (auto& [k, v] : parts_)
            if (k == key) return v;
        return Value();
    }
    void only(std::initializer_list<const char*> keys) const {
        for (auto& [k, v] : parts_) {
            // A lambda may not capture a structured binding before C++20.
            const auto& name = k;
            if (std::none_of(keys.begin(), keys.end(), [&](const char* key) { return name == key; }))
                refuse(texts::kReaderBadIndex);
        }
    }
    // A plain part (a name, names), made into Python: what a label may hold.
    py::object plain(const Value& v) {
        if (v.empty()) return py::object(py::none());
        check_cell(v);
        py::object o = m_.realize(v);
        depth_ = std::max(depth_, depth_of(v) + 1);
        parts_weight_ = add_sizes(parts_weight_, weight_of(v));
        return o;
    }
    void holds(const Value& v) {
        depth_ = std::max(depth_, depth_of(v) + 1);
        parts_weight_ = add_sizes(parts_weight_, weight_of(v));
    }
    // Each array is taken as it is by its first user, and copied by any other.
    bool taken(const Value& v) {
        parts_weight_ = add_sizes(parts_weight_, weight_of(v));
        return v.node()->take();
    }
    void nests(const Value& v) { depth_ = std::max(depth_, depth_of(v) + 1); }
    // What the index will hold once its labels are shown, beyond its parts.
    void shows(std::size_t labels) { added_ = add_sizes(added_, mul_sizes(labels, kCellBytes)); }
    Value weighed(py::object index) {
        return m_.made(std::move(index), added_, parts_weight_, depth_);
    }
    Machine& machine() { return m_; }

private:
    Machine& m_;
    std::vector<std::pair<std::string, Value>> parts_;
    std::size_t depth_ = 1;
    std::size_t added_ = kIndexBytes;
    std::size_t parts_weight_ = 0;
};

Value range_index(IndexParts& parts) {
    parts.only({"name", "start", "stop", "step"});
    auto number = [&](const char* key, long long fallback) {
        Value v = parts.part(key);
        return v.empty() ? fallback : as_int(v, "a range");
    };
    const long long start = number("start", 0), stop = number("stop", 0), step = number("step", 1);
    if (step == 0) refuse(texts::kReaderBadIndex);
    py::object name = parts.plain(parts.part("name"));
    auto make = [&] { return lib("pd").attr("RangeIndex")(start, stop, step, "name"_a = name); };
    py::object index = name.is_none()
                           ? shared_axis(parts.machine(), py::make_tuple(1, start, stop, step), make)
                           : make();
    // A range holds three numbers, but shows (and a table's display makes) each of its labels.
    parts.shows(py::len(index));
    return parts.weighed(index);
}

Value multi_index(IndexParts& parts) {
    parts.only({"levels", "codes", "sortorder", "names"});
    py::list levels, codes;
    for (const Value& l : items_of(parts.part("levels"), "an index's levels")) {
        levels.append(index_of(l, "an index's level"));
        parts.holds(l);
    }
    for (const Value& c : items_of(parts.part("codes"), "an index's codes")) {
        py::object array = ndarray_of(c, "an index's codes");
        if (kind_of(array) != "i") refuse(texts::kReaderBadIndex);
        codes.append(parts.taken(c) ? array.attr("copy")() : array);
    }
    Value sortorder = parts.part("sortorder");
    py::object order = sortorder.empty() || is_none(sortorder)
                           ? py::object(py::none())
                           : py::object(py::int_(as_int(sortorder, "an index's order")));
    py::object names = parts.plain(parts.part("names"));
    return parts.weighed(lib("pd").attr("MultiIndex")("levels"_a = levels, "codes"_a = codes,
                                                      "sortorder"_a = order, "names"_a = names,
                                                      "verify_integrity"_a = true));
}

// Index, the numeric indexes of older pandas, DatetimeIndex and TimedeltaIndex.
Value flat_index(IndexParts& parts, Sym cls) {
    parts.only({"data", "name", "dtype", "freq", "tz"});
    Value data = parts.part("data");
    py::object name = parts.plain(parts.part("name"));
    py::object freq = freq_of(parts.part("freq"));
    Node* values = data.node();
    if (is_shape(values, Kind::Part, Shape::DatetimeValues)) {
        const TimeValues& dates = detail_of<TimeValues>(values);
        if (py::len(dates.array.attr("shape")) != 1) refuse(texts::kReaderBadIndex);
        const bool datetime = !dates.timedelta;
        if ((cls == Sym::DatetimeIndex) != datetime || (cls != Sym::DatetimeIndex && cls != Sym::TimedeltaIndex))
            refuse(texts::kReaderBadIndex);
        const bool copy = parts.taken(data);
        return parts.weighed(datetime_index(dates, name, datetime, copy));
    }
    py::object array = ndarray_of(data, "an index's data");
    if (py::len(array.attr("shape")) != 1) refuse(texts::kReaderBadIndex);
    parts.nests(data);
    const bool copy = parts.taken(data);
    auto make = [&] {
        return lib("pd").attr("Index")(array, "dtype"_a = array.attr("dtype"), "name"_a = name,
                                       "copy"_a = copy);
    };
    // Plain labels of texts (an object array of str only), such as every table's headings.
    if (cls == Sym::Index && name.is_none() && is_shape(values, Kind::Built, Shape::TextArray) &&
        py::len(array) <= kMaxSharedLabels) {
        PyObject* list = PyObject_CallMethodNoArgs(array.ptr(), interned_name("tolist").ptr());
        if (!list) throw py::error_already_set();
        PyObject* labels = PyList_AsTuple(list);
        Py_DECREF(list);
        if (!labels) throw py::error_already_set();
        py::object key = py::make_tuple(0, py::reinterpret_steal<py::object>(labels));
        return parts.weighed(shared_axis(parts.machine(), key, make));
    }
    const std::string kind = kind_of(array);
    if (cls == Sym::DatetimeIndex || cls == Sym::TimedeltaIndex) {
        if (kind != (cls == Sym::DatetimeIndex ? "M" : "m")) refuse(texts::kReaderBadIndex);
        // The older form: the values as a plain array, the zone and frequency beside them.
        TimeValues older;
        older.array = array;
        older.tz = py::none();
        older.freq = freq;
        Value tz = parts.part("tz");
        if (!tz.empty()) older.tz = tzinfo_of(tz);
        return parts.weighed(datetime_index(older, name, cls == Sym::DatetimeIndex, copy));
    }
    if (cls == Sym::NumericIndex && kind != "i" && kind != "u" && kind != "f") refuse(texts::kReaderBadIndex);
    if (cls != Sym::Index && cls != Sym::NumericIndex) refuse(texts::kReaderBadIndex);
    return parts.weighed(make());
}

}  // namespace

py::object index_of(const Value& v, const char* what) {
    return built_of(v, lib("pd").attr(interned_name("Index")), what, " is not an index");
}

py::object datetime_index(const TimeValues& values, const py::object& name, bool datetime, bool copy) {
    py::module_ pd = lib("pd");
    py::object index;
    if (!datetime) {
        index = pd.attr("TimedeltaIndex")(values.array, "name"_a = name, "copy"_a = copy);
    } else {
        index = pd.attr("DatetimeIndex")(values.array, "name"_a = name, "copy"_a = copy);
        if (!values.tz.is_none())
            index = index.attr("tz_localize")("UTC").attr("tz_convert")(values.tz);
    }
    // The constructor checks that the values follow the frequency.
    if (values.freq && !values.freq.is_none())
        index = pd.attr(datetime ? "DatetimeIndex" : "TimedeltaIndex")(index, "freq"_a = values.freq);
    return index;
}

// _new_Index(cls, state) and _new_DatetimeIndex(cls, state).
Value call_new_index(Machine& m, const Node& callee, const std::vector<Value>& args) {
    if (args.size() != 2) refuse(texts::kReaderBadIndex);
    const Sym cls = symbol_of(args[0]);
    if (symbol_of(callee) == Sym::NewDatetimeIndex && cls != Sym::DatetimeIndex) refuse(texts::kReaderBadIndex);
    if (cls == Sym::CategoricalIndex || cls == Sym::PeriodIndex) return extension_index(m, cls, args[1]);
    IndexParts parts(m, args[1]);
    if (cls == Sym::RangeIndex) return range_index(parts);
    if (cls == Sym::MultiIndex) return multi_index(parts);
    return flat_index(parts, cls);
}

Value call_new_interval_index(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 2 || symbol_of(args[0]) != Sym::IntervalIndex) refuse(texts::kReaderBadIndex);
    return extension_index(m, Sym::IntervalIndex, args[1]);
}

}  // namespace wm::files::study_reader
