// Splitting CSV bytes into records of fields: commas between fields, double quotes around a field
// that holds commas, quotes or line breaks (a quote inside doubled), records ending in LF, CR LF or
// CR. Pure byte work: the bytes of a field are kept exactly as written (a NUL byte too), and
// lines that hold nothing but blanks and tabs are skipped.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wm::files::csv {

// The file ends inside a quoted field.
struct OpenQuote : std::runtime_error {
    OpenQuote(const std::string& what, std::size_t line) : std::runtime_error(what), line(line) {}
    std::size_t line;  // where the field began, counted from 1
};

// A record holds more fields up to its last non-empty one than the reader takes.
struct TooManyFields {};

class Tokenizer {
public:
    // Works in `bytes` itself: the quotes of a quoted field are taken out where it stands.
    explicit Tokenizer(std::string& bytes);

    // The next record's fields up to its last non-empty one, as views into the bytes that stay
    // valid until the bytes go; the empty fields after them are only counted (trailing_empty()).
    // False when no record is left. Throws OpenQuote, and TooManyFields as soon as the fields
    // up to a non-empty one pass `most_fields`.
    bool next(std::vector<std::string_view>& fields, std::size_t most_fields);

    // The empty fields that ended the last record.
    std::size_t trailing_empty() const { return trailing_empty_; }

    // The line the last record began on, counted from 1.
    std::size_t record_line() const { return record_line_; }

private:
    bool skip_blank_line();
    void end_of_line();
    std::string_view field();

    std::string& bytes_;
    std::size_t read_ = 0;
    std::size_t write_ = 0;
    std::size_t line_ = 1;
    std::size_t record_line_ = 0;
    std::size_t trailing_empty_ = 0;
};

}  // namespace wm::files::csv
