// Builders of Python's own values: sets, complex numbers, bytes, slices, ordered mappings,
// decimal and fraction numbers, and datetime's dates, times, spans and time zones (with zoneinfo
// and pytz zones).
#include <algorithm>
#include <string>
#include <vector>

#include "files/study_reader/builders.h"

namespace wm::files::study_reader {

using namespace pybind11::literals;

Value scalar(Machine& m, py::object obj, std::size_t added, std::size_t parts) {
    Value v = m.made(std::move(obj), added, parts);
    v.node()->cell = true;
    return v;
}

namespace {

void check_cell_object(PyObject* o) {
    if (PySlice_Check(o)) refuse(texts::kReaderNotACell);
    if (PyTuple_Check(o))
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(o); ++i) check_cell_object(PyTuple_GET_ITEM(o, i));
}

}  // namespace

// Walked without recursion; a container checked once is not walked again where it is shared.
void check_cell(const Value& v) {
    std::vector<const Value*> todo{&v};
    while (!todo.empty()) {
        const Value* at = todo.back();
        todo.pop_back();
        if (PyObject* o = at->obj()) {
            check_cell_object(o);
            continue;
        }
        Node* n = at->node();
        if (n->kind == Kind::Built) {
            if (!n->cell) refuse(texts::kReaderNotACell);
        } else if (n->kind == Kind::Global) {
            if (symbol_of(*n) != Sym::NA) refuse(texts::kReaderNotACell);
        } else if (is_container(n->kind)) {
            if (n->cell_checked) continue;
            n->cell_checked = true;
            for (const Value& item : n->items) todo.push_back(&item);
        } else {
            refuse(texts::kReaderNotACell);
        }
    }
}

Value call_set(Machine& m, const Node& callee, const std::vector<Value>& args) {
    Node* n = m.make(symbol_of(callee) == Sym::Set ? Kind::Set : Kind::FrozenSet);
    if (args.size() > 1) refuse(texts::kReaderNotCallable);
    if (!args.empty()) {
        std::vector<Value> items = items_of(args[0], "a set's items");
        m.add_to(n, items);
    }
    return Value::of(n);
}

Value call_complex(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 2) refuse(texts::kReaderNotCallable);
    auto part = [](const Value& v) {
        if (!v.obj() || !(PyFloat_Check(v.obj()) || PyLong_Check(v.obj())))
            refuse(texts::kReaderNotCallable);
        const double d = PyFloat_AsDouble(v.obj());
        if (PyErr_Occurred()) throw py::error_already_set();
        return d;
    };
    return m.plain(PyComplex_FromDoubles(part(args[0]), part(args[1])));
}

Value call_bytes(Machine& m, const Node& callee, const std::vector<Value>& args) {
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
    if (symbol_of(callee) == Sym::Bytes) return m.plain(made.release().ptr());
    return m.plain(PyByteArray_FromObject(made.ptr()));
}

Value call_codecs_encode(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 2 || !is_text(args[0])) refuse(texts::kReaderNotCallable);
    const std::string encoding = as_text(args[1], "an encoding");
    if (encoding != "latin1" && encoding != "latin-1") refuse(texts::kReaderNotCallable);
    return m.plain(PyUnicode_AsLatin1String(args[0].obj()));
}

Value call_slice(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 3) refuse(texts::kReaderNotCallable);
    for (const Value& a : args)
        if (!is_none(a)) as_int(a, "a slice");
    return m.plain(PySlice_New(args[0].obj(), args[1].obj(), args[2].obj()));
}

// copyreg._reconstructor(cls, object, None) is an empty object of cls, as NEWOBJ.
Value call_reconstructor(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 3 || symbol_of(args[1]) != Sym::Object || !is_none(args[2]))
        refuse(texts::kReaderNotCallable);
    return m.new_object(args[0], Value::steal(PyTuple_New(0)));
}

Value call_ordered_dict(Machine& m, const Node&, const std::vector<Value>& args) {
    Node* n = m.make(Kind::OrderedDict);
    if (args.size() > 1) refuse(texts::kReaderNotCallable);
    if (!args.empty()) {
        std::vector<Value> flat;
        for (const Value& pair : items_of(args[0], "a mapping's items")) {
            std::vector<Value> kv = tuple_items(pair, 2, "a mapping's item");
            flat.push_back(kv[0]);
            flat.push_back(kv[1]);
        }
        m.add_to(n, flat);
    }
    return Value::of(n);
}

// Protocols 2 and 3 spell ZoneInfo._unpickle as getattr(ZoneInfo, "_unpickle"); nothing else
// may be asked of getattr.
Value call_getattr(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 2 || symbol_of(args[0]) != Sym::ZoneInfoClass ||
        !is_text(args[1]) || as_text(args[1], "a name") != "_unpickle")
        refuse(texts::kReaderNotCallable);
    Node* n = m.make(Kind::Global);
    n->sym = static_cast<std::uint16_t>(Sym::ZoneInfoUnpickle);
    return Value::of(n);
}

namespace {

// The exponent a number's text gives (after "e" or "E"), or 0; `digits` receives the count of
// its other digits. Checked before a library reads the text: a short text may stand for a
// number of a billion digits.
long long text_exponent(const std::string& text, std::size_t& digits) {
    digits = 0;
    std::size_t at = 0;
    for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at)
        if (text[at] >= '0' && text[at] <= '9') ++digits;
    if (at == text.size()) return 0;
    long long exponent = 0;
    bool negative = false;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-') negative = true;
        if (c < '0' || c > '9') continue;
        if (exponent > (kMaxExponent - (c - '0')) / 10) refuse(texts::kReaderLongNumber);
        exponent = exponent * 10 + (c - '0');
    }
    return negative ? -exponent : exponent;
}

}  // namespace

// Decimal(text): its digits are what the file holds, as many as a whole number may show; its
// exponent is kept within what the module's own contexts accept, so that no arithmetic or text
// form of it runs away.
Value call_decimal(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 1 || !is_text(args[0])) refuse(texts::kReaderNotCallable);
    std::size_t digits = 0;
    text_exponent(as_text(args[0], "a number"), digits);
    if (digits > kMaxIntDigits) refuse(texts::kReaderLongNumber);
    return scalar(m, import_module("decimal").attr("Decimal")(borrowed(args[0].obj())),
                  weight_of(args[0]));
}

// Fraction(numerator, denominator), or Fraction(text) as older Pythons wrote it. The parts are
// kept within what a text form of the value can show: a text's exponent makes its digits, and is
// weighed with them before the value is made.
Value call_fraction(Machine& m, const Node&, const std::vector<Value>& args) {
    py::object make = import_module("fractions").attr("Fraction");
    if (args.size() == 1 && is_text(args[0])) {
        if (PyUnicode_GET_LENGTH(args[0].obj()) > kMaxNumberDigits) refuse(texts::kReaderLongNumber);
        std::size_t digits = 0;
        const long long exponent = text_exponent(as_text(args[0], "a number"), digits);
        if (digits + static_cast<std::size_t>(exponent < 0 ? -exponent : exponent) >
            static_cast<std::size_t>(kMaxNumberDigits))
            refuse(texts::kReaderLongNumber);
        return scalar(m, make(borrowed(args[0].obj())), weight_of(args[0]));
    }
    if (args.size() != 2) refuse(texts::kReaderNotCallable);
    std::size_t weight = 0;
    for (const Value& part : args) {
        if (!part.obj() || !PyLong_CheckExact(part.obj()) ||
            py::int_(borrowed(part.obj())).attr("bit_length")().cast<long long>() > kMaxNumberBits)
            refuse(texts::kReaderLongNumber);
        weight += weight_of(part);
    }
    return scalar(m, make(borrowed(args[0].obj()), borrowed(args[1].obj())), weight);
}

// ---------------------------------------------------------------------------------------------
// Dates, times and time zones.

py::object tzinfo_of(const Value& v) {
    if (is_none(v)) return py::none();
    return built_of(v, lib("datetime").attr("tzinfo"), texts::kReaderBadTime);
}

// A time zone's name, within the length any zone has, before a library sees it. It stays the
// text the file holds: a fixed zone's name may hold lone surrogates.
static py::object zone_name(const Value& v) {
    if (!is_text(v) || PyUnicode_GET_LENGTH(v.obj()) > static_cast<Py_ssize_t>(kMaxZoneName))
        refuse(texts::kReaderBadTime);
    return borrowed(v.obj());
}

// datetime's own pickled form: the fields packed in bytes (a text in protocol 2 spelled through
// _codecs), then an optional tzinfo.
Value call_datetime(Machine& m, const Node& callee, const std::vector<Value>& args) {
    const Sym sym = symbol_of(callee);
    py::module_ datetime = lib("datetime");
    if (sym == Sym::TimeDelta) {
        if (args.size() != 3) refuse(texts::kReaderBadTime);
        return scalar(m, datetime.attr("timedelta")(as_int(args[0], "a time span"),
                                                  as_int(args[1], "a time span"),
                                                  as_int(args[2], "a time span")), 0);
    }
    if (sym == Sym::TimeZone) {
        if (args.empty() || args.size() > 2) refuse(texts::kReaderBadTime);
        py::object span = built_of(args[0], datetime.attr("timedelta"), texts::kReaderBadTime);
        if (args.size() == 1) return scalar(m, datetime.attr("timezone")(span), 0);
        return scalar(m, datetime.attr("timezone")(span, zone_name(args[1])), 0, weight_of(args[1]));
    }
    if (args.empty() || args.size() > 2 || !args[0].obj() || !PyBytes_Check(args[0].obj()))
        refuse(texts::kReaderBadTime);
    const std::string b(PyBytes_AS_STRING(args[0].obj()), PyBytes_GET_SIZE(args[0].obj()));
    auto u = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(b[i])); };
    py::object tz = args.size() == 2 ? tzinfo_of(args[1]) : py::object(py::none());
    const std::size_t zone = args.size() == 2 ? weight_of(args[1]) : 0;
    if (sym == Sym::Date) {
        if (b.size() != 4 || args.size() != 1) refuse(texts::kReaderBadTime);
        return scalar(m, datetime.attr("date")(u(0) * 256 + u(1), u(2), u(3)), 0);
    }
    if (sym == Sym::Time) {
        if (b.size() != 6) refuse(texts::kReaderBadTime);
        const int fold = u(0) > 127;
        return scalar(m, datetime.attr("time")(u(0) & 0x7f, u(1), u(2), (u(3) << 16) | (u(4) << 8) | u(5),
                                            tz, "fold"_a = fold),
                      0, zone);
    }
    if (b.size() != 10) refuse(texts::kReaderBadTime);
    const int fold = u(2) > 127;
    return scalar(m, datetime.attr("datetime")(u(0) * 256 + u(1), u(2) & 0x7f, u(3), u(4), u(5), u(6),
                                            (u(7) << 16) | (u(8) << 8) | u(9), tz, "fold"_a = fold),
                  0, zone);
}

Value call_pytz_utc(Machine& m, const Node&, const std::vector<Value>& args) {
    if (!args.empty()) refuse(texts::kReaderBadTime);
    return scalar(m, lib("datetime").attr("timezone").attr("utc"), 0);
}

// A pytz zone keeps one tzinfo for each offset it has had, and a value carries the one in force
// at its time: the file names it by its offsets and name. It is looked up among the zone's own,
// never made (pytz's own unpickler would add a made-up offset to the shared zone).
static py::object pytz_offset_form(const py::object& zone, const std::vector<Value>& args) {
    if (args.size() != 4) refuse(texts::kReaderBadTime);
    py::object span = lib("datetime").attr("timedelta");
    py::object offset = span("seconds"_a = as_int(args[1], "a time zone offset"));
    py::object dst = span("seconds"_a = as_int(args[2], "a time zone offset"));
    py::object name = zone_name(args[3]);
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

// A pytz zone or a zoneinfo zone by its name.
Value call_named_zone(Machine& m, const Node& callee, const std::vector<Value>& args) {
    if (args.empty() || args.size() > 4) refuse(texts::kReaderBadTime);
    py::object zone = zone_name(args[0]);
    const std::size_t weight = weight_of(args[0]);
    // The zone's own database is asked by name; a name it does not know is refused there.
    if (symbol_of(callee) == Sym::ZoneInfoUnpickle)
        return scalar(m, import_module("zoneinfo").attr("ZoneInfo")(zone), weight);
    py::object tz = import_module("pytz").attr("timezone")(zone);
    return scalar(m, args.size() == 1 ? tz : pytz_offset_form(tz, args), weight);
}

Value call_pytz_fixed(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 1) refuse(texts::kReaderBadTime);
    return scalar(m, import_module("pytz").attr("FixedOffset")(as_int(args[0], "a time zone offset")), 0);
}

}  // namespace wm::files::study_reader
