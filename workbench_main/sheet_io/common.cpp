#include "sheet_io/common.h"

#include <string_view>
#include <vector>

#include "files/bounds.h"
#include "sheet_io/csv_tokens.h"
#include "sheet_io/rules.h"
#include "sheet_io/texts.h"

namespace wm::sheet_io {

namespace {

using namespace pybind11::literals;

// The whole file as bytes, through the operating system's own name for it.
std::string file_bytes(const py::handle& path) {
    py::object file = py::module_::import("io").attr("open")(path, "rb");
    py::object content;
    try {
        content = file.attr("read")();
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    return py::cast<std::string>(content);
}

// UTF-8 text of the file: read as it is (a byte order mark at its start dropped), or decoded from
// `encoding`.
std::string utf8_bytes_of(const py::handle& path, const py::object& encoding) {
    std::string bytes = file_bytes(path);
    if (!encoding.is_none())
        return py::cast<std::string>(
            py::bytes(bytes).attr("decode")(encoding).attr("encode")("utf-8"));
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    return bytes;
}

py::object text_of_field(std::string_view field, const py::object& empty) {
    if (field.empty()) return empty;
    PyObject* text =
        PyUnicode_DecodeUTF8(field.data(), static_cast<Py_ssize_t>(field.size()), "strict");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(text);
}

[[noreturn]] void raise_value_error(const std::string& text) {
    PyErr_SetString(PyExc_ValueError, text.c_str());
    throw py::error_already_set();
}

}  // namespace

py::object read_csv_texts(const py::handle& path, const py::object& encoding) {
    std::string bytes = utf8_bytes_of(path, encoding);
    csv::Tokenizer tokens(bytes);
    std::vector<std::string_view> fields;
    const py::str empty("");
    auto next_record = [&] {
        try {
            return tokens.next(fields);
        } catch (const csv::OpenQuote& open) {
            raise_value_error(open.what());
        }
    };
    if (!next_record()) raise_value_error(texts::kCsvNoColumns);
    py::list labels;
    for (std::string_view field : fields) labels.append(text_of_field(field, empty));
    const std::size_t header_width = fields.size();
    // Columns beyond the header count only up to the last one that holds a value somewhere.
    std::size_t width = header_width;
    std::size_t records = 1;
    py::list rows;
    while (next_record()) {
        ++records;
        for (std::size_t i = fields.size(); i > width; --i)
            if (!fields[i - 1].empty()) width = i;
        // Every row is padded to the width: that is what the table will hold.
        if (width > files::bounds::kMaxTableCells / records)
            raise_value_error(texts::kCsvTooManyCellsPrefix +
                              files::bounds::grouped(files::bounds::kMaxTableCells) +
                              texts::kCsvTooManyCellsMiddle +
                              std::to_string(tokens.record_line()));
        py::list row(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) row[i] = text_of_field(fields[i], empty);
        rows.append(std::move(row));
    }
    for (py::handle row : rows) {
        py::list cells = py::reinterpret_borrow<py::list>(row);
        const std::size_t size = py::len(cells);
        if (size > width)  // only empty fields are cut
            cells.attr("__delitem__")(py::slice(static_cast<Py_ssize_t>(width), PY_SSIZE_T_MAX, 1));
        for (std::size_t i = size; i < width; ++i) cells.append(empty);
    }
    for (std::size_t i = header_width; i < width; ++i) labels.append(empty);
    return mod("pd").attr("DataFrame")(rows, "columns"_a = labels, "dtype"_a = "object");
}

std::string shown_name(const py::handle& value) {
    const bool is_path = PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
                         PyObject_HasAttrString(value.ptr(), "__fspath__");
    if (is_path) return shown_path(value);
    return py::cast<std::string>(py::str(value).attr("encode")("utf-8", "backslashreplace"));
}

std::string reason_of(const py::error_already_set& err) {
    py::str message(err.value());
    if (PyUnicode_GET_LENGTH(message.ptr()) == 0)
        return py::str(py::type::of(err.value()).attr("__name__"));
    return py::cast<std::string>(message.attr("encode")("utf-8", "backslashreplace"));
}

py::object app_support_path(const py::handle& filename) {
    std::string name;
    try {
        name = path_bytes(filename);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        if (!err.matches(PyExc_TypeError)) throw;  // not a path at all: refused below
    }
    if (!rules::is_plain_file_name(name)) {
        log_record(LogLevel::Warning, texts::kLogMakerFileRefused, py::make_tuple(filename));
        return py::none();
    }
    py::object relative = mod("os").attr("path").attr("join")(
        texts::kAppSupportRoot, texts::kAppSupportFolder, filename);
    return mod("resource_path")(relative);
}

py::object folder_of(const py::handle& path) {
    return mod("os").attr("path").attr("dirname")(path);
}

py::list column_labels(const py::handle& frame) { return py::list(frame.attr("columns")); }

bool has_label(const py::handle& frame, const char* label) {
    py::str wanted(label);
    for (py::handle column : column_labels(frame))
        if (column.equal(wanted)) return true;
    return false;
}

py::object keep_width_dose_step(const py::object& self) {
    return partial(self.attr("_show_full_dose_name"), "keep_column_width"_a = true);
}

py::list file_types(std::initializer_list<std::pair<const char*, const char*>> types) {
    py::list out;
    for (const auto& [label, pattern] : types) out.append(py::make_tuple(label, pattern));
    return out;
}

}  // namespace wm::sheet_io
