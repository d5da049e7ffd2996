// The opcode machine's state: its input, stack, memo and containers, the walk that turns
// containers into Python objects, and the small readers of the values the stream produced.
#include "files/study_reader/machine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace wm::files::study_reader {

// ---------------------------------------------------------------------------------------------
// Small readers of Python values that the stream produced.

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

std::vector<Value> items_of(const Value& v, const char* what) {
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

std::vector<Value> tuple_items(const Value& v, std::size_t n, const char* what) {
    std::vector<Value> items = items_of(v, what);
    if (items.size() != n) refuse(std::string(what) + " has the wrong number of parts");
    return items;
}

std::vector<std::pair<std::string, Value>> text_keyed(const Value& v, const char* what) {
    Node* n = v.node();
    if (!n || (n->kind != Kind::Dict && n->kind != Kind::OrderedDict))
        refuse(std::string(what) + " is not a mapping");
    std::vector<std::pair<std::string, Value>> out;
    const std::size_t count = n->items.size() / 2;
    out.reserve(count);
    // The state of an object has a few keys: looked for one by one. A long mapping is indexed in
    // order, which keys chosen to share a hash cannot slow down.
    constexpr std::size_t kFewStateKeys = 16;
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i + 1 < n->items.size(); i += 2) {
        std::string key = as_text(n->items[i], what);
        std::size_t at = out.size();
        if (count <= kFewStateKeys) {
            for (std::size_t j = 0; j < out.size(); ++j)
                if (out[j].first == key) at = j;
        } else {
            at = seen.emplace(key, out.size()).first->second;
        }
        if (at == out.size()) out.emplace_back(std::move(key), n->items[i + 1]);
        else out[at].second = n->items[i + 1];  // the last one wins, as in a dict
    }
    return out;
}

std::size_t int_weight(PyObject* o) {
    int overflow = 0;
    PyLong_AsLongLongAndOverflow(o, &overflow);
    if (!overflow) return 1;
    PyObject* bits = PyObject_CallMethod(o, "bit_length", nullptr);
    if (!bits) throw py::error_already_set();
    const std::size_t n = PyLong_AsSize_t(bits);
    Py_DECREF(bits);
    if (n == static_cast<std::size_t>(-1) && PyErr_Occurred()) throw py::error_already_set();
    return 1 + n / 3;  // a digit holds a little more than 3 bits
}

std::size_t colliding_pairs(std::vector<Py_hash_t>& hashes) {
    std::sort(hashes.begin(), hashes.end());
    std::size_t pairs = 0;
    for (std::size_t i = 1, run = 0; i < hashes.size(); ++i) {
        run = hashes[i] == hashes[i - 1] ? run + 1 : 0;
        pairs = add_sizes(pairs, run);
    }
    return pairs;
}

const Node& global_of(const Value& v) {
    Node* n = v.node();
    if (!n || n->kind != Kind::Global) refuse(texts::kReaderNotCallable);
    return *n;
}

namespace {

bool is_built(const Value& v, const py::handle& type) {
    Node* n = v.node();
    return n && n->kind == Kind::Built && py::isinstance(n->result, type);
}

}  // namespace

py::object built_of(const Value& v, const py::handle& type, const char* reason) {
    if (!is_built(v, type)) refuse(reason);
    return v.node()->result;
}

py::object built_of(const Value& v, const py::handle& type, const char* what, const char* fault) {
    if (!is_built(v, type)) refuse(std::string(what) + fault);
    return v.node()->result;
}

// ---------------------------------------------------------------------------------------------
// The machine's state.

Machine::Machine(const char* data, std::size_t size, Builders& builders)
    : begin_(data), p_(data), end_(data + size), builders_(builders), budget_(kWorkFloor) {}

// The budget is what the bytes read so far buy: a file cannot buy room with bytes after its end,
// and a value is weighed against the content it came from. It is brought up to date only when a
// charge would pass it, which keeps the charge itself a comparison. The open's watch is told the
// same bytes: what an open may take grows with the content read, never with bytes after its end.
void Machine::grow_budget_or_refuse(std::size_t weight) {
    const auto read = static_cast<std::size_t>(p_ - begin_);
    open_watch::reading(read);
    budget_ = std::max(kWorkFloor, mul_sizes(kWorkPerByte, read));
    if (weight > budget_ || work_ > budget_ - weight) refuse(texts::kReaderTooLarge);
}

bool Machine::release_items(Node& list) {
    if (list.referenced) return false;
    list.released = true;
    std::vector<Value>().swap(list.items);
    return true;
}

// A pickler memoizes a container and then each of its items as it writes them, so that the items
// follow their container in the memo. Such an item's two references, the container's and the
// memo's, are let go at one visit: a study's millions of texts are each visited once more, not
// twice, after they were read.
Machine::~Machine() {
    std::size_t next = 0;
    while (next < memo_.size()) {
        Node* n = memo_[next++].node();
        if (!n) continue;
        for (Value& item : n->items) {
            if (next < memo_.size() && item.obj() && memo_[next].obj() == item.obj())
                memo_[next++] = Value();
            item = Value();
        }
    }
}

// A line of text; `longest` bounds lines that are parsed as numbers or names, while a text
// (UNICODE) is bounded only by the bytes there.
std::string Machine::line(std::size_t longest) {
    const char* nl = static_cast<const char*>(std::memchr(p_, '\n', end_ - p_));
    if (!nl) throw Refusal{texts::kReaderCut, true};
    if (static_cast<std::size_t>(nl - p_) > longest) refuse(texts::kReaderBadOpcode);
    std::string s(p_, nl);
    p_ = nl + 1;
    if (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
}

// A memo index written as decimal digits on a line of its own (PUT and GET of protocol 0).
unsigned long long Machine::memo_index_line() {
    const std::string s = line();
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
        refuse(texts::kReaderBadMemo);
    char* endp = nullptr;
    errno = 0;
    const unsigned long long i = std::strtoull(s.c_str(), &endp, 10);
    if (errno == ERANGE) refuse(texts::kReaderBadMemo);
    return i;
}

// The items above the last MARK, which is removed.
std::vector<Value> Machine::pop_mark() {
    if (marks_.empty()) refuse(texts::kReaderBadOpcode);
    const std::size_t at = marks_.back();
    marks_.pop_back();
    std::vector<Value> items(std::make_move_iterator(stack_.begin() + at),
                             std::make_move_iterator(stack_.end()));
    stack_.resize(at);
    return items;
}

Node* Machine::make(Kind k, std::uint8_t tag) {
    charge(kNodeBytes);
    arena_.push_back(std::make_unique<Node>(k, tag));
    return arena_.back().get();
}

// The one place where what a builder makes is charged.
void Machine::described(Node& n, std::size_t added, std::size_t parts) {
    added = add_sizes(added, kObjectBytes);
    charge(added);
    n.weight = add_sizes(added, parts);
}

Value Machine::made(py::object obj, std::size_t added, std::size_t parts, std::size_t depth) {
    Node* n = make(Kind::Built);
    described(*n, added, parts);
    n->result = std::move(obj);
    note_depth(n, depth);
    return Value::of(n);
}

void Machine::completed(Node& n, py::object obj, std::size_t added, std::size_t parts) {
    described(n, added, parts);
    n.result = std::move(obj);
    n.kind = Kind::Built;
}

void Machine::note_depth(Node* n, std::size_t d) {
    n->depth = std::max(n->depth, d);
    if (n->depth > kMaxDepth) refuse(texts::kReaderTooDeep);
}

// The memo is bounded by the budget, as everything else: each slot is a reference held.
void Machine::put(std::uint64_t index) {
    if (index > memo_.size() + kMemoGap) refuse(texts::kReaderBadMemo);
    if (index >= memo_.size()) {
        charge(mul_sizes(static_cast<std::size_t>(index) + 1 - memo_.size(), kSlotBytes));
        memo_.resize(static_cast<std::size_t>(index) + 1);
    }
    memo_[static_cast<std::size_t>(index)] = top();
}

void Machine::memoize() {
    charge(kSlotBytes);
    memo_.push_back(top());
}

// A value fetched again is one more use of it.
void Machine::get(std::uint64_t index) {
    if (index >= memo_.size() || memo_[static_cast<std::size_t>(index)].empty())
        refuse(texts::kReaderBadMemo);
    const Value& v = memo_[static_cast<std::size_t>(index)];
    use(v);
    push(v);
}

// ---------------------------------------------------------------------------------------------
// Containers.

// Tuples of plain scalars are made at once; a tuple holding anything else is a node.
Value Machine::tuple_of(std::vector<Value> items) {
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
        return plain(t);
    }
    Node* n = make(Kind::Tuple);
    add_range(n, items.data(), items.data() + items.size());
    return Value::of(n);
}

void Machine::add_range(Node* c, Value* first, Value* last) {
    // A container already turned into Python is frozen: changing it afterwards would make the
    // value a consumer checked differ from the one the file ends with. So is one that was used
    // elsewhere already: every use was weighed as it was then (only a container that holds
    // itself is fetched before it is complete, and that is refused anyway).
    if (c->result) refuse(texts::kReaderBadOpcode);
    if (c->referenced) refuse(texts::kReaderSelfContaining);
    std::size_t d = 0;
    std::size_t weight = c->weight;
    for (Value* v = first; v != last; ++v) {
        if (v->node()) d = std::max(d, v->node()->depth);
        weight = add_sizes(weight, add_sizes(kSlotBytes, weight_of(*v)));
    }
    note_depth(c, d + 1);
    charge(mul_sizes(static_cast<std::size_t>(last - first), kSlotBytes));
    c->weight = weight;
    c->items.insert(c->items.end(), std::make_move_iterator(first), std::make_move_iterator(last));
}

// APPENDS, SETITEMS, ADDITEMS: the items above the last MARK go into the container below it.
void Machine::add_marked(Kind a, Kind b) {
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

// A new container of `kind` holding what stands above the last mark (a dict takes pairs).
void Machine::push_marked(Kind kind) {
    std::vector<Value> items = pop_mark();
    if (kind == Kind::Dict && items.size() % 2) refuse(texts::kReaderBadOpcode);
    Node* n = make(kind);
    add_range(n, items.data(), items.data() + items.size());
    push(Value::of(n));
}

py::object Machine::realize_leaf(const Value& v) {
    if (v.obj()) return borrowed(v.obj());
    Node* n = v.node();
    // An object that a table, an index or another cell took too is handed on as a copy: no two
    // owners share cells, and editing one sheet never changes another value.
    if (n->copied_per_use) return n->taken_result();
    if (n->kind == Kind::Part) return builders_.value_of(*this, *n);
    if (n->result) return n->result;
    if (n->kind == Kind::Global) return builders_.value_of(*this, *n);
    refuse(texts::kReaderIncomplete);
}

// Keys chosen to share one hash make a mapping or a set cost the square of their count to build,
// and so does every copy of it: the probes are charged once here, and noted for the copies.
void Machine::charge_hashing(Node* n, const std::vector<py::object>& keys) {
    std::size_t own = 0;
    if (keys.size() > kFewKeys) {
        std::vector<Py_hash_t> hashes;
        hashes.reserve(keys.size());
        for (const py::object& key : keys) {
            const Py_hash_t h = PyObject_Hash(key.ptr());
            if (h == -1 && PyErr_Occurred()) throw py::error_already_set();
            hashes.push_back(h);
        }
        own = mul_sizes(colliding_pairs(hashes), kSlotBytes);
        charge(own);
    }
    n->rehash = add_sizes(n->rehash, own);
}

void Machine::build_container(Node* n) {
    const std::size_t count = n->items.size();
    std::size_t d = 0;
    n->rehash = 0;
    for (const Value& v : n->items) {
        d = std::max(d, depth_of(v));
        if (Node* item = v.node()) n->rehash = add_sizes(n->rehash, item->rehash);
    }
    note_depth(n, d + 1);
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
            std::vector<py::object> keys;
            keys.reserve(count / 2);
            for (std::size_t i = 0; i + 1 < count; i += 2) keys.push_back(realize_leaf(n->items[i]));
            charge_hashing(n, keys);
            py::dict dict;
            for (std::size_t i = 0; i + 1 < count; i += 2) {
                if (PyDict_SetItem(dict.ptr(), keys[i / 2].ptr(), realize_leaf(n->items[i + 1]).ptr()) < 0)
                    throw py::error_already_set();
            }
            n->result = n->kind == Kind::Dict ? py::object(std::move(dict))
                                              : mod("OrderedDict")(dict);
            break;
        }
        case Kind::Set:
        case Kind::FrozenSet: {
            std::vector<py::object> keys;
            keys.reserve(count);
            for (const Value& v : n->items) keys.push_back(realize_leaf(v));
            charge_hashing(n, keys);
            PyObject* set = n->kind == Kind::Set ? PySet_New(nullptr) : PyFrozenSet_New(nullptr);
            if (!set) throw py::error_already_set();
            py::object owner = py::reinterpret_steal<py::object>(set);
            for (const py::object& key : keys)
                if (PySet_Add(set, key.ptr()) < 0) throw py::error_already_set();
            n->result = std::move(owner);
            break;
        }
        default:
            break;
    }
}

py::object Machine::realize(const Value& v) {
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

Value Machine::new_object(const Value& cls, const Value& args) {
    const Node& c = global_of(cls);
    if (!items_of(args, "the arguments").empty()) refuse(texts::kReaderNotCallable);
    return builders_.empty(*this, c);
}

}  // namespace wm::files::study_reader
