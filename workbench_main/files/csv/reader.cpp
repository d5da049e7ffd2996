// The CSV reader: the file's bytes split into records by the tokenizer, each field kept as the
// text it is, within the bound on the cells the table will hold.
#include <string>
#include <string_view>
#include <vector>

#include "files/bounds.h"
#include "files/common.h"
#include "files/csv/csv.h"
#include "files/csv/tokens.h"
#include "files/texts.h"
#include "text_rules.h"

namespace wm::files::csv {

namespace {

using namespace pybind11::literals;

// UTF-8 text of the file: read as it is (a byte order mark at its start dropped), or decoded from
// `encoding`.
std::string utf8_bytes_of(const py::handle& path, const py::object& encoding) {
    std::string bytes = read_file_bytes_bounded(path, bounds::kMaxFileBytes);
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

}  // namespace

py::object read_texts(const py::handle& path, const py::object& encoding) {
    std::string bytes = utf8_bytes_of(path, encoding);
    Tokenizer tokens(bytes);
    std::vector<std::string_view> fields;
    const py::str empty("");
    auto next_record = [&] {
        try {
            return tokens.next(fields);
        } catch (const OpenQuote& open) {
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
        if (width > bounds::kMaxTableCells / records)
            raise_value_error(texts::kCsvTooManyCellsPrefix +
                              grouped_digits(bounds::kMaxTableCells) +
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

}  // namespace wm::files::csv
