// Splitting CSV bytes into records of fields: commas between fields, double quotes around a field
// that holds commas, quotes or line breaks (a quote inside doubled), records ending in LF, CR LF or
// CR. Pure byte work: the bytes of a field are kept exactly as written (a NUL byte too), and
// lines that hold nothing but blanks and tabs are skipped. The bytes come a piece at a time, and
// only the record being split is held.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wm::files::csv {

// The file ends inside a quoted field.
struct OpenQuote : std::runtime_error {
    OpenQuote(const std::string& what, std::size_t line) : std::runtime_error(what), line(line) {}
    std::size_t line;  // where the field began, counted from 1
};

// A record holds more fields up to its last non-empty one than the reader takes.
struct TooManyFields {};

// A record's fields hold more characters than the reader takes.
struct TooManyCharacters {};

class Tokenizer {
public:
    // `fill(bytes)` appends the next piece of the file to `bytes`, and returns false once the file
    // has no more.
    explicit Tokenizer(std::function<bool(std::string&)> fill);

    // The next record's fields up to its last non-empty one, as views into the bytes held, valid
    // until the next call; the empty fields after them are only counted (trailing_empty()). False
    // when no record is left. Throws OpenQuote; TooManyFields as soon as the fields up to a
    // non-empty one pass `most_fields`; TooManyCharacters as soon as the characters of the
    // record's fields (UTF-8 code points) pass `most_characters`.
    bool next(std::vector<std::string_view>& fields, std::size_t most_fields,
              std::size_t most_characters);

    // The empty fields that ended the last record.
    std::size_t trailing_empty() const { return trailing_empty_; }

    // The characters of the last record's fields.
    std::size_t characters() const { return characters_; }

    // The line the last record began on, counted from 1.
    std::size_t record_line() const { return record_line_; }

private:
    // True when the byte `ahead` places after the read position is there, fetching pieces as
    // needed; fetching lets go of the bytes already read, which moves the read position.
    bool has(std::size_t ahead);
    bool skip_blank_line(std::size_t most_characters);
    void end_of_line();
    void put(char c);
    std::pair<std::size_t, std::size_t> field();

    std::function<bool(std::string&)> fill_;
    std::string bytes_;
    bool ended_ = false;
    std::size_t read_ = 0;
    std::size_t write_ = 0;  // the record's fields are written from the start of the bytes
    std::size_t line_ = 1;
    std::size_t record_line_ = 0;
    std::size_t trailing_empty_ = 0;
    std::size_t characters_ = 0;
    std::size_t most_characters_ = 0;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

}  // namespace wm::files::csv
