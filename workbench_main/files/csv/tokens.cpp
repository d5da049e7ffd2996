#include "files/csv/tokens.h"

namespace wm::files::csv {

namespace {
bool is_line_end(char c) { return c == '\n' || c == '\r'; }
}  // namespace

Tokenizer::Tokenizer(std::string& bytes) : bytes_(bytes) {}

// Steps over a line end at the read position: CR LF counts as one.
void Tokenizer::end_of_line() {
    if (bytes_[read_] == '\r' && read_ + 1 < bytes_.size() && bytes_[read_ + 1] == '\n') ++read_;
    ++read_;
    ++line_;
}

bool Tokenizer::skip_blank_line() {
    std::size_t at = read_;
    while (at < bytes_.size() && (bytes_[at] == ' ' || bytes_[at] == '\t')) ++at;
    if (at < bytes_.size() && !is_line_end(bytes_[at])) return false;
    read_ = at;
    if (read_ < bytes_.size()) end_of_line();
    return true;
}

// One field from the read position up to its comma or line end, written at the write position.
// A field that starts with a quote is quoted up to the quote that closes it; whatever follows the
// closing quote before the comma belongs to the field too.
std::string_view Tokenizer::field() {
    const std::size_t start = write_;
    const std::size_t size = bytes_.size();
    if (read_ < size && bytes_[read_] == '"') {
        const std::size_t opened = line_;
        ++read_;
        for (;;) {
            if (read_ >= size)
                throw OpenQuote("EOF inside string starting at line " + std::to_string(opened),
                                opened);
            const char c = bytes_[read_];
            if (c == '"') {
                if (read_ + 1 < size && bytes_[read_ + 1] == '"') {
                    bytes_[write_++] = '"';
                    read_ += 2;
                    continue;
                }
                ++read_;
                break;
            }
            if (c == '\n' || (c == '\r' && !(read_ + 1 < size && bytes_[read_ + 1] == '\n')))
                ++line_;
            bytes_[write_++] = c;
            ++read_;
        }
    }
    while (read_ < size) {
        const char c = bytes_[read_];
        if (c == ',' || is_line_end(c)) break;
        bytes_[write_++] = c;
        ++read_;
    }
    return std::string_view(bytes_.data() + start, write_ - start);
}

bool Tokenizer::next(std::vector<std::string_view>& fields, std::size_t most_fields) {
    fields.clear();
    trailing_empty_ = 0;
    for (;;) {
        if (read_ >= bytes_.size()) return false;
        if (!skip_blank_line()) break;
    }
    record_line_ = line_;
    for (;;) {
        const std::string_view text = field();
        if (text.empty()) {
            ++trailing_empty_;
        } else {
            // The empty fields before this one are held after all.
            if (trailing_empty_ >= most_fields - fields.size()) throw TooManyFields();
            fields.insert(fields.end(), trailing_empty_, std::string_view());
            trailing_empty_ = 0;
            fields.push_back(text);
        }
        if (read_ >= bytes_.size()) return true;
        if (bytes_[read_] == ',') {
            ++read_;  // at the very end, "a,b," still gives its last, empty field
            continue;
        }
        end_of_line();
        return true;
    }
}

}  // namespace wm::files::csv
