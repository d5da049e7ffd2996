// Builders of pandas' single values: time stamps, time spans, the fixed frequencies an index
// carries, and the missing-value markers NaT and NA.
#include <cstring>
#include <string>
#include <vector>

#include "files/study_reader/builders.h"

namespace wm::files::study_reader {

using namespace pybind11::literals;

namespace {

const char* unit_of_reso(long long reso) {
    switch (reso) {
        case 7: return "s";
        case 8: return "ms";
        case 9: return "us";
        case 10: return "ns";
        default: refuse(texts::kReaderBadTime);
    }
}

}  // namespace

py::object freq_of(const Value& v) {
    if (v.empty() || is_none(v)) return py::none();
    return built_of(v, lib("pd").attr("offsets").attr("BaseOffset"), texts::kReaderBadTime);
}

Value call_timestamp(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() < 3 || args.size() > 4) refuse(texts::kReaderBadTime);
    const long long value = as_int(args[0], "a time stamp");
    freq_of(args[1]);  // older pandas kept a frequency on time stamps; the pandas in use has none
    py::object tz = tzinfo_of(args[2]);
    const char* unit = args.size() == 4 ? unit_of_reso(as_int(args[3], "a time stamp")) : "ns";
    py::object make = lib("pd").attr(interned_name("Timestamp"));
    py::object stamp;
    if (std::strcmp(unit, "ns") == 0) {
        // A number of nanoseconds is a time stamp's own form, counted from 1970 in UTC, and one
        // call makes it in its zone (a study of zoned dates saves each as one).
        static PyObject* const keywords = keyword_names({"tz"});
        stamp = call_kw(make, {py::int_(value)}, keywords, {tz});
    } else {
        stamp = make(lib("np").attr("datetime64")(value, unit));
        if (!tz.is_none()) stamp = stamp.attr("tz_localize")("UTC").attr("tz_convert")(tz);
    }
    return scalar(m, stamp, 0, tz.is_none() ? 0 : weight_of(args[2]));
}

Value call_timedelta(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.empty() || args.size() > 2) refuse(texts::kReaderBadTime);
    const long long value = as_int(args[0], "a time span");
    const char* unit = args.size() == 2 ? unit_of_reso(as_int(args[1], "a time span")) : "ns";
    return scalar(m, lib("pd").attr("Timedelta")(lib("np").attr("timedelta64")(value, unit)), 0);
}

// A frequency: Day, Hour, ... Nano with their count, or a calendar one (months, weeks, quarters,
// years, business days) with the one setting its class takes: (n, normalize[, setting]).
Value call_offset(Machine& m, const Node& callee, const std::vector<Value>& args) {
    if (args.empty() || args.size() > 3) refuse(texts::kReaderBadTime);
    const long long n = as_int(args[0], "a frequency");
    const bool normalize = args.size() >= 2 && as_bool(args[1], "a frequency");
    py::object cls = lib("pd").attr("offsets").attr(callee.name.c_str());
    if (args.size() < 3) return m.made(cls(n, normalize), 0);
    if (symbol_of(callee) == Sym::Tick) refuse(texts::kReaderBadTime);
    py::object setting;
    if (callee.name == "BusinessDay")
        setting = built_of(args[2], lib("datetime").attr("timedelta"), texts::kReaderBadTime);
    else if (is_none(args[2]) && callee.name == "Week")
        setting = py::none();
    else
        setting = py::int_(as_int(args[2], "a frequency"));
    return m.made(cls(n, normalize, setting), 0);
}

// Period(None, freq, ordinal), as a period pickles itself.
Value call_period(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 3 || !is_none(args[0])) refuse(texts::kReaderBadTime);
    py::object freq = freq_of(args[1]);
    if (freq.is_none()) refuse(texts::kReaderBadTime);
    py::object period = lib("pd").attr("Period")("ordinal"_a = as_int(args[2], "a period"), "freq"_a = freq);
    // A period past what dates can show is refused here, not in a cell.
    const std::size_t shown = py::len(py::str(period));
    return scalar(m, period, shown);
}

// Interval(left, right, closed): bounds that are numbers, time stamps or time spans.
Value call_interval(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 3) refuse(texts::kReaderBadFrame);
    for (std::size_t i = 0; i < 2; ++i) {
        PyObject* o = args[i].obj();
        const Node* n = args[i].node();
        const bool number = o && (PyLong_Check(o) || PyFloat_Check(o)) && !PyBool_Check(o);
        if (!number && !(n && n->cell && n->kind == Kind::Built)) refuse(texts::kReaderBadFrame);
    }
    const std::string closed = as_text(args[2], "an interval");
    if (closed != "right" && closed != "left" && closed != "both" && closed != "neither")
        refuse(texts::kReaderBadFrame);
    return scalar(m, lib("pd").attr("Interval")(m.realize_leaf(args[0]), m.realize_leaf(args[1]),
                                                "closed"_a = closed),
                  0, add_sizes(weight_of(args[0]), weight_of(args[1])));
}

Value call_nat(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 1 || !is_none(args[0])) refuse(texts::kReaderBadTime);
    return scalar(m, lib("pd").attr("NaT"), 0);
}

// pandas' NA is the one name a stream may use as a value.
py::object missing_value(Node& n) {
    if (symbol_of(n) != Sym::NA) refuse(texts::kReaderNameAsValue);
    n.result = lib("pd").attr("NA");
    return n.result;
}

}  // namespace wm::files::study_reader
