// The names a stream may use, and which builder each one runs: the one place where the opcode
// machine's questions meet the builders of Python's, numpy's and pandas' values.
#include "files/study_reader/symbols.h"

#include <cstring>
#include <string>

namespace wm::files::study_reader {

namespace {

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
    // pandas 2.3's "str" columns (future.infer_string): texts whose missing value is NaN.
    {"pandas.core.arrays.string_", "StringArrayNumpySemantics", Sym::StringArray, false},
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
    // The calendar frequencies of date indexes and periods (freq="MS", "W", "YE", "B", ...).
    {"pandas._libs.tslibs.offsets", "MonthBegin", Sym::CalendarOffset, false},
    {"pandas._libs.tslibs.offsets", "MonthEnd", Sym::CalendarOffset, false},
    {"pandas._libs.tslibs.offsets", "BusinessMonthBegin", Sym::CalendarOffset, false},
    {"pandas._libs.tslibs.offsets", "BusinessMonthEnd", Sym::CalendarOffset, false},
    {"pandas._libs.tslibs.offsets", "SemiMonthBegin", Sym::CalendarOffset, false},
    {"pandas._libs.tslibs.offsets", "SemiMonthEnd", Sym::CalendarOffset, false},
    {"pandas._libs.tslibs.offsets", "Week", Sym::CalendarOffset, false},
    {"pandas._libs.tslibs.offsets", "QuarterBegin", Sym::CalendarOffset, false},
    {"pandas._libs.tslibs.offsets", "QuarterEnd", Sym::CalendarOffset, false},
    {"pandas._libs.tslibs.offsets", "BQuarterBegin", Sym::CalendarOffset, false},
    {"pandas._libs.tslibs.offsets", "BQuarterEnd", Sym::CalendarOffset, false},
    {"pandas._libs.tslibs.offsets", "YearBegin", Sym::CalendarOffset, false},
    {"pandas._libs.tslibs.offsets", "YearEnd", Sym::CalendarOffset, false},
    {"pandas._libs.tslibs.offsets", "BYearBegin", Sym::CalendarOffset, false},
    {"pandas._libs.tslibs.offsets", "BYearEnd", Sym::CalendarOffset, false},
    {"pandas._libs.tslibs.offsets", "BusinessDay", Sym::CalendarOffset, false},
    // Periods and intervals in cells: what a period or interval column shows once displayed.
    {"pandas._libs.tslibs.period", "Period", Sym::Period, false},
    {"pandas._libs.interval", "Interval", Sym::Interval, false},
};

// What each symbol does when the stream calls it (REDUCE) and when it makes an empty object of
// it (NEWOBJ); none for what it may not do. In the order of Sym.
struct Action {
    Sym sym;
    Call call;
    Empty empty;
};

constexpr Action kActions[] = {
    {Sym::Set, call_set, nullptr},
    {Sym::FrozenSet, call_set, nullptr},
    {Sym::Complex, call_complex, nullptr},
    {Sym::ByteArray, call_bytes, nullptr},
    {Sym::Bytes, call_bytes, nullptr},
    {Sym::CodecsEncode, call_codecs_encode, nullptr},
    {Sym::Slice, call_slice, nullptr},
    {Sym::Reconstructor, call_reconstructor, nullptr},
    {Sym::Object, nullptr, nullptr},
    {Sym::OrderedDict, call_ordered_dict, nullptr},
    {Sym::NdArray, nullptr, nullptr},
    {Sym::DType, call_dtype, nullptr},
    {Sym::Reconstruct, call_reconstruct, nullptr},
    {Sym::Scalar, call_scalar, nullptr},
    {Sym::FromBuffer, call_from_buffer, nullptr},
    {Sym::DataFrame, nullptr, empty_frame},
    {Sym::BlockManager, call_block_manager, empty_manager},
    {Sym::UnpickleBlock, call_unpickle_block, nullptr},
    {Sym::NewIndex, call_new_index, nullptr},
    {Sym::Index, nullptr, nullptr},
    {Sym::NumericIndex, nullptr, nullptr},
    {Sym::RangeIndex, nullptr, nullptr},
    {Sym::MultiIndex, nullptr, nullptr},
    {Sym::DatetimeIndex, nullptr, nullptr},
    {Sym::NewDatetimeIndex, call_new_index, nullptr},
    {Sym::TimedeltaIndex, nullptr, nullptr},
    {Sym::UnpickleBacked, call_unpickle_backed, nullptr},
    {Sym::DatetimeArray, nullptr, nullptr},
    {Sym::TimedeltaArray, nullptr, nullptr},
    {Sym::DatetimeTZDtype, nullptr, empty_tz_dtype},
    {Sym::UnpickleTimestamp, call_timestamp, nullptr},
    {Sym::UnpickleTimedelta, call_timedelta, nullptr},
    {Sym::NatUnpickle, call_nat, nullptr},
    {Sym::NA, nullptr, nullptr},
    {Sym::DateTime, call_datetime, nullptr},
    {Sym::Date, call_datetime, nullptr},
    {Sym::Time, call_datetime, nullptr},
    {Sym::TimeDelta, call_datetime, nullptr},
    {Sym::TimeZone, call_datetime, nullptr},
    {Sym::PytzUtc, call_pytz_utc, nullptr},
    {Sym::PytzZone, call_named_zone, nullptr},
    {Sym::PytzFixed, call_pytz_fixed, nullptr},
    {Sym::ZoneInfoClass, nullptr, nullptr},
    {Sym::ZoneInfoUnpickle, call_named_zone, nullptr},
    {Sym::GetAttr, call_getattr, nullptr},
    {Sym::Tick, call_offset, nullptr},
    {Sym::CalendarOffset, call_offset, nullptr},
    {Sym::Period, call_period, nullptr},
    {Sym::Interval, call_interval, nullptr},
    {Sym::Decimal, call_decimal, nullptr},
    {Sym::Fraction, call_fraction, nullptr},
    {Sym::Categorical, nullptr, nullptr},
    {Sym::CategoricalDtype, nullptr, empty_with_state},
    {Sym::StringArray, nullptr, nullptr},
    {Sym::StringDtype, call_string_dtype, nullptr},
    {Sym::PeriodArray, nullptr, nullptr},
    {Sym::PeriodDtype, call_period_dtype, nullptr},
    {Sym::IntegerArray, nullptr, empty_with_state},
    {Sym::FloatingArray, nullptr, empty_with_state},
    {Sym::BooleanArray, nullptr, empty_with_state},
    {Sym::MaskedDtype, nullptr, empty_masked_dtype},
    {Sym::UnpickleInterval, call_unpickle_interval, nullptr},
    {Sym::IntervalArray, nullptr, nullptr},
    {Sym::IntervalDtype, nullptr, empty_with_state},
    {Sym::CategoricalIndex, nullptr, nullptr},
    {Sym::PeriodIndex, nullptr, nullptr},
    {Sym::IntervalIndex, nullptr, nullptr},
    {Sym::NewIntervalIndex, call_new_interval_index, nullptr},
};

constexpr bool in_symbol_order() {
    std::size_t at = 0;
    for (const Action& a : kActions)
        if (static_cast<std::size_t>(a.sym) != at++) return false;
    return at == static_cast<std::size_t>(Sym::Count);
}
static_assert(in_symbol_order(), "kActions holds one entry for each symbol, in the order of Sym");

// What BUILD completes, by the shape of the object waiting for it.
Build build_for(Shape shape) {
    switch (shape) {
        case Shape::DTypePending: return build_dtype;
        case Shape::ArrayPending: return build_array;
        case Shape::FramePending: return build_frame;
        case Shape::BackedPending: return build_backed;
        case Shape::TzDtypePending: return build_tz_dtype;
        case Shape::ManagerPending: return build_manager_state;
        case Shape::StatePending: return build_extension_state;
        default: return nullptr;
    }
}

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

}  // namespace

std::uint16_t StudyBuilders::symbol(const std::string& module, const std::string& name) {
    const std::string canonical = canonical_module(module);
    for (const SymbolEntry& e : kSymbols) {
        if (canonical == e.module && name == e.name &&
            (e.plain || allow_ == PickleAllow::StudyFile))
            return static_cast<std::uint16_t>(e.sym);
    }
    refuse(std::string(texts::kRefusedGlobal) + module + "." + name);
}

Value StudyBuilders::call(Machine& m, const Node& callee, std::vector<Value> args) {
    const Call call = kActions[callee.sym].call;
    if (!call) refuse(texts::kReaderNotCallable);
    return call(m, callee, args);
}

Value StudyBuilders::empty(Machine& m, const Node& cls) {
    const Empty empty = kActions[cls.sym].empty;
    if (!empty) refuse(texts::kReaderNotCallable);
    return empty(m, cls);
}

void StudyBuilders::build(Machine& m, Node& target, const Value& state) {
    if (target.kind == Kind::Built) {
        build_on_dtype(m, target, state);
        return;
    }
    const Build build = build_for(static_cast<Shape>(target.tag));
    if (!build) refuse(texts::kReaderBadBuild);
    build(m, target, state);
}

// The machine's builders are always the study reader's.
void note_text_table(Machine& m, const py::object& frame) {
    static_cast<StudyBuilders&>(m.builders()).note_text_table(frame);
}

py::dict& made_axes(Machine& m) { return static_cast<StudyBuilders&>(m.builders()).axes(); }

std::map<RangeKey, py::object>& made_ranges(Machine& m) {
    return static_cast<StudyBuilders&>(m.builders()).ranges();
}

py::object StudyBuilders::value_of(Machine& m, Node& n) {
    if (n.kind == Kind::Global) return missing_value(n);
    switch (static_cast<Shape>(n.tag)) {
        case Shape::DType: return dtype_value(n);
        case Shape::DatetimeValues: return datetime_values_value(m, n);
        default: refuse(texts::kReaderIncomplete);
    }
}

}  // namespace wm::files::study_reader
