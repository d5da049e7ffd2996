// The CSV writer: a frame as the CSV text that the reader gives back unchanged, written to the file
// as it is made, a piece at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/common.h"
#include "files/csv/csv.h"
#include "files/read_back.h"
#include "files/records.h"

namespace wm::files::csv {

namespace {

using namespace pybind11::literals;

constexpr std::size_t kPieceBytes = 1 << 20;
// Rows are taken from the frame in pieces of about this many cells, as pandas' own writer takes
// them: what a piece makes is let go before the next.
constexpr std::size_t kPieceCells = 100'000;

// The name of the open sheet that shows `df`, to name it in a refusal; none for a frame of no
// sheet (or a window without its sheet area).
std::vector<std::string> names_of_frame(const py::object& self, const py::object& df) {
    py::object sheets = attr_or(self, "sheets", py::none());
    if (sheets.is_none()) return {};
    for (const auto& [name, grid] : items_of(sheets)) {
        py::object model = attr_or(grid, "model", py::none());
        if (attr_or(model, "df", py::none()).is(df)) return {text_of(name)};
    }
    return {};
}

bool is_blank(std::string_view field) {
    return field.find_first_not_of(" \t") == std::string_view::npos;
}

// The CSV file being written: fields in, quoted where the reader needs it, records ended by the
// platform's line end, and the bytes handed to the file a piece at a time.
class Output {
public:
    Output(py::object file, std::string line_end, std::size_t width, TextBudget& text)
        : file_(std::move(file)), line_end_(std::move(line_end)), one_column_(width == 1),
          text_(text) {
        buffer_.reserve(kPieceBytes + (kPieceBytes >> 4));
    }

    // A field is quoted when it holds a comma, a quote or a line break (as pandas quotes it), and
    // also where the reader would read it otherwise: a record of one field that is empty or only
    // blanks and tabs would be a blank line, which the reader skips, and a byte order mark at the
    // very start of the file would be dropped.
    void field(std::string_view text) {
        if (!first_in_record_) buffer_ += ',';
        const bool first_of_file = written_ == 0 && buffer_.empty();
        first_in_record_ = false;
        text_.spend_characters(characters_of(text));
        const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                            (one_column_ && is_blank(text)) ||
                            (first_of_file && text.compare(0, 3, "\xEF\xBB\xBF") == 0);
        if (!quoted) {
            buffer_.append(text);
            return;
        }
        buffer_ += '"';
        for (std::size_t at = 0;;) {
            const std::size_t quote = text.find('"', at);
            buffer_.append(text.substr(at, quote == std::string_view::npos ? quote : quote + 1 - at));
            if (quote == std::string_view::npos) break;
            buffer_ += '"';
            at = quote + 1;
        }
        buffer_ += '"';
    }

    void end_record() {
        buffer_ += line_end_;
        first_in_record_ = true;
        if (buffer_.size() >= kPieceBytes) flush();
    }

    // Text as the csv module writes it (records ended by CR LF, fields quoted where they hold a
    // comma, a quote or a line break), taken apart into its fields and written as above.
    void formatted(std::string_view text) {
        std::string unquoted;
        std::size_t at = 0;
        while (at < text.size()) {
            std::string_view content;
            if (text[at] == '"') {
                unquoted.clear();
                for (++at; at < text.size(); ++at) {
                    if (text[at] == '"') {
                        if (at + 1 < text.size() && text[at + 1] == '"') ++at;
                        else break;
                    }
                    unquoted += text[at];
                }
                ++at;  // the closing quote
                content = unquoted;
            } else {
                const std::size_t end = std::min(text.find_first_of(",\r", at), text.size());
                content = text.substr(at, end - at);
                at = end;
            }
            field(content);
            if (at < text.size() && text[at] == ',') {
                ++at;
            } else {
                at += 2;  // CR LF
                end_record();
            }
        }
    }

    void flush() {
        if (buffer_.empty()) return;
        written_ += buffer_.size();
        PyObject* view = PyMemoryView_FromMemory(buffer_.data(),
                                                 static_cast<Py_ssize_t>(buffer_.size()), PyBUF_READ);
        if (view == nullptr) throw py::error_already_set();
        file_.attr("write")(py::reinterpret_steal<py::object>(view));
        buffer_.clear();
    }

    std::size_t bytes() const { return written_ + buffer_.size(); }

private:
    static std::size_t characters_of(std::string_view utf8) {
        std::size_t characters = 0;
        for (const char c : utf8) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return characters;
    }

    py::object file_;
    std::string line_end_;
    bool one_column_;
    TextBudget& text_;
    std::string buffer_;
    std::size_t written_ = 0;
    bool first_in_record_ = true;
};

// The cells of a 2-D object array, read in place.
struct Cells {
    const char* base = nullptr;
    std::ptrdiff_t row_step = 0, column_step = 0;
    std::size_t rows = 0, columns = 0;

    PyObject* at(std::size_t row, std::size_t column) const {
        return *reinterpret_cast<PyObject* const*>(
            base + static_cast<std::ptrdiff_t>(row) * row_step +
            static_cast<std::ptrdiff_t>(column) * column_step);
    }
};

Cells cells_of(const py::object& array) {
    py::dict face = array.attr("__array_interface__");
    py::tuple shape = face["shape"];
    Cells cells;
    cells.rows = shape[0].cast<std::size_t>();
    cells.columns = shape[1].cast<std::size_t>();
    cells.row_step = static_cast<std::ptrdiff_t>(cells.columns * sizeof(PyObject*));
    cells.column_step = sizeof(PyObject*);
    if (!face["strides"].is_none()) {
        py::tuple strides = face["strides"];
        cells.row_step = strides[0].cast<std::ptrdiff_t>();
        cells.column_step = strides[1].cast<std::ptrdiff_t>();
    }
    cells.base = reinterpret_cast<const char*>(py::tuple(face["data"])[0].cast<std::uintptr_t>());
    return cells;
}

// Texts and missing values (None) only: these are written here as pandas would write them; any
// other value is left to pandas.
bool texts_only(const Cells& cells) {
    for (std::size_t r = 0; r < cells.rows; ++r)
        for (std::size_t c = 0; c < cells.columns; ++c) {
            PyObject* cell = cells.at(r, c);
            if (cell != Py_None && !PyUnicode_Check(cell)) return false;
        }
    return true;
}

void write_texts(const Cells& cells, Output& out) {
    for (std::size_t r = 0; r < cells.rows; ++r) {
        for (std::size_t c = 0; c < cells.columns; ++c) {
            PyObject* cell = cells.at(r, c);
            if (cell == Py_None) {
                out.field({});
                continue;
            }
            if (PyUnicode_IS_ASCII(cell)) {
                out.field({static_cast<const char*>(PyUnicode_DATA(cell)),
                           static_cast<std::size_t>(PyUnicode_GET_LENGTH(cell))});
                continue;
            }
            // Encoded apart, so that the text keeps no UTF-8 copy of itself once written.
            py::object utf8 = py::reinterpret_steal<py::object>(PyUnicode_AsUTF8String(cell));
            if (!utf8) throw py::error_already_set();
            out.field({PyBytes_AS_STRING(utf8.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(utf8.ptr()))});
        }
        out.end_record();
    }
}

std::string utf8_of(const py::handle& text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (data == nullptr) throw py::error_already_set();
    return std::string(data, static_cast<std::size_t>(size));
}

// pandas' own text of the rows: numbers, dates and other values as `to_csv` writes them.
void write_rows_formatted(const py::object& frame, Output& out) {
    py::object text = frame.attr("to_csv")(py::none(), "index"_a = false, "header"_a = false,
                                           "na_rep"_a = "", "lineterminator"_a = "\r\n");
    out.formatted(utf8_of(text));
}

bool all_columns_hold_objects(const py::object& frame) {
    py::object object_type = mod("np").attr("dtype")("O");
    for (py::handle dtype : frame.attr("dtypes"))
        if (!dtype.equal(object_type)) return false;
    return true;
}

// One header record, each label as the workbook writer writes it: a label of several levels is
// one field too, so that the file reads back with the rows it was written with.
void write_header(const py::object& frame, Output& out) {
    for (py::handle label : frame.attr("columns")) out.field(cell_text_of(label));
    out.end_record();
}

void write_frame(const py::object& frame, std::size_t width, Output& out) {
    write_header(frame, out);
    const std::size_t rows = py::len(frame);
    const std::size_t step = std::max<std::size_t>(1, kPieceCells / width);
    const bool objects = all_columns_hold_objects(frame);
    for (std::size_t start = 0; start < rows; start += step) {
        py::object piece = frame.attr("iloc")[py::slice(static_cast<py::ssize_t>(start),
                                                        static_cast<py::ssize_t>(std::min(rows, start + step)), 1)];
        if (objects) {
            py::object values = piece.attr("to_numpy")();
            const Cells cells = cells_of(values);
            if (texts_only(cells)) {
                write_texts(cells, out);
                continue;
            }
        }
        write_rows_formatted(piece, out);
    }
    out.flush();
}

// A file the reader would refuse to open again is not written: the sheet's cells are checked
// first, its text as it is written, and the old file is replaced only once the new one is whole.
void write_csv_values(py::object self, py::object df, py::object path) {
    const std::vector<std::string> names = names_of_frame(self, df);
    if (!df.is_none()) check_cells_read_back(names, cells_with_header(df));
    py::object frame = self.attr("_prepare_df_for_save")(df);
    const std::size_t width = py::len(frame.attr("columns"));
    if (width == 0) refuse_csv_without_columns(names);
    const std::string line_end = py::str(mod("os").attr("linesep"));
    TextBudget text(names, TextFormat::Csv);
    write_file_atomically(path, [&](py::object file) {
        Output out(file, line_end, width, text);
        write_frame(frame, width, out);
        check_csv_bytes_read_back(names, out.bytes());
    });
}

}  // namespace

void register_csv(py::object cls) {
    def(cls, "_write_csv_values", &write_csv_values, py::arg("df"), py::arg("path"));
}

}  // namespace wm::files::csv
