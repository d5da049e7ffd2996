// Builders of numpy values: dtypes of plain type codes, arrays (of bytes, or of the stream's own
// values for object arrays) and scalars. A dtype is always made from its type code, never from
// a state the file sets; an array is a copy of checked bytes.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "files/study_reader/builders.h"

namespace wm::files::study_reader {

using namespace pybind11::literals;

namespace {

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

bool is_object_dtype(const DTypeDetail& d) { return d.base[0] == 'O'; }

DTypeDetail& dtype_of(const Value& v) {
    Node* n = v.node();
    if (!is_shape(n, Kind::Part, Shape::DType)) refuse(texts::kReaderBadDtype);
    return detail_of<DTypeDetail>(n);
}

std::vector<long long> shape_of(const Value& v, std::size_t& count) {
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

// numpy keeps a text as code points of 4 bytes; one past the last character (or a file's
// damage) would make a text Python cannot show.
void check_code_points(const char* data, std::size_t size, bool swapped) {
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
        std::uint32_t c = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::uint32_t byte = static_cast<unsigned char>(data[at + i]);
            c |= byte << (8 * (swapped ? 3 - i : i));
        }
        if (c > 0x10FFFF) refuse(texts::kReaderBadCodePoint);
    }
}

py::object array_from_bytes(Machine& m, const Value& data, const DTypeDetail& dtype,
                            const std::vector<long long>& shape, bool fortran) {
    std::size_t count = 1;
    for (long long d : shape) count = mul_sizes(count, static_cast<std::size_t>(d));
    PyObject* raw = data.obj();
    if (!raw || !(PyBytes_Check(raw) || PyByteArray_Check(raw))) refuse(texts::kReaderBadArray);
    const std::size_t size = PyBytes_Check(raw) ? PyBytes_GET_SIZE(raw) : PyByteArray_GET_SIZE(raw);
    if (mul_sizes(count, dtype.itemsize) != size) refuse(texts::kReaderBadArray);
    m.afford(add_sizes(kArrayBytes, size));  // each array is a copy of its bytes
    if (dtype.base[0] == 'U') {
        const char* bytes = PyBytes_Check(raw) ? PyBytes_AS_STRING(raw) : PyByteArray_AS_STRING(raw);
        check_code_points(bytes, size, dtype.code[0] == '>');
    }
    py::module_ np = lib("np");
    py::object flat = np.attr("frombuffer")(borrowed(raw), "dtype"_a = numpy_dtype(dtype));
    py::object array = flat.attr("reshape")(shape_tuple(shape), "order"_a = fortran ? "F" : "C");
    // Numbers stored in the other byte order are read into the machine's own, as pandas does.
    py::object type = array.attr("dtype");
    if (!py::bool_(type.attr("isnative"))) return array.attr("astype")(type.attr("newbyteorder")("="));
    return array.attr("copy")();
}

// A short array of plain texts and numbers (a small table's cells and labels), made from a list
// at once: numpy looks into none of these values, and for a few items the list costs less than
// reaching the slots of an empty array. None when the items are many or of another kind.
py::object short_array_of_scalars(const py::module_& np, const std::vector<Value>& items,
                                  const DTypeDetail& dtype) {
    constexpr std::size_t kShortArray = 32;
    if (items.empty() || items.size() > kShortArray) return py::object();
    for (const Value& v : items) {
        PyObject* o = v.obj();
        if (!o || !(PyUnicode_CheckExact(o) || PyLong_CheckExact(o) || PyFloat_CheckExact(o) ||
                    PyBool_Check(o) || o == Py_None))
            return py::object();
    }
    py::list list(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) list[i] = borrowed(items[i].obj());
    static PyObject* const keywords = keyword_names({"dtype"});
    return call_kw(np.attr(interned_name("array")), {list}, keywords, {numpy_dtype(dtype)});
}

py::object array_from_items(Machine& m, const Value& data, const DTypeDetail& dtype,
                            const std::vector<long long>& shape, std::size_t& depth, bool& texts) {
    std::size_t count = 1;
    for (long long d : shape) count = mul_sizes(count, static_cast<std::size_t>(d));
    Node* list = data.node();
    if (!list || list->kind != Kind::List || list->items.size() != count)
        refuse(texts::kReaderBadArray);
    m.afford(add_sizes(kArrayBytes, mul_sizes(count, kCellBytes)));
    py::module_ np = lib("np");
    if (py::object few = short_array_of_scalars(np, list->items, dtype)) {
        depth = 1;
        texts = std::all_of(list->items.begin(), list->items.end(),
                            [](const Value& v) { return PyUnicode_CheckExact(v.obj()); });
        return few.attr(interned_name("reshape"))(shape_tuple(shape));
    }
    py::object flat = np.attr("empty")(count, "dtype"_a = numpy_dtype(dtype));
    // The new array is ours, contiguous and filled with None: its slots take the items as they
    // are (np.array would look into tuples and lists).
    const std::uintptr_t address =
        flat.attr("__array_interface__")["data"].cast<py::tuple>()[0].cast<std::uintptr_t>();
    PyObject** slots = reinterpret_cast<PyObject**>(address);
    depth = 1;
    texts = true;
    for (std::size_t i = 0; i < count; ++i) {
        const Value& v = list->items[i];
        PyObject* item = v.obj();
        if (item) {
            if (!PyUnicode_CheckExact(item)) check_cell(v);
            Py_INCREF(item);
        } else {
            check_cell(v);
            item = m.realize(v).release().ptr();
            depth = std::max(depth, v.node()->depth + 1);
        }
        texts = texts && PyUnicode_CheckExact(item);
        PyObject* old = slots[i];
        slots[i] = item;
        Py_XDECREF(old);
    }
    return flat.attr("reshape")(shape_tuple(shape));
}

}  // namespace

bool is_time_dtype(const Node* n) {
    if (!is_shape(n, Kind::Part, Shape::DType)) return false;
    const std::string& base = detail_of<DTypeDetail>(n).base;
    return base == "M8" || base == "m8";
}

std::string kind_of(const py::object& array) { return py::str(array.attr("dtype").attr("kind")); }

Value call_dtype(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 3) refuse(texts::kReaderBadDtype);
    Node* n = m.make(Kind::Pending, tag(Shape::DTypePending));
    auto detail = std::make_unique<DTypeDetail>();
    detail->base = as_text(args[0], "a dtype");
    n->detail = std::move(detail);
    return Value::of(n);
}

// The dtype's pickled state is read only for its byte order and a datetime unit; the dtype
// itself is always made from the plain type code.
void build_dtype(Machine& m, Node& n, const Value& state) {
    DTypeDetail& d = detail_of<DTypeDetail>(&n);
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
    if (const TypeCode* plain = plain_type_code(d.base)) {
        if (size != -1 || alignment != -1) refuse(texts::kReaderBadDtype);
        code = *plain;
    } else {
        // numpy text (U) and byte (S) types carry their size in the state.
        code = text_type_code(d.base);
        if (size != static_cast<long long>(code.itemsize) ||
            alignment != (d.base[0] == 'U' ? 4 : 1))
            refuse(texts::kReaderBadDtype);
    }
    if (code.has_order ? (order != "<" && order != ">" && order != "=") : order != "|")
        refuse(texts::kReaderBadDtype);
    d.itemsize = code.itemsize;
    d.code = (code.has_order ? order : std::string("|")) + d.base;
    if (d.base[0] == 'O') d.code = "O";
    if (d.base == "M8" || d.base == "m8") {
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
        if (u != "generic") d.code += "[" + u + "]";  // NaT of no unit
    } else if (s.size() != 8) {
        refuse(texts::kReaderBadDtype);
    }
    n.kind = Kind::Part;
    n.tag = tag(Shape::DType);
    m.described(n, 0);
}

// A dtype used as a value (a cell, an index's type).
py::object dtype_value(Node& n) {
    if (!n.result) n.result = numpy_dtype(detail_of<DTypeDetail>(&n));
    return n.result;
}

Value call_reconstruct(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 3 || symbol_of(args[0]) != Sym::NdArray) refuse(texts::kReaderBadArray);
    return Value::of(m.make(Kind::Pending, tag(Shape::ArrayPending)));
}

void build_array(Machine& m, Node& n, const Value& state) {
    std::vector<Value> s = tuple_items(state, 5, "an array's state");
    if (as_int(s[0], "an array's version") != 1) refuse(texts::kReaderBadArray);
    std::size_t count = 0;
    const std::vector<long long> shape = shape_of(s[1], count);
    const DTypeDetail& dtype = dtype_of(s[2]);
    const bool fortran = as_bool(s[3], "an array's order");
    std::size_t depth = 1;
    bool texts = false;
    const bool objects = is_object_dtype(dtype);
    py::object array = objects ? array_from_items(m, s[4], dtype, shape, depth, texts)
                               : array_from_bytes(m, s[4], dtype, shape, fortran);
    // An object array takes references to the list's items, and the list lets them go: the cells
    // take over the list's slots, charged as they were added. A list used elsewhere too keeps its
    // slots, and the array's are charged. A number array copies its bytes.
    if (objects) {
        Node& list = *s[4].node();
        const std::size_t cells = m.release_items(list) ? 0 : mul_sizes(count, kCellBytes);
        m.completed(n, array, add_sizes(kArrayBytes, cells), list.weight);
    } else {
        m.completed(n, array, add_sizes(kArrayBytes, mul_sizes(count, dtype.itemsize)));
    }
    n.copied_per_use = true;
    n.tag = tag(texts ? Shape::TextArray : Shape::None);
    m.note_depth(&n, depth);
}

py::object ndarray_of(const Value& v, const char* what) {
    return built_of(v, lib("np").attr(interned_name("ndarray")), what, " is not an array");
}

Value call_scalar(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 2) refuse(texts::kReaderBadArray);
    const DTypeDetail& dtype = dtype_of(args[0]);
    if (is_object_dtype(dtype)) refuse(texts::kReaderBadDtype);
    std::vector<long long> shape{1};
    py::object one = array_from_bytes(m, args[1], dtype, shape, false);
    return scalar(m, one.attr("__getitem__")(0), dtype.itemsize);
}

Value call_from_buffer(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 4) refuse(texts::kReaderBadArray);
    const DTypeDetail& dtype = dtype_of(args[1]);
    if (is_object_dtype(dtype)) refuse(texts::kReaderBadDtype);
    std::size_t count = 0;
    const std::vector<long long> shape = shape_of(args[2], count);
    const std::string order = as_text(args[3], "an array's order");
    if (order != "C" && order != "F") refuse(texts::kReaderBadArray);
    Value made = m.made(array_from_bytes(m, args[0], dtype, shape, order == "F"),
                        add_sizes(kArrayBytes, mul_sizes(count, dtype.itemsize)));
    made.node()->copied_per_use = true;
    return made;
}

}  // namespace wm::files::study_reader
