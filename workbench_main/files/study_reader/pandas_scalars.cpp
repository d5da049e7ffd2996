// Builders of pandas' single values: time stamps, time spans, the fixed frequencies an index
// carries, and the missing-value markers NaT and NA.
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
    return built_of(v, lib("pd").attr("offsets").attr("Tick"), texts::kReaderBadTime);
}

Value call_timestamp(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() < 3 || args.size() > 4) refuse(texts::kReaderBadTime);
    const long long value = as_int(args[0], "a time stamp");
    freq_of(args[1]);  // older pandas kept a frequency on time stamps; the pandas in use has none
    py::object tz = tzinfo_of(args[2]);
    const char* unit = args.size() == 4 ? unit_of_reso(as_int(args[3], "a time stamp")) : "ns";
    py::object stamp = lib("pd").attr("Timestamp")(lib("np").attr("datetime64")(value, unit));
    if (!tz.is_none()) stamp = stamp.attr("tz_localize")("UTC").attr("tz_convert")(tz);
    return m.built(stamp);
}

Value call_timedelta(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.empty() || args.size() > 2) refuse(texts::kReaderBadTime);
    const long long value = as_int(args[0], "a time span");
    const char* unit = args.size() == 2 ? unit_of_reso(as_int(args[1], "a time span")) : "ns";
    return m.built(lib("pd").attr("Timedelta")(lib("np").attr("timedelta64")(value, unit)));
}

// Day, Hour, ... Nano: the class the stream named, with its count.
Value call_tick(Machine& m, const Node& callee, const std::vector<Value>& args) {
    if (args.empty() || args.size() > 2) refuse(texts::kReaderBadTime);
    const long long n = as_int(args[0], "a frequency");
    const bool normalize = args.size() == 2 && as_bool(args[1], "a frequency");
    return m.built(lib("pd").attr("offsets").attr(callee.name.c_str())(n, "normalize"_a = normalize));
}

Value call_nat(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 1 || !is_none(args[0])) refuse(texts::kReaderBadTime);
    return m.built(lib("pd").attr("NaT"));
}

// pandas' NA is the one name a stream may use as a value.
py::object missing_value(Node& n) {
    if (symbol_of(n) != Sym::NA) refuse(texts::kReaderNameAsValue);
    n.result = lib("pd").attr("NA");
    return n.result;
}

}  // namespace wm::files::study_reader
