#include "files/excel/value_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

    bool operator==(const Digits& other) const {
        return negative == other.negative && digits == other.digits && exponent == other.exponent;
    }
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

// The exact number rounded to `decimals` decimals, in fixed-point notation.
std::string fixed_text(double value, int decimals) {
    // A double has at most 309 digits before its point.
    std::vector<char> buffer(static_cast<std::size_t>(decimals) + 330);
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, decimals);
    return std::string(buffer.data(), written.ptr);
}

// Whether a text gives back a non-zero number to 15 significant digits.
bool gives_back(const std::string& text, const Digits& wanted) {
    double back = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), back).ec != std::errc()) return false;
    return back != 0 && std::isfinite(back) && fifteen_digits(back) == wanted;
}

// A number without decimals in its format that is no whole number shows at least this many.
constexpr int kGeneralDecimals = 6;

// A double has no digit further than this many decimals after its point.
constexpr int kMostDecimals = 1100;

// The text the readers show for the number a plain-number text stands for, shown with the text's
// own decimals, is the text itself: the number comes back to the letter.
bool comes_back(const std::string& text, int decimals) {
    double value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return false;
    return std::isfinite(value) && number_text(value, decimals) == text;
}

// Office programs keep 15 significant digits of a number: the digits from the first non-zero one
// to the last non-zero one must fit.
bool fits_fifteen_digits(const std::string& digits) {
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return true;
    return digits.find_last_not_of('0') - first + 1 <= kSignificantDigits;
}

std::optional<TypedCell> plain_number_cell(const std::string& text, int decimals) {
    const std::size_t point = text.find('.');
    std::string digits;
    for (char c : text)
        if (is_digit(c)) digits += c;
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    const bool whole =
        point == std::string::npos || text.find_first_not_of('0', point + 1) == std::string::npos;
    // More digits are kept only of a whole number, and only when they are exactly those of the
    // number a cell holds; fifteen digits in all come back from any cell, zero whatever its sign.
    if (!fits_fifteen_digits(digits) && !whole) return std::nullopt;
    if (!zero && digits.size() > kSignificantDigits && !comes_back(text, decimals))
        return std::nullopt;
    if (point == std::string::npos) return TypedCell{TypedCell::Kind::Integer, "0"};
    return TypedCell{TypedCell::Kind::Real, number_format_for(decimals)};
}

bool digits_at(const std::string& text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
        if (i >= text.size() || !is_digit(text[i])) return false;
    return true;
}

int two_digits(const std::string& text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// "HH:MM:SS" from `at`, each in its range.
bool time_at(const std::string& text, std::size_t at) {
    if (text.size() < at + 8 || !digits_at(text, at, 2) || text[at + 2] != ':' ||
        !digits_at(text, at + 3, 2) || text[at + 5] != ':' || !digits_at(text, at + 6, 2))
        return false;
    return two_digits(text, at) < 24 && two_digits(text, at + 3) < 60 && two_digits(text, at + 6) < 60;
}

// What follows a clock's seconds from `at`: nothing, or the six digits of microseconds the readers
// show when there are any, which a cell holds to the millisecond (".250000").
bool clock_ends(const std::string& text, std::size_t at) {
    if (at == text.size()) return true;
    return text.size() == at + 7 && text[at] == '.' && digits_at(text, at + 1, 6) &&
           text.compare(at + 4, 3, "000") == 0 && text.compare(at + 1, 3, "000") != 0;
}

bool with_milliseconds(const std::string& text) { return text.find('.') != std::string::npos; }

// A duration as the readers show one: "H:MM:SS" (an hour of one digit) or, from a day on,
// "1 day, H:MM:SS" and "N days, H:MM:SS", the hours below 24; before zero the days are negative
// and the rest counts forward from them ("-1 day, 22:00:00" for two hours less than nothing).
bool duration_text(const std::string& text) {
    std::size_t at = 0;
    const std::size_t comma = text.find(", ");
    if (comma != std::string::npos) {
        const std::size_t from = text[0] == '-' ? 1 : 0;
        const std::size_t blank = text.find(' ');
        // At most 9,999,999 days, far beyond the dates office programs know; their serial keeps
        // the millisecond.
        if (blank <= from || blank - from > 7 || !digits_at(text, from, blank - from) ||
            text[from] == '0')
            return false;
        const bool one = blank - from == 1 && text[from] == '1';
        if (text.compare(blank, comma - blank, one ? " day" : " days") != 0) return false;
        at = comma + 2;
    }
    const std::size_t colon = text.find(':', at);
    if (colon == std::string::npos) return false;
    const std::size_t hour_digits = colon - at;
    const bool hour_fits = hour_digits == 1 || (hour_digits == 2 && comma != std::string::npos &&
                                                text[at] != '0');
    if (!hour_fits) return false;
    const std::string clock = (hour_digits == 1 ? "0" : "") + text.substr(at);
    return time_at(clock, 0) && clock_ends(clock, 8);
}

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

// "YYYY-MM-DD HH:MM:SS" of a day that exists.
bool date_and_time(const std::string& text) {
    if (!digits_at(text, 0, 4) || text.size() < 19 || text[4] != '-' || !digits_at(text, 5, 2) ||
        text[7] != '-' || !digits_at(text, 8, 2) || text[10] != ' ' || !time_at(text, 11))
        return false;
    const int year = std::atoi(text.substr(0, 4).c_str());
    const int month = two_digits(text, 5);
    const int day = two_digits(text, 8);
    return year > 0 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

// The date texts the readers show: "YYYY-MM-DD HH:MM:SS" and "HH:MM:SS", each to the millisecond,
// and durations. The two days before 1900 that the workbook library's serials skip (0 reads as a
// time of day, 1 as 1900-01-01) stay texts; days before them are negative serials, as office
// suites keep them.
std::optional<TypedCell> date_cell(const std::string& text) {
    const bool fraction = with_milliseconds(text);
    if (time_at(text, 0) && clock_ends(text, 8))
        return TypedCell{TypedCell::Kind::Time, fraction ? "h:mm:ss.000" : "h:mm:ss"};
    if (duration_text(text))
        return TypedCell{TypedCell::Kind::Duration, fraction ? "[hh]:mm:ss.000" : "[hh]:mm:ss"};
    if (!date_and_time(text) || !clock_ends(text, 19)) return std::nullopt;
    if (text.compare(0, 10, "1899-12-30") == 0 || text.compare(0, 10, "1899-12-31") == 0)
        return std::nullopt;
    return TypedCell{TypedCell::Kind::DateTime,
                     fraction ? "yyyy-mm-dd h:mm:ss.000" : "yyyy-mm-dd h:mm:ss"};
}

// The error values a cell holds, as the workbook library writes them.
const char* const kErrorValues[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};

std::optional<TypedCell> error_cell(const std::string& text) {
    for (const char* error : kErrorValues)
        if (text == error) return TypedCell{TypedCell::Kind::Error, ""};
    return std::nullopt;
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

std::optional<TypedCell> typed_cell_of(const std::string& text) {
    if (text.empty()) return std::nullopt;
    if (const auto decimals = plain_number_decimals(text)) return plain_number_cell(text, *decimals);
    // The format office suites give a truth value, which shows it as one in every office suite.
    if (text == "TRUE" || text == "FALSE")
        return TypedCell{TypedCell::Kind::Truth, "\"TRUE\";\"TRUE\";\"FALSE\""};
    if (text[0] == '#') return error_cell(text);
    if (text.find(':') != std::string::npos) return date_cell(text);
    return std::nullopt;
}

StoredKind stored_kind_of(const std::optional<TypedCell>& cell) {
    if (!cell) return StoredKind::Text;
    if (cell->kind == TypedCell::Kind::Truth) return StoredKind::Truth;
    if (cell->kind == TypedCell::Kind::Error) return StoredKind::Error;
    return StoredKind::Number;
}

bool written_back_as(const std::string& shown, StoredKind stored) {
    return stored_kind_of(typed_cell_of(shown)) == stored;
}

bool kept_in_sixteen_digits(double value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value,
                                       std::chars_format::general, 16);
    double back = 0;
    return std::from_chars(buffer, written.ptr, back).ec == std::errc() && back == value;
}

std::string number_format_for(int decimals) {
    if (decimals <= 0) return "0";
    return "0." + std::string(static_cast<std::size_t>(decimals), '0');
}

int display_decimals(const std::string& number_format) {
    int count = 0;
    const std::size_t point = number_format.find('.');
    if (point == std::string::npos) return 0;
    for (std::size_t i = point + 1; i < number_format.size(); ++i) {
        if (number_format[i] != '0' && number_format[i] != '#') break;
        ++count;
    }
    return count;
}

std::string number_text(double value, int decimals) {
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    if (value == 0) return decimals > 0 ? "0." + std::string(static_cast<std::size_t>(decimals), '0') : "0";
    if (decimals == 0 && value == std::floor(value)) {
        // Every digit of a whole number, also where it is more than an office program shows.
        if (std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
        return fixed_text(value, 0);
    }
    const Digits wanted = fifteen_digits(value);
    const int needed = std::max(0, static_cast<int>(wanted.digits.size()) - 1 - wanted.exponent);
    const bool general = decimals == 0;
    int shown = std::max(general ? kGeneralDecimals : decimals, needed);
    std::string text = fixed_text(value, shown);
    // Up to the place of the fifteenth significant digit the rounding gives those digits back;
    // past it, a tie may round the other way.
    if (shown > static_cast<int>(kSignificantDigits) - 1 - wanted.exponent)
        while (!gives_back(text, wanted) && shown < kMostDecimals) text = fixed_text(value, ++shown);
    if (general) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

}  // namespace wm::files::rules
