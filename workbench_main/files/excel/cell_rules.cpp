#include "files/excel/cell_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A finite non-zero number rounded to 15 significant digits: its digits without trailing zeros
// ("15" for 1.5E-07) and the power of ten of the first one (-7).
struct Digits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

Digits fifteen_digits(double value) {
    char buffer[64];
    // The shortest digits that give the number back are its 15-digit rounding whenever there are
    // at most 15 of them (a double is finer than 15 digits); others are rounded to 15.
    const auto shortest = std::to_chars(buffer, buffer + sizeof buffer - 1, value,
                                        std::chars_format::scientific);
    *shortest.ptr = '\0';
    const char* const mark = std::strchr(buffer, 'e');
    const std::size_t shortest_digits =
        static_cast<std::size_t>(mark - buffer) - (buffer[0] == '-') - (std::strchr(buffer, '.') != nullptr);
    if (shortest_digits > kSignificantDigits)
        std::snprintf(buffer, sizeof buffer, "%.14e", value);  // d.dddddddddddddde±x, correctly rounded
    std::string text(buffer);
    Digits d;
    d.negative = text[0] == '-';
    if (d.negative) text.erase(0, 1);
    const std::size_t e = text.find('e');
    d.exponent = std::atoi(text.c_str() + e + 1);
    d.digits = text.substr(0, 1) + (e > 2 ? text.substr(2, e - 2) : std::string());
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Magnitudes shown in plain notation; others in the exponent form, as an office program shows
// them rather than a long run of zeros.
bool plain_magnitude(const Digits& d) { return d.exponent > -10 && d.exponent < 21; }

// The digits in plain notation with at least `decimals` digits after the point.
std::string plain_text(const Digits& d, int decimals) {
    const int fraction_needed = std::max(0, static_cast<int>(d.digits.size()) - 1 - d.exponent);
    const auto fraction = static_cast<std::size_t>(std::max(decimals, fraction_needed));
    std::string whole;
    std::string part;
    if (d.exponent < 0) {
        whole = "0";
        part = std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
    } else {
        const auto point = static_cast<std::size_t>(d.exponent) + 1;
        if (d.digits.size() <= point) {
            whole = d.digits + std::string(point - d.digits.size(), '0');
        } else {
            whole = d.digits.substr(0, point);
            part = d.digits.substr(point);
        }
    }
    part.resize(fraction, '0');
    std::string out = d.negative ? "-" : "";
    out += whole;
    if (!part.empty()) out += "." + part;
    return out;
}

// The digits as a mantissa of one digit before the point, with at least `decimals` after it, and
// the exponent: 1.50E-07.
std::string exponent_text(const Digits& d, int decimals, int exponent_digits, bool exponent_sign) {
    std::string mantissa = d.digits.substr(1);
    mantissa.resize(std::max(mantissa.size(), static_cast<std::size_t>(std::max(decimals, 0))), '0');
    std::string out = d.negative ? "-" : "";
    out += d.digits.substr(0, 1);
    if (!mantissa.empty()) out += "." + mantissa;
    out += 'E';
    if (d.exponent < 0) out += '-';
    else if (exponent_sign) out += '+';
    std::string power = std::to_string(std::abs(d.exponent));
    if (power.size() < static_cast<std::size_t>(exponent_digits))
        power.insert(0, static_cast<std::size_t>(exponent_digits) - power.size(), '0');
    return out + power;
}

std::string zero_text(const NumberLook& look) {
    std::string out = "0";
    if (look.decimals > 0) out += "." + std::string(static_cast<std::size_t>(look.decimals), '0');
    if (!look.scientific) return out;
    return out + (look.exponent_sign ? "E+" : "E") +
           std::string(static_cast<std::size_t>(std::max(look.exponent_digits, 1)), '0');
}

// A number cell holds an IEEE double, which the workbook writer puts into the file with 16
// significant digits ("%.16g"); the reader shows it again in the look of its format. This runs
// that whole trip: nearest double, 16 digits, read back, shown. Only a text that comes back to the
// letter may become a number.
bool survives_number_cell(const std::string& text, const NumberLook& look) {
    double value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return false;
    if (!std::isfinite(value)) return false;
    char stored[64];
    const auto written = std::to_chars(stored, stored + sizeof stored, value,
                                       std::chars_format::general, 16);
    double back = 0;
    if (std::from_chars(stored, written.ptr, back).ec != std::errc()) return false;
    return number_text(back, look) == text;
}

// Office programs keep 15 significant digits of a number: the digits from the first non-zero one
// to the last non-zero one must fit.
bool fits_fifteen_digits(const std::string& digits) {
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return true;
    return digits.find_last_not_of('0') - first + 1 <= kSignificantDigits;
}

std::optional<NumberCell> plain_number_cell(const std::string& text, int decimals) {
    const std::size_t point = text.find('.');
    std::string digits;
    for (char c : text)
        if (is_digit(c)) digits += c;
    if (!fits_fifteen_digits(digits)) return std::nullopt;
    NumberLook look;
    look.decimals = decimals;
    // Fifteen digits in all come back from a double whatever its trip, zero whatever its sign;
    // only longer texts (leading or trailing zeros far from the point) can lose digits on the way,
    // or the number itself.
    const bool zero = text.find_first_not_of("-0.") == std::string::npos;
    if (!zero && digits.size() > kSignificantDigits && !survives_number_cell(text, look))
        return std::nullopt;
    if (point == std::string::npos) return NumberCell{NumberCell::Kind::Integer, "0"};
    return NumberCell{NumberCell::Kind::Real, number_format_for(decimals)};
}

// "-1.50E-07", "6.02214076E+23", "1.5E7": an optional "-", one digit (not 0 unless the mantissa
// is all zeros), optionally a point and digits, "E", an optional sign and the exponent's digits.
std::optional<NumberCell> exponent_number_cell(const std::string& text) {
    std::size_t at = text[0] == '-' ? 1 : 0;
    const std::size_t e = text.find('E', at);
    if (e == std::string::npos || e == at) return std::nullopt;
    const std::string mantissa = text.substr(at, e - at);
    const std::size_t point = mantissa.find('.');
    const std::string whole = mantissa.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : mantissa.substr(point + 1);
    if (whole.size() != 1 || !is_digit(whole[0])) return std::nullopt;
    if (point != std::string::npos && !all_digits(fraction)) return std::nullopt;
    std::size_t power = e + 1;
    NumberLook look;
    look.scientific = true;
    look.decimals = static_cast<int>(fraction.size());
    // "E+" writes the sign of every exponent, "E-" only a minus: a text without a sign has "E-".
    look.exponent_sign = power < text.size() && (text[power] == '+' || text[power] == '-');
    if (look.exponent_sign) ++power;
    const std::string exponent = text.substr(power);
    if (!all_digits(exponent) || exponent.size() > 3) return std::nullopt;
    look.exponent_digits = static_cast<int>(exponent.size());
    if (!fits_fifteen_digits(whole + fraction) || !survives_number_cell(text, look))
        return std::nullopt;
    std::string format = "0";
    if (look.decimals > 0) format += "." + std::string(fraction.size(), '0');
    format += look.exponent_sign ? "E+" : "E-";
    return NumberCell{NumberCell::Kind::Real, format + std::string(exponent.size(), '0')};
}

bool digits_at(const std::string& text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
        if (i >= text.size() || !is_digit(text[i])) return false;
    return true;
}

// "HH:MM:SS" from `at`, each in its range.
bool time_at(const std::string& text, std::size_t at) {
    if (!digits_at(text, at, 2) || text[at + 2] != ':' || !digits_at(text, at + 3, 2) ||
        text[at + 5] != ':' || !digits_at(text, at + 6, 2))
        return false;
    auto two = [&](std::size_t i) { return (text[i] - '0') * 10 + (text[i + 1] - '0'); };
    return two(at) < 24 && two(at + 3) < 60 && two(at + 6) < 60;
}

// A duration as the reader shows one: "H:MM:SS" (an hour of one digit) or, from a day on,
// "1 day, H:MM:SS" and "N days, H:MM:SS", the hours below 24.
bool duration_text(const std::string& text) {
    std::size_t at = 0;
    const std::size_t comma = text.find(", ");
    if (comma != std::string::npos) {
        const std::size_t blank = text.find(' ');
        // At most a million days, far beyond the dates office programs know.
        if (blank == 0 || blank > 7 || !digits_at(text, 0, blank) || text[0] == '0') return false;
        const std::string unit = text.substr(blank, comma - blank);
        if (unit != (blank == 1 && text[0] == '1' ? " day" : " days")) return false;
        at = comma + 2;
    }
    const std::string clock = text.substr(at);
    if (clock.size() == 7) return time_at("0" + clock, 0);
    return comma != std::string::npos && clock.size() == 8 && clock[0] != '0' && time_at(clock, 0);
}

// The date texts the reader shows: "YYYY-MM-DD HH:MM:SS" and "HH:MM:SS", and its durations. A date
// before 1900 stays a text: office programs count no days before it.
std::optional<NumberCell> date_cell(const std::string& text) {
    if (text.size() == 8 && time_at(text, 0)) return NumberCell{NumberCell::Kind::Time, ""};
    if (duration_text(text)) return NumberCell{NumberCell::Kind::Duration, ""};
    if (text.size() != 19 || !digits_at(text, 0, 4) || text[4] != '-' || !digits_at(text, 5, 2) ||
        text[7] != '-' || !digits_at(text, 8, 2) || text[10] != ' ' || !time_at(text, 11))
        return std::nullopt;
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    const int day = (text[8] - '0') * 10 + (text[9] - '0');
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    if (text.compare(0, 4, "1900") < 0) return std::nullopt;
    return NumberCell{NumberCell::Kind::DateTime, ""};
}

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
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
    out += '_';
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
    return static_cast<int>(fraction.size());
}

std::optional<NumberCell> number_cell_of(const std::string& text) {
    if (text.empty()) return std::nullopt;
    if (const auto decimals = plain_number_decimals(text)) return plain_number_cell(text, *decimals);
    if (text.find('E') != std::string::npos) return exponent_number_cell(text);
    if (text.find(':') != std::string::npos) return date_cell(text);
    return std::nullopt;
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

NumberLook number_look(const std::string& number_format) {
    NumberLook look;
    // An exponent: "E+" or "E-" (either case) followed by its digit places.
    for (std::size_t i = 0; i + 1 < number_format.size(); ++i) {
        const char c = number_format[i];
        const char sign = number_format[i + 1];
        if ((c != 'E' && c != 'e') || (sign != '+' && sign != '-')) continue;
        std::size_t places = i + 2;
        while (places < number_format.size() &&
               (number_format[places] == '0' || number_format[places] == '#'))
            ++places;
        if (places == i + 2) continue;
        look.scientific = true;
        look.exponent_sign = sign == '+';
        look.exponent_digits = static_cast<int>(places - i - 2);
        const std::size_t point = number_format.find('.');
        if (point != std::string::npos && point < i) {
            for (std::size_t j = point + 1; j < i; ++j) {
                if (number_format[j] != '0' && number_format[j] != '#') break;
                ++look.decimals;
            }
        }
        return look;
    }
    look.decimals = display_decimals(number_format);
    return look;
}

std::string number_text(double value, const NumberLook& look) {
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    if (value == 0) return zero_text(look);
    // The usual case, a whole number of at most 15 digits without decimals, needs no rounding.
    if (!look.scientific && look.decimals == 0 && std::fabs(value) < 1e15 && value == std::floor(value))
        return std::to_string(static_cast<long long>(value));
    const Digits d = fifteen_digits(value);
    if (look.scientific)
        return exponent_text(d, look.decimals, look.exponent_digits, look.exponent_sign);
    if (!plain_magnitude(d)) return exponent_text(d, 0, 2, true);
    return plain_text(d, look.decimals);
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
    for (long n = 2; taken(encode_utf8(title)); ++n) {
        std::string suffix = " " + std::to_string(n);
        title = base.substr(0, 31 - suffix.size()) + decode_utf8(suffix);
    }
    return encode_utf8(title);
}

}  // namespace wm::files::rules
