// The builders of the study reader: what each name a stream may use makes of its parts. Each
// builder checks the parts and calls a public constructor of Python, numpy or pandas; the
// opcode machine (machine.h) reaches them only through the symbol table (symbols.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "files/study_reader/machine.h"
#include "files/study_reader/reader.h"

namespace wm::files::study_reader {

// What the content may make a builder hold, in bytes of the values it makes.
constexpr std::size_t kCellBytes = 8;             // a cell: one reference
constexpr std::size_t kTableBytes = 16u << 10;    // a table of no cells
constexpr std::size_t kIndexBytes = 2u << 10;     // an index of no labels
constexpr std::size_t kArrayBytes = 1u << 10;     // an array of no items
// A column beyond its cells: its label and type, and what the display preparation and the grid
// keep for it (a column of objects of its own while it is made, its width, its heading).
constexpr std::size_t kColumnBytes = 1u << 10;
// A row beyond its cells: the text check's walk over it, and its place in the grid.
constexpr std::size_t kRowBytes = 8;
// What the display preparation makes of each value it shows, beyond the cell's reference: one
// object for each number, date, time span, period or interval (texts, truth values, categories
// and other objects are shown as they are).
constexpr std::size_t kShownNumberBytes = 40;
constexpr std::size_t kShownDateBytes = 136;
constexpr std::size_t kShownSpanBytes = 176;
constexpr std::size_t kShownPeriodBytes = 128;
constexpr std::size_t kShownIntervalBytes = 112;
constexpr std::size_t kShownDateIntervalBytes = 320;
// pandas checks a date index against a frequency it cannot infer from the dates by making every
// date of the frequency, one at a time: each date is weighed as the time that takes.
constexpr std::size_t kCheckedDateBytes = 16u << 10;
// A table's attributes, far above the mark a converted sheet carries.
constexpr std::size_t kMaxAttrsBytes = 64u << 10;
// A table's shape, far above what a study holds.
constexpr std::size_t kMaxColumns = 16384;
constexpr std::size_t kMaxRows = std::size_t(1) << 24;
// Python shows whole numbers of at most 4,300 digits; a fraction's parts stay below that.
constexpr long long kMaxNumberDigits = 4000;
constexpr long long kMaxNumberBits = 13000;
// A decimal number's exponent, as the decimal module's widest context allows.
constexpr long long kMaxExponent = 999'999'999'999'999'999LL;
// A time zone's name: far above any zone database's names and the offsets Python spells.
constexpr std::size_t kMaxZoneName = 256;

// The names a stream may use (symbols.cpp spells them), each one a builder's.
enum class Sym : std::uint16_t {
    Set, FrozenSet, Complex, ByteArray, Bytes, CodecsEncode,
    Slice, Reconstructor, Object, OrderedDict,
    NdArray, DType, Reconstruct, Scalar, FromBuffer,
    DataFrame, BlockManager, UnpickleBlock, NewIndex, Index, NumericIndex, RangeIndex, MultiIndex,
    DatetimeIndex, NewDatetimeIndex, TimedeltaIndex, UnpickleBacked, DatetimeArray, TimedeltaArray,
    DatetimeTZDtype, UnpickleTimestamp, UnpickleTimedelta, NatUnpickle, NA,
    DateTime, Date, Time, TimeDelta, TimeZone, PytzUtc, PytzZone, PytzFixed, ZoneInfoClass,
    ZoneInfoUnpickle, GetAttr, Tick, CalendarOffset, Period, Interval, Decimal, Fraction,
    // Extension columns: categorical, nullable numbers and booleans, strings, periods, intervals.
    Categorical, CategoricalDtype, StringArray, StringDtype, PeriodArray, PeriodDtype,
    IntegerArray, FloatingArray, BooleanArray, MaskedDtype, UnpickleInterval, IntervalArray,
    IntervalDtype, CategoricalIndex, PeriodIndex, IntervalIndex, NewIntervalIndex,
    Count
};

// The symbol of a name used as a callee or a class; refused for anything else.
inline Sym symbol_of(const Value& v) { return static_cast<Sym>(global_of(v).sym); }
inline Sym symbol_of(const Node& n) { return static_cast<Sym>(n.sym); }

// The shapes of the nodes the builders make (Node::tag).
enum class Shape : std::uint8_t {
    None,
    // Pending: made empty, waiting for their BUILD.
    DTypePending,    // a numpy dtype made from a plain type code
    ArrayPending,    // numpy _reconstruct
    FramePending,    // DataFrame
    BackedPending,   // DatetimeArray, TimedeltaArray and the NDArrayBacked extension arrays
    TzDtypePending,  // DatetimeTZDtype
    ManagerPending,  // BlockManager in its older form
    StatePending,    // an extension array or dtype (Node::sym)
    // Parts.
    DType,           // a numpy dtype: DTypeDetail
    Manager,         // BlockManager: ManagerDetail
    Block,           // one block: BlockDetail
    DatetimeValues,  // datetime64 / timedelta64 values: TimeValues
    // Built.
    Extension,       // a pandas extension array (a column of its own)
    TextArray,       // a numpy object array whose every item is a text (str itself)
};

inline std::uint8_t tag(Shape s) { return static_cast<std::uint8_t>(s); }
inline bool is_shape(const Node* n, Kind kind, Shape s) {
    return n && n->kind == kind && n->tag == tag(s);
}
template <class T>
T& detail_of(Node* n) {
    return static_cast<T&>(*n->detail);
}
template <class T>
const T& detail_of(const Node* n) {
    return static_cast<const T&>(*n->detail);
}

struct DTypeDetail : Detail {
    std::string code;          // e.g. "<i8", "|b1", "O", "<M8[ns]"
    std::string base;          // the code as numpy names it before the byte order: "i8", "M8"
    std::size_t itemsize = 0;
    mutable py::object made;   // the numpy dtype of `code`, made at its first use
};

struct ManagerDetail : Detail {
    std::vector<Node*> blocks;
    std::vector<py::object> axes;
};

struct BlockDetail : Detail {
    Value values;
    std::vector<long long> columns;
};

struct TimeValues : Detail {
    py::object array;  // a datetime64 or timedelta64 ndarray, 1-D or 2-D
    py::object tz;     // a tzinfo, or None
    py::object freq;   // a fixed frequency, or None
    bool timedelta = false;
};

inline py::module_ lib(const char* name) { return py::reinterpret_borrow<py::module_>(mod(name)); }

// The numpy dtype of a checked type code, made once for every array of it.
inline const py::object& numpy_dtype(const DTypeDetail& d) {
    if (!d.made) d.made = lib("np").attr("dtype")(d.code);
    return d.made;
}

// What a builder does with a call, an empty object, a BUILD, or a part used as a value.
using Call = Value (*)(Machine& m, const Node& callee, const std::vector<Value>& args);
using Empty = Value (*)(Machine& m, const Node& cls);
using Build = void (*)(Machine& m, Node& n, const Value& state);

// ---------------------------------------------------------------------------------------------
// What a cell or a label may hold (plain_builders.cpp): plain values, containers of them, and the
// single values that the builders make through scalar(); anything else (an array, an index, a
// table, a slice) is refused. `added` is what the value holds or shows of its own, `parts` what
// it holds of values made before (a time zone), charged where they were made.
Value scalar(Machine& m, py::object obj, std::size_t added, std::size_t parts = 0);
void check_cell(const Value& v);

// Python's own values (plain_builders.cpp).

Value call_set(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_complex(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_bytes(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_codecs_encode(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_slice(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_reconstructor(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_ordered_dict(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_datetime(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_pytz_utc(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_named_zone(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_pytz_fixed(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_getattr(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_decimal(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_fraction(Machine& m, const Node& callee, const std::vector<Value>& args);
// A tzinfo the stream built, or None.
py::object tzinfo_of(const Value& v);

// ---------------------------------------------------------------------------------------------
// numpy (numpy_builders.cpp).

Value call_dtype(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_reconstruct(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_scalar(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_from_buffer(Machine& m, const Node& callee, const std::vector<Value>& args);
void build_dtype(Machine& m, Node& n, const Value& state);
void build_array(Machine& m, Node& n, const Value& state);
py::object dtype_value(Node& n);
py::object ndarray_of(const Value& v, const char* what);
// The kind letter of an array's dtype ("i", "f", "M", "O", ...).
std::string kind_of(const py::object& array);
// True for a finished dtype of dates (M8) or time spans (m8).
bool is_time_dtype(const Node* n);

// ---------------------------------------------------------------------------------------------
// What the display shows of labels and values, and what pandas' checks of labels cost
// (labels.cpp).

// What the display makes of each value of `dtype` it shows (one of the kShown...Bytes), or 0 for
// values it shows as they are.
std::size_t shown_object_bytes(const py::object& dtype);
// The weight of the labels that `codes` name (a code of -1 names none), each as many times as it
// is named: a category or level label is shown in every cell or heading whose code names it.
std::size_t shown_through_codes(const py::object& labels, const py::object& codes);
// pandas tells whether labels differ (categories, levels, the axes of a table that admits no
// repeated label) with a hash table, whose building grows with the square of labels chosen to
// share one hash: that cost is charged before pandas is asked.
void charge_label_hashing(Machine& m, const py::object& index);

// ---------------------------------------------------------------------------------------------
// Notes a table whose cells are all texts, for the reader's caller (symbols.cpp).
void note_text_table(Machine& m, const py::object& frame);

// The axes of the tables read so far, for pandas_indexes.cpp (symbols.cpp): axes of texts by the
// tuple of their labels, ranges by their start, stop and step.
py::dict& made_axes(Machine& m);
using RangeKey = std::tuple<long long, long long, long long>;
std::map<RangeKey, py::object>& made_ranges(Machine& m);

// pandas tables (pandas_frames.cpp).

Value call_unpickle_block(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_block_manager(Machine& m, const Node& callee, const std::vector<Value>& args);
Value empty_frame(Machine& m, const Node& cls);
Value empty_manager(Machine& m, const Node& cls);
void build_frame(Machine& m, Node& n, const Value& state);
void build_manager_state(Machine& m, Node& n, const Value& state);

// pandas indexes (pandas_indexes.cpp).
Value call_new_index(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_new_interval_index(Machine& m, const Node& callee, const std::vector<Value>& args);
py::object index_of(const Value& v, const char* what);
py::object datetime_index(Machine& m, const TimeValues& values, const py::object& name,
                          bool datetime, bool copy);

// pandas extension columns and date arrays (pandas_columns.cpp).
Value call_unpickle_backed(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_unpickle_interval(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_string_dtype(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_period_dtype(Machine& m, const Node& callee, const std::vector<Value>& args);
Value empty_tz_dtype(Machine& m, const Node& cls);
Value empty_with_state(Machine& m, const Node& cls);
Value empty_masked_dtype(Machine& m, const Node& cls);
void build_backed(Machine& m, Node& n, const Value& state);
void build_tz_dtype(Machine& m, Node& n, const Value& state);
void build_extension_state(Machine& m, Node& n, const Value& state);
void build_on_dtype(Machine& m, Node& n, const Value& state);
py::object datetime_values_value(Machine& m, Node& n);
bool is_extension(const Node* n);

// pandas time stamps, time spans, frequencies and missing values (pandas_scalars.cpp).
Value call_timestamp(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_timedelta(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_offset(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_period(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_interval(Machine& m, const Node& callee, const std::vector<Value>& args);
Value call_nat(Machine& m, const Node& callee, const std::vector<Value>& args);
py::object freq_of(const Value& v);
py::object missing_value(Node& n);

}  // namespace wm::files::study_reader
