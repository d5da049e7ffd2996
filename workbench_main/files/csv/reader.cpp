// The CSV reader: the file's bytes split into records by the tokenizer, each field kept as the
// text it is, within the bound on the cells the table will hold.
#include <algorithm>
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

// The table would pass the bound on its cells at the record beginning on `line`.
[[noreturn]] void refuse_size(std::size_t line) {
    raise_value_error(texts::kCsvTooManyCellsPrefix + grouped_digits(bounds::kMaxTableCells) +
                      texts::kCsvTooManyCellsMiddle + std::to_string(line));
}

}  // namespace

py::object read_texts(const py::handle& path, const py::object& encoding) {
    std::string bytes = utf8_bytes_of(path, encoding);
    Tokenizer tokens(bytes);
    std::vector<std::string_view> fields;
    const py::str empty("");
    std::size_t records = 0;  // the header's too
    // Every row is padded to the table's width, so a record may hold no more fields up to its
    // last value than the cells left to each row.
    auto next_record = [&] {
        try {
            const bool found = tokens.next(fields, bounds::kMaxTableCells / (records + 1));
            if (found) ++records;
            return found;
        } catch (const OpenQuote& open) {
            raise_value_error(open.what());
        } catch (const TooManyFields&) {
            refuse_size(tokens.record_line());
        }
    };
    if (!next_record()) raise_value_error(texts::kCsvNoColumns);
    // Every field of the first line is a label, empty ones at its end too.
    const std::size_t header_width = fields.size() + tokens.trailing_empty();
    if (header_width > bounds::kMaxTableCells) refuse_size(tokens.record_line());
    py::list labels(header_width);
    for (std::size_t i = 0; i < header_width; ++i)
        labels[i] = text_of_field(i < fields.size() ? fields[i] : std::string_view(), empty);
    // Columns beyond the header count only up to the last one that holds a value somewhere.
    std::size_t width = header_width;
    py::list rows;
    while (next_record()) {
        width = std::max(width, fields.size());
        if (width > bounds::kMaxTableCells / records) refuse_size(tokens.record_line());
        py::list row(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) row[i] = text_of_field(fields[i], empty);
        rows.append(std::move(row));
    }
    for (py::handle row : rows) {
        py::list cells = py::reinterpret_borrow<py::list>(row);
        for (std::size_t i = py::len(cells); i < width; ++i) cells.append(empty);
    }
    for (std::size_t i = header_width; i < width; ++i) labels.append(empty);
    return mod("pd").attr("DataFrame")(rows, "columns"_a = labels, "dtype"_a = "object");
}

}  // namespace wm::files::csv
