// Builders of pandas columns that are not plain numpy arrays: dates and time spans (with a time
// zone type), and the extension columns (categorical, nullable numbers and booleans, strings,
// periods, intervals), each made by its public constructor from checked arrays.
#include <string>
#include <vector>

#include "files/study_reader/builders.h"

namespace wm::files::study_reader {

using namespace pybind11::literals;

namespace {

// The array `v` stands for, taken by one more owner: copied when another took it before.
py::object take_array(const Value& v, const char* what) {
    py::object array = ndarray_of(v, what);
    // A period column's values come as one row of a 2-D block.
    py::tuple shape = array.attr("shape");
    // Only a block of one row is flattened: shape (1, 5) becomes (5,), and (5,) passes as it is.
    // Shape (2, 5) or an array without dimensions is refused, since neither is one column.
    if (shape.size() == 2 && shape[0].cast<std::size_t>() == 1) array = array.attr("reshape")(-1);
    else if (shape.size() != 1) refuse(texts::kReaderBadFrame);
    // take() marks the array as owned and tells whether it was owned already. The first column
    // gets the array itself and a later one a copy, so that writing to one column cannot change
    // another.
    return v.node()->take() ? array.attr("copy")() : array;
}

// `added`: what the column holds or shows beyond its parts (`parts`), which were charged where
// they were made.
void extension_made(Machine& m, Node& n, py::object array, std::size_t added, std::size_t parts) {
    m.completed(n, std::move(array), add_sizes(kArrayBytes, added), parts);
    n.tag = tag(Shape::Extension);
}

// Categorical, StringArray and PeriodArray: (dtype, values, attributes) as NDArrayBacked
// pickles them.
void build_extension_backed(Machine& m, Node& n, const std::vector<Value>& s) {
    py::module_ pd = lib("pd");
    Node* dtype = s[0].node();
    // The type must be finished, as its result is handed to pandas below; one still waiting for
    // its BUILD has nothing to give.
    if (!dtype || dtype->kind != Kind::Built) refuse(texts::kReaderBadFrame);
    for (auto& [key, value] : text_keyed(s[2], "an array's state"))
        if (key != "_cache") refuse(texts::kReaderBadFrame);
    const std::size_t parts = add_sizes(weight_of(s[1]), dtype->weight);
    py::object values = take_array(s[1], "a column's values");
    const Sym sym = symbol_of(n);
    if (sym == Sym::Categorical) {
        // The codes must be signed integers, because pandas marks a missing cell with the code -1.
        // from_codes itself raises when a code lies outside the categories.
        if (!py::isinstance(dtype->result, pd.attr("CategoricalDtype")) || kind_of(values) != "i")
            refuse(texts::kReaderBadFrame);
        py::object made = pd.attr("Categorical").attr("from_codes")(values, "dtype"_a = dtype->result);
        // Each cell shows the category its code names.
        const std::size_t shown = shown_through_codes(dtype->result.attr("categories"), values);
        extension_made(m, n, made, shown, parts);
    } else if (sym == Sym::StringArray) {
        if (!py::isinstance(dtype->result, pd.attr("StringDtype")) || kind_of(values) != "O")
            refuse(texts::kReaderBadFrame);
        // The text column holds the texts in an array of its own.
        extension_made(m, n, pd.attr("array")(values, "dtype"_a = dtype->result),
                       mul_sizes(py::len(values), kCellBytes), parts);
    } else {
        if (!py::isinstance(dtype->result, pd.attr("PeriodDtype")) || kind_of(values) != "i")
            refuse(texts::kReaderBadFrame);
        // The integers are period ordinals, which mean nothing without the frequency in the type:
        // ordinal 0 is January 1970 for months and the first day of 1970 for days.
        extension_made(m, n, pd.attr("arrays").attr("PeriodArray")(values, "dtype"_a = dtype->result),
                       0, parts);
    }
}

// Completes a pending categorical type. Keys are accepted with or without the leading underscore,
// and a missing or None entry leaves the default: no categories, not ordered.
void build_categorical_dtype(Machine& m, Node& n, const Value& state) {
    py::object categories = py::none();
    py::object ordered = py::bool_(false);
    std::size_t parts = 0;
    for (auto& [key, value] : text_keyed(state, "a categorical type")) {
        if (key == "categories" || key == "_categories") {
            if (!is_none(value)) categories = index_of(value, "a categorical type's categories");
            parts = weight_of(value);
        } else if (key == "_cache") {
        } else if (key == "ordered" || key == "_ordered") {
            ordered = is_none(value) ? py::object(py::bool_(false))
                                     : py::object(py::bool_(as_bool(value, "a categorical type")));
        } else {
            refuse(texts::kReaderBadFrame);
        }
    }
    // Charged before the constructor runs, because pandas hashes the categories there to check
    // that none repeats.
    if (!categories.is_none()) charge_label_hashing(m, categories);
    m.completed(n, lib("pd").attr("CategoricalDtype")("categories"_a = categories, "ordered"_a = ordered),
                0, parts);
}

// The finished result is not a pandas type but the plain text of the closed side, such as "right".
// build_interval_array asks for exactly a str, so the two must change together.
void build_interval_dtype(Machine& m, Node& n, const Value& state) {
    std::string closed = "right";
    for (auto& [key, value] : text_keyed(state, "an interval type")) {
        if (key == "closed") closed = as_text(value, "an interval type");
        else if (key != "subtype" && key != "_cache") refuse(texts::kReaderBadFrame);
    }
    m.completed(n, py::str(closed), 0);  // the intervals themselves say what they hold
}

// ({"_left": ..., "_right": ..., "_dtype": ...},)
void build_interval_array(Machine& m, Node& n, const Value& state) {
    // The state is taken either as the bare dict or as a tuple of one that holds it; both end as
    // the same dict in parts.
    Value parts = state;
    if (!state.node() || state.node()->kind != Kind::Dict) parts = tuple_items(state, 1, "an interval array")[0];
    Value left, right, type;
    for (auto& [key, value] : text_keyed(parts, "an interval array")) {
        if (key == "_left") left = value;
        else if (key == "_right") right = value;
        else if (key == "_dtype") type = value;
        else refuse(texts::kReaderBadFrame);
    }
    if (left.empty() || right.empty() || type.empty()) refuse(texts::kReaderBadFrame);
    py::object closed =
        built_of(type, reinterpret_cast<PyObject*>(&PyUnicode_Type), texts::kReaderBadFrame);
    // Bounds that are dates or time spans are not finished arrays but parts described by
    // build_backed, so they must be realized first. Plain numeric bounds go through take_array
    // like other columns.
    auto side = [&](const Value& v) {
        if (is_shape(v.node(), Kind::Part, Shape::DatetimeValues)) return m.realize_leaf(v);
        return take_array(v, "an interval's bounds");
    };
    // The left side is taken before the right. If the stream uses one array for both, the second
    // take finds it owned and copies it, so the two bounds never share memory.
    py::object l = side(left), r = side(right);
    extension_made(m, n, lib("pd").attr("arrays").attr("IntervalArray").attr("from_arrays")(
                             l, r, "closed"_a = closed),
                   0, add_sizes(weight_of(left), weight_of(right)));
}

// Nullable integers, floats and booleans: the values and a mask of the missing ones.
void build_masked_array(Machine& m, Node& n, const Value& state) {
    Value data, mask;
    for (auto& [key, value] : text_keyed(state, "a nullable array")) {
        if (key == "_data") data = value;
        else if (key == "_mask") mask = value;
        else if (key != "_cache" && key != "_dtype" && key != "dtype") refuse(texts::kReaderBadFrame);
    }
    if (data.empty() || mask.empty()) refuse(texts::kReaderBadFrame);
    const std::size_t parts = add_sizes(weight_of(data), weight_of(mask));
    // Values and mask are both taken as owned, because the pandas constructor keeps the arrays it
    // is given instead of copying them.
    py::object values = take_array(data, "a column's values");
    py::object missing = take_array(mask, "a column's mask");
    const std::string kind = kind_of(values);
    const Sym sym = symbol_of(n);
    const char* made = sym == Sym::IntegerArray ? "IntegerArray"
                       : sym == Sym::FloatingArray ? "FloatingArray" : "BooleanArray";
    // The array's kind must agree with the class the stream named: signed or unsigned for
    // integers, "f" for floats, "b" for booleans. A float array under IntegerArray is refused
    // here, before pandas sees it.
    const bool fits = sym == Sym::IntegerArray ? (kind == "i" || kind == "u")
                      : sym == Sym::FloatingArray ? kind == "f" : kind == "b";
    if (!fits || kind_of(missing) != "b") refuse(texts::kReaderBadFrame);
    extension_made(m, n, lib("pd").attr("arrays").attr(made)(values, missing), 0, parts);
}

// Makes the placeholder that a later BUILD completes. The symbol kept in the node is the only
// record of the class, and the build functions choose their branch by it.
Value pending(Machine& m, Shape shape, Sym sym) {
    Node* n = m.make(Kind::Pending, tag(shape));
    n->sym = static_cast<std::uint16_t>(sym);
    return Value::of(n);
}

}  // namespace

bool is_extension(const Node* n) { return is_shape(n, Kind::Built, Shape::Extension); }

// Only the number of arguments and the class are checked; the contents come later with BUILD.
// Dates and time spans share this entry with three extension classes, and build_backed separates
// them again.
Value call_unpickle_backed(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 3) refuse(texts::kReaderBadTime);
    const Sym cls = symbol_of(args[0]);
    if (cls != Sym::DatetimeArray && cls != Sym::TimedeltaArray && cls != Sym::Categorical &&
        cls != Sym::StringArray && cls != Sym::PeriodArray)
        refuse(texts::kReaderBadTime);
    return pending(m, Shape::BackedPending, cls);
}

Value call_unpickle_interval(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 3 || symbol_of(args[0]) != Sym::IntervalArray) refuse(texts::kReaderBadFrame);
    return pending(m, Shape::StatePending, Sym::IntervalArray);
}

Value call_string_dtype(Machine& m, const Node&, const std::vector<Value>& args) {
    // pandas 2.3 adds the missing-value marker: NA, or NaN for the "str" type.
    if (args.empty() || args.size() > 2) refuse(texts::kReaderBadFrame);
    py::object type = lib("pd").attr("StringDtype");
    const std::string storage = as_text(args[0], "a text type");
    if (storage != "python") refuse(texts::kReaderBadFrame);
    // A marker that is a node is not looked into: the type gets the default marker of pandas, NA.
    // A plain value, such as a float NaN, is passed on as na_value.
    if (args.size() == 1 || args[1].node()) return m.made(type(storage), 0);
    return m.made(type(storage, "na_value"_a = borrowed(args[1].obj())), 0);
}

Value call_period_dtype(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 1) refuse(texts::kReaderBadFrame);
    // The length is checked on the Python text, before it is copied and before pandas parses it as
    // a frequency.
    if (!is_text(args[0]) || PyUnicode_GET_LENGTH(args[0].obj()) > static_cast<Py_ssize_t>(kMaxZoneName))
        refuse(texts::kReaderBadFrame);
    return m.made(lib("pd").attr("PeriodDtype")(as_text(args[0], "a period type")), 0);
}

Value empty_tz_dtype(Machine& m, const Node&) {
    return Value::of(m.make(Kind::Pending, tag(Shape::TzDtypePending)));
}

Value empty_with_state(Machine& m, const Node& cls) {
    return pending(m, Shape::StatePending, symbol_of(cls));
}

// Int8Dtype() ... BooleanDtype(): the class the stream named.
Value empty_masked_dtype(Machine& m, const Node& cls) {
    return m.made(lib("pd").attr(cls.name.c_str())(), 0);
}

void build_backed(Machine& m, Node& n, const Value& state) {
    std::vector<Value> s = tuple_items(state, 3, "an array's state");
    const Sym sym = symbol_of(n);
    // Categories, texts and periods become finished columns at once. Dates and time spans go on
    // below and end as a description only, because a frame may still have to cut their block into
    // columns.
    if (sym != Sym::DatetimeArray && sym != Sym::TimedeltaArray) {
        build_extension_backed(m, n, s);
        return;
    }
    py::object values = ndarray_of(s[1], "a date array's values");
    const std::string kind = kind_of(values);
    const bool timedelta = sym == Sym::TimedeltaArray;
    // numpy's kind is "m" for time spans and "M" for dates, so an array of one cannot pass under
    // the class of the other.
    if (kind != (timedelta ? "m" : "M")) refuse(texts::kReaderBadTime);
    py::object tz = py::none();
    // A plain numpy time type means no zone. Otherwise the type must be a finished
    // DatetimeTZDtype, from which the zone is read; time spans have no zone and are refused.
    if (!is_time_dtype(s[0].node())) {
        if (timedelta) refuse(texts::kReaderBadDtype);
        tz = built_of(s[0], lib("pd").attr("DatetimeTZDtype"), texts::kReaderBadDtype).attr("tz");
    }
    py::object freq = py::none();
    for (auto& [key, value] : text_keyed(s[2], "an array's state")) {
        if (key == "_freq" || key == "freq") {
            freq = freq_of(value);
        } else if (key != "_cache" && key != "unit") {
            refuse(texts::kReaderBadTime);
        }
    }
    // The pending node is changed in place, so every value that already points to it, through the
    // memo for instance, sees the described dates.
    n.kind = Kind::Part;
    n.tag = tag(Shape::DatetimeValues);
    m.described(n, 0, s[1].node()->weight);
    // The values are these dates' own: copied when another owner took the array before.
    if (s[1].node()->take()) values = values.attr("copy")();
    auto dates = std::make_unique<TimeValues>();
    dates->array = values;
    dates->tz = tz;
    dates->freq = freq;
    dates->timedelta = timedelta;
    n.detail = std::move(dates);
}

// Dates or time spans used as a value (an interval's bounds): the array pandas keeps, each user's
// own.
py::object datetime_values_value(Machine& m, Node& n) {
    // The first user may have the array itself and later ones get a copy. The flag is read once,
    // as take() also records this use.
    const bool taken = n.take();
    const TimeValues& values = detail_of<TimeValues>(&n);
    // A block of several columns cannot stand as one value; only a frame knows how to split it.
    if (py::len(values.array.attr("shape")) != 1) refuse(texts::kReaderIncomplete);
    return datetime_index(m, values, py::none(), !values.timedelta, taken).attr("array");
}

void build_tz_dtype(Machine& m, Node& n, const Value& state) {
    std::string unit = "ns";
    py::object tz = py::none();
    std::size_t parts = 0;
    for (auto& [key, value] : text_keyed(state, "a time zone type")) {
        if (key == "unit") {
            unit = as_text(value, "a time unit");
        } else if (key == "tz") {
            tz = tzinfo_of(value);
            parts = weight_of(value);
        } else {
            refuse(texts::kReaderBadTime);
        }
    }
    // A zone is required, so a state that leaves it out or gives None is refused. A missing unit
    // counts as "ns".
    if (tz.is_none() || (unit != "s" && unit != "ms" && unit != "us" && unit != "ns"))
        refuse(texts::kReaderBadTime);
    m.completed(n, lib("pd").attr("DatetimeTZDtype")("unit"_a = unit, "tz"_a = tz), 0, parts);
}

void build_extension_state(Machine& m, Node& n, const Value& state) {
    switch (symbol_of(n)) {
        case Sym::CategoricalDtype: build_categorical_dtype(m, n, state); return;
        case Sym::IntervalDtype: build_interval_dtype(m, n, state); return;
        case Sym::IntervalArray: build_interval_array(m, n, state); return;
        // The three classes above have states of their own; whatever else waits with this shape is
        // read as a nullable array, whose builder picks the class by symbol.
        default: build_masked_array(m, n, state); return;
    }
}

// pandas dtypes pickle what they cached; it is never set on the dtype made here.
void build_on_dtype(Machine&, Node& n, const Value& state) {
    // Accepts a BUILD on a finished type without applying it. An empty dict or one with only
    // "_cache" passes; one further key, or a state that is not a dict, leads to the refusal at the
    // end.
    Node* d = state.node();
    bool cache_only = d && d->kind == Kind::Dict;
    if (cache_only) {
        for (auto& [key, value] : text_keyed(state, "a type's state"))
            if (key != "_cache") cache_only = false;
    }
    // The result must also be a pandas extension type. An interval type was completed as plain
    // text, so a second BUILD on it is refused.
    if (cache_only &&
        py::isinstance(n.result, lib("pd").attr("api").attr("extensions").attr("ExtensionDtype")))
        return;
    refuse(texts::kReaderBadBuild);
}

}  // namespace wm::files::study_reader
