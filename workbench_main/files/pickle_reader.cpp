// The pickle interpreter of the study and options files.
//
// The stream is walked opcode by opcode on a stack of our own. Plain values become Python objects
// at once; mutable containers and everything named by a global stay descriptions of ours (Node)
// until a consumer needs them, so that a half-built object is never handed anywhere. Globals are
// looked up in a fixed table of symbols; REDUCE, NEWOBJ and BUILD on a symbol run our builder for
// it, which checks the parts and calls a public constructor of pandas, numpy or datetime. Nothing
// recurses on the file's nesting: nodes live in an arena, and turning them into Python objects is
// an explicit-stack walk with a depth limit.
#include "files/pickle_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/texts.h"

namespace wm::files {
namespace {

using namespace pybind11::literals;

// Bounds on what a stream may make us hold, far above what any study needs.
constexpr std::size_t kMaxDepth = 200;           // nesting of containers and objects
constexpr std::size_t kMaxMarks = 4096;          // open MARKs
constexpr std::size_t kMaxStack = 16u << 20;     // stack entries
constexpr std::size_t kMaxMemo = 16u << 20;      // memo entries
constexpr std::size_t kMemoGap = 1024;           // how far ahead of the memo a PUT may write
constexpr std::size_t kMaxNodes = 1u << 20;      // containers and object descriptions
constexpr std::size_t kMaxTextLine = 1u << 16;   // text-coded numbers (protocols 0 and 1)
constexpr std::size_t kReadPiece = 1u << 20;
// What the content may make us hold and do: at least kWorkFloor bytes, else kWorkPerByte bytes
// for each byte of content (a sheet's cells take more room as Python objects than in the file,
// and a study may hold one table under two names).
// Objects built by a library are weighed by the work of making them too, so that many builds
// over one shared part are refused before they are all made.
constexpr std::size_t kWorkFloor = std::size_t(64) << 20;
constexpr std::size_t kWorkPerByte = 16;
constexpr std::size_t kCellBytes = 8;             // a cell: one reference
constexpr std::size_t kColumnBytes = 64;          // a column: its label, type and heading
constexpr std::size_t kTableBytes = 64u << 10;    // a table of no cells
constexpr std::size_t kIndexBytes = 8u << 10;     // an index of no labels
constexpr std::size_t kArrayBytes = 1u << 10;     // an array of no items
constexpr std::size_t kObjectBytes = 256;         // a date, a time zone, a number object
constexpr std::size_t kFlatTuple = 16;     // longer tuples are weighed once, as nodes
// A table's shape, far above what a study holds.
constexpr std::size_t kMaxColumns = 16384;
constexpr std::size_t kMaxRows = std::size_t(1) << 24;
// Python shows whole numbers of at most 4,300 digits; a fraction's parts stay below that.
constexpr long long kMaxNumberDigits = 4000;
constexpr long long kMaxNumberBits = 13000;

// A refusal: the reason shown to the user; `cut` for a stream that ends too early.
struct Refusal {
    std::string reason;
    bool cut = false;
};

[[noreturn]] void refuse(const std::string& reason) { throw Refusal{reason, false}; }

// ---------------------------------------------------------------------------------------------
// Symbols: the names a stream may use, and what the reader makes of them.

enum class Sym {
    Set, FrozenSet, Complex, ByteArray, Bytes, CodecsEncode,
    Slice, Reconstructor, Object, OrderedDict,
    NdArray, DType, Reconstruct, Scalar, FromBuffer,
    DataFrame, BlockManager, UnpickleBlock, NewIndex, Index, NumericIndex, RangeIndex, MultiIndex,
    DatetimeIndex, NewDatetimeIndex, TimedeltaIndex, UnpickleBacked, DatetimeArray, TimedeltaArray,
    DatetimeTZDtype, UnpickleTimestamp, UnpickleTimedelta, NatUnpickle, NA,
    DateTime, Date, Time, TimeDelta, TimeZone, PytzUtc, PytzZone, PytzFixed, ZoneInfoClass,
    ZoneInfoUnpickle, GetAttr, Tick, Decimal, Fraction,
    // Extension columns: categorical, nullable numbers and booleans, strings, periods, intervals.
    Categorical, CategoricalDtype, StringArray, StringDtype, PeriodArray, PeriodDtype,
    IntegerArray, FloatingArray, BooleanArray, MaskedDtype, UnpickleInterval, IntervalArray,
    IntervalDtype, CategoricalIndex, PeriodIndex, IntervalIndex, NewIntervalIndex,
};

struct SymbolEntry {
    const char* module;
    const char* name;
    Sym sym;
    bool plain;  // admitted in an options file too
};

constexpr SymbolEntry kSymbols[] = {
    {"builtins", "set", Sym::Set, true},
    {"builtins", "frozenset", Sym::FrozenSet, true},
    {"builtins", "complex", Sym::Complex, true},
    {"builtins", "bytearray", Sym::ByteArray, true},
    {"builtins", "bytes", Sym::Bytes, true},
    {"_codecs", "encode", Sym::CodecsEncode, true},
    {"builtins", "slice", Sym::Slice, false},
    {"copyreg", "_reconstructor", Sym::Reconstructor, false},
    {"builtins", "object", Sym::Object, false},
    {"collections", "OrderedDict", Sym::OrderedDict, false},
    {"numpy", "ndarray", Sym::NdArray, false},
    {"numpy", "dtype", Sym::DType, false},
    {"numpy.core.multiarray", "_reconstruct", Sym::Reconstruct, false},
    {"numpy.core.multiarray", "scalar", Sym::Scalar, false},
    {"numpy.core.numeric", "_frombuffer", Sym::FromBuffer, false},
    {"pandas.core.frame", "DataFrame", Sym::DataFrame, false},
    {"pandas.core.internals.managers", "BlockManager", Sym::BlockManager, false},
    {"pandas._libs.internals", "_unpickle_block", Sym::UnpickleBlock, false},
    {"pandas.core.indexes.base", "_new_Index", Sym::NewIndex, false},
    {"pandas.core.indexes.base", "Index", Sym::Index, false},
    {"pandas.core.indexes.numeric", "Int64Index", Sym::NumericIndex, false},
    {"pandas.core.indexes.numeric", "UInt64Index", Sym::NumericIndex, false},
    {"pandas.core.indexes.numeric", "Float64Index", Sym::NumericIndex, false},
    {"pandas.core.indexes.numeric", "NumericIndex", Sym::NumericIndex, false},
    {"pandas.core.indexes.range", "RangeIndex", Sym::RangeIndex, false},
    {"pandas.core.indexes.multi", "MultiIndex", Sym::MultiIndex, false},
    {"pandas.core.indexes.datetimes", "DatetimeIndex", Sym::DatetimeIndex, false},
    {"pandas.core.indexes.datetimes", "_new_DatetimeIndex", Sym::NewDatetimeIndex, false},
    {"pandas.core.indexes.timedeltas", "TimedeltaIndex", Sym::TimedeltaIndex, false},
    {"pandas._libs.arrays", "__pyx_unpickle_NDArrayBacked", Sym::UnpickleBacked, false},
    {"pandas.core.arrays.datetimes", "DatetimeArray", Sym::DatetimeArray, false},
    {"pandas.core.arrays.timedeltas", "TimedeltaArray", Sym::TimedeltaArray, false},
    {"pandas.core.dtypes.dtypes", "DatetimeTZDtype", Sym::DatetimeTZDtype, false},
    {"pandas._libs.tslibs.timestamps", "_unpickle_timestamp", Sym::UnpickleTimestamp, false},
    {"pandas._libs.tslibs.timedeltas", "_timedelta_unpickle", Sym::UnpickleTimedelta, false},
    {"pandas._libs.tslibs.nattype", "__nat_unpickle", Sym::NatUnpickle, false},
    {"pandas._libs.missing", "NA", Sym::NA, false},
    {"datetime", "datetime", Sym::DateTime, false},
    {"datetime", "date", Sym::Date, false},
    {"datetime", "time", Sym::Time, false},
    {"datetime", "timedelta", Sym::TimeDelta, false},
    {"datetime", "timezone", Sym::TimeZone, false},
    {"pytz", "_UTC", Sym::PytzUtc, false},
    {"pytz", "_p", Sym::PytzZone, false},
    {"pytz", "FixedOffset", Sym::PytzFixed, false},
    {"zoneinfo", "ZoneInfo", Sym::ZoneInfoClass, false},
    {"zoneinfo", "ZoneInfo._unpickle", Sym::ZoneInfoUnpickle, false},
    // Protocols 2 and 3 spell ZoneInfo._unpickle as getattr(ZoneInfo, "_unpickle"); nothing else
    // may be asked of getattr.
    {"builtins", "getattr", Sym::GetAttr, false},
    {"decimal", "Decimal", Sym::Decimal, false},
    {"pandas.core.arrays.categorical", "Categorical", Sym::Categorical, false},
    {"pandas.core.dtypes.dtypes", "CategoricalDtype", Sym::CategoricalDtype, false},
    {"pandas.core.arrays.string_", "StringArray", Sym::StringArray, false},
    {"pandas.core.arrays.string_", "StringDtype", Sym::StringDtype, false},
    {"pandas.core.arrays.period", "PeriodArray", Sym::PeriodArray, false},
    {"pandas.core.dtypes.dtypes", "PeriodDtype", Sym::PeriodDtype, false},
    {"pandas.core.arrays.integer", "IntegerArray", Sym::IntegerArray, false},
    {"pandas.core.arrays.floating", "FloatingArray", Sym::FloatingArray, false},
    {"pandas.core.arrays.boolean", "BooleanArray", Sym::BooleanArray, false},
    {"pandas.core.arrays.integer", "Int8Dtype", Sym::MaskedDtype, false},
    {"pandas.core.arrays.integer", "Int16Dtype", Sym::MaskedDtype, false},
    {"pandas.core.arrays.integer", "Int32Dtype", Sym::MaskedDtype, false},
    {"pandas.core.arrays.integer", "Int64Dtype", Sym::MaskedDtype, false},
    {"pandas.core.arrays.integer", "UInt8Dtype", Sym::MaskedDtype, false},
    {"pandas.core.arrays.integer", "UInt16Dtype", Sym::MaskedDtype, false},
    {"pandas.core.arrays.integer", "UInt32Dtype", Sym::MaskedDtype, false},
    {"pandas.core.arrays.integer", "UInt64Dtype", Sym::MaskedDtype, false},
    {"pandas.core.arrays.floating", "Float32Dtype", Sym::MaskedDtype, false},
    {"pandas.core.arrays.floating", "Float64Dtype", Sym::MaskedDtype, false},
    {"pandas.core.arrays.boolean", "BooleanDtype", Sym::MaskedDtype, false},
    {"pandas._libs.interval", "__pyx_unpickle_IntervalMixin", Sym::UnpickleInterval, false},
    {"pandas.core.arrays.interval", "IntervalArray", Sym::IntervalArray, false},
    {"pandas.core.dtypes.dtypes", "IntervalDtype", Sym::IntervalDtype, false},
    {"pandas.core.indexes.category", "CategoricalIndex", Sym::CategoricalIndex, false},
    {"pandas.core.indexes.period", "PeriodIndex", Sym::PeriodIndex, false},
    {"pandas.core.indexes.interval", "IntervalIndex", Sym::IntervalIndex, false},
    {"pandas.core.indexes.interval", "_new_IntervalIndex", Sym::NewIntervalIndex, false},
    {"fractions", "Fraction", Sym::Fraction, false},
    // The fixed frequencies a date or time span index carries (pd.date_range(..., freq="D")).
    {"pandas._libs.tslibs.offsets", "Day", Sym::Tick, false},
    {"pandas._libs.tslibs.offsets", "Hour", Sym::Tick, false},
    {"pandas._libs.tslibs.offsets", "Minute", Sym::Tick, false},
    {"pandas._libs.tslibs.offsets", "Second", Sym::Tick, false},
    {"pandas._libs.tslibs.offsets", "Milli", Sym::Tick, false},
    {"pandas._libs.tslibs.offsets", "Micro", Sym::Tick, false},
    {"pandas._libs.tslibs.offsets", "Nano", Sym::Tick, false},
};

// Older spellings of the same modules: Python 2's, and numpy 2's move of numpy.core.
std::string canonical_module(const std::string& module) {
    if (module == "__builtin__") return "builtins";
    if (module == "copy_reg") return "copyreg";
    for (const char* prefix : {"numpy._core", "numpy.core"}) {
        const std::size_t n = std::strlen(prefix);
        if (module.compare(0, n, prefix) == 0 && (module.size() == n || module[n] == '.'))
            return "numpy.core" + module.substr(n);
    }
    return module;
}

Sym resolve_symbol(const std::string& module, const std::string& name, PickleAllow allow) {
    const std::string canonical = canonical_module(module);
    for (const SymbolEntry& e : kSymbols) {
        if (canonical == e.module && name == e.name &&
            (e.plain || allow == PickleAllow::StudyFile))
            return e.sym;
    }
    refuse(std::string(texts::kRefusedGlobal) + module + "." + name);
}

// ---------------------------------------------------------------------------------------------
// Values on the stack: a Python object of ours, or a node of the arena.

struct Node;

// One word: a Python object we own a reference to, or a node of the arena (marked by the low
// bit, free in both kinds of pointer). Kept small because a study holds millions of them.
class Value {
public:
    Value() = default;
    static Value steal(PyObject* obj) {
        if (!obj) throw py::error_already_set();
        Value v;
        v.bits_ = reinterpret_cast<std::uintptr_t>(obj);
        return v;
    }
    static Value of(py::object obj) { return steal(obj.release().ptr()); }
    static Value of(Node* node) {
        Value v;
        v.bits_ = reinterpret_cast<std::uintptr_t>(node) | 1u;
        return v;
    }
    Value(const Value& o) : bits_(o.bits_) { Py_XINCREF(obj()); }
    Value(Value&& o) noexcept : bits_(o.bits_) { o.bits_ = 0; }
    Value& operator=(Value o) noexcept {
        std::swap(bits_, o.bits_);
        return *this;
    }
    ~Value() { Py_XDECREF(obj()); }

    PyObject* obj() const { return bits_ & 1u ? nullptr : reinterpret_cast<PyObject*>(bits_); }
    Node* node() const { return bits_ & 1u ? reinterpret_cast<Node*>(bits_ & ~std::uintptr_t(1)) : nullptr; }
    bool empty() const { return bits_ == 0; }

private:
    std::uintptr_t bits_ = 0;
};

enum class Kind {
    Tuple, List, Dict, OrderedDict, Set, FrozenSet,  // containers
    Global,                                          // a symbol used as a value
    ArrayPending,       // numpy _reconstruct, waiting for its BUILD
    DType,              // a numpy dtype made from a plain type code
    FramePending,       // DataFrame made empty, waiting for its BUILD
    BackedPending,      // DatetimeArray / TimedeltaArray, waiting for their BUILD
    TzDtypePending,     // DatetimeTZDtype made empty, waiting for its BUILD
    ManagerPending,     // BlockManager made empty, waiting for its BUILD
    StatePending,       // an extension array or dtype (`sym`) made empty, waiting for its BUILD
    Manager,            // BlockManager: blocks and axes
    Block,              // one block: values and the columns they fill
    DatetimeValues,     // datetime64 / timedelta64 values with an optional time zone
    Built,              // a finished object (`result`)
};

bool is_container(Kind k) { return k <= Kind::FrozenSet; }

struct Node {
    explicit Node(Kind k) : kind(k) {}
    Kind kind;
    std::vector<Value> items;  // containers; a mapping's keys and values alternate
    py::object result;         // Built, a container once turned into Python, a DType's dtype
    std::size_t depth = 1;     // nesting of the result
    std::size_t weight = 1;    // bytes of the result, shared parts counted at every use
    std::size_t uses = 0;      // arrays: how often a table, an index or a cell took them
    bool is_array = false;     // Built: a numpy array
    bool is_extension = false; // Built: a pandas extension array (a column of its own)
    bool busy = false;         // on the walk that turns it into Python
    Sym sym = Sym::Object;     // Global; BackedPending's class
    // DType.
    std::string code;          // e.g. "<i8", "|b1", "O", "<M8[ns]"
    std::string base;          // the code as numpy names it before the byte order: "i8", "M8"
    std::size_t itemsize = 0;
    bool dtype_done = false;
    // Manager.
    std::vector<Node*> blocks;
    std::vector<py::object> axes;
    // Block.
    Value values;
    std::vector<long long> columns;
    // DatetimeValues.
    py::object array;  // a datetime64 or timedelta64 ndarray, 1-D or 2-D
    py::object tz;     // a tzinfo, or None
    py::object freq;   // a fixed frequency, or None
    bool timedelta = false;
};

// ---------------------------------------------------------------------------------------------
// Small readers of Python values that the stream produced.

bool is_none(const Value& v) { return v.obj() == Py_None; }

long long as_int(const Value& v, const char* what) {
    if (!v.obj() || !PyLong_Check(v.obj()) || PyBool_Check(v.obj()))
        refuse(std::string(what) + " is not a whole number");
    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(v.obj(), &overflow);
    if (overflow) refuse(std::string(what) + " is out of range");
    return n;
}

bool as_bool(const Value& v, const char* what) {
    if (!v.obj() || !PyBool_Check(v.obj())) refuse(std::string(what) + " is not true or false");
    return v.obj() == Py_True;
}

std::string as_text(const Value& v, const char* what) {
    if (!v.obj() || !PyUnicode_Check(v.obj())) refuse(std::string(what) + " is not a text");
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(v.obj(), &n);
    if (!s) throw py::error_already_set();
    return std::string(s, static_cast<std::size_t>(n));
}

bool is_text(const Value& v) { return v.obj() && PyUnicode_Check(v.obj()); }

py::object borrowed(PyObject* obj) { return py::reinterpret_borrow<py::object>(obj); }

py::module_ lib(const char* name) { return py::reinterpret_borrow<py::module_>(mod(name)); }

// The bytes a plain Python value of the stream stands for when it is shown or copied.
std::size_t leaf_weight(PyObject* o) {
    if (PyUnicode_Check(o))
        return 1 + static_cast<std::size_t>(PyUnicode_GET_LENGTH(o)) * PyUnicode_KIND(o);
    if (PyBytes_Check(o)) return 1 + static_cast<std::size_t>(PyBytes_GET_SIZE(o));
    if (PyByteArray_Check(o)) return 1 + static_cast<std::size_t>(PyByteArray_GET_SIZE(o));
    if (PyTuple_Check(o)) {  // a short tuple of plain scalars (tuple_of)
        std::size_t total = 1;
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(o); ++i) total += leaf_weight(PyTuple_GET_ITEM(o, i));
        return total;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------

class Reader {
public:
    Reader(const char* data, std::size_t size, PickleAllow allow)
        : p_(data), end_(data + size), allow_(allow),
          budget_(std::max(kWorkFloor, kWorkPerByte * size)) {
        // Room for the memo of a study of texts (a few bytes each), taken once instead of by
        // doubling; pages not used are never touched.
        memo_.reserve(std::min(size / 4, kMaxMemo));
    }

    py::object run();

private:
    // Input.
    const char* p_;
    const char* end_;
    PickleAllow allow_;
    // What the content may make us hold and do, in bytes: every part of a value takes bytes of the
    // content unless it is shared, and a shared part counts at every use. A value heavier than the
    // budget is made of sharing, a few bytes that any walk over it (drawing a cell, comparing,
    // copying) would take for ever to go through; `work_` adds up the tables, indexes and copies
    // built, so that many uses of one shared part are refused before they are all made.
    std::size_t budget_;
    std::size_t work_ = 0;
    void charge(std::size_t weight) {
        if (weight > budget_ || work_ > budget_ - weight) refuse(texts::kReaderTooLarge);
        work_ += weight;
    }

    std::vector<Value> stack_;
    std::vector<std::size_t> marks_;
    std::vector<Value> memo_;
    std::vector<std::unique_ptr<Node>> arena_;

    // --- input --------------------------------------------------------------------------------
    void need(std::size_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n)
            throw Refusal{texts::kReaderCut, true};
    }
    // A length that the stream claims: checked against the bytes really there before use.
    std::size_t claimed(std::uint64_t n) {
        if (n > static_cast<std::uint64_t>(end_ - p_)) throw Refusal{texts::kReaderCut, true};
        return static_cast<std::size_t>(n);
    }
    std::uint64_t le(std::size_t n) {
        need(n);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p_[i])) << (8 * i);
        p_ += n;
        return v;
    }
    // A line of text; `longest` bounds lines that are parsed as numbers or names, while a text
    // (UNICODE) is bounded only by the bytes there.
    std::string line(std::size_t longest = kMaxTextLine) {
        const char* nl = static_cast<const char*>(std::memchr(p_, '\n', end_ - p_));
        if (!nl) throw Refusal{texts::kReaderCut, true};
        if (static_cast<std::size_t>(nl - p_) > longest) refuse(texts::kReaderBadOpcode);
        std::string s(p_, nl);
        p_ = nl + 1;
        if (!s.empty() && s.back() == '\r') s.pop_back();
        return s;
    }

    // A new container of `kind` holding what stands above the last mark (a dict takes pairs).
    void push_marked(Kind kind) {
        std::vector<Value> items = pop_mark();
        if (kind == Kind::Dict && items.size() % 2) refuse(texts::kReaderBadOpcode);
        Node* n = make(kind);
        add_to(n, items);
        push(Value::of(n));
    }

    // A whole number written in decimal (INT and LONG of protocol 0).
    void push_text_int(const std::string& s) {
        PyObject* n = PyLong_FromString(s.c_str(), nullptr, 10);
        if (!n) {
            PyErr_Clear();
            refuse(texts::kReaderBadOpcode);
        }
        push_obj(n);
    }

    // A memo index written as decimal digits on a line of its own (PUT and GET of protocol 0).
    unsigned long long memo_index_line() {
        const std::string s = line();
        if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
            refuse(texts::kReaderBadMemo);
        char* endp = nullptr;
        errno = 0;
        const unsigned long long i = std::strtoull(s.c_str(), &endp, 10);
        if (errno == ERANGE) refuse(texts::kReaderBadMemo);
        return i;
    }

    // --- stack --------------------------------------------------------------------------------
    std::size_t floor() const { return marks_.empty() ? 0 : marks_.back(); }
    void push(Value v) {
        if (stack_.size() >= kMaxStack) refuse(texts::kReaderTooLarge);
        stack_.push_back(std::move(v));
    }
    void push_obj(PyObject* obj) { push(Value::steal(obj)); }
    Value pop() {
        if (stack_.size() <= floor()) refuse(texts::kReaderBadOpcode);
        Value v = std::move(stack_.back());
        stack_.pop_back();
        return v;
    }
    Value& top() {
        if (stack_.size() <= floor()) refuse(texts::kReaderBadOpcode);
        return stack_.back();
    }
    // The items above the last MARK, which is removed.
    std::vector<Value> pop_mark() {
        if (marks_.empty()) refuse(texts::kReaderBadOpcode);
        const std::size_t at = marks_.back();
        marks_.pop_back();
        std::vector<Value> items(std::make_move_iterator(stack_.begin() + at),
                                 std::make_move_iterator(stack_.end()));
        stack_.resize(at);
        return items;
    }

    Node* make(Kind k) {
        if (arena_.size() >= kMaxNodes) refuse(texts::kReaderTooLarge);
        arena_.push_back(std::make_unique<Node>(k));
        return arena_.back().get();
    }

    // --- memo ---------------------------------------------------------------------------------
    void put(std::uint64_t index) {
        if (index >= kMaxMemo || index > memo_.size() + kMemoGap) refuse(texts::kReaderBadMemo);
        if (index >= memo_.size()) memo_.resize(index + 1);
        memo_[index] = top();
    }
    void get(std::uint64_t index) {
        if (index >= memo_.size() || memo_[index].empty()) refuse(texts::kReaderBadMemo);
        push(memo_[index]);
    }

    // --- values -------------------------------------------------------------------------------
    Value tuple_of(std::vector<Value> items);
    void add_range(Node* container, Value* first, Value* last);
    void add_to(Node* container, std::vector<Value>& items) {
        add_range(container, items.data(), items.data() + items.size());
    }
    void add_marked(Kind a, Kind b);
    std::size_t depth_of(const Value& v) const { return v.node() ? v.node()->depth : 0; }
    std::size_t weight_of(const Value& v) const {
        return v.node() ? v.node()->weight : leaf_weight(v.obj());
    }
    // The weight of `items` held by one container, checked against the budget as it grows.
    std::size_t weight_of_items(const std::vector<Value>& items, std::size_t each = 0) const {
        std::size_t total = 1;
        for (const Value& v : items) {
            total += weight_of(v) + each;
            if (total > budget_) refuse(texts::kReaderTooLarge);
        }
        return total;
    }
    void note_weight(Node* n, const std::vector<Value>& items) { n->weight = weight_of_items(items); }
    void note_depth(Node* n, std::size_t d) {
        n->depth = std::max(n->depth, d);
        if (n->depth > kMaxDepth) refuse(texts::kReaderTooDeep);
    }
    py::object realize(const Value& v);
    py::object realize_leaf(const Value& v);
    void build_container(Node* n);

    // Parts of a value.
    std::vector<Value> items_of(const Value& v, const char* what);
    std::vector<Value> tuple_items(const Value& v, std::size_t n, const char* what);
    std::vector<std::pair<std::string, Value>> text_keyed(const Value& v, const char* what);
    Node* dtype_of(const Value& v);
    // The object a finished node of ours built, when it is of `type`; refused otherwise.
    py::object built_of(const Value& v, const py::handle& type, const char* what, const char* fault);
    py::object ndarray_of(const Value& v, const char* what);
    py::object tzinfo_of(const Value& v);
    py::object index_of(const Value& v, const char* what);

    // --- opcodes ------------------------------------------------------------------------------
    void op_global(const std::string& module, const std::string& name);
    void op_reduce();
    void op_newobj(Value cls, const Value& args);
    void op_build();

    // --- builders -----------------------------------------------------------------------------
    Value reduce(Sym sym, std::vector<Value> args);
    Value built(py::object obj, std::size_t depth = 1) {
        charge(kObjectBytes);
        Node* n = make(Kind::Built);
        n->result = std::move(obj);
        note_depth(n, depth);
        return Value::of(n);
    }
    void build_dtype(Node* n, const Value& state);
    void build_array(Node* n, const Value& state);
    py::object array_from_bytes(const Value& data, Node* dtype, const std::vector<long long>& shape,
                                bool fortran);
    py::object array_from_items(const Value& data, Node* dtype, const std::vector<long long>& shape,
                                std::size_t& depth);
    std::vector<long long> shape_of(const Value& v, std::size_t& count);
    void build_backed(Node* n, const Value& state);
    void build_tz_dtype(Node* n, const Value& state);
    void build_manager(Node* n, std::vector<Value> blocks, std::vector<Value> axes);
    void build_manager_state(Node* n, const Value& state);
    Value make_block(const Value& values, const Value& placement);
    void build_frame(Node* n, const Value& state);
    py::object frame_from(Node* manager);
    py::object column_of(Node* block, std::size_t i, std::size_t rows, bool copy);
    std::size_t table_weight(Node* manager, std::size_t ncols, std::size_t nrows);
    Value new_index(Sym cls, const Value& d);
    py::object datetime_index(Node* values, const py::object& name, bool datetime, bool copy);
    Value timestamp(const std::vector<Value>& args);
    Value timedelta(const std::vector<Value>& args);
    Value tick(const std::string& name, const std::vector<Value>& args);
    py::object freq_of(const Value& v);
    Value scalar(const std::vector<Value>& args);
    Value from_buffer(const std::vector<Value>& args);
    Value datetime_value(Sym sym, const std::vector<Value>& args);
    py::object pytz_offset_form(const py::object& zone, const std::vector<Value>& args);
    Value fraction(const std::vector<Value>& args);
    // Extension columns.
    py::object take_array(const Value& v, const char* what);
    void build_extension_state(Node* n, const Value& state);
    bool is_cache_only(const Value& state) {
        Node* d = state.node();
        if (!d || d->kind != Kind::Dict) return false;
        for (auto& [key, value] : text_keyed(state, "a type's state"))
            if (key != "_cache") return false;
        return true;
    }
    void build_extension_backed(Node* n, const std::vector<Value>& s);
    void extension_made(Node* n, py::object array, std::size_t weight);
    Value extension_index(Sym cls, const Value& d);
};

// ---------------------------------------------------------------------------------------------
// Containers.

// Tuples of plain scalars are made at once; a tuple holding anything else is a node.
Value Reader::tuple_of(std::vector<Value> items) {
    bool flat = items.size() <= kFlatTuple;
    for (const Value& v : items) {
        if (!v.obj() || PyTuple_Check(v.obj())) {
            flat = false;
            break;
        }
    }
    if (flat) {
        PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(items.size()));
        if (!t) throw py::error_already_set();
        for (std::size_t i = 0; i < items.size(); ++i) {
            Py_INCREF(items[i].obj());
            PyTuple_SET_ITEM(t, static_cast<Py_ssize_t>(i), items[i].obj());
        }
        return Value::steal(t);
    }
    Node* n = make(Kind::Tuple);
    std::size_t d = 0;
    for (const Value& v : items) d = std::max(d, depth_of(v));
    n->items = std::move(items);
    note_depth(n, d + 1);
    return Value::of(n);
}

void Reader::add_range(Node* c, Value* first, Value* last) {
    // A container already turned into Python is frozen: changing it afterwards would make the
    // value a consumer checked differ from the one the file ends with.
    if (c->result) refuse(texts::kReaderBadOpcode);
    std::size_t d = 0;
    for (Value* v = first; v != last; ++v)
        if (v->node()) d = std::max(d, v->node()->depth);
    note_depth(c, d + 1);
    c->items.insert(c->items.end(), std::make_move_iterator(first), std::make_move_iterator(last));
}

// APPENDS, SETITEMS, ADDITEMS: the items above the last MARK go into the container below it.
void Reader::add_marked(Kind a, Kind b) {
    if (marks_.empty()) refuse(texts::kReaderBadOpcode);
    const std::size_t at = marks_.back();
    marks_.pop_back();
    if (at == 0 || at - 1 < floor()) refuse(texts::kReaderBadOpcode);
    Node* n = stack_[at - 1].node();
    if (!n || (n->kind != a && n->kind != b)) refuse(texts::kReaderBadOpcode);
    if ((a == Kind::Dict) && (stack_.size() - at) % 2) refuse(texts::kReaderBadOpcode);
    add_range(n, stack_.data() + at, stack_.data() + stack_.size());
    stack_.resize(at);
}

py::object Reader::realize_leaf(const Value& v) {
    if (v.obj()) return borrowed(v.obj());
    Node* n = v.node();
    // An array that a table, an index or another cell took too is handed on as a copy: no two
    // owners share cells, and editing one sheet never changes another value.
    if (n->is_array) return n->uses++ ? n->result.attr("copy")() : n->result;
    if (n->kind == Kind::DatetimeValues) ++n->uses;
    if (n->result) return n->result;
    switch (n->kind) {
        case Kind::Global:
            if (n->sym == Sym::NA) {
                n->result = lib("pd").attr("NA");
                return n->result;
            }
            refuse(texts::kReaderNameAsValue);
        case Kind::DType:
            if (!n->dtype_done) refuse(texts::kReaderIncomplete);
            n->result = lib("np").attr("dtype")(n->code);
            return n->result;
        case Kind::DatetimeValues:
            if (py::len(n->array.attr("shape")) != 1) refuse(texts::kReaderIncomplete);
            n->result = datetime_index(n, py::none(), !n->timedelta, n->uses > 1).attr("array");
            return n->result;
        default:
            refuse(texts::kReaderIncomplete);
    }
}

void Reader::build_container(Node* n) {
    const std::size_t count = n->items.size();
    std::size_t d = 0;
    for (const Value& v : n->items) d = std::max(d, depth_of(v));
    note_depth(n, d + 1);
    note_weight(n, n->items);
    switch (n->kind) {
        case Kind::Tuple: {
            py::tuple t(count);
            for (std::size_t i = 0; i < count; ++i) t[i] = realize_leaf(n->items[i]);
            n->result = std::move(t);
            break;
        }
        case Kind::List: {
            PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
            if (!list) throw py::error_already_set();
            py::object owner = py::reinterpret_steal<py::object>(list);
            for (std::size_t i = 0; i < count; ++i) {
                PyObject* item = n->items[i].obj();
                if (item) Py_INCREF(item);
                else item = realize_leaf(n->items[i]).release().ptr();
                PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
            }
            n->result = std::move(owner);
            break;
        }
        case Kind::Dict:
        case Kind::OrderedDict: {
            py::dict dict;
            for (std::size_t i = 0; i + 1 < count; i += 2) {
                py::object key = realize_leaf(n->items[i]);
                if (PyDict_SetItem(dict.ptr(), key.ptr(), realize_leaf(n->items[i + 1]).ptr()) < 0)
                    throw py::error_already_set();
            }
            n->result = n->kind == Kind::Dict ? py::object(std::move(dict))
                                              : mod("OrderedDict")(dict);
            break;
        }
        case Kind::Set:
        case Kind::FrozenSet: {
            PyObject* set = n->kind == Kind::Set ? PySet_New(nullptr) : PyFrozenSet_New(nullptr);
            if (!set) throw py::error_already_set();
            py::object owner = py::reinterpret_steal<py::object>(set);
            for (const Value& v : n->items)
                if (PySet_Add(set, realize_leaf(v).ptr()) < 0) throw py::error_already_set();
            n->result = std::move(owner);
            break;
        }
        default:
            break;
    }
}

// The Python object for a value. Containers are turned into Python depth first on an explicit
// stack; shared parts are made once, and a container that holds itself is refused.
py::object Reader::realize(const Value& v) {
    Node* root = v.node();
    if (!root || root->result || !is_container(root->kind)) return realize_leaf(v);
    struct Frame {
        Node* node;
        std::size_t next;
    };
    std::vector<Frame> walk{{root, 0}};
    root->busy = true;
    while (!walk.empty()) {
        if (walk.size() > kMaxDepth) refuse(texts::kReaderTooDeep);
        Node* n = walk.back().node;
        std::size_t& i = walk.back().next;
        Node* child = nullptr;
        for (; i < n->items.size(); ++i) {
            Node* c = n->items[i].node();
            if (c && is_container(c->kind) && !c->result) {
                if (c->busy) refuse(texts::kReaderSelfContaining);
                child = c;
                break;
            }
        }
        if (child) {
            child->busy = true;
            walk.push_back({child, 0});
            continue;
        }
        build_container(n);
        n->busy = false;
        walk.pop_back();
    }
    return root->result;
}

std::vector<Value> Reader::items_of(const Value& v, const char* what) {
    if (v.obj() && PyTuple_Check(v.obj())) {
        std::vector<Value> out;
        const Py_ssize_t n = PyTuple_GET_SIZE(v.obj());
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* item = PyTuple_GET_ITEM(v.obj(), i);
            Py_INCREF(item);
            out.push_back(Value::steal(item));
        }
        return out;
    }
    Node* n = v.node();
    if (n && (n->kind == Kind::Tuple || n->kind == Kind::List)) return n->items;
    refuse(std::string(what) + " is not a sequence");
}

std::vector<Value> Reader::tuple_items(const Value& v, std::size_t n, const char* what) {
    std::vector<Value> items = items_of(v, what);
    if (items.size() != n) refuse(std::string(what) + " has the wrong number of parts");
    return items;
}

std::vector<std::pair<std::string, Value>> Reader::text_keyed(const Value& v, const char* what) {
    Node* n = v.node();
    if (!n || (n->kind != Kind::Dict && n->kind != Kind::OrderedDict))
        refuse(std::string(what) + " is not a mapping");
    std::vector<std::pair<std::string, Value>> out;
    std::unordered_map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i + 1 < n->items.size(); i += 2) {
        std::string key = as_text(n->items[i], what);
        auto [at, fresh] = seen.emplace(key, out.size());
        if (fresh) out.emplace_back(std::move(key), n->items[i + 1]);
        else out[at->second].second = n->items[i + 1];  // the last one wins, as in a dict
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The loop.

py::object Reader::run() {
    while (true) {
        need(1);
        const unsigned char op = static_cast<unsigned char>(*p_++);
        switch (op) {
            case '(':  // MARK
                if (marks_.size() >= kMaxMarks) refuse(texts::kReaderTooDeep);
                marks_.push_back(stack_.size());
                break;
            case '.': {  // STOP: a sound stream ends with its one value and no open MARK
                if (!marks_.empty() || stack_.size() != 1) refuse(texts::kReaderBadOpcode);
                Value result = pop();
                return realize(result);
            }
            case '0':  // POP
                if (stack_.size() > floor()) pop();
                else if (!marks_.empty()) marks_.pop_back();
                else refuse(texts::kReaderBadOpcode);
                break;
            case '1':  // POP_MARK
                pop_mark();
                break;
            case '2':  // DUP
                push(Value(top()));
                break;
            case 'N': push_obj(Py_NewRef(Py_None)); break;
            case 0x88: push_obj(Py_NewRef(Py_True)); break;
            case 0x89: push_obj(Py_NewRef(Py_False)); break;
            case 'K': push_obj(PyLong_FromLong(static_cast<long>(le(1)))); break;
            case 'M': push_obj(PyLong_FromLong(static_cast<long>(le(2)))); break;
            case 'J': push_obj(PyLong_FromLong(static_cast<std::int32_t>(le(4)))); break;
            case 0x8a:  // LONG1
            case 0x8b: {  // LONG4
                const std::size_t n = claimed(le(op == 0x8a ? 1 : 4));
                if (n <= 8) {
                    std::uint64_t u = 0;
                    for (std::size_t i = 0; i < n; ++i)
                        u |= static_cast<std::uint64_t>(static_cast<unsigned char>(p_[i])) << (8 * i);
                    long long s = 0;
                    if (n == 0) s = 0;
                    else if (n < 8 && (u >> (8 * n - 1)) & 1) s = static_cast<long long>(u | (~0ULL << (8 * n)));
                    else s = static_cast<long long>(u);
                    push_obj(PyLong_FromLongLong(s));
                } else {
                    py::bytes raw(p_, n);
                    push(Value::of(py::reinterpret_borrow<py::object>((PyObject*)&PyLong_Type)
                                       .attr("from_bytes")(raw, "little", "signed"_a = true)));
                }
                p_ += n;
                break;
            }
            case 'I': {  // INT, as text; 00 and 01 are the booleans of protocol 0
                const std::string s = line();
                if (s == "00") push_obj(Py_NewRef(Py_False));
                else if (s == "01") push_obj(Py_NewRef(Py_True));
                else push_text_int(s);
                break;
            }
            case 'L': {  // LONG, as text with a trailing L
                std::string s = line();
                if (!s.empty() && s.back() == 'L') s.pop_back();
                push_text_int(s);
                break;
            }
            case 'F': {  // FLOAT, as text
                const std::string s = line();
                char* endp = nullptr;
                const double d = PyOS_string_to_double(s.c_str(), &endp, nullptr);
                if (PyErr_Occurred() || !endp || *endp) {
                    PyErr_Clear();
                    refuse(texts::kReaderBadOpcode);
                }
                push_obj(PyFloat_FromDouble(d));
                break;
            }
            case 'G': {  // BINFLOAT, big-endian
                need(8);
                const double d = PyFloat_Unpack8(p_, 0);
                p_ += 8;
                push_obj(PyFloat_FromDouble(d));
                break;
            }
            case 0x8c:  // SHORT_BINUNICODE
            case 'X':   // BINUNICODE
            case 0x8d: {  // BINUNICODE8
                const std::size_t n = claimed(le(op == 0x8c ? 1 : op == 'X' ? 4 : 8));
                PyObject* s = PyUnicode_DecodeUTF8(p_, static_cast<Py_ssize_t>(n), "surrogatepass");
                if (!s) {
                    PyErr_Clear();
                    refuse(texts::kReaderBadText);
                }
                p_ += n;
                push_obj(s);
                break;
            }
            case 'V': {  // UNICODE, raw-unicode-escape text of protocol 0
                const std::string s = line(static_cast<std::size_t>(end_ - p_));
                PyObject* u = PyUnicode_DecodeRawUnicodeEscape(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr);
                if (!u) {
                    PyErr_Clear();
                    refuse(texts::kReaderBadText);
                }
                push_obj(u);
                break;
            }
            case 'C':     // SHORT_BINBYTES
            case 'B':     // BINBYTES
            case 0x8e:    // BINBYTES8
            case 0x96: {  // BYTEARRAY8
                const std::size_t n = claimed(le(op == 'C' ? 1 : op == 'B' ? 4 : 8));
                PyObject* b = op == 0x96 ? PyByteArray_FromStringAndSize(p_, static_cast<Py_ssize_t>(n))
                                         : PyBytes_FromStringAndSize(p_, static_cast<Py_ssize_t>(n));
                p_ += n;
                push_obj(b);
                break;
            }
            case ')': push_obj(PyTuple_New(0)); break;
            case 't': push(tuple_of(pop_mark())); break;
            case 0x85:
            case 0x86:
            case 0x87: {  // TUPLE1..3
                const std::size_t n = op - 0x84u;
                if (stack_.size() < floor() + n) refuse(texts::kReaderBadOpcode);
                std::vector<Value> items(std::make_move_iterator(stack_.end() - n),
                                         std::make_move_iterator(stack_.end()));
                stack_.resize(stack_.size() - n);
                push(tuple_of(std::move(items)));
                break;
            }
            case ']': push(Value::of(make(Kind::List))); break;
            case '}': push(Value::of(make(Kind::Dict))); break;
            case 0x8f: push(Value::of(make(Kind::Set))); break;
            case 'l': push_marked(Kind::List); break;         // LIST
            case 'd': push_marked(Kind::Dict); break;         // DICT
            case 0x91: push_marked(Kind::FrozenSet); break;   // FROZENSET
            case 'a': {  // APPEND
                std::vector<Value> items;
                items.push_back(pop());
                Node* n = top().node();
                if (!n || n->kind != Kind::List) refuse(texts::kReaderBadOpcode);
                add_to(n, items);
                break;
            }
            case 'e': add_marked(Kind::List, Kind::List); break;  // APPENDS
            case 's': {  // SETITEM
                std::vector<Value> items(2);
                items[1] = pop();
                items[0] = pop();
                Node* n = top().node();
                if (!n || (n->kind != Kind::Dict && n->kind != Kind::OrderedDict))
                    refuse(texts::kReaderBadOpcode);
                add_to(n, items);
                break;
            }
            case 'u': add_marked(Kind::Dict, Kind::OrderedDict); break;  // SETITEMS
            case 0x90: add_marked(Kind::Set, Kind::Set); break;           // ADDITEMS
            case 'p': put(memo_index_line()); break;  // PUT, as text
            case 'q': put(le(1)); break;
            case 'r': put(le(4)); break;
            case 0x94:  // MEMOIZE
                if (memo_.size() >= kMaxMemo) refuse(texts::kReaderBadMemo);
                memo_.push_back(top());
                break;
            case 'g': get(memo_index_line()); break;  // GET, as text
            case 'h': get(le(1)); break;
            case 'j': get(le(4)); break;
            case 'c': {  // GLOBAL
                const std::string module = line();
                const std::string name = line();
                op_global(module, name);
                break;
            }
            case 0x93: {  // STACK_GLOBAL
                Value name = pop();
                Value module = pop();
                if (!is_text(module) || !is_text(name)) refuse(texts::kReaderBadOpcode);
                op_global(as_text(module, "a module name"), as_text(name, "a name"));
                break;
            }
            case 'R': op_reduce(); break;
            case 0x81: {  // NEWOBJ
                Value args = pop();
                Value cls = pop();
                op_newobj(std::move(cls), args);
                break;
            }
            case 0x92: {  // NEWOBJ_EX: no keyword arguments are used by the shapes read here
                Value kwargs = pop();
                Value args = pop();
                Value cls = pop();
                Node* k = kwargs.node();
                if (!k || k->kind != Kind::Dict || !k->items.empty()) refuse(texts::kReaderBadOpcode);
                op_newobj(std::move(cls), args);
                break;
            }
            case 'b': op_build(); break;
            case 0x80:  // PROTO
                if (le(1) > 5) refuse(texts::kReaderBadProtocol);
                break;
            case 0x95:  // FRAME: only the claimed length is checked; frames are transparent
                claimed(le(8));
                break;
            default:
                // PERSID, BINPERSID, INST, OBJ, EXT1-4, the byte strings of Python 2, and
                // out-of-band buffers are never part of a file written here.
                refuse(texts::kReaderBadOpcode);
        }
    }
}

void Reader::op_global(const std::string& module, const std::string& name) {
    Node* n = make(Kind::Global);
    n->sym = resolve_symbol(module, name, allow_);
    n->code = name;
    push(Value::of(n));
}

// The name a symbol was spelled with (the dtype classes share one symbol).
std::string symbol_of_name(const Value& v) {
    Node* n = v.node();
    if (!n || n->kind != Kind::Global) refuse(texts::kReaderNotCallable);
    return n->code;
}

Sym symbol_of(const Value& v) {
    Node* n = v.node();
    if (!n || n->kind != Kind::Global) refuse(texts::kReaderNotCallable);
    return n->sym;
}

void Reader::op_reduce() {
    Value args = pop();
    Value callee = pop();
    const Sym sym = symbol_of(callee);
    if (sym == Sym::Tick) {
        push(tick(callee.node()->code, items_of(args, "the arguments")));
        return;
    }
    push(reduce(sym, items_of(args, "the arguments")));
}

void Reader::op_newobj(Value cls, const Value& args) {
    const Sym sym = symbol_of(cls);
    if (!items_of(args, "the arguments").empty()) refuse(texts::kReaderNotCallable);
    switch (sym) {
        case Sym::DataFrame: push(Value::of(make(Kind::FramePending))); return;
        case Sym::DatetimeTZDtype: push(Value::of(make(Kind::TzDtypePending))); return;
        case Sym::BlockManager: push(Value::of(make(Kind::ManagerPending))); return;
        case Sym::CategoricalDtype:
        case Sym::IntervalDtype:
        case Sym::IntegerArray:
        case Sym::FloatingArray:
        case Sym::BooleanArray: {
            Node* n = make(Kind::StatePending);
            n->sym = sym;
            push(Value::of(n));
            return;
        }
        case Sym::MaskedDtype:
            push(built(lib("pd").attr(symbol_of_name(cls).c_str())()));
            return;
        default: refuse(texts::kReaderNotCallable);
    }
}

// BUILD only completes the descriptions that wait for it; on anything else (a class, a function,
// a finished object) it is refused, so that no state from the file is set on a real object.
void Reader::op_build() {
    Value state = pop();
    Node* n = top().node();
    if (!n) refuse(texts::kReaderBadBuild);
    switch (n->kind) {
        case Kind::DType:
            if (n->dtype_done) refuse(texts::kReaderBadBuild);
            build_dtype(n, state);
            return;
        case Kind::ArrayPending: build_array(n, state); return;
        case Kind::FramePending: build_frame(n, state); return;
        case Kind::BackedPending: build_backed(n, state); return;
        case Kind::TzDtypePending: build_tz_dtype(n, state); return;
        case Kind::ManagerPending: build_manager_state(n, state); return;
        case Kind::StatePending: build_extension_state(n, state); return;
        case Kind::Built:
            // pandas dtypes pickle what they cached; it is never set on the dtype made here.
            if (is_cache_only(state) &&
                py::isinstance(n->result, lib("pd").attr("api").attr("extensions").attr("ExtensionDtype")))
                return;
            refuse(texts::kReaderBadBuild);
        default: refuse(texts::kReaderBadBuild);
    }
}

// ---------------------------------------------------------------------------------------------
// numpy.

struct TypeCode {
    const char* base;
    std::size_t itemsize;
    bool has_order;
};
constexpr TypeCode kTypeCodes[] = {
    {"b1", 1, false}, {"i1", 1, false}, {"u1", 1, false}, {"i2", 2, true}, {"u2", 2, true},
    {"i4", 4, true},  {"u4", 4, true},  {"i8", 8, true},  {"u8", 8, true}, {"f2", 2, true},
    {"f4", 4, true},  {"f8", 8, true},  {"c8", 8, true},  {"c16", 16, true}, {"O8", 8, false},
    {"O4", 4, false}, {"M8", 8, true},  {"m8", 8, true},
};

constexpr const char* kTimeUnits[] = {"Y", "M", "W", "D", "h", "m", "s", "ms", "us", "ns", "generic"};

const TypeCode* plain_type_code(const std::string& base) {
    for (const TypeCode& c : kTypeCodes)
        if (base == c.base) return &c;
    return nullptr;
}

// "U<n>" (n characters of 4 bytes) or "S<n>" (n bytes), as numpy's text and byte scalars use.
TypeCode text_type_code(const std::string& base) {
    if (base.size() < 2 || base.size() > 10 || (base[0] != 'U' && base[0] != 'S') ||
        base.find_first_not_of("0123456789", 1) != std::string::npos)
        refuse(texts::kReaderBadDtype);
    const std::size_t count = std::stoul(base.substr(1));
    return {nullptr, base[0] == 'U' ? 4 * count : count, base[0] == 'U'};
}

bool is_object_dtype(const Node* d) { return d->base[0] == 'O'; }
bool is_time_dtype(const Node* d) { return d->base == "M8" || d->base == "m8"; }

Node* Reader::dtype_of(const Value& v) {
    Node* n = v.node();
    if (!n || n->kind != Kind::DType || !n->dtype_done) refuse(texts::kReaderBadDtype);
    return n;
}

// The dtype's pickled state is read only for its byte order and a datetime unit; the dtype
// itself is always made from the plain type code.
void Reader::build_dtype(Node* n, const Value& state) {
    std::vector<Value> s = items_of(state, "a dtype's state");
    if (s.size() != 8 && s.size() != 9) refuse(texts::kReaderBadDtype);
    const long long version = as_int(s[0], "a dtype's version");
    if (version != 3 && version != 4) refuse(texts::kReaderBadDtype);
    const std::string order = as_text(s[1], "a dtype's byte order");
    for (int i : {2, 3, 4})
        if (!is_none(s[i])) refuse(texts::kReaderBadDtype);
    const long long size = as_int(s[5], "a dtype's size");
    const long long alignment = as_int(s[6], "a dtype's alignment");
    as_int(s[7], "a dtype's flags");
    TypeCode code{};
    if (const TypeCode* plain = plain_type_code(n->base)) {
        if (size != -1 || alignment != -1) refuse(texts::kReaderBadDtype);
        code = *plain;
    } else {
        // numpy text (U) and byte (S) types carry their size in the state.
        code = text_type_code(n->base);
        if (size != static_cast<long long>(code.itemsize) ||
            alignment != (n->base[0] == 'U' ? 4 : 1))
            refuse(texts::kReaderBadDtype);
    }
    if (code.has_order ? (order != "<" && order != ">" && order != "=") : order != "|")
        refuse(texts::kReaderBadDtype);
    n->itemsize = code.itemsize;
    n->code = (code.has_order ? order : std::string("|")) + n->base;
    if (n->base[0] == 'O') n->code = "O";
    if (is_time_dtype(n)) {
        if (s.size() != 9) refuse(texts::kReaderBadDtype);
        std::vector<Value> meta = tuple_items(s[8], 2, "a dtype's metadata");
        Node* extra = meta[0].node();
        if (!is_none(meta[0]) && !(extra && extra->kind == Kind::Dict && extra->items.empty()))
            refuse(texts::kReaderBadDtype);
        std::vector<Value> unit = tuple_items(meta[1], 4, "a datetime unit");
        if (!unit[0].obj() || !PyBytes_Check(unit[0].obj())) refuse(texts::kReaderBadDtype);
        const std::string u(PyBytes_AS_STRING(unit[0].obj()), PyBytes_GET_SIZE(unit[0].obj()));
        if (std::none_of(std::begin(kTimeUnits), std::end(kTimeUnits), [&](const char* k) { return u == k; }))
            refuse(texts::kReaderBadDtype);
        if (as_int(unit[1], "a datetime unit") != 1 || as_int(unit[2], "a datetime unit") != 1 ||
            as_int(unit[3], "a datetime unit") != 1)
            refuse(texts::kReaderBadDtype);
        if (u != "generic") n->code += "[" + u + "]";  // NaT of no unit
    } else if (s.size() != 8) {
        refuse(texts::kReaderBadDtype);
    }
    n->dtype_done = true;
}

std::vector<long long> Reader::shape_of(const Value& v, std::size_t& count) {
    std::vector<long long> shape;
    count = 1;
    for (const Value& d : items_of(v, "an array's shape")) {
        const long long n = as_int(d, "an array's shape");
        if (n < 0) refuse(texts::kReaderBadArray);
        // The element count is bounded by the content, so this cannot overflow unchecked.
        if (n != 0 && count > kMaxPickleContent / static_cast<std::size_t>(n) && count != 0)
            refuse(texts::kReaderBadArray);
        count *= static_cast<std::size_t>(n);
        shape.push_back(n);
    }
    if (shape.size() > 2) refuse(texts::kReaderBadArray);
    return shape;
}

py::object shape_tuple(const std::vector<long long>& shape) {
    py::tuple t(shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) t[i] = py::int_(shape[i]);
    return std::move(t);
}

py::object Reader::array_from_bytes(const Value& data, Node* dtype,
                                    const std::vector<long long>& shape, bool fortran) {
    std::size_t count = 1;
    for (long long d : shape) count *= static_cast<std::size_t>(d);
    PyObject* raw = data.obj();
    if (!raw || !(PyBytes_Check(raw) || PyByteArray_Check(raw))) refuse(texts::kReaderBadArray);
    const std::size_t size = PyBytes_Check(raw) ? PyBytes_GET_SIZE(raw) : PyByteArray_GET_SIZE(raw);
    if (count > size / std::max<std::size_t>(dtype->itemsize, 1) || size != count * dtype->itemsize)
        refuse(texts::kReaderBadArray);
    charge(kArrayBytes + size);  // each array is a copy of its bytes, also of shared bytes
    py::module_ np = lib("np");
    py::object flat = np.attr("frombuffer")(borrowed(raw), "dtype"_a = np.attr("dtype")(dtype->code));
    return flat.attr("reshape")(shape_tuple(shape), "order"_a = fortran ? "F" : "C").attr("copy")();
}

py::object Reader::array_from_items(const Value& data, Node* dtype,
                                    const std::vector<long long>& shape, std::size_t& depth) {
    std::size_t count = 1;
    for (long long d : shape) count *= static_cast<std::size_t>(d);
    Node* list = data.node();
    if (!list || list->kind != Kind::List || list->items.size() != count)
        refuse(texts::kReaderBadArray);
    charge(kArrayBytes + count * kCellBytes);
    py::module_ np = lib("np");
    py::object flat = np.attr("empty")(count, "dtype"_a = np.attr("dtype")(dtype->code));
    // The new array is ours, contiguous and filled with None: its slots take the items as they
    // are (np.array would look into tuples and lists).
    const std::uintptr_t address =
        flat.attr("__array_interface__")["data"].cast<py::tuple>()[0].cast<std::uintptr_t>();
    PyObject** slots = reinterpret_cast<PyObject**>(address);
    depth = 1;
    // Weighed as its items are made (a container's weight is known once it is complete), in the
    // same pass that fills the slots.
    std::size_t weight = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const Value& v = list->items[i];
        PyObject* item = v.obj();
        if (item) {
            Py_INCREF(item);
            weight += leaf_weight(item) + kCellBytes;
        } else {
            item = realize(v).release().ptr();
            depth = std::max(depth, v.node()->depth + 1);
            weight += v.node()->weight + kCellBytes;
        }
        PyObject* old = slots[i];
        slots[i] = item;
        Py_XDECREF(old);
        if (weight > budget_) refuse(texts::kReaderTooLarge);
    }
    list->weight = weight;
    return flat.attr("reshape")(shape_tuple(shape));
}

void Reader::build_array(Node* n, const Value& state) {
    std::vector<Value> s = tuple_items(state, 5, "an array's state");
    if (as_int(s[0], "an array's version") != 1) refuse(texts::kReaderBadArray);
    std::size_t count = 0;
    const std::vector<long long> shape = shape_of(s[1], count);
    Node* dtype = dtype_of(s[2]);
    const bool fortran = as_bool(s[3], "an array's order");
    std::size_t depth = 1;
    n->result = is_object_dtype(dtype) ? array_from_items(s[4], dtype, shape, depth)
                                       : array_from_bytes(s[4], dtype, shape, fortran);
    n->weight = is_object_dtype(dtype) ? s[4].node()->weight : 1 + count * dtype->itemsize;
    n->is_array = true;
    n->kind = Kind::Built;
    note_depth(n, depth);
}

py::object Reader::built_of(const Value& v, const py::handle& type, const char* what,
                            const char* fault) {
    Node* n = v.node();
    if (!n || n->kind != Kind::Built || !py::isinstance(n->result, type))
        refuse(std::string(what) + fault);
    return n->result;
}

py::object Reader::ndarray_of(const Value& v, const char* what) {
    return built_of(v, lib("np").attr("ndarray"), what, " is not an array");
}

Value Reader::scalar(const std::vector<Value>& args) {
    if (args.size() != 2) refuse(texts::kReaderBadArray);
    Node* dtype = dtype_of(args[0]);
    if (is_object_dtype(dtype)) refuse(texts::kReaderBadDtype);
    std::vector<long long> shape{1};
    py::object one = array_from_bytes(args[1], dtype, shape, false);
    return built(one.attr("__getitem__")(0));
}

Value Reader::from_buffer(const std::vector<Value>& args) {
    if (args.size() != 4) refuse(texts::kReaderBadArray);
    Node* dtype = dtype_of(args[1]);
    if (is_object_dtype(dtype)) refuse(texts::kReaderBadDtype);
    std::size_t count = 0;
    const std::vector<long long> shape = shape_of(args[2], count);
    const std::string order = as_text(args[3], "an array's order");
    if (order != "C" && order != "F") refuse(texts::kReaderBadArray);
    Value made = built(array_from_bytes(args[0], dtype, shape, order == "F"));
    made.node()->weight = 1 + count * dtype->itemsize;
    made.node()->is_array = true;
    return made;
}

// ---------------------------------------------------------------------------------------------
// Dates, times and time zones.

py::object Reader::tzinfo_of(const Value& v) {
    if (is_none(v)) return py::none();
    Node* n = v.node();
    if (!n || n->kind != Kind::Built ||
        !py::isinstance(n->result, lib("datetime").attr("tzinfo")))
        refuse(texts::kReaderBadTime);
    return n->result;
}

const char* unit_of_reso(long long reso) {
    switch (reso) {
        case 7: return "s";
        case 8: return "ms";
        case 9: return "us";
        case 10: return "ns";
        default: refuse(texts::kReaderBadTime);
    }
}

Value Reader::timestamp(const std::vector<Value>& args) {
    if (args.size() < 3 || args.size() > 4) refuse(texts::kReaderBadTime);
    const long long value = as_int(args[0], "a time stamp");
    freq_of(args[1]);  // older pandas kept a frequency on time stamps; the pandas in use has none
    py::object tz = tzinfo_of(args[2]);
    const char* unit = args.size() == 4 ? unit_of_reso(as_int(args[3], "a time stamp")) : "ns";
    py::object stamp = lib("pd").attr("Timestamp")(lib("np").attr("datetime64")(value, unit));
    if (!tz.is_none()) stamp = stamp.attr("tz_localize")("UTC").attr("tz_convert")(tz);
    return built(stamp);
}

Value Reader::timedelta(const std::vector<Value>& args) {
    if (args.empty() || args.size() > 2) refuse(texts::kReaderBadTime);
    const long long value = as_int(args[0], "a time span");
    const char* unit = args.size() == 2 ? unit_of_reso(as_int(args[1], "a time span")) : "ns";
    return built(lib("pd").attr("Timedelta")(lib("np").attr("timedelta64")(value, unit)));
}

Value Reader::tick(const std::string& name, const std::vector<Value>& args) {
    if (args.empty() || args.size() > 2) refuse(texts::kReaderBadTime);
    const long long n = as_int(args[0], "a frequency");
    const bool normalize = args.size() == 2 && as_bool(args[1], "a frequency");
    return built(lib("pd").attr("offsets").attr(name.c_str())(n, "normalize"_a = normalize));
}

py::object Reader::freq_of(const Value& v) {
    if (v.empty() || is_none(v)) return py::none();
    Node* n = v.node();
    if (!n || n->kind != Kind::Built || !py::isinstance(n->result, lib("pd").attr("offsets").attr("Tick")))
        refuse(texts::kReaderBadTime);
    return n->result;
}

// datetime's own pickled form: the fields packed in bytes (a text in protocol 2 spelled through
// _codecs), then an optional tzinfo.
Value Reader::datetime_value(Sym sym, const std::vector<Value>& args) {
    py::module_ datetime = lib("datetime");
    if (sym == Sym::TimeDelta) {
        if (args.size() != 3) refuse(texts::kReaderBadTime);
        return built(datetime.attr("timedelta")(as_int(args[0], "a time span"),
                                                as_int(args[1], "a time span"),
                                                as_int(args[2], "a time span")));
    }
    if (sym == Sym::TimeZone) {
        if (args.empty() || args.size() > 2) refuse(texts::kReaderBadTime);
        Node* span = args[0].node();
        if (!span || span->kind != Kind::Built ||
            !py::isinstance(span->result, datetime.attr("timedelta")))
            refuse(texts::kReaderBadTime);
        if (args.size() == 1) return built(datetime.attr("timezone")(span->result));
        return built(datetime.attr("timezone")(span->result, as_text(args[1], "a time zone name")));
    }
    if (args.empty() || args.size() > 2 || !args[0].obj() || !PyBytes_Check(args[0].obj()))
        refuse(texts::kReaderBadTime);
    const std::string b(PyBytes_AS_STRING(args[0].obj()), PyBytes_GET_SIZE(args[0].obj()));
    auto u = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(b[i])); };
    py::object tz = args.size() == 2 ? tzinfo_of(args[1]) : py::object(py::none());
    if (sym == Sym::Date) {
        if (b.size() != 4 || args.size() != 1) refuse(texts::kReaderBadTime);
        return built(datetime.attr("date")(u(0) * 256 + u(1), u(2), u(3)));
    }
    if (sym == Sym::Time) {
        if (b.size() != 6) refuse(texts::kReaderBadTime);
        const int fold = u(0) > 127;
        return built(datetime.attr("time")(u(0) & 0x7f, u(1), u(2), (u(3) << 16) | (u(4) << 8) | u(5),
                                           tz, "fold"_a = fold));
    }
    if (b.size() != 10) refuse(texts::kReaderBadTime);
    const int fold = u(2) > 127;
    return built(datetime.attr("datetime")(u(0) * 256 + u(1), u(2) & 0x7f, u(3), u(4), u(5), u(6),
                                           (u(7) << 16) | (u(8) << 8) | u(9), tz, "fold"_a = fold));
}

// A pytz zone keeps one tzinfo for each offset it has had, and a value carries the one in force
// at its time: the file names it by its offsets and name. It is looked up among the zone's own,
// never made (pytz's own unpickler would add a made-up offset to the shared zone).
py::object Reader::pytz_offset_form(const py::object& zone, const std::vector<Value>& args) {
    if (args.size() != 4) refuse(texts::kReaderBadTime);
    py::object span = lib("datetime").attr("timedelta");
    py::object offset = span("seconds"_a = as_int(args[1], "a time zone offset"));
    py::object dst = span("seconds"_a = as_int(args[2], "a time zone offset"));
    if (!is_text(args[3])) refuse(texts::kReaderBadTime);
    py::object name = borrowed(args[3].obj());
    py::object forms = attr_or(zone, "_tzinfos", py::none());
    if (!py::isinstance<py::dict>(forms)) refuse(texts::kReaderBadTime);
    py::object exact = forms.attr("get")(py::make_tuple(offset, dst, name));
    if (!exact.is_none()) return exact;
    for (const auto& [key, form] : py::dict(forms)) {
        if (attr_or(form, "_utcoffset", py::none()).equal(offset) &&
            attr_or(form, "_dst", py::none()).equal(dst))
            return py::reinterpret_borrow<py::object>(form);
    }
    refuse(texts::kReaderBadTime);
}

// Fraction(numerator, denominator), or Fraction(text) as older Pythons wrote it. The parts are
// kept within what a text form of the value can show.
Value Reader::fraction(const std::vector<Value>& args) {
    py::object make = import_module("fractions").attr("Fraction");
    if (args.size() == 1 && is_text(args[0]) && PyUnicode_GET_LENGTH(args[0].obj()) <= kMaxNumberDigits)
        return built(make(borrowed(args[0].obj())));
    if (args.size() != 2) refuse(texts::kReaderNotCallable);
    for (const Value& part : args) {
        if (!part.obj() || !PyLong_CheckExact(part.obj()) ||
            py::int_(borrowed(part.obj())).attr("bit_length")().cast<long long>() > kMaxNumberBits)
            refuse(texts::kReaderNotCallable);
    }
    return built(make(borrowed(args[0].obj()), borrowed(args[1].obj())));
}

// ---------------------------------------------------------------------------------------------
// pandas.

void Reader::build_backed(Node* n, const Value& state) {
    std::vector<Value> s = tuple_items(state, 3, "an array's state");
    if (n->sym != Sym::DatetimeArray && n->sym != Sym::TimedeltaArray) {
        build_extension_backed(n, s);
        return;
    }
    py::object values = ndarray_of(s[1], "a date array's values");
    const std::string kind = py::str(values.attr("dtype").attr("kind"));
    const bool timedelta = n->sym == Sym::TimedeltaArray;
    if (kind != (timedelta ? "m" : "M")) refuse(texts::kReaderBadTime);
    py::object tz = py::none();
    Node* dtype = s[0].node();
    if (dtype && dtype->kind == Kind::DType) {
        if (!dtype->dtype_done || !is_time_dtype(dtype)) refuse(texts::kReaderBadDtype);
    } else if (dtype && dtype->kind == Kind::Built && !timedelta &&
               py::isinstance(dtype->result, lib("pd").attr("DatetimeTZDtype"))) {
        tz = dtype->result.attr("tz");
    } else {
        refuse(texts::kReaderBadDtype);
    }
    py::object freq = py::none();
    for (auto& [key, value] : text_keyed(s[2], "an array's state")) {
        if (key == "_freq" || key == "freq") {
            freq = freq_of(value);
        } else if (key != "_cache" && key != "unit") {
            refuse(texts::kReaderBadTime);
        }
    }
    n->kind = Kind::DatetimeValues;
    n->weight = s[1].node()->weight;
    ++s[1].node()->uses;  // the values are these dates' own
    n->array = values;
    n->tz = tz;
    n->freq = freq;
    n->timedelta = timedelta;
}

void Reader::build_tz_dtype(Node* n, const Value& state) {
    std::string unit = "ns";
    py::object tz = py::none();
    for (auto& [key, value] : text_keyed(state, "a time zone type")) {
        if (key == "unit") unit = as_text(value, "a time unit");
        else if (key == "tz") tz = tzinfo_of(value);
        else refuse(texts::kReaderBadTime);
    }
    if (tz.is_none() || (unit != "s" && unit != "ms" && unit != "us" && unit != "ns"))
        refuse(texts::kReaderBadTime);
    n->result = lib("pd").attr("DatetimeTZDtype")("unit"_a = unit, "tz"_a = tz);
    n->kind = Kind::Built;
}

Value Reader::make_block(const Value& values, const Value& placement) {
    Node* v = values.node();
    if (!v || !(v->kind == Kind::DatetimeValues || v->is_extension ||
                (v->kind == Kind::Built && py::isinstance(v->result, lib("np").attr("ndarray")))))
        refuse(texts::kReaderBadFrame);
    Node* b = make(Kind::Block);
    b->values = values;
    if (placement.obj() && PySlice_Check(placement.obj())) {
        Py_ssize_t start = 0, stop = 0, step = 0;
        if (PySlice_Unpack(placement.obj(), &start, &stop, &step) < 0) throw py::error_already_set();
        if (start < 0 || stop < 0 || step <= 0) refuse(texts::kReaderBadFrame);
        const std::size_t count = stop > start ? static_cast<std::size_t>((stop - start - 1) / step + 1) : 0;
        if (count > kMaxColumns) refuse(texts::kReaderTooWide);
        charge(count * kCellBytes);
        for (Py_ssize_t i = start; i < stop; i += step) b->columns.push_back(i);
    } else {
        py::object indexer = ndarray_of(placement, "a block's placement");
        if (py::str(indexer.attr("dtype").attr("kind")).cast<std::string>() != "i" ||
            py::len(indexer.attr("shape")) != 1)
            refuse(texts::kReaderBadFrame);
        const std::size_t count = py::len(indexer);
        if (count > kMaxColumns) refuse(texts::kReaderTooWide);
        charge(count * kCellBytes);
        for (py::handle i : indexer.attr("tolist")()) b->columns.push_back(i.cast<long long>());
    }
    return Value::of(b);
}

void Reader::build_manager(Node* n, std::vector<Value> blocks, std::vector<Value> axes) {
    if (axes.size() != 2) refuse(texts::kReaderBadFrame);
    n->weight = 0;  // the labels' weight; the blocks are weighed by each table that uses them
    for (const Value& a : axes) {
        n->axes.push_back(index_of(a, "a frame's axis"));
        n->weight += weight_of(a);
    }
    for (const Value& b : blocks) {
        Node* block = b.node();
        if (!block || block->kind != Kind::Block) refuse(texts::kReaderBadFrame);
        n->blocks.push_back(block);
    }
    n->kind = Kind::Manager;
}

// The older form of a BlockManager: an empty manager whose BUILD carries the axes and the blocks
// under the key "0.14.1".
void Reader::build_manager_state(Node* n, const Value& state) {
    std::vector<Value> s = items_of(state, "a frame's state");
    if (s.size() < 4) refuse(texts::kReaderBadFrame);
    Value current;
    for (auto& [key, value] : text_keyed(s[3], "a frame's state"))
        if (key == "0.14.1") current = value;
    if (current.empty()) refuse(texts::kReaderBadFrame);
    Value axes, blocks;
    for (auto& [key, value] : text_keyed(current, "a frame's state")) {
        if (key == "axes") axes = value;
        else if (key == "blocks") blocks = value;
    }
    if (axes.empty() || blocks.empty()) refuse(texts::kReaderBadFrame);
    std::vector<Value> made;
    for (const Value& b : items_of(blocks, "a frame's blocks")) {
        Value values, locs;
        for (auto& [key, value] : text_keyed(b, "a frame's block")) {
            if (key == "values") values = value;
            else if (key == "mgr_locs") locs = value;
        }
        if (values.empty() || locs.empty()) refuse(texts::kReaderBadFrame);
        made.push_back(make_block(values, locs));
    }
    build_manager(n, std::move(made), items_of(axes, "a frame's axes"));
}

// Column i of a block of dates or time spans, as the array pandas keeps in such a column.
py::object Reader::column_of(Node* block, std::size_t i, std::size_t rows, bool copy) {
    Node* v = block->values.node();
    const std::size_t ndim = py::len(v->array.attr("shape"));
    py::object column;
    if (ndim == 2) {
        py::tuple shape = v->array.attr("shape");
        if (shape[0].cast<std::size_t>() != block->columns.size() || shape[1].cast<std::size_t>() != rows)
            refuse(texts::kReaderBadFrame);
        column = v->array.attr("__getitem__")(i);
    } else {
        if (ndim != 1 || block->columns.size() != 1 || py::len(v->array) != rows)
            refuse(texts::kReaderBadFrame);
        column = v->array;
    }
    Node values(Kind::DatetimeValues);
    values.array = column;
    values.tz = v->tz;
    values.timedelta = v->timedelta;
    return datetime_index(&values, py::none(), !v->timedelta, copy).attr("array");
}

// What a table holds once shown, charged before it is built: every cell, each array at every use
// (a block shared by two tables is two blocks), the labels and the attributes.
std::size_t Reader::table_weight(Node* manager, std::size_t ncols, std::size_t nrows) {
    if (ncols > kMaxColumns) refuse(texts::kReaderTooWide);
    if (nrows > kMaxRows) refuse(texts::kReaderTooLong);
    std::size_t placed = 0;
    std::size_t weight = kTableBytes + ncols * kColumnBytes + nrows * kCellBytes;
    for (Node* block : manager->blocks) {
        placed += block->columns.size();
        if (placed > ncols) refuse(texts::kReaderBadFrame);
        const std::size_t cells = block->columns.size() * nrows;
        weight += std::max(block->values.node()->weight, cells * kCellBytes);
        if (weight > budget_) refuse(texts::kReaderTooLarge);
    }
    if (placed != ncols) refuse(texts::kReaderBadFrame);
    return weight + manager->weight;
}

py::object Reader::frame_from(Node* manager) {
    py::module_ pd = lib("pd");
    const py::object& columns = manager->axes[0];
    const py::object& rows = manager->axes[1];
    const std::size_t ncols = py::len(columns);
    const std::size_t nrows = py::len(rows);
    charge(table_weight(manager, ncols, nrows));
    std::vector<bool> filled(ncols, false);
    std::vector<long long> order;
    py::list parts;
    for (Node* block : manager->blocks) {
        py::list labels;
        for (long long at : block->columns) {
            if (at < 0 || static_cast<std::size_t>(at) >= ncols || filled[at])
                refuse(texts::kReaderBadFrame);
            filled[at] = true;
            order.push_back(at);
            labels.append(py::int_(at));
        }
        Node* v = block->values.node();
        // A block's array that another table, index or cell took too is copied: each table owns
        // its cells.
        const bool shared = v->uses++ > 0;
        if (v->is_extension) {
            // An extension array is one column of its own.
            if (block->columns.size() != 1 || py::len(v->result) != nrows) refuse(texts::kReaderBadFrame);
            py::dict column;
            column[labels[0]] = shared ? v->result.attr("copy")() : v->result;
            parts.append(pd.attr("DataFrame")(column, "index"_a = pd.attr("RangeIndex")(nrows),
                                              "copy"_a = false));
            continue;
        }
        if (v->kind == Kind::DatetimeValues) {
            py::dict by_position;
            for (std::size_t i = 0; i < block->columns.size(); ++i)
                by_position[labels[i]] = column_of(block, i, nrows, shared);
            parts.append(pd.attr("DataFrame")(by_position, "index"_a = pd.attr("RangeIndex")(nrows)));
            continue;
        }
        py::object array = shared ? v->result.attr("copy")() : v->result;
        const std::size_t ndim = py::len(array.attr("shape"));
        if (ndim == 1 && block->columns.size() == 1 && py::len(array) == nrows)
            array = array.attr("reshape")(py::make_tuple(1, nrows));
        py::tuple shape = array.attr("shape");
        if (shape.size() != 2 || shape[0].cast<std::size_t>() != block->columns.size() ||
            shape[1].cast<std::size_t>() != nrows)
            refuse(texts::kReaderBadFrame);
        // The type is named, so that pandas keeps object columns as they are instead of
        // inferring dates from their values.
        parts.append(pd.attr("DataFrame")(array.attr("T"), "columns"_a = labels,
                                          "dtype"_a = array.attr("dtype"), "copy"_a = false));
    }
    if (order.size() != ncols) refuse(texts::kReaderBadFrame);
    py::object frame;
    if (ncols == 0) frame = pd.attr("DataFrame")("index"_a = pd.attr("RangeIndex")(nrows));
    else if (py::len(parts) == 1) frame = parts[0];
    else frame = pd.attr("concat")(parts, "axis"_a = 1);
    bool in_order = true;
    for (std::size_t i = 0; i < order.size(); ++i) in_order = in_order && order[i] == static_cast<long long>(i);
    if (!in_order) {
        py::list positions;
        for (std::size_t i = 0; i < ncols; ++i) positions.append(py::int_(i));
        frame = frame.attr("__getitem__")(positions);
    }
    frame.attr("index") = rows;
    frame.attr("columns") = columns;
    return frame;
}

void Reader::build_frame(Node* n, const Value& state) {
    Node* manager = nullptr;
    Value attrs;
    bool duplicates = true;
    for (auto& [key, value] : text_keyed(state, "a frame's state")) {
        if (key == "_mgr" || key == "_data") {
            manager = value.node();
            if (!manager || manager->kind != Kind::Manager) refuse(texts::kReaderBadFrame);
        } else if (key == "_typ") {
            if (as_text(value, "a frame's kind") != "dataframe") refuse(texts::kReaderBadFrame);
        } else if (key == "_metadata") {
            items_of(value, "a frame's metadata");
        } else if (key == "attrs" || key == "_attrs") {
            if (!is_none(value)) attrs = value;
        } else if (key == "_flags") {
            for (auto& [flag, on] : text_keyed(value, "a frame's flags")) {
                if (flag != "allows_duplicate_labels") refuse(texts::kReaderBadFrame);
                duplicates = as_bool(on, "a frame's flag");
            }
        } else {
            refuse(texts::kReaderBadFrame);
        }
    }
    if (!manager) refuse(texts::kReaderBadFrame);
    std::size_t depth = 1;
    Node* a = attrs.node();
    if (!attrs.empty() && (!a || a->kind != Kind::Dict)) refuse(texts::kReaderBadFrame);
    py::object attributes = a ? realize(attrs) : py::object();
    // pandas copies the attributes with every new form of the table.
    if (a) charge(a->weight);
    const std::size_t before = work_;
    py::object frame = frame_from(manager);
    if (a) {
        frame.attr("attrs") = attributes;
        depth = a->depth + 1;
    }
    n->weight = work_ - before + (a ? a->weight : 0);
    if (!duplicates) frame = frame.attr("set_flags")("allows_duplicate_labels"_a = false);
    n->result = frame;
    n->kind = Kind::Built;
    note_depth(n, depth);
}

// ---------------------------------------------------------------------------------------------
// Extension columns, each made by its public constructor from checked arrays.

// The array `v` stands for, taken by one more owner: copied when another took it before.
py::object Reader::take_array(const Value& v, const char* what) {
    py::object array = ndarray_of(v, what);
    // A period column's values come as one row of a 2-D block.
    py::tuple shape = array.attr("shape");
    if (shape.size() == 2 && shape[0].cast<std::size_t>() == 1) array = array.attr("reshape")(-1);
    else if (shape.size() != 1) refuse(texts::kReaderBadFrame);
    return v.node()->uses++ ? array.attr("copy")() : array;
}

std::string kind_of(const py::object& array) { return py::str(array.attr("dtype").attr("kind")); }

void Reader::extension_made(Node* n, py::object array, std::size_t weight) {
    charge(kArrayBytes + weight);
    n->result = std::move(array);
    n->kind = Kind::Built;
    n->is_extension = true;
    n->weight = kArrayBytes + weight;
}

// Categorical, StringArray and PeriodArray: (dtype, values, attributes) as NDArrayBacked
// pickles them.
void Reader::build_extension_backed(Node* n, const std::vector<Value>& s) {
    py::module_ pd = lib("pd");
    Node* dtype = s[0].node();
    if (!dtype || dtype->kind != Kind::Built) refuse(texts::kReaderBadFrame);
    for (auto& [key, value] : text_keyed(s[2], "an array's state"))
        if (key != "_cache") refuse(texts::kReaderBadFrame);
    const std::size_t weight = weight_of(s[1]);
    py::object values = take_array(s[1], "a column's values");
    if (n->sym == Sym::Categorical) {
        if (!py::isinstance(dtype->result, pd.attr("CategoricalDtype")) || kind_of(values) != "i")
            refuse(texts::kReaderBadFrame);
        extension_made(n, pd.attr("Categorical").attr("from_codes")(values, "dtype"_a = dtype->result),
                       weight + dtype->weight);
    } else if (n->sym == Sym::StringArray) {
        if (!py::isinstance(dtype->result, pd.attr("StringDtype")) || kind_of(values) != "O")
            refuse(texts::kReaderBadFrame);
        extension_made(n, pd.attr("array")(values, "dtype"_a = dtype->result), weight);
    } else {
        if (!py::isinstance(dtype->result, pd.attr("PeriodDtype")) || kind_of(values) != "i")
            refuse(texts::kReaderBadFrame);
        extension_made(n, pd.attr("arrays").attr("PeriodArray")(values, "dtype"_a = dtype->result),
                       weight);
    }
}

void Reader::build_extension_state(Node* n, const Value& state) {
    py::module_ pd = lib("pd");
    if (n->sym == Sym::CategoricalDtype) {
        py::object categories = py::none();
        py::object ordered = py::bool_(false);
        for (auto& [key, value] : text_keyed(state, "a categorical type")) {
            if (key == "categories" || key == "_categories") {
                if (!is_none(value)) categories = index_of(value, "a categorical type's categories");
                n->weight = weight_of(value);
            } else if (key == "_cache") {
            } else if (key == "ordered" || key == "_ordered") {
                ordered = is_none(value) ? py::object(py::bool_(false))
                                         : py::object(py::bool_(as_bool(value, "a categorical type")));
            } else {
                refuse(texts::kReaderBadFrame);
            }
        }
        n->result = pd.attr("CategoricalDtype")("categories"_a = categories, "ordered"_a = ordered);
        n->kind = Kind::Built;
        return;
    }
    if (n->sym == Sym::IntervalDtype) {
        std::string closed = "right";
        for (auto& [key, value] : text_keyed(state, "an interval type")) {
            if (key == "closed") closed = as_text(value, "an interval type");
            else if (key != "subtype" && key != "_cache") refuse(texts::kReaderBadFrame);
        }
        n->result = py::str(closed);  // the intervals themselves say what they hold
        n->kind = Kind::Built;
        return;
    }
    if (n->sym == Sym::IntervalArray) {
        // ({"_left": ..., "_right": ..., "_dtype": ...},)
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
        Node* t = type.node();
        if (!t || t->kind != Kind::Built || !py::isinstance<py::str>(t->result)) refuse(texts::kReaderBadFrame);
        auto side = [&](const Value& v) {
            Node* s = v.node();
            if (s && s->kind == Kind::DatetimeValues) return realize_leaf(v);
            return take_array(v, "an interval's bounds");
        };
        py::object l = side(left), r = side(right);
        extension_made(n, pd.attr("arrays").attr("IntervalArray").attr("from_arrays")(
                              l, r, "closed"_a = t->result),
                       weight_of(left) + weight_of(right));
        return;
    }
    // Nullable integers, floats and booleans: the values and a mask of the missing ones.
    Value data, mask;
    for (auto& [key, value] : text_keyed(state, "a nullable array")) {
        if (key == "_data") data = value;
        else if (key == "_mask") mask = value;
        else if (key != "_cache" && key != "_dtype" && key != "dtype") refuse(texts::kReaderBadFrame);
    }
    if (data.empty() || mask.empty()) refuse(texts::kReaderBadFrame);
    const std::size_t weight = weight_of(data) + weight_of(mask);
    py::object values = take_array(data, "a column's values");
    py::object missing = take_array(mask, "a column's mask");
    const std::string kind = kind_of(values);
    const char* made = n->sym == Sym::IntegerArray ? "IntegerArray"
                       : n->sym == Sym::FloatingArray ? "FloatingArray" : "BooleanArray";
    const bool fits = n->sym == Sym::IntegerArray ? (kind == "i" || kind == "u")
                      : n->sym == Sym::FloatingArray ? kind == "f" : kind == "b";
    if (!fits || kind_of(missing) != "b") refuse(texts::kReaderBadFrame);
    extension_made(n, pd.attr("arrays").attr(made)(values, missing), weight);
}

// CategoricalIndex and PeriodIndex (_new_Index with an extension array) and IntervalIndex.
Value Reader::extension_index(Sym cls, const Value& d) {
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
    py::object label = name.empty() ? py::object(py::none()) : realize(name);
    std::size_t weight = kIndexBytes + (name.empty() ? 0 : weight_of(name));
    py::object index;
    if (cls == Sym::IntervalIndex) {
        py::object l = index_of(left, "an index's bounds"), r = index_of(right, "an index's bounds");
        weight += weight_of(left) + weight_of(right);
        charge(weight);
        index = pd.attr("IntervalIndex").attr("from_arrays")(l, r, "closed"_a = closed, "name"_a = label);
    } else {
        Node* values = data.node();
        if (!values || !values->is_extension) refuse(texts::kReaderBadIndex);
        const char* type = cls == Sym::CategoricalIndex ? "Categorical" : "PeriodDtype";
        const bool fits = cls == Sym::CategoricalIndex
                              ? py::isinstance(values->result, pd.attr(type))
                              : py::isinstance(values->result.attr("dtype"), pd.attr(type));
        if (!fits) refuse(texts::kReaderBadIndex);
        weight += values->weight;
        charge(weight);
        index = pd.attr("Index")(values->uses++ ? values->result.attr("copy")() : values->result,
                                 "name"_a = label);
    }
    Value made = built(index);
    made.node()->weight = weight;
    return made;
}

py::object Reader::index_of(const Value& v, const char* what) {
    return built_of(v, lib("pd").attr("Index"), what, " is not an index");
}

py::object Reader::datetime_index(Node* values, const py::object& name, bool datetime, bool copy) {
    py::module_ pd = lib("pd");
    py::object index;
    if (!datetime) {
        index = pd.attr("TimedeltaIndex")(values->array, "name"_a = name, "copy"_a = copy);
    } else {
        index = pd.attr("DatetimeIndex")(values->array, "name"_a = name, "copy"_a = copy);
        if (!values->tz.is_none())
            index = index.attr("tz_localize")("UTC").attr("tz_convert")(values->tz);
    }
    // The constructor checks that the values follow the frequency.
    if (values->freq && !values->freq.is_none())
        index = pd.attr(datetime ? "DatetimeIndex" : "TimedeltaIndex")(index, "freq"_a = values->freq);
    return index;
}

Value Reader::new_index(Sym cls, const Value& d) {
    py::module_ pd = lib("pd");
    auto parts = text_keyed(d, "an index");
    auto part = [&](const char* key) {
        for (auto& [k, v] : parts)
            if (k == key) return v;
        return Value();
    };
    auto only = [&](std::initializer_list<const char*> keys) {
        for (auto& [k, v] : parts) {
            // A lambda may not capture a structured binding before C++20.
            const auto& name = k;
            if (std::none_of(keys.begin(), keys.end(), [&](const char* key) { return name == key; }))
                refuse(texts::kReaderBadIndex);
        }
    };
    std::size_t depth = 1;
    std::size_t weight = kIndexBytes;
    auto plain = [&](const Value& v) {
        if (v.empty()) return py::object(py::none());
        py::object o = realize(v);
        depth = std::max(depth, depth_of(v) + 1);
        weight += weight_of(v);
        return o;
    };
    // An index weighs its labels; every index made of a shared array counts it again.
    auto weighed = [&](py::object index) {
        charge(weight);
        Value made = built(std::move(index), depth);
        made.node()->weight = weight;
        return made;
    };
    // Each array is taken as it is by its first user, and copied by any other.
    auto taken = [&](const Value& v) {
        weight += weight_of(v);
        return v.node()->uses++ > 0;
    };
    if (cls == Sym::RangeIndex) {
        only({"name", "start", "stop", "step"});
        auto number = [&](const char* key, long long fallback) {
            Value v = part(key);
            return v.empty() ? fallback : as_int(v, "a range");
        };
        const long long step = number("step", 1);
        if (step == 0) refuse(texts::kReaderBadIndex);
        return weighed(pd.attr("RangeIndex")(number("start", 0), number("stop", 0), step,
                                             "name"_a = plain(part("name"))));
    }
    if (cls == Sym::MultiIndex) {
        only({"levels", "codes", "sortorder", "names"});
        py::list levels, codes;
        for (const Value& l : items_of(part("levels"), "an index's levels")) {
            levels.append(index_of(l, "an index's level"));
            depth = std::max(depth, depth_of(l) + 1);
            weight += weight_of(l);
        }
        for (const Value& c : items_of(part("codes"), "an index's codes")) {
            py::object array = ndarray_of(c, "an index's codes");
            if (py::str(array.attr("dtype").attr("kind")).cast<std::string>() != "i")
                refuse(texts::kReaderBadIndex);
            codes.append(taken(c) ? array.attr("copy")() : array);
        }
        Value sortorder = part("sortorder");
        py::object order = sortorder.empty() || is_none(sortorder)
                               ? py::object(py::none())
                               : py::object(py::int_(as_int(sortorder, "an index's order")));
        py::object names = plain(part("names"));
        charge(weight);  // checked before pandas checks the codes against the levels
        return weighed(pd.attr("MultiIndex")("levels"_a = levels, "codes"_a = codes,
                                             "sortorder"_a = order, "names"_a = names,
                                             "verify_integrity"_a = true));
    }
    only({"data", "name", "dtype", "freq", "tz"});
    Value data = part("data");
    py::object name = plain(part("name"));
    py::object freq = freq_of(part("freq"));
    Node* values = data.node();
    if (values && values->kind == Kind::DatetimeValues) {
        if (py::len(values->array.attr("shape")) != 1) refuse(texts::kReaderBadIndex);
        const bool dates = !values->timedelta;
        if ((cls == Sym::DatetimeIndex) != dates || (cls != Sym::DatetimeIndex && cls != Sym::TimedeltaIndex))
            refuse(texts::kReaderBadIndex);
        const bool copy = taken(data);
        return weighed(datetime_index(values, name, dates, copy));
    }
    py::object array = ndarray_of(data, "an index's data");
    if (py::len(array.attr("shape")) != 1) refuse(texts::kReaderBadIndex);
    depth = std::max(depth, depth_of(data) + 1);
    const bool copy = taken(data);
    const std::string kind = py::str(array.attr("dtype").attr("kind"));
    if (cls == Sym::DatetimeIndex || cls == Sym::TimedeltaIndex) {
        if (kind != (cls == Sym::DatetimeIndex ? "M" : "m")) refuse(texts::kReaderBadIndex);
        // The older form: the values as a plain array, the zone and frequency beside them.
        Node older(Kind::DatetimeValues);
        older.array = array;
        older.tz = py::none();
        older.freq = freq;
        Value tz = part("tz");
        if (!tz.empty()) older.tz = tzinfo_of(tz);
        return weighed(datetime_index(&older, name, cls == Sym::DatetimeIndex, copy));
    }
    if (cls == Sym::NumericIndex && kind != "i" && kind != "u" && kind != "f") refuse(texts::kReaderBadIndex);
    if (cls != Sym::Index && cls != Sym::NumericIndex) refuse(texts::kReaderBadIndex);
    return weighed(pd.attr("Index")(array, "dtype"_a = array.attr("dtype"), "name"_a = name,
                                    "copy"_a = copy));
}

// ---------------------------------------------------------------------------------------------
// REDUCE: what each symbol makes of its arguments.

Value Reader::reduce(Sym sym, std::vector<Value> args) {
    switch (sym) {
        case Sym::Set:
        case Sym::FrozenSet: {
            Node* n = make(sym == Sym::Set ? Kind::Set : Kind::FrozenSet);
            if (args.size() > 1) refuse(texts::kReaderNotCallable);
            if (!args.empty()) {
                std::vector<Value> items = items_of(args[0], "a set's items");
                add_to(n, items);
            }
            return Value::of(n);
        }
        case Sym::Complex: {
            if (args.size() != 2) refuse(texts::kReaderNotCallable);
            auto part = [](const Value& v) {
                if (!v.obj() || !(PyFloat_Check(v.obj()) || PyLong_Check(v.obj())))
                    refuse(texts::kReaderNotCallable);
                const double d = PyFloat_AsDouble(v.obj());
                if (PyErr_Occurred()) throw py::error_already_set();
                return d;
            };
            return Value::steal(PyComplex_FromDoubles(part(args[0]), part(args[1])));
        }
        case Sym::Bytes:
        case Sym::ByteArray: {
            PyObject* raw = nullptr;
            py::object made;
            if (args.empty()) {
                made = py::bytes("");
            } else if (args.size() == 1 && args[0].obj() && PyBytes_Check(args[0].obj())) {
                made = borrowed(args[0].obj());
            } else if (args.size() == 2 && is_text(args[0]) &&
                       (as_text(args[1], "an encoding") == "latin-1" ||
                        as_text(args[1], "an encoding") == "latin1")) {
                raw = PyUnicode_AsLatin1String(args[0].obj());
                if (!raw) throw py::error_already_set();
                made = py::reinterpret_steal<py::object>(raw);
            } else {
                refuse(texts::kReaderNotCallable);
            }
            if (sym == Sym::Bytes) return Value::of(made);
            return Value::steal(PyByteArray_FromObject(made.ptr()));
        }
        case Sym::CodecsEncode: {
            if (args.size() != 2 || !is_text(args[0])) refuse(texts::kReaderNotCallable);
            const std::string encoding = as_text(args[1], "an encoding");
            if (encoding != "latin1" && encoding != "latin-1") refuse(texts::kReaderNotCallable);
            return Value::steal(PyUnicode_AsLatin1String(args[0].obj()));
        }
        case Sym::Slice: {
            if (args.size() != 3) refuse(texts::kReaderNotCallable);
            for (const Value& a : args)
                if (!is_none(a)) as_int(a, "a slice");
            return Value::steal(PySlice_New(args[0].obj(), args[1].obj(), args[2].obj()));
        }
        case Sym::Reconstructor: {
            // copyreg._reconstructor(cls, object, None) is an empty object of cls, as NEWOBJ.
            if (args.size() != 3 || symbol_of(args[1]) != Sym::Object || !is_none(args[2]))
                refuse(texts::kReaderNotCallable);
            op_newobj(args[0], Value::steal(PyTuple_New(0)));
            return pop();
        }
        case Sym::OrderedDict: {
            Node* n = make(Kind::OrderedDict);
            if (args.size() > 1) refuse(texts::kReaderNotCallable);
            if (!args.empty()) {
                std::vector<Value> flat;
                for (const Value& pair : items_of(args[0], "a mapping's items")) {
                    std::vector<Value> kv = tuple_items(pair, 2, "a mapping's item");
                    flat.push_back(kv[0]);
                    flat.push_back(kv[1]);
                }
                add_to(n, flat);
            }
            return Value::of(n);
        }
        case Sym::DType: {
            if (args.size() != 3) refuse(texts::kReaderBadDtype);
            Node* n = make(Kind::DType);
            n->base = as_text(args[0], "a dtype");
            return Value::of(n);
        }
        case Sym::Reconstruct: {
            if (args.size() != 3 || symbol_of(args[0]) != Sym::NdArray) refuse(texts::kReaderBadArray);
            return Value::of(make(Kind::ArrayPending));
        }
        case Sym::Scalar: return scalar(args);
        case Sym::FromBuffer: return from_buffer(args);
        case Sym::UnpickleBlock: {
            if (args.size() != 3 || as_int(args[2], "a block's dimensions") != 2)
                refuse(texts::kReaderBadFrame);
            return make_block(args[0], args[1]);
        }
        case Sym::BlockManager: {
            if (args.size() != 2) refuse(texts::kReaderBadFrame);
            Node* n = make(Kind::Manager);
            build_manager(n, items_of(args[0], "a frame's blocks"), items_of(args[1], "a frame's axes"));
            return Value::of(n);
        }
        case Sym::NewIndex:
        case Sym::NewDatetimeIndex: {
            if (args.size() != 2) refuse(texts::kReaderBadIndex);
            const Sym cls = symbol_of(args[0]);
            if (sym == Sym::NewDatetimeIndex && cls != Sym::DatetimeIndex) refuse(texts::kReaderBadIndex);
            if (cls == Sym::CategoricalIndex || cls == Sym::PeriodIndex) return extension_index(cls, args[1]);
            return new_index(cls, args[1]);
        }
        case Sym::UnpickleBacked: {
            if (args.size() != 3) refuse(texts::kReaderBadTime);
            const Sym cls = symbol_of(args[0]);
            if (cls != Sym::DatetimeArray && cls != Sym::TimedeltaArray && cls != Sym::Categorical &&
                cls != Sym::StringArray && cls != Sym::PeriodArray)
                refuse(texts::kReaderBadTime);
            Node* n = make(Kind::BackedPending);
            n->sym = cls;
            return Value::of(n);
        }
        case Sym::UnpickleTimestamp: return timestamp(args);
        case Sym::UnpickleTimedelta: return timedelta(args);
        case Sym::NatUnpickle:
            if (args.size() != 1 || !is_none(args[0])) refuse(texts::kReaderBadTime);
            return built(lib("pd").attr("NaT"));
        case Sym::DateTime:
        case Sym::Date:
        case Sym::Time:
        case Sym::TimeDelta:
        case Sym::TimeZone: return datetime_value(sym, args);
        case Sym::PytzUtc:
            if (!args.empty()) refuse(texts::kReaderBadTime);
            return built(lib("datetime").attr("timezone").attr("utc"));
        case Sym::PytzZone:
        case Sym::ZoneInfoUnpickle: {
            if (args.empty() || args.size() > 4) refuse(texts::kReaderBadTime);
            const std::string zone = as_text(args[0], "a time zone");
            // The zone's own database is asked by name; a name it does not know is refused there.
            if (sym == Sym::ZoneInfoUnpickle) return built(import_module("zoneinfo").attr("ZoneInfo")(zone));
            py::object tz = import_module("pytz").attr("timezone")(zone);
            return built(args.size() == 1 ? tz : pytz_offset_form(tz, args));
        }
        case Sym::PytzFixed:
            if (args.size() != 1) refuse(texts::kReaderBadTime);
            return built(import_module("pytz").attr("FixedOffset")(as_int(args[0], "a time zone offset")));
        case Sym::GetAttr: {
            if (args.size() != 2 || symbol_of(args[0]) != Sym::ZoneInfoClass ||
                !is_text(args[1]) || as_text(args[1], "a name") != "_unpickle")
                refuse(texts::kReaderNotCallable);
            Node* n = make(Kind::Global);
            n->sym = Sym::ZoneInfoUnpickle;
            return Value::of(n);
        }
        case Sym::Decimal:
            if (args.size() != 1 || !is_text(args[0])) refuse(texts::kReaderNotCallable);
            return built(import_module("decimal").attr("Decimal")(borrowed(args[0].obj())));
        case Sym::Fraction: return fraction(args);
        case Sym::UnpickleInterval: {
            if (args.size() != 3 || symbol_of(args[0]) != Sym::IntervalArray) refuse(texts::kReaderBadFrame);
            Node* n = make(Kind::StatePending);
            n->sym = Sym::IntervalArray;
            return Value::of(n);
        }
        case Sym::StringDtype: {
            // pandas 2.3 adds the missing-value marker: NA, or NaN for the "str" type.
            if (args.empty() || args.size() > 2) refuse(texts::kReaderBadFrame);
            py::object type = lib("pd").attr("StringDtype");
            const std::string storage = as_text(args[0], "a text type");
            if (storage != "python") refuse(texts::kReaderBadFrame);
            if (args.size() == 1 || args[1].node()) return built(type(storage));
            return built(type(storage, "na_value"_a = borrowed(args[1].obj())));
        }
        case Sym::PeriodDtype:
            if (args.size() != 1) refuse(texts::kReaderBadFrame);
            return built(lib("pd").attr("PeriodDtype")(as_text(args[0], "a period type")));
        case Sym::NewIntervalIndex: {
            if (args.size() != 2 || symbol_of(args[0]) != Sym::IntervalIndex) refuse(texts::kReaderBadIndex);
            return extension_index(Sym::IntervalIndex, args[1]);
        }
        default: refuse(texts::kReaderNotCallable);
    }
}

// Raises the Python error that stands for a refusal.
[[noreturn]] void raise_refusal(const Refusal& r) {
    py::object type = r.cut ? py::reinterpret_borrow<py::object>(PyExc_EOFError)
                            : mod("pickle").attr("UnpicklingError");
    PyErr_SetObject(type.ptr(), py::str(r.reason).ptr());
    throw py::error_already_set();
}

}  // namespace

py::object read_pickle_content(const py::bytes& content, PickleAllow allow) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(content.ptr(), &data, &size) < 0) throw py::error_already_set();
    if (size == 0) raise_refusal(Refusal{texts::kReaderEmpty, true});
    try {
        Reader reader(data, static_cast<std::size_t>(size), allow);
        return reader.run();
    } catch (const Refusal& r) {
        raise_refusal(r);
    } catch (const py::error_already_set&) {
        throw;
    } catch (const std::bad_alloc&) {
        // What a stream asks for is bounded before it is allocated; this stays a refusal
        // however the memory ran out.
        raise_refusal(Refusal{texts::kReaderTooLarge, false});
    } catch (const std::exception&) {
        // A part of a value that a library call refused in C++ (a size that does not fit).
        raise_refusal(Refusal{texts::kReaderBadOpcode, false});
    }
}

bool holds_plain_values_only(const py::handle& value) {
    std::vector<PyObject*> todo{value.ptr()};
    std::size_t seen = 0;
    while (!todo.empty()) {
        PyObject* v = todo.back();
        todo.pop_back();
        // A value the reader made cannot hold itself deeper than its bound; this only keeps the
        // walk finite for values made elsewhere.
        if (++seen > kMaxPickleContent) return false;
        if (v == Py_None || PyBool_Check(v) || PyLong_CheckExact(v) || PyFloat_CheckExact(v) ||
            PyComplex_CheckExact(v) || PyUnicode_CheckExact(v) || PyBytes_CheckExact(v) ||
            PyByteArray_CheckExact(v))
            continue;
        if (PyTuple_CheckExact(v) || PyList_CheckExact(v)) {
            PyObject* seq = PySequence_Fast(v, "");
            if (!seq) throw py::error_already_set();
            const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
            for (Py_ssize_t i = 0; i < n; ++i) todo.push_back(PySequence_Fast_GET_ITEM(seq, i));
            Py_DECREF(seq);
        } else if (PyDict_CheckExact(v)) {
            PyObject *key = nullptr, *item = nullptr;
            Py_ssize_t pos = 0;
            while (PyDict_Next(v, &pos, &key, &item)) {
                todo.push_back(key);
                todo.push_back(item);
            }
        } else if (PyAnySet_CheckExact(v)) {
            py::object items = py::reinterpret_steal<py::object>(PySequence_List(v));
            if (!items) throw py::error_already_set();
            for (py::handle item : items) todo.push_back(item.ptr());
            // The list goes away here, but the set it was made from holds every item.
        } else {
            return false;
        }
    }
    return true;
}

py::object gunzip_bounded(const py::bytes& raw) {
    py::object zlib = mod("zlib");
    const char* data = PyBytes_AS_STRING(raw.ptr());
    const std::size_t size = static_cast<std::size_t>(PyBytes_GET_SIZE(raw.ptr()));
    auto member_at = [&](std::size_t at) {
        return size - at >= 2 && data[at] == '\x1f' && data[at + 1] == '\x8b';
    };
    if (!member_at(0)) return py::none();
    py::memoryview view(raw);
    py::list pieces;
    std::size_t total = 0;
    std::size_t at = 0;
    while (at < size) {
        if (!member_at(at)) {
            // After the members only padding of zeros may follow, as gzip itself allows.
            if (std::any_of(data + at, data + size, [](char c) { return c != 0; })) return py::none();
            break;
        }
        py::object unpack = zlib.attr("decompressobj")(31);
        // The first member gets the whole input at once. Later ones get pieces that grow with
        // the member: zlib copies what it has left over once a member ends, so the pieces keep
        // that copy in proportion to the member (a file of many empty members is unpacked in
        // time linear in its size).
        std::size_t piece_size = at == 0 ? size : 256;
        while (true) {
            if (at >= size) raise_refusal(Refusal{texts::kReaderCut, true});
            const std::size_t n = std::min(piece_size, size - at);
            py::object piece;
            try {
                piece = unpack.attr("decompress")(view[py::slice(at, at + n, 1)],
                                                  kMaxPickleContent + 1 - total);
            } catch (py::error_already_set& err) {
                if (!err.matches(zlib.attr("error"))) throw;
                return py::none();
            }
            total += py::len(piece);
            if (total > kMaxPickleContent) raise_refusal(Refusal{texts::kReaderTooLarge, false});
            if (py::len(piece)) pieces.append(piece);
            if (py::bool_(unpack.attr("eof"))) {
                at += n - py::len(unpack.attr("unused_data"));
                break;
            }
            at += n;
            piece_size = std::min<std::size_t>(piece_size * 2, kReadPiece);
        }
    }
    if (py::len(pieces) == 1) return pieces[0];
    return py::bytes("").attr("join")(pieces);
}

// The whole content of a binary stream, read in pieces, refused beyond the bound.
static py::bytes read_bounded(const py::object& stream) {
    py::list pieces;
    std::size_t total = 0;
    // A regular file is read in one piece of the size it has; whatever follows (a file that grew,
    // a device that has no size) is read in bounded pieces.
    const auto size = py::cast<std::size_t>(
        mod("os").attr("fstat")(stream.attr("fileno")()).attr("st_size"));
    if (size > kMaxPickleContent) raise_refusal(Refusal{texts::kReaderTooLarge, false});
    if (size > 0) {
        py::object whole = stream.attr("read")(size);
        total = py::len(whole);
        if (total < size) return whole;
        pieces.append(whole);
    }
    while (true) {
        py::object piece = stream.attr("read")(kReadPiece);
        const std::size_t n = py::len(piece);
        if (n == 0) break;
        total += n;
        if (total > kMaxPickleContent) raise_refusal(Refusal{texts::kReaderTooLarge, false});
        pieces.append(piece);
    }
    if (py::len(pieces) == 1) return pieces[0];
    return py::bytes("").attr("join")(pieces);
}

py::bytes read_file_bounded(const py::object& path) {
    py::object stream = py::module_::import("builtins").attr("open")(path, "rb");
    try {
        py::bytes content = read_bounded(stream);
        stream.attr("close")();
        return content;
    } catch (...) {
        stream.attr("close")();
        throw;
    }
}

}  // namespace wm::files
