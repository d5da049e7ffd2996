/*
 * Turns text and positions into the forms a workbook holds and back: cell references, sheet
 * titles, and characters written as "_xHHHH_". Writing and reading share one recogniser of
 * escapes, so text that merely looks like an escape gets its leading underscore escaped on the way
 * out and comes back as text. The scans walk UTF-8 bytes, which works because every byte tested
 * for is ASCII or the lead byte of a character. Nothing is kept between calls.
 */
#include "files/excel/cell_rules.h"

#include <string>

#include "text_rules.h"

namespace wm::files::rules {
namespace {

// The UTF-8 bytes of code point `c` (a surrogate too, as "surrogatepass" writes it).
void append_utf8(std::string& out, unsigned long c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of an escape "_xHHHH_" at `at`, or -1.
long escape_at(const std::string& text, std::size_t at) {
    // The length test comes first so that the fixed offsets stay inside the text; a position at or
    // past the end gives -1, which the surrogate lookup when reading relies on.
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_')
        return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int h = hex_value(text[i]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

// The length of a character XML cannot carry at `at` (or a carriage return), else 0.
std::size_t unfit_for_xml_at(const std::string& text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    // Tab and line feed pass as they are; a carriage return counts as unfit because XML parsers
    // turn it into a line feed.
    if (c < 0x20) return c == '\t' || c == '\n' ? 0 : 1;
    // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
    if (c == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xBE)
        return 3;
    return 0;
}

const char kHex[] = "0123456789ABCDEF";

void append_escape(std::string& out, unsigned long unit) {
    out += "_x";
    // Four digits from the highest down, so 0x0D becomes "_x000D_"; bits above the lowest 16 would
    // be lost.
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
    out += '_';
}

}  // namespace

std::size_t utf16_length(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // inside a character
        // A lead byte from 0xF0 starts a character beyond U+FFFF, which takes a surrogate pair in
        // UTF-16.
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::string cell_reference(std::size_t row, std::size_t column) {
    std::string letters;
    // Letters count from 1 with no zero digit, hence the n - 1: column 28 gives B, then A, so
    // "AB", and 26 stays "Z".
    for (std::size_t n = column; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters + std::to_string(row);
}

// Gives (row, column), both from 1: "$b$12" is (12, 2). A range, a row of 0 or trailing characters
// give nothing. Limits of a sheet are not checked here: three letters reach column 18278.
std::optional<std::pair<std::size_t, std::size_t>> plain_cell_position(const std::string& reference) {
    std::size_t at = 0;
    const std::size_t size = reference.size();
    auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (at < size && reference[at] == '$') ++at;
    std::size_t column = 0;
    const std::size_t letters_from = at;
    for (; at < size && is_letter(reference[at]); ++at) {
        if (at - letters_from == 3) return std::nullopt;
        column = column * 26 + static_cast<std::size_t>((reference[at] | 0x20) - 'a' + 1);
    }
    if (at == letters_from) return std::nullopt;
    if (at < size && reference[at] == '$') ++at;
    std::size_t row = 0;
    const std::size_t digits_from = at;
    for (; at < size && reference[at] >= '0' && reference[at] <= '9'; ++at) {
        // Nine digits at most, leading zeros included, which also keeps the row from overflowing.
        if (at - digits_from == 9) return std::nullopt;
        row = row * 10 + static_cast<std::size_t>(reference[at] - '0');
    }
    if (at != size || at == digits_from || row == 0) return std::nullopt;
    return std::make_pair(row, column);
}

bool needs_workbook_escape(const std::string& utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if (unfit_for_xml_at(utf8, i) != 0 || escape_at(utf8, i) >= 0) return true;
    return false;
}

std::string escaped_for_workbook(const std::string& utf8) {
    if (!needs_workbook_escape(utf8)) return utf8;
    std::string out;
    out.reserve(utf8.size() + 16);
    for (std::size_t i = 0; i < utf8.size();) {
        if (escape_at(utf8, i) >= 0) {
            // Only the underscore is replaced and the rest is copied on: "_x0041_" becomes
            // "_x005F_x0041_", which reads back as the original seven characters.
            append_escape(out, '_');
            ++i;
            continue;
        }
        if (const std::size_t n = unfit_for_xml_at(utf8, i)) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            append_escape(out, n == 1 ? c : (c == 0xEF && static_cast<unsigned char>(utf8[i + 2]) == 0xBE
                                                 ? 0xFFFE
                                                 : 0xFFFF));
            i += n;
            continue;
        }
        out += utf8[i++];
    }
    return out;
}

std::string unescaped_from_workbook(const std::string& utf8) {
    if (utf8.find("_x") == std::string::npos) return utf8;
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        long unit = escape_at(utf8, i);
        if (unit < 0) {
            out += utf8[i++];
            continue;
        }
        i += 7;
        // Two escapes may form one character: D83D then DE00 give U+1F600. A high surrogate
        // without its low half is written alone, and the escape after it is left for the next
        // round.
        if (unit >= 0xD800 && unit < 0xDC00) {
            const long low = escape_at(utf8, i);
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 7;
            }
        }
        append_utf8(out, static_cast<unsigned long>(unit));
    }
    return out;
}

std::string excel_sheet_title(const std::string& name,
                              const std::function<bool(const std::string&)>& taken) {
    std::u32string text = decode_utf8(name);
    for (char32_t& c : text)
        if (c == U'[' || c == U']' || c == U':' || c == U'*' || c == U'?' || c == U'/' ||
            c == U'\\' || c < 0x20 || c == 0xFFFE || c == 0xFFFF)
            c = U' ';
    text = strip_space(text);
    const std::u32string base = text.empty() ? std::u32string(U"Sheet") : text.substr(0, 31);
    std::u32string title = base;
    // Numbering starts at 2 and goes on until `taken` says no. Each try cuts the base, not the
    // last title, so suffixes don't pile up: " 2" leaves room for 29 characters, " 10" for 28.
    for (long n = 2; taken(encode_utf8(title)); ++n) {
        std::string suffix = " " + std::to_string(n);
        title = base.substr(0, 31 - suffix.size()) + decode_utf8(suffix);
    }
    return encode_utf8(title);
}

}  // namespace wm::files::rules
