// The CSV reader: the file's bytes split into records by the tokenizer as they are read, each field
// kept as the text it is, within the bounds on the cells the table will hold and on their text.
#include <algorithm>
#include <cstdint>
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

constexpr std::size_t kPieceBytes = 1 << 20;

// The file's bytes as UTF-8, a piece at a time: read as they are (a byte order mark at the start
// dropped), or decoded from `encoding`. More bytes than the bound (a file that grew since its size
// was taken) are refused.
class Source {
public:
    Source(py::object file, const py::handle& path, const py::object& encoding)
        : file_(std::move(file)), path_(path) {
        if (!encoding.is_none())
            decoder_ = py::module_::import("codecs").attr("getincrementaldecoder")(encoding)();
    }

    bool operator()(std::string& bytes) {
        if (done_) return false;
        const std::size_t before = bytes.size();
        const std::size_t got = decoder_.is_none() ? read_into(bytes) : decode_into(bytes);
        if (first_) {
            first_ = false;
            if (decoder_.is_none() && bytes.compare(before, 3, "\xEF\xBB\xBF") == 0)
                bytes.erase(before, 3);
        }
        return got > 0 || bytes.size() > before;
    }

private:
    std::size_t count(std::size_t got) {
        read_ += got;
        if (read_ > bounds::kMaxCsvFileBytes) refuse_file_size(path_, bounds::kMaxCsvFileBytes);
        if (got == 0) done_ = true;
        return got;
    }

    // Straight into the bytes held, without a copy on the way.
    std::size_t read_into(std::string& bytes) {
        const std::size_t before = bytes.size();
        bytes.resize(before + kPieceBytes);
        PyObject* view = PyMemoryView_FromMemory(bytes.data() + before,
                                                 static_cast<Py_ssize_t>(kPieceBytes), PyBUF_WRITE);
        if (view == nullptr) throw py::error_already_set();
        std::size_t got = 0;
        try {
            got = py::cast<std::size_t>(file_.attr("readinto")(py::reinterpret_steal<py::object>(view)));
        } catch (...) {
            bytes.resize(before);
            throw;
        }
        bytes.resize(before + got);
        return count(got);
    }

    std::size_t decode_into(std::string& bytes) {
        py::bytes piece = file_.attr("read")(kPieceBytes);
        const std::size_t got = count(py::len(piece));
        py::object text = decoder_.attr("decode")(piece, "final"_a = got == 0);
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
        if (utf8 == nullptr) throw py::error_already_set();
        bytes.append(utf8, static_cast<std::size_t>(size));
        return got;
    }

    py::object file_;
    py::handle path_;
    py::object decoder_ = py::none();
    std::uint64_t read_ = 0;
    bool first_ = true;
    bool done_ = false;
};

py::object text_of_field(std::string_view field, const py::object& empty) {
    if (field.empty()) return empty;
    PyObject* text =
        PyUnicode_DecodeUTF8(field.data(), static_cast<Py_ssize_t>(field.size()), "strict");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(text);
}

// The texts of the rows read so far, held as references of their own, row after row: the frame is
// made of them in one piece at the end, without a list for every row on the way.
class Rows {
public:
    Rows() = default;
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    ~Rows() {
        for (PyObject* text : texts_) Py_XDECREF(text);
    }

    void add(const std::vector<std::string_view>& fields, const py::object& empty) {
        starts_.push_back(texts_.size());
        for (const std::string_view field : fields)
            texts_.push_back(text_of_field(field, empty).release().ptr());
    }

    // The frame of these rows under `labels`, each row padded with `empty` to the labels' width.
    py::object frame(const py::list& labels, const py::object& empty) {
        const std::size_t width = py::len(labels);
        const std::size_t rows = starts_.size();
        // Column after column, as pandas keeps the cells of a frame.
        py::object columns =
            mod("np").attr("empty")(py::make_tuple(width, rows), "dtype"_a = "object");
        py::dict face = columns.attr("__array_interface__");
        auto** slots = reinterpret_cast<PyObject**>(py::tuple(face["data"])[0].cast<std::uintptr_t>());
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t begin = starts_[r];
            const std::size_t end = r + 1 < rows ? starts_[r + 1] : texts_.size();
            for (std::size_t c = 0; c < width; ++c) {
                PyObject* text = empty.ptr();
                if (begin + c < end) {
                    text = texts_[begin + c];
                    texts_[begin + c] = nullptr;
                } else {
                    Py_INCREF(text);
                }
                PyObject*& slot = slots[c * rows + r];
                Py_XDECREF(slot);
                slot = text;
            }
        }
        return mod("pd").attr("DataFrame")(columns.attr("T"), "columns"_a = labels,
                                          "dtype"_a = "object", "copy"_a = false);
    }

private:
    std::vector<PyObject*> texts_;
    std::vector<std::size_t> starts_;
};

// The table would pass the bound on its cells at the record beginning on `line`.
[[noreturn]] void refuse_size(std::size_t line) {
    raise_value_error(texts::kCsvTooManyCellsPrefix + grouped_digits(bounds::kMaxTableCells) +
                      texts::kCsvTooManyCellsMiddle + std::to_string(line));
}

// The table's texts would pass their bound at the record beginning on `line`.
[[noreturn]] void refuse_text(std::size_t line) {
    raise_value_error(texts::kCsvTooMuchTextPrefix + grouped_digits(bounds::kMaxCsvTextCharacters) +
                      texts::kCsvTooMuchTextMiddle + std::to_string(line));
}

py::object read_table(const py::handle& path, const py::object& file, const py::object& encoding) {
    checked_file_size(file, path, bounds::kMaxCsvFileBytes);
    Tokenizer tokens(Source(file, path, encoding));
    std::vector<std::string_view> fields;
    const py::str empty("");
    std::size_t records = 0;  // the header's too
    std::size_t characters = 0;
    // Every row is padded to the table's width, so a record may hold no more fields up to its
    // last value than the cells left to each row.
    auto next_record = [&] {
        try {
            const bool found = tokens.next(fields, bounds::kMaxTableCells / (records + 1),
                                           bounds::kMaxCsvTextCharacters - characters);
            if (found) {
                ++records;
                characters += tokens.characters();
            }
            return found;
        } catch (const OpenQuote& open) {
            raise_value_error(open.what());
        } catch (const TooManyFields&) {
            refuse_size(tokens.record_line());
        } catch (const TooManyCharacters&) {
            refuse_text(tokens.record_line());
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
    Rows rows;
    while (next_record()) {
        width = std::max(width, fields.size());
        if (width > bounds::kMaxTableCells / records) refuse_size(tokens.record_line());
        rows.add(fields, empty);
    }
    for (std::size_t i = header_width; i < width; ++i) labels.append(empty);
    return rows.frame(labels, empty);
}

}  // namespace

py::object read_texts(const py::handle& path, const py::object& encoding) {
    py::object file = open_regular_file(path);
    return closing(file, [&] { return read_table(path, file, encoding); });
}

}  // namespace wm::files::csv
