#include "files/csv/tokens.h"

namespace wm::files::csv {

namespace {
bool is_line_end(char c) { return c == '\n' || c == '\r'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

Tokenizer::Tokenizer(std::function<bool(std::string&)> fill) : fill_(std::move(fill)) {}

bool Tokenizer::has(std::size_t ahead) {
    while (read_ + ahead >= bytes_.size()) {
        if (ended_) return false;
        // The bytes between the record's fields and the read position are spent; they go once
        // they are at least half of what is held, so that each byte moves a bounded number of
        // times.
        if (read_ - write_ >= bytes_.size() / 2) {
            bytes_.erase(write_, read_ - write_);
            read_ = write_;
        }
        // A piece may add nothing (a decoder waiting for the rest of a character); the file has
        // ended only when `fill` says so.
        if (!fill_(bytes_)) ended_ = true;
    }
    return true;
}

void Tokenizer::put(char c) {
    bytes_[write_++] = c;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++characters_ > most_characters_)
        throw TooManyCharacters();
}

// Steps over a line end at the read position: CR LF counts as one.
void Tokenizer::end_of_line() {
    if (bytes_[read_] == '\r' && has(1) && bytes_[read_ + 1] == '\n') ++read_;
    ++read_;
    ++line_;
}

// A line of blanks and tabs is skipped. Its blanks are not held beyond the characters the record
// may have: past them the line can only be skipped or refused.
bool Tokenizer::skip_blank_line(std::size_t most_characters) {
    std::size_t ahead = 0;
    bool dropped = false;
    for (;;) {
        if (!has(ahead)) {
            read_ += ahead;
            return true;
        }
        const char c = bytes_[read_ + ahead];
        if (is_blank(c)) {
            if (++ahead > most_characters) {
                read_ += ahead;
                ahead = 0;
                dropped = true;
            }
            continue;
        }
        if (is_line_end(c)) {
            read_ += ahead;
            end_of_line();
            return true;
        }
        if (dropped) throw TooManyCharacters();
        return false;
    }
}

// One field from the read position up to its comma or line end, written at the write position.
// A field that starts with a quote is quoted up to the quote that closes it; whatever follows the
// closing quote before the comma belongs to the field too.
std::pair<std::size_t, std::size_t> Tokenizer::field() {
    const std::size_t start = write_;
    if (has(0) && bytes_[read_] == '"') {
        const std::size_t opened = line_;
        ++read_;
        for (;;) {
            if (!has(0))
                throw OpenQuote("EOF inside string starting at line " + std::to_string(opened),
                                opened);
            const char c = bytes_[read_];
            if (c == '"') {
                if (has(1) && bytes_[read_ + 1] == '"') {
                    put('"');
                    read_ += 2;
                    continue;
                }
                ++read_;
                break;
            }
            if (c == '\n' || (c == '\r' && !(has(1) && bytes_[read_ + 1] == '\n'))) ++line_;
            put(c);
            ++read_;
        }
    }
    while (has(0)) {
        const char c = bytes_[read_];
        if (c == ',' || is_line_end(c)) break;
        put(c);
        ++read_;
    }
    return {start, write_ - start};
}

bool Tokenizer::next(std::vector<std::string_view>& fields, std::size_t most_fields,
                     std::size_t most_characters) {
    fields.clear();
    spans_.clear();
    trailing_empty_ = 0;
    characters_ = 0;
    most_characters_ = most_characters;
    write_ = 0;  // the last record's fields are spent
    for (;;) {
        record_line_ = line_;
        if (!has(0)) return false;
        if (!skip_blank_line(most_characters)) break;
    }
    for (;;) {
        const std::pair<std::size_t, std::size_t> span = field();
        if (span.second == 0) {
            ++trailing_empty_;
        } else {
            // The empty fields before this one are held after all.
            if (trailing_empty_ >= most_fields - spans_.size()) throw TooManyFields();
            spans_.insert(spans_.end(), trailing_empty_, {0, 0});
            trailing_empty_ = 0;
            spans_.push_back(span);
        }
        if (!has(0)) break;
        if (bytes_[read_] == ',') {
            ++read_;  // at the very end, "a,b," still gives its last, empty field
            continue;
        }
        end_of_line();
        break;
    }
    // Views only now: fetching pieces may have moved the bytes.
    for (const auto& [start, size] : spans_) fields.emplace_back(bytes_.data() + start, size);
    return true;
}

}  // namespace wm::files::csv
