// The opcode machine of the study reader: the pickle format and nothing else.
//
// The stream is walked opcode by opcode on a stack of our own. Plain values become Python objects
// at once; mutable containers and everything named by a global stay descriptions of ours (Node)
// until a consumer needs them, so that a half-built object is never handed anywhere. What a name
// of the stream stands for is the Builders' business: the machine asks them for a symbol at
// GLOBAL, and hands them REDUCE, NEWOBJ and BUILD on a symbol. Nothing recurses on the file's
// nesting: nodes live in an arena, and turning them into Python objects is an explicit-stack walk
// with a depth limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/open_watch.h"
#include "files/texts.h"
#include "module.h"

namespace wm::files::study_reader {

// Bounds on what a stream may make us hold, far above what any study needs.
constexpr std::size_t kMaxDepth = 200;           // nesting of containers and objects
constexpr std::size_t kMaxMarks = 4096;          // open MARKs
constexpr std::size_t kMaxStack = 16u << 20;     // stack entries
constexpr std::size_t kMemoGap = 1024;           // how far ahead of the memo a PUT may write
constexpr std::size_t kMaxTextLine = 1u << 16;   // text-coded numbers (protocols 0 and 1)
// What the content may make us hold and show, in bytes: at least kWorkFloor, else kWorkPerByte
// for each byte of content read so far (a sheet's cells take more room as Python objects than in
// the file: the display makes an object of each number, date or time span it shows, 22 times the
// 8 bytes a time span is stored in; and a value shared by many cells is shown in each of them).
// Bytes after the stream's end are never read, so they buy nothing.
constexpr std::size_t kWorkFloor = std::size_t(64) << 20;
constexpr std::size_t kWorkPerByte = 32;
constexpr std::size_t kObjectBytes = 64;   // an object a builder makes, beyond what it shows
constexpr std::size_t kNodeBytes = 128;    // a description of ours, while the stream is read
constexpr std::size_t kSlotBytes = 8;      // a reference: a memo slot, an item of a container
constexpr std::size_t kFlatTuple = 16;     // longer tuples are weighed once, as nodes
// Python shows whole numbers of at most 4,300 digits (the interpreter's own limit).
constexpr std::size_t kMaxIntDigits = 4300;
constexpr std::size_t kMaxIntBits = 14284;  // 2**14284 has 4,300 digits

// Checked arithmetic for sizes from the file: a sum or product that does not fit is as large as
// anything can be, which every bound refuses.
inline std::size_t add_sizes(std::size_t a, std::size_t b) {
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}
inline std::size_t mul_sizes(std::size_t a, std::size_t b) {
    return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b;
}

// A refusal: the reason shown to the user; `cut` for a stream that ends too early.
struct Refusal {
    std::string reason;
    bool cut = false;
};

[[noreturn]] inline void refuse(const std::string& reason) { throw Refusal{reason, false}; }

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

enum class Kind : std::uint8_t {
    Tuple, List, Dict, OrderedDict, Set, FrozenSet,  // containers
    Global,   // a name of the stream, as the builders' symbol
    Pending,  // an object made empty (`tag` says which), waiting for its BUILD
    Part,     // a builder's description (`tag`) that a later object is made of
    Built,    // a finished object (`result`)
};

inline bool is_container(Kind k) { return k <= Kind::FrozenSet; }

// What the builders keep of a Pending object or a Part beyond the fields every node has.
struct Detail {
    virtual ~Detail() = default;
};

struct Node {
    explicit Node(Kind k, std::uint8_t t = 0) : kind(k), tag(t) {}
    Kind kind;
    std::uint8_t tag;           // Pending, Part, Built: which of the builders' shapes it is
    bool busy = false;          // on the walk that turns it into Python
    bool copied_per_use = false;  // Built: every owner after the first takes a copy
    bool referenced = false;    // fetched from the memo or duplicated: complete from then on
    bool cell = false;          // Built: a single value, which a cell or a label may hold
    bool cell_checked = false;  // a container found to hold only what cells may hold
    bool released = false;      // a list whose items an array took over: it cannot be used again
    std::uint16_t sym = 0;      // Global: the builders' symbol; Pending: the class it makes
    std::vector<Value> items;   // containers; a mapping's keys and values alternate
    py::object result;          // Built, a container once turned into Python, a Part's value
    std::size_t depth = 1;      // nesting of the result
    std::size_t weight = 1;     // bytes the result holds and shows, shared parts at every use
    std::size_t uses = 0;       // how often a table, an index or a cell took the result
    std::size_t rehash = 0;     // a container: what hashing its keys again costs (each copy does)
    std::string name;           // Global: the name as the stream spells it
    std::unique_ptr<Detail> detail;

    // One more owner takes the result: true when another took it before, so that this one
    // takes a copy and no two owners share cells.
    bool take() { return uses++ > 0; }
    // The result for one more owner: itself for the first, a copy for every later one.
    py::object taken_result() { return take() ? result.attr("copy")() : result; }
};

// ---------------------------------------------------------------------------------------------
// Small readers of Python values that the stream produced.

inline bool is_none(const Value& v) { return v.obj() == Py_None; }
inline bool is_text(const Value& v) { return v.obj() && PyUnicode_Check(v.obj()); }
inline py::object borrowed(PyObject* obj) { return py::reinterpret_borrow<py::object>(obj); }

long long as_int(const Value& v, const char* what);
bool as_bool(const Value& v, const char* what);
std::string as_text(const Value& v, const char* what);

// The digits a whole number shows.
std::size_t int_weight(PyObject* o);

// The bytes a plain Python value of the stream stands for when it is shown or copied.
inline std::size_t leaf_weight(PyObject* o) {
    if (PyUnicode_Check(o))
        return 1 + static_cast<std::size_t>(PyUnicode_GET_LENGTH(o)) * PyUnicode_KIND(o);
    if (PyBytes_Check(o)) return 1 + static_cast<std::size_t>(PyBytes_GET_SIZE(o));
    if (PyByteArray_Check(o)) return 1 + static_cast<std::size_t>(PyByteArray_GET_SIZE(o));
    if (PyLong_Check(o)) return int_weight(o);
    if (PyTuple_Check(o)) {  // a short tuple of plain scalars (tuple_of)
        std::size_t total = 1;
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(o); ++i)
            total = add_sizes(total, kSlotBytes + leaf_weight(PyTuple_GET_ITEM(o, i)));
        return total;
    }
    return 1;
}
inline std::size_t depth_of(const Value& v) { return v.node() ? v.node()->depth : 0; }
inline std::size_t weight_of(const Value& v) {
    return v.node() ? v.node()->weight : leaf_weight(v.obj());
}

// The items of a tuple or list; of exactly `n` items; the text keys of a mapping with their
// values (the last one wins, as in a dict). `what` names the part in a refusal.
std::vector<Value> items_of(const Value& v, const char* what);
std::vector<Value> tuple_items(const Value& v, std::size_t n, const char* what);
std::vector<std::pair<std::string, Value>> text_keyed(const Value& v, const char* what);

// How many pairs of `hashes` are equal (sorting them): the probes beyond one for each key that
// putting their keys in a hash table costs, which grows with the square of the keys that share
// one hash. Python's hash of whole numbers and tuples is no secret, so a file can choose keys
// that share it.
std::size_t colliding_pairs(std::vector<Py_hash_t>& hashes);
// A hash table of fewer keys than this costs little whatever they are.
constexpr std::size_t kFewKeys = 32;

// The node of a name used as a callee or a class; refused for anything else.
const Node& global_of(const Value& v);
// The object a finished node of ours built, when it is of `type`; refused otherwise, with
// `reason`, or with `what` followed by `fault`.
py::object built_of(const Value& v, const py::handle& type, const char* reason);
py::object built_of(const Value& v, const py::handle& type, const char* what, const char* fault);

class Machine;

// What the stream's names stand for. The machine knows none of them: it asks for a symbol when
// the stream names a global, and hands over each call, empty object, BUILD and use as a value
// that involves one.
class Builders {
public:
    virtual ~Builders() = default;
    // The symbol for module.name; a name not admitted is refused.
    virtual std::uint16_t symbol(const std::string& module, const std::string& name) = 0;
    // REDUCE: the name `callee` called with `args`.
    virtual Value call(Machine& m, const Node& callee, std::vector<Value> args) = 0;
    // NEWOBJ: an empty object of the class `cls`, completed later by a BUILD.
    virtual Value empty(Machine& m, const Node& cls) = 0;
    // BUILD on a Pending or a Built node.
    virtual void build(Machine& m, Node& target, const Value& state) = 0;
    // A Global or a Part used as a value.
    virtual py::object value_of(Machine& m, Node& n) = 0;
};

class Machine {
public:
    Machine(const char* data, std::size_t size, Builders& builders);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The value of the stream, read up to its STOP.
    py::object run();

    // --- for the builders ---------------------------------------------------------------------
    Builders& builders() { return builders_; }
    // The one account of what the content makes us hold and show, in bytes. Every value is
    // charged where it is made: by the opcode that reads it, or by a builder through made(),
    // completed() or described(), which are the only ways a builder hands out a value; and a
    // value fetched again from the memo (or duplicated) is charged its whole weight again at
    // each use, since each use shows it, or copies it, once more. Each part is weighed once
    // where it is made: what is made of it charges only what it adds.
    std::size_t work() const { return work_; }
    void charge(std::size_t weight) {
        open_watch::tick();
        if (weight > budget_ || work_ > budget_ - weight) grow_budget_or_refuse(weight);
        work_ += weight;
    }
    // A weight that alone could not be charged is refused before the work of making it.
    void afford(std::size_t weight) {
        if (weight > budget_ || work_ > budget_ - weight) grow_budget_or_refuse(weight);
    }
    Node* make(Kind k, std::uint8_t tag = 0);
    // A finished object of a builder: `added` bytes that it holds or shows beyond its parts are
    // charged now; its parts (`parts` bytes) were charged where they were made or fetched again.
    // Each later use of it charges both.
    Value made(py::object obj, std::size_t added, std::size_t parts = 0, std::size_t depth = 1);
    // A Pending node completed into a finished object.
    void completed(Node& n, py::object obj, std::size_t added, std::size_t parts = 0);
    // A Part: a builder's description that a later object is made of.
    void described(Node& n, std::size_t added, std::size_t parts = 0);
    // A plain value (a text, bytes, a number, a short tuple of them), whose reference is stolen.
    // The slot that holds it is charged where it is held: in a container, the memo or the stack.
    Value plain(PyObject* obj) { return plain(obj, leaf_weight(obj)); }
    // The same, of a weight the caller knows.
    Value plain(PyObject* obj, std::size_t weight) {
        Value v = Value::steal(obj);
        charge(weight);
        return v;
    }
    void note_depth(Node* n, std::size_t d);
    // A builder's container of `items`, which it takes over: each item is one more use.
    void add_to(Node* container, std::vector<Value>& items) {
        for (const Value& v : items) use(v);
        add_range(container, items.data(), items.data() + items.size());
    }
    // One more use of a value: its whole weight is charged again.
    void use(const Value& v) {
        if (Node* n = v.node()) {
            if (n->released) refuse(texts::kReaderBadOpcode);
            n->referenced = true;
        }
        charge(weight_of(v));
    }
    // The items of a list that an array took over are let go, so that its cells are held once:
    // true when that could be done (the list was never used elsewhere), and then the list can no
    // longer be used.
    bool release_items(Node& list);
    // NEWOBJ of `cls` with `args` (which must be empty).
    Value new_object(const Value& cls, const Value& args);
    // The Python object for a value: containers are turned into Python depth first; shared parts
    // are made once, and a container that holds itself is refused.
    py::object realize(const Value& v);
    // The Python object for a value whose parts are Python already.
    py::object realize_leaf(const Value& v);

private:
    using Op = void (Machine::*)(unsigned char op);
    static const Op* opcodes();

    // Input.
    const char* begin_;
    const char* p_;
    const char* end_;
    Builders& builders_;
    std::size_t budget_;
    std::size_t work_ = 0;

    std::vector<Value> stack_;
    std::vector<std::size_t> marks_;
    std::vector<Value> memo_;
    std::vector<std::unique_ptr<Node>> arena_;
    py::object result_;
    bool stopped_ = false;

    // --- input (the small parts every opcode uses stand here, to be inlined) -------------------
    void need(std::size_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n) throw Refusal{texts::kReaderCut, true};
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
    std::string line(std::size_t longest = kMaxTextLine);
    unsigned long long memo_index_line();

    // --- stack --------------------------------------------------------------------------------
    std::size_t floor() const { return marks_.empty() ? 0 : marks_.back(); }
    void push(Value v) {
        if (stack_.size() >= kMaxStack) refuse(texts::kReaderTooLarge);
        if (stack_.size() == stack_.capacity()) charge(stack_.size() * kSlotBytes);
        stack_.push_back(std::move(v));
    }
    void push_obj(PyObject* obj) { push(plain(obj)); }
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
    std::vector<Value> pop_mark();
    // The budget grows with the content read; past what the content read so far buys, refused.
    void grow_budget_or_refuse(std::size_t weight);

    // --- memo ---------------------------------------------------------------------------------
    void put(std::uint64_t index);
    void memoize();
    void get(std::uint64_t index);

    // --- values -------------------------------------------------------------------------------
    Value tuple_of(std::vector<Value> items);
    void add_range(Node* container, Value* first, Value* last);
    void add_marked(Kind a, Kind b);
    void push_marked(Kind kind);
    void push_text_int(const std::string& s);
    void build_container(Node* n);
    void charge_hashing(Node* n, const std::vector<py::object>& keys);

    // --- opcodes, one function for each family ------------------------------------------------
    void op_refused(unsigned char op);
    void op_mark(unsigned char op);
    void op_stop(unsigned char op);
    void op_pop(unsigned char op);
    void op_pop_mark(unsigned char op);
    void op_dup(unsigned char op);
    void op_constant(unsigned char op);
    void op_small_int(unsigned char op);
    void op_long(unsigned char op);
    void op_int_text(unsigned char op);
    void op_long_text(unsigned char op);
    void op_float_text(unsigned char op);
    void op_binfloat(unsigned char op);
    void op_unicode(unsigned char op);
    void op_unicode_text(unsigned char op);
    void op_bytes(unsigned char op);
    void op_empty_tuple(unsigned char op);
    void op_tuple(unsigned char op);
    void op_short_tuple(unsigned char op);
    void op_empty_container(unsigned char op);
    void op_marked_container(unsigned char op);
    void op_append(unsigned char op);
    void op_setitem(unsigned char op);
    void op_add_marked(unsigned char op);
    void op_put(unsigned char op);
    void op_memoize(unsigned char op);
    void op_get(unsigned char op);
    void op_global(unsigned char op);
    void op_stack_global(unsigned char op);
    void op_reduce(unsigned char op);
    void op_newobj(unsigned char op);
    void op_newobj_ex(unsigned char op);
    void op_build(unsigned char op);
    void op_proto(unsigned char op);
    void op_frame(unsigned char op);
    void named_global(const std::string& module, const std::string& name);
};

}  // namespace wm::files::study_reader
