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
    std::size_t added = kIndexBytes;
    if (cls == Sym::IntervalIndex) {
        py::object l = index_of(left, "an index's bounds"), r = index_of(right, "an index's bounds");
        weight = add_sizes(weight, add_sizes(weight_of(left), weight_of(right)));
        // The bounds are kept as arrays of their own, a range's too.
        added = add_sizes(added, mul_sizes(add_sizes(py::len(l), py::len(r)), kCellBytes));
        m.afford(added);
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
    return m.made(index, added, weight);
}

// The sheets of a study mostly share their column headings and their row numbers. An axis of
// no name whose labels equal those of one made before (the same texts, or the same range) is a
// view of that one, as pandas' own deep copy of a table makes it: an index object of its own over
// the same labels, which no index changes in place. It is weighed as a new one. Axes of texts are
// found by the tuple of their labels, whose hash is made with the process's own key for texts;
// ranges by their three numbers, in order, since Python's hash of numbers is no secret and a file
// could make every range share one.
constexpr std::size_t kMaxSharedLabels = 1024;

py::object view_of(PyObject* made) {
    PyObject* view = PyObject_CallMethodNoArgs(made, interned_name("view").ptr());
    if (!view) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(view);
}

template <class Make>
py::object shared_text_axis(Machine& m, const py::object& labels, Make make) {
    py::dict& axes = made_axes(m);
    if (PyObject* made = PyDict_GetItemWithError(axes.ptr(), labels.ptr())) return view_of(made);
    if (PyErr_Occurred()) throw py::error_already_set();
    py::object index = make();
    axes[labels] = index;
    return index;
}

template <class Make>
py::object shared_range_axis(Machine& m, const RangeKey& key, Make make) {
    auto& ranges = made_ranges(m);
    if (auto found = ranges.find(key); found != ranges.end()) return view_of(found->second.ptr());
    py::object index = make();
    ranges.emplace(key, index);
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
    // What the index holds or shows beyond its parts.
    void adds(std::size_t weight) {
        added_ = add_sizes(added_, weight);
        m_.afford(added_);
    }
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
    // A range holds three numbers: where its labels are made one by one (as a table's rows, as
    // the bounds of intervals, as a level of labels), they are weighed there.
    py::object index = name.is_none()
                           ? shared_range_axis(parts.machine(), RangeKey{start, stop, step}, make)
                           : make();
    return parts.weighed(index);
}

Value multi_index(IndexParts& parts) {
    parts.only({"levels", "codes", "sortorder", "names"});
    py::list levels, codes;
    for (const Value& l : items_of(parts.part("levels"), "an index's levels")) {
        py::object level = index_of(l, "an index's level");
        charge_label_hashing(parts.machine(), level);
        levels.append(level);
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
    py::object index = lib("pd").attr("MultiIndex")("levels"_a = levels, "codes"_a = codes,
                                                    "sortorder"_a = order, "names"_a = names,
                                                    "verify_integrity"_a = true);
    // Each label shows the level labels its codes name; and where the labels are shown as
    // headings, each level is first made whole as objects.
    py::object made_levels = index.attr("levels"), made_codes = index.attr("codes");
    for (std::size_t i = 0; i < py::len(made_levels); ++i) {
        py::object level = made_levels[py::int_(i)];
        parts.adds(mul_sizes(py::len(level), kCellBytes + shown_object_bytes(level.attr("dtype"))));
        parts.adds(shown_through_codes(level, made_codes[py::int_(i)]));
    }
    return parts.weighed(index);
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
        return parts.weighed(datetime_index(parts.machine(), dates, name, datetime, copy));
    }
    if (cls == Sym::Index && is_extension(values)) {
        // Labels of an extension type (texts of pandas' own text type, nullable numbers).
        py::object labels = parts.taken(data) ? values->result.attr("copy")() : values->result;
        return parts.weighed(lib("pd").attr("Index")(labels, "name"_a = name));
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
        return parts.weighed(
            shared_text_axis(parts.machine(), py::reinterpret_steal<py::object>(labels), make));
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
        return parts.weighed(datetime_index(parts.machine(), older, name, cls == Sym::DatetimeIndex, copy));
    }
    if (cls == Sym::NumericIndex && kind != "i" && kind != "u" && kind != "f") refuse(texts::kReaderBadIndex);
    if (cls != Sym::Index && cls != Sym::NumericIndex) refuse(texts::kReaderBadIndex);
    return parts.weighed(make());
}

}  // namespace

py::object index_of(const Value& v, const char* what) {
    return built_of(v, lib("pd").attr(interned_name("Index")), what, " is not an index");
}

namespace {

// pandas checks that an index follows the frequency it carries: it infers a frequency from the
// steps between the dates (in a hash table of the steps), and where that gives another, makes
// every date of the frequency one at a time and compares. Dates that do not follow it are refused
// here first, by vectorised arithmetic, so that pandas only ever hashes the few steps of dates
// that do; and where pandas will make the dates one at a time, each date is weighed.
void check_frequency(Machine& m, const py::object& index, const py::object& freq, bool datetime) {
    const std::size_t count = py::len(index);
    if (count < 2) return;
    py::object offsets = lib("pd").attr("offsets");
    const bool fixed = py::isinstance(freq, offsets.attr("Tick"));
    py::object dates = index;
    // A day is a calendar day in the index's own time zone (23 or 25 hours where summer time
    // begins or ends); every other fixed step is the same length everywhere.
    if (datetime && !index.attr("tz").is_none() && py::isinstance(freq, offsets.attr("Day")))
        dates = index.attr("tz_localize")(py::none());
    py::object earlier = dates[py::slice(py::none(), py::int_(-1), py::none())];
    py::object later = dates[py::slice(py::int_(1), py::none(), py::none())];
    const bool steps = py::bool_(lib("np").attr("array_equal")(
        earlier.attr("__add__")(freq).attr("asi8"), later.attr("asi8")));
    // A calendar frequency's dates begin on one of its dates, as pandas makes them.
    if (!steps || (datetime && !fixed && !py::bool_(freq.attr("is_on_offset")(index[py::int_(0)]))))
        refuse(texts::kReaderBadTime);
    if (!fixed && !index.attr("inferred_freq").equal(freq.attr("freqstr")))
        m.charge(mul_sizes(count, kCheckedDateBytes));
}

}  // namespace

py::object datetime_index(Machine& m, const TimeValues& values, const py::object& name,
                          bool datetime, bool copy) {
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
    if (values.freq && !values.freq.is_none()) {
        check_frequency(m, index, values.freq, datetime);
        index = pd.attr(datetime ? "DatetimeIndex" : "TimedeltaIndex")(index, "freq"_a = values.freq);
    }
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
