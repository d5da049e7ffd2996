// The opcodes of the pickle format, each family a short function, and the table that the
// machine's loop dispatches through.
#include <array>
#include <cstring>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "files/study_reader/machine.h"

namespace wm::files::study_reader {

using namespace pybind11::literals;

const Machine::Op* Machine::opcodes() {
    static const std::array<Op, 256> table = [] {
        std::array<Op, 256> t;
        // PERSID, BINPERSID, INST, OBJ, EXT1-4, the byte strings of Python 2, and out-of-band
        // buffers are never part of a file written here.
        t.fill(&Machine::op_refused);
        const std::pair<unsigned char, Op> known[] = {
            {'(', &Machine::op_mark},               // MARK
            {'.', &Machine::op_stop},               // STOP
            {'0', &Machine::op_pop},                // POP
            {'1', &Machine::op_pop_mark},           // POP_MARK
            {'2', &Machine::op_dup},                // DUP
            {'N', &Machine::op_constant},           // NONE
            {0x88, &Machine::op_constant},          // NEWTRUE
            {0x89, &Machine::op_constant},          // NEWFALSE
            {'K', &Machine::op_small_int},          // BININT1
            {'M', &Machine::op_small_int},          // BININT2
            {'J', &Machine::op_small_int},          // BININT
            {0x8a, &Machine::op_long},              // LONG1
            {0x8b, &Machine::op_long},              // LONG4
            {'I', &Machine::op_int_text},           // INT
            {'L', &Machine::op_long_text},          // LONG
            {'F', &Machine::op_float_text},         // FLOAT
            {'G', &Machine::op_binfloat},           // BINFLOAT
            {0x8c, &Machine::op_unicode},           // SHORT_BINUNICODE
            {'X', &Machine::op_unicode},            // BINUNICODE
            {0x8d, &Machine::op_unicode},           // BINUNICODE8
            {'V', &Machine::op_unicode_text},       // UNICODE
            {'C', &Machine::op_bytes},              // SHORT_BINBYTES
            {'B', &Machine::op_bytes},              // BINBYTES
            {0x8e, &Machine::op_bytes},             // BINBYTES8
            {0x96, &Machine::op_bytes},             // BYTEARRAY8
            {')', &Machine::op_empty_tuple},        // EMPTY_TUPLE
            {'t', &Machine::op_tuple},              // TUPLE
            {0x85, &Machine::op_short_tuple},       // TUPLE1
            {0x86, &Machine::op_short_tuple},       // TUPLE2
            {0x87, &Machine::op_short_tuple},       // TUPLE3
            {']', &Machine::op_empty_container},    // EMPTY_LIST
            {'}', &Machine::op_empty_container},    // EMPTY_DICT
            {0x8f, &Machine::op_empty_container},   // EMPTY_SET
            {'l', &Machine::op_marked_container},   // LIST
            {'d', &Machine::op_marked_container},   // DICT
            {0x91, &Machine::op_marked_container},  // FROZENSET
            {'a', &Machine::op_append},             // APPEND
            {'e', &Machine::op_add_marked},         // APPENDS
            {'s', &Machine::op_setitem},            // SETITEM
            {'u', &Machine::op_add_marked},         // SETITEMS
            {0x90, &Machine::op_add_marked},        // ADDITEMS
            {'p', &Machine::op_put},                // PUT
            {'q', &Machine::op_put},                // BINPUT
            {'r', &Machine::op_put},                // LONG_BINPUT
            {0x94, &Machine::op_memoize},           // MEMOIZE
            {'g', &Machine::op_get},                // GET
            {'h', &Machine::op_get},                // BINGET
            {'j', &Machine::op_get},                // LONG_BINGET
            {'c', &Machine::op_global},             // GLOBAL
            {0x93, &Machine::op_stack_global},      // STACK_GLOBAL
            {'R', &Machine::op_reduce},             // REDUCE
            {0x81, &Machine::op_newobj},            // NEWOBJ
            {0x92, &Machine::op_newobj_ex},         // NEWOBJ_EX
            {'b', &Machine::op_build},              // BUILD
            {0x80, &Machine::op_proto},             // PROTO
            {0x95, &Machine::op_frame},             // FRAME
        };
        for (const auto& [code, op] : known) t[code] = op;
        return t;
    }();
    return table.data();
}

py::object Machine::run() {
    const Op* ops = opcodes();
    while (!stopped_) {
        need(1);
        const unsigned char op = static_cast<unsigned char>(*p_++);
        (this->*ops[op])(op);
    }
    return std::move(result_);
}

void Machine::op_refused(unsigned char) { refuse(texts::kReaderBadOpcode); }

void Machine::op_mark(unsigned char) {
    if (marks_.size() >= kMaxMarks) refuse(texts::kReaderTooDeep);
    marks_.push_back(stack_.size());
}

// A sound stream ends with its one value and no open MARK.
void Machine::op_stop(unsigned char) {
    if (!marks_.empty() || stack_.size() != 1) refuse(texts::kReaderBadOpcode);
    Value result = pop();
    result_ = realize(result);
    stopped_ = true;
    open_watch::reading(static_cast<std::size_t>(p_ - begin_));
}

void Machine::op_pop(unsigned char) {
    if (stack_.size() > floor()) pop();
    else if (!marks_.empty()) marks_.pop_back();
    else refuse(texts::kReaderBadOpcode);
}

void Machine::op_pop_mark(unsigned char) { pop_mark(); }

void Machine::op_dup(unsigned char) {
    Value again = top();
    use(again);
    push(std::move(again));
}

void Machine::op_constant(unsigned char op) {
    // None, True and False show no text: one unit, as any value without one.
    push(plain(Py_NewRef(op == 'N' ? Py_None : op == 0x88 ? Py_True : Py_False), 1));
}

void Machine::op_small_int(unsigned char op) {
    if (op == 'J') push_obj(PyLong_FromLong(static_cast<std::int32_t>(le(4))));
    else push_obj(PyLong_FromLong(static_cast<long>(le(op == 'K' ? 1 : 2))));
}

// LONG1 and LONG4: a whole number of the claimed bytes, little-endian, signed. One longer than
// Python shows is refused before it is made.
void Machine::op_long(unsigned char op) {
    const std::size_t n = claimed(le(op == 0x8a ? 1 : 4));
    if (n > kMaxIntBits / 8 + 1) refuse(texts::kReaderLongNumber);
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
        py::object number = py::reinterpret_borrow<py::object>((PyObject*)&PyLong_Type)
                                .attr("from_bytes")(raw, "little", "signed"_a = true);
        if (int_weight(number.ptr()) > kMaxIntBits / 3 + 1) refuse(texts::kReaderLongNumber);
        push_obj(number.release().ptr());
    }
    p_ += n;
}

// A whole number written in decimal (INT and LONG of protocol 0), of at most the digits Python
// shows.
void Machine::push_text_int(const std::string& s) {
    if (s.size() > kMaxIntDigits + 1) refuse(texts::kReaderLongNumber);
    PyObject* n = PyLong_FromString(s.c_str(), nullptr, 10);
    if (!n) {
        PyErr_Clear();
        refuse(texts::kReaderBadOpcode);
    }
    push_obj(n);
}

// INT, as text; 00 and 01 are the booleans of protocol 0.
void Machine::op_int_text(unsigned char) {
    const std::string s = line();
    if (s == "00") push_obj(Py_NewRef(Py_False));
    else if (s == "01") push_obj(Py_NewRef(Py_True));
    else push_text_int(s);
}

// LONG, as text with a trailing L.
void Machine::op_long_text(unsigned char) {
    std::string s = line();
    if (!s.empty() && s.back() == 'L') s.pop_back();
    push_text_int(s);
}

void Machine::op_float_text(unsigned char) {
    const std::string s = line();
    char* endp = nullptr;
    const double d = PyOS_string_to_double(s.c_str(), &endp, nullptr);
    if (PyErr_Occurred() || !endp || *endp) {
        PyErr_Clear();
        refuse(texts::kReaderBadOpcode);
    }
    push_obj(PyFloat_FromDouble(d));
}

// BINFLOAT, big-endian.
void Machine::op_binfloat(unsigned char) {
    need(8);
    const double d = PyFloat_Unpack8(p_, 0);
    p_ += 8;
    push_obj(PyFloat_FromDouble(d));
}

namespace {

// The text of the UTF-8 bytes at `p`. Short ASCII texts, a study's usual cells, are made
// directly: the decoder makes the same object by a longer way (a text of one byte or none is
// the decoder's shared object).
PyObject* text_of(const char* p, std::size_t n) {
    constexpr std::size_t kShortText = 64;
    if (n >= 2 && n <= kShortText) {
        unsigned char high = 0;
        for (std::size_t i = 0; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
        if (high < 0x80) {
            PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(n), 127);
            if (s) std::memcpy(PyUnicode_1BYTE_DATA(s), p, n);
            return s;
        }
    }
    return PyUnicode_DecodeUTF8(p, static_cast<Py_ssize_t>(n), "surrogatepass");
}

}  // namespace

// SHORT_BINUNICODE, BINUNICODE and BINUNICODE8: UTF-8 of the claimed bytes.
void Machine::op_unicode(unsigned char op) {
    const std::size_t n = claimed(le(op == 0x8c ? 1 : op == 'X' ? 4 : 8));
    PyObject* s = text_of(p_, n);
    if (!s) {
        PyErr_Clear();
        refuse(texts::kReaderBadText);
    }
    p_ += n;
    push_obj(s);
}

// UNICODE, raw-unicode-escape text of protocol 0.
void Machine::op_unicode_text(unsigned char) {
    const std::string s = line(static_cast<std::size_t>(end_ - p_));
    PyObject* u = PyUnicode_DecodeRawUnicodeEscape(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr);
    if (!u) {
        PyErr_Clear();
        refuse(texts::kReaderBadText);
    }
    push_obj(u);
}

// SHORT_BINBYTES, BINBYTES, BINBYTES8 and BYTEARRAY8.
void Machine::op_bytes(unsigned char op) {
    const std::size_t n = claimed(le(op == 'C' ? 1 : op == 'B' ? 4 : 8));
    PyObject* b = op == 0x96 ? PyByteArray_FromStringAndSize(p_, static_cast<Py_ssize_t>(n))
                             : PyBytes_FromStringAndSize(p_, static_cast<Py_ssize_t>(n));
    p_ += n;
    push_obj(b);
}

void Machine::op_empty_tuple(unsigned char) { push_obj(PyTuple_New(0)); }

void Machine::op_tuple(unsigned char) { push(tuple_of(pop_mark())); }

// TUPLE1, TUPLE2 and TUPLE3.
void Machine::op_short_tuple(unsigned char op) {
    const std::size_t n = op - 0x84u;
    if (stack_.size() < floor() + n) refuse(texts::kReaderBadOpcode);
    std::vector<Value> items(std::make_move_iterator(stack_.end() - n),
                             std::make_move_iterator(stack_.end()));
    stack_.resize(stack_.size() - n);
    push(tuple_of(std::move(items)));
}

void Machine::op_empty_container(unsigned char op) {
    push(Value::of(make(op == ']' ? Kind::List : op == '}' ? Kind::Dict : Kind::Set)));
}

// LIST, DICT and FROZENSET of the items above the last MARK.
void Machine::op_marked_container(unsigned char op) {
    push_marked(op == 'l' ? Kind::List : op == 'd' ? Kind::Dict : Kind::FrozenSet);
}

void Machine::op_append(unsigned char) {
    std::vector<Value> items;
    items.push_back(pop());
    Node* n = top().node();
    if (!n || n->kind != Kind::List) refuse(texts::kReaderBadOpcode);
    add_range(n, items.data(), items.data() + items.size());
}

void Machine::op_setitem(unsigned char) {
    std::vector<Value> items(2);
    items[1] = pop();
    items[0] = pop();
    Node* n = top().node();
    if (!n || (n->kind != Kind::Dict && n->kind != Kind::OrderedDict))
        refuse(texts::kReaderBadOpcode);
    add_range(n, items.data(), items.data() + items.size());
}

// APPENDS into a list, SETITEMS into a mapping, ADDITEMS into a set.
void Machine::op_add_marked(unsigned char op) {
    if (op == 'e') add_marked(Kind::List, Kind::List);
    else if (op == 'u') add_marked(Kind::Dict, Kind::OrderedDict);
    else add_marked(Kind::Set, Kind::Set);
}

// PUT (the index as text), BINPUT and LONG_BINPUT.
void Machine::op_put(unsigned char op) {
    put(op == 'p' ? memo_index_line() : le(op == 'q' ? 1 : 4));
}

void Machine::op_memoize(unsigned char) { memoize(); }

// GET (the index as text), BINGET and LONG_BINGET.
void Machine::op_get(unsigned char op) {
    get(op == 'g' ? memo_index_line() : le(op == 'h' ? 1 : 4));
}

void Machine::named_global(const std::string& module, const std::string& name) {
    Node* n = make(Kind::Global);
    n->sym = builders_.symbol(module, name);
    n->name = name;
    push(Value::of(n));
}

void Machine::op_global(unsigned char) {
    const std::string module = line();
    const std::string name = line();
    named_global(module, name);
}

void Machine::op_stack_global(unsigned char) {
    Value name = pop();
    Value module = pop();
    if (!is_text(module) || !is_text(name)) refuse(texts::kReaderBadOpcode);
    named_global(as_text(module, "a module name"), as_text(name, "a name"));
}

void Machine::op_reduce(unsigned char) {
    Value args = pop();
    Value callee = pop();
    const Node& c = global_of(callee);
    push(builders_.call(*this, c, items_of(args, "the arguments")));
}

void Machine::op_newobj(unsigned char) {
    Value args = pop();
    Value cls = pop();
    push(new_object(cls, args));
}

// NEWOBJ_EX: no keyword arguments are used by the shapes read here.
void Machine::op_newobj_ex(unsigned char) {
    Value kwargs = pop();
    Value args = pop();
    Value cls = pop();
    Node* k = kwargs.node();
    if (!k || k->kind != Kind::Dict || !k->items.empty()) refuse(texts::kReaderBadOpcode);
    push(new_object(cls, args));
}

// BUILD only completes the descriptions that wait for it; on anything else (a class, a function,
// a finished object) the builders refuse it, so that no state from the file is set on a real
// object.
void Machine::op_build(unsigned char) {
    Value state = pop();
    Node* n = top().node();
    if (!n || (n->kind != Kind::Pending && n->kind != Kind::Built)) refuse(texts::kReaderBadBuild);
    // Only an object that holds itself is used before its BUILD.
    if (n->referenced) refuse(texts::kReaderSelfContaining);
    builders_.build(*this, *n, state);
}

void Machine::op_proto(unsigned char) {
    if (le(1) > 5) refuse(texts::kReaderBadProtocol);
}

// FRAME: only the claimed length is checked; frames are transparent.
void Machine::op_frame(unsigned char) { claimed(le(8)); }

}  // namespace wm::files::study_reader
