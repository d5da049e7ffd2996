// Builders of pandas tables: a DataFrame's state, its BlockManager (in the current and the older
// form) and blocks, put together column by column into a frame that owns its cells.
#include <algorithm>
#include <string>
#include <vector>

#include "files/study_reader/builders.h"

namespace wm::files::study_reader {

using namespace pybind11::literals;

namespace {

Value make_block(Machine& m, const Value& values, const Value& placement) {
    Node* v = values.node();
    if (!v || !(is_shape(v, Kind::Part, Shape::DatetimeValues) || is_extension(v) ||
                (v->kind == Kind::Built && py::isinstance(v->result, lib("np").attr(interned_name("ndarray"))))))
        refuse(texts::kReaderBadFrame);
    Node* b = m.make(Kind::Part, tag(Shape::Block));
    auto block = std::make_unique<BlockDetail>();
    block->values = values;
    if (placement.obj() && PySlice_Check(placement.obj())) {
        Py_ssize_t start = 0, stop = 0, step = 0;
        if (PySlice_Unpack(placement.obj(), &start, &stop, &step) < 0) throw py::error_already_set();
        if (start < 0 || stop < 0 || step <= 0) refuse(texts::kReaderBadFrame);
        // Counted, then walked by count: start + i * step stays below stop, so nothing overflows.
        const std::size_t count = stop > start ? static_cast<std::size_t>((stop - start - 1) / step) + 1 : 0;
        if (count > kMaxColumns) refuse(texts::kReaderTooWide);
        m.described(*b, mul_sizes(count, kCellBytes), weight_of(values));
        for (std::size_t i = 0; i < count; ++i)
            block->columns.push_back(static_cast<long long>(start) +
                                     static_cast<long long>(i) * static_cast<long long>(step));
    } else {
        py::object indexer = ndarray_of(placement, "a block's placement");
        if (kind_of(indexer) != "i" || py::len(indexer.attr("shape")) != 1)
            refuse(texts::kReaderBadFrame);
        const std::size_t count = py::len(indexer);
        if (count > kMaxColumns) refuse(texts::kReaderTooWide);
        m.described(*b, mul_sizes(count, kCellBytes), weight_of(values));
        for (py::handle i : indexer.attr("tolist")()) block->columns.push_back(i.cast<long long>());
    }
    b->detail = std::move(block);
    return Value::of(b);
}

const BlockDetail& block_of(const Node* b) { return detail_of<BlockDetail>(b); }

void build_manager(Machine& m, Node& n, std::vector<Value> blocks, std::vector<Value> axes) {
    if (axes.size() != 2) refuse(texts::kReaderBadFrame);
    auto manager = std::make_unique<ManagerDetail>();
    std::size_t parts = 0;  // the labels and the blocks, each charged where it was made
    for (const Value& a : axes) {
        manager->axes.push_back(index_of(a, "a frame's axis"));
        parts = add_sizes(parts, weight_of(a));
    }
    for (const Value& b : blocks) {
        Node* block = b.node();
        if (!is_shape(block, Kind::Part, Shape::Block)) refuse(texts::kReaderBadFrame);
        manager->blocks.push_back(block);
        parts = add_sizes(parts, block->weight);
    }
    n.detail = std::move(manager);
    n.kind = Kind::Part;
    n.tag = tag(Shape::Manager);
    m.described(n, 0, parts);
}

// Column i of a block of dates or time spans, as the array pandas keeps in such a column.
py::object column_of(Machine& m, const BlockDetail& block, std::size_t i, std::size_t rows, bool copy) {
    const TimeValues& v = detail_of<TimeValues>(block.values.node());
    const std::size_t ndim = py::len(v.array.attr("shape"));
    py::object column;
    if (ndim == 2) {
        py::tuple shape = v.array.attr("shape");
        if (shape[0].cast<std::size_t>() != block.columns.size() || shape[1].cast<std::size_t>() != rows)
            refuse(texts::kReaderBadFrame);
        column = v.array.attr("__getitem__")(i);
    } else {
        if (ndim != 1 || block.columns.size() != 1 || py::len(v.array) != rows)
            refuse(texts::kReaderBadFrame);
        column = v.array;
    }
    TimeValues values;
    values.array = column;
    values.tz = v.tz;
    values.timedelta = v.timedelta;
    return datetime_index(m, values, py::none(), !v.timedelta, copy).attr("array");
}

// What the display preparation makes of each cell of a block of these values: its own reference
// to what the cell shows (none where a table of texts is shown as it is), and an object for each
// number, date, time span, period or interval.
std::size_t shown_cell_bytes(const Node* values, bool all_texts) {
    const std::size_t reference = all_texts ? 0 : kCellBytes;
    if (is_shape(values, Kind::Part, Shape::DatetimeValues))
        return reference + (detail_of<TimeValues>(values).timedelta ? kShownSpanBytes : kShownDateBytes);
    return reference + shown_object_bytes(values->result.attr("dtype"));
}

// What a table adds to its parts once shown, charged before it is built: the display's objects
// for its cells, and what the display and the grid keep for each row and column. Its blocks and
// labels were charged where they were made; a block used by a second table was charged again
// when it was fetched again.
std::size_t table_weight(Machine& m, const Node& manager, std::size_t ncols, std::size_t nrows) {
    if (ncols > kMaxColumns) refuse(texts::kReaderTooWide);
    if (nrows > kMaxRows) refuse(texts::kReaderTooLong);
    const std::vector<Node*>& blocks = detail_of<ManagerDetail>(&manager).blocks;
    const bool all_texts = std::all_of(blocks.begin(), blocks.end(), [](Node* block) {
        return is_shape(block_of(block).values.node(), Kind::Built, Shape::TextArray);
    });
    std::size_t placed = 0;
    std::size_t weight = kTableBytes + ncols * kColumnBytes + nrows * kRowBytes;
    for (Node* block : blocks) {
        const BlockDetail& b = block_of(block);
        placed += b.columns.size();
        if (placed > ncols) refuse(texts::kReaderBadFrame);
        const std::size_t cells = b.columns.size() * nrows;
        weight = add_sizes(weight, mul_sizes(cells, shown_cell_bytes(b.values.node(), all_texts)));
        m.afford(weight);
    }
    if (placed != ncols) refuse(texts::kReaderBadFrame);
    return weight;
}

bool in_order(const std::vector<long long>& order) {
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] != static_cast<long long>(i)) return false;
    return true;
}

py::object frame_from(Machine& m, const Node& manager, bool& texts) {
    py::module_ pd = lib("pd");
    const ManagerDetail& parts = detail_of<ManagerDetail>(&manager);
    const py::object& columns = parts.axes[0];
    const py::object& rows = parts.axes[1];
    const std::size_t ncols = py::len(columns);
    const std::size_t nrows = py::len(rows);
    std::vector<bool> filled(ncols, false);
    std::vector<long long> order;
    texts = ncols > 0;
    py::list pieces;
    for (Node* block_node : parts.blocks) {
        const BlockDetail& block = block_of(block_node);
        py::list labels;
        for (long long at : block.columns) {
            if (at < 0 || static_cast<std::size_t>(at) >= ncols || filled[at])
                refuse(texts::kReaderBadFrame);
            filled[at] = true;
            order.push_back(at);
            labels.append(py::int_(at));
        }
        Node* v = block.values.node();
        texts = texts && is_shape(v, Kind::Built, Shape::TextArray);
        // A block's array that another table, index or cell took too is copied: each table owns
        // its cells.
        if (is_extension(v)) {
            // An extension array is one column of its own.
            if (block.columns.size() != 1 || py::len(v->result) != nrows) refuse(texts::kReaderBadFrame);
            py::dict column;
            column[labels[0]] = v->taken_result();
            pieces.append(pd.attr("DataFrame")(column, "index"_a = pd.attr("RangeIndex")(nrows),
                                               "copy"_a = false));
            continue;
        }
        if (is_shape(v, Kind::Part, Shape::DatetimeValues)) {
            py::dict by_position;
            const bool shared = v->take();
            for (std::size_t i = 0; i < block.columns.size(); ++i)
                by_position[labels[i]] = column_of(m, block, i, nrows, shared);
            pieces.append(pd.attr("DataFrame")(by_position, "index"_a = pd.attr("RangeIndex")(nrows),
                                               "copy"_a = false));
            continue;
        }
        py::object array = v->taken_result();
        const std::size_t ndim = py::len(array.attr("shape"));
        if (ndim == 1 && block.columns.size() == 1 && py::len(array) == nrows)
            array = array.attr("reshape")(py::make_tuple(1, nrows));
        py::tuple shape = array.attr("shape");
        if (shape.size() != 2 || shape[0].cast<std::size_t>() != block.columns.size() ||
            shape[1].cast<std::size_t>() != nrows)
            refuse(texts::kReaderBadFrame);
        // The type is named, so that pandas keeps object columns as they are instead of
        // inferring dates from their values.
        if (parts.blocks.size() == 1 && in_order(order)) {
            // The table's one block, its columns in order (as a study of texts is written): the
            // frame is made of it with its labels at once.
            if (order.size() != ncols) refuse(texts::kReaderBadFrame);
            static PyObject* const keywords = keyword_names({"index", "columns", "dtype", "copy"});
            const py::object values = array.attr(interned_name("T"));
            const py::object type = array.attr(interned_name("dtype"));
            return call_kw(pd.attr(interned_name("DataFrame")), {values}, keywords,
                           {rows, columns, type, Py_False});
        }
        pieces.append(pd.attr("DataFrame")(array.attr("T"), "columns"_a = labels,
                                           "dtype"_a = array.attr("dtype"), "copy"_a = false));
    }
    if (order.size() != ncols) refuse(texts::kReaderBadFrame);
    py::object frame;
    if (ncols == 0) frame = pd.attr("DataFrame")("index"_a = pd.attr("RangeIndex")(nrows));
    else if (py::len(pieces) == 1) frame = pieces[0];
    // The pieces are the reader's own, made for this table: put side by side, not copied again.
    else frame = pd.attr("concat")(pieces, "axis"_a = 1, "copy"_a = false);
    if (!in_order(order)) {
        py::list positions;
        for (std::size_t i = 0; i < ncols; ++i) positions.append(py::int_(i));
        frame = frame.attr("__getitem__")(positions);
    }
    frame.attr("index") = rows;
    frame.attr("columns") = columns;
    return frame;
}

}  // namespace

Value call_unpickle_block(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 3 || as_int(args[2], "a block's dimensions") != 2)
        refuse(texts::kReaderBadFrame);
    return make_block(m, args[0], args[1]);
}

Value call_block_manager(Machine& m, const Node&, const std::vector<Value>& args) {
    if (args.size() != 2) refuse(texts::kReaderBadFrame);
    Node* n = m.make(Kind::Part, tag(Shape::Manager));
    build_manager(m, *n, items_of(args[0], "a frame's blocks"), items_of(args[1], "a frame's axes"));
    return Value::of(n);
}

Value empty_frame(Machine& m, const Node&) {
    return Value::of(m.make(Kind::Pending, tag(Shape::FramePending)));
}

Value empty_manager(Machine& m, const Node&) {
    return Value::of(m.make(Kind::Pending, tag(Shape::ManagerPending)));
}

// The older form of a BlockManager: an empty manager whose BUILD carries the axes and the blocks
// under the key "0.14.1".
void build_manager_state(Machine& m, Node& n, const Value& state) {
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
        made.push_back(make_block(m, values, locs));
    }
    build_manager(m, n, std::move(made), items_of(axes, "a frame's axes"));
}

void build_frame(Machine& m, Node& n, const Value& state) {
    Node* manager = nullptr;
    Value attrs;
    bool duplicates = true;
    for (auto& [key, value] : text_keyed(state, "a frame's state")) {
        if (key == "_mgr" || key == "_data") {
            manager = value.node();
            if (!is_shape(manager, Kind::Part, Shape::Manager)) refuse(texts::kReaderBadFrame);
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
    const ManagerDetail& parts = detail_of<ManagerDetail>(manager);
    const std::size_t ncols = py::len(parts.axes[0]);
    const std::size_t nrows = py::len(parts.axes[1]);
    std::size_t weight = table_weight(m, *manager, ncols, nrows);
    py::object attributes;
    if (a) {
        // pandas copies the attributes deeply into every column taken from the table (the grid
        // and the text check take each column): they are kept small, hold what a cell may hold,
        // and each copy is weighed with the hashing of its keys again.
        if (a->weight > kMaxAttrsBytes) refuse(texts::kReaderLargeAttrs);
        check_cell(attrs);
        attributes = m.realize(attrs);
        weight = add_sizes(weight, mul_sizes(add_sizes(a->weight, a->rehash), ncols));
    }
    m.afford(weight);
    if (!duplicates) {
        // The table admits no repeated label: pandas checks both axes.
        for (const py::object& axis : parts.axes) charge_label_hashing(m, axis);
    }
    bool texts = false;
    py::object frame = frame_from(m, *manager, texts);
    if (a) {
        // A new table's attributes are empty already.
        if (!a->items.empty()) frame.attr("attrs") = attributes;
        depth = a->depth + 1;
    }
    if (!duplicates) frame = frame.attr("set_flags")("allows_duplicate_labels"_a = false);
    if (texts) note_text_table(m, frame);
    m.completed(n, frame, weight, add_sizes(manager->weight, a ? a->weight : 0));
    // Each entry that holds the table gets cells of its own (pandas writes a table that two
    // entries hold once).
    n.copied_per_use = true;
    m.note_depth(&n, depth);
}

}  // namespace wm::files::study_reader
