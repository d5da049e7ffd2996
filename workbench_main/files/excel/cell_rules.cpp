#include "files/excel/cell_rules.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "text_rules.h"

namespace wm::files::rules {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

std::string printf_fixed(double value, int decimals) {
    int size = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
    std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
    return std::string(buffer.data(), static_cast<std::size_t>(size));
}

// Up to 15 significant digits in plain notation, trailing zeros (and a bare point) removed.
std::string fifteen_digits_plain(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14e", value);  // d.dddddddddddddde±x, correctly rounded
    std::string text(buffer);
    const bool negative = text[0] == '-';
    if (negative) text.erase(0, 1);
    const std::size_t e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out;
    if (exponent < 0) {
        out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
              digits.substr(static_cast<std::size_t>(exponent) + 1);
    }
    if (out == "0") return out;
    return negative ? "-" + out : out;
}

// A number cell holds an IEEE double, which the workbook writer puts into the file with 16
// significant digits ("%.16g"); the reader shows it again with the decimals of its format. This
// runs that whole trip: nearest double, 16 digits, read back, shown. Only a text that comes back
// to the letter may become a number; any other plain number (more than 16 significant digits, a
// whole number a double cannot hold exactly) is written as text, so its digits never change.
bool survives_number_cell(const std::string& text, int decimals) {
    if (text.find_first_not_of("-0.") == std::string::npos) return true;  // zero, whatever its sign
    double value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return false;
    char stored[64];
    const auto written = std::to_chars(stored, stored + sizeof stored, value,
                                       std::chars_format::general, 16);
    double back = 0;
    if (std::from_chars(stored, written.ptr, back).ec != std::errc()) return false;
    return number_text(back, decimals) == text;
}

// Office programs keep 15 significant digits of a number: the digits from the first non-zero one
// to the last non-zero one must fit.
bool fits_fifteen_digits(const std::string& whole, const std::string& fraction) {
    const std::string digits = whole + fraction;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return true;
    return digits.find_last_not_of('0') - first + 1 <= kSignificantDigits;
}

}  // namespace

std::optional<int> plain_number_decimals(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const std::string body = text[0] == '-' ? text.substr(1) : text;
    if (body.empty() || !is_digit(body[0])) return std::nullopt;
    const std::size_t point = body.find('.');
    std::string whole = body;
    std::string fraction;
    if (point != std::string::npos) {
        if (body.find('.', point + 1) != std::string::npos) return std::nullopt;
        whole = body.substr(0, point);
        fraction = body.substr(point + 1);
        if (!all_digits(whole) || !all_digits(fraction)) return std::nullopt;
    } else if (!all_digits(whole)) {
        return std::nullopt;
    }
    if (whole.size() > 1 && whole[0] == '0') return std::nullopt;
    const int decimals = static_cast<int>(fraction.size());
    if (!fits_fifteen_digits(whole, fraction)) return std::nullopt;
    // Fifteen digits in all come back from a double whatever its trip; only longer texts (leading
    // or trailing zeros far from the point) can lose digits on the way, or the number itself.
    if (whole.size() + fraction.size() > kSignificantDigits && !survives_number_cell(text, decimals))
        return std::nullopt;
    return decimals;
}

std::size_t utf16_length(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // inside a character
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::string cell_reference(std::size_t row, std::size_t column) {
    std::string letters;
    for (std::size_t n = column; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters + std::to_string(row);
}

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
        if (at - digits_from == 9) return std::nullopt;
        row = row * 10 + static_cast<std::size_t>(reference[at] - '0');
    }
    if (at != size || at == digits_from || row == 0) return std::nullopt;
    return std::make_pair(row, column);
}

std::string number_format_for(int decimals) {
    if (decimals <= 0) return "0";
    return "0." + std::string(static_cast<std::size_t>(decimals), '0');
}

int display_decimals(const std::string& number_format) {
    int count = 0;
    const std::size_t point = number_format.find('.');
    if (point != std::string::npos) {
        for (std::size_t i = point + 1; i < number_format.size(); ++i) {
            if (number_format[i] != '0' && number_format[i] != '#') break;
            ++count;
        }
        // A percent format shows its decimals of the percentage; the fraction needs two more.
        if (number_format.find('%') != std::string::npos) count += 2;
    }
    return count;
}

std::string number_text(double value, int decimals) {
    if (decimals > 0) return printf_fixed(value, decimals);
    if (value == 0) return "0";
    if (std::isfinite(value) && value == std::floor(value)) return printf_fixed(value, 0);
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    return fifteen_digits_plain(value);
}

std::string excel_sheet_title(const std::string& name,
                              const std::function<bool(const std::string&)>& taken) {
    std::u32string text = decode_utf8(name);
    for (char32_t& c : text)
        if (c == U'[' || c == U']' || c == U':' || c == U'*' || c == U'?' || c == U'/' || c == U'\\')
            c = U' ';
    text = strip_space(text);
    const std::u32string base = text.empty() ? std::u32string(U"Sheet") : text.substr(0, 31);
    std::u32string title = base;
    for (long n = 2; taken(encode_utf8(title)); ++n) {
        std::string suffix = " " + std::to_string(n);
        title = base.substr(0, 31 - suffix.size()) + decode_utf8(suffix);
    }
    return encode_utf8(title);
}

}  // namespace wm::files::rules
