// Pure rules of the sheet writers and the Excel reader: which texts become number cells, how
// a number cell reads back as text, and how worksheet titles are made.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace wm::files::rules {

// The significant digits office programs keep of a number.
constexpr std::size_t kSignificantDigits = 15;

// A plain number as the typed writer's rule has it: an optional "-", ASCII digits, at most one
// point with digits on both sides, no leading zero before more digits. Returns the number of
// digits after the point, or nothing when `text` is no plain number.
std::optional<int> plain_number_decimals(const std::string& text);

// What the typed writer makes of a cell text that stands for a number: its kind and the number
// format that shows it again as the same text.
struct NumberCell {
    enum class Kind { Integer, Real, DateTime, Time, Duration };
    Kind kind;
    std::string number_format;  // empty for a date or a time: the workbook library gives theirs
};

// The number cell a text becomes, or nothing when it stays a text: a plain number of at most 15
// significant digits, the exponent form the reader shows ("1.50E-07"), a date with its time
// ("2024-03-15 13:45:30", from 1900 on), a time of day ("07:08:09") or a duration
// ("1 day, 2:00:00", "7:08:09", as the reader shows a duration). A text becomes a
// number only when the reader gives the same text back from the number the file holds; any
// other text is written as text, so its digits never change.
std::optional<NumberCell> number_cell_of(const std::string& text);

// The most a workbook cell holds, in UTF-16 code units as the office suites count them.
constexpr std::size_t kMaxCellTextLength = 32767;

// The most rows (the header row included) and columns a worksheet holds.
constexpr std::size_t kMaxWorksheetRows = 1048576;
constexpr std::size_t kMaxWorksheetColumns = 16384;

// The length of a UTF-8 text in UTF-16 code units (a character beyond the basic plane counts two).
std::size_t utf16_length(const std::string& text);

// The reference of a cell, counted from 1: (7, 2) gives "B7", (1, 28) "AB1".
std::string cell_reference(std::size_t row, std::size_t column);

// The (row, column) of a plain cell reference: one to three ASCII letters and up to nine ASCII
// digits, each part after an optional "$" ("B7", "$XFD$1048576"), with a column up to "ZZZ" and a
// row above 0. Nothing for anything else, which the workbook library then judges.
std::optional<std::pair<std::size_t, std::size_t>> plain_cell_position(const std::string& reference);

// The "0." + one "0" per decimal number format of a plain number ("0" without a point).
std::string number_format_for(int decimals);

// Decimals a number cell shows: the "0" and "#" right after the format's first point; a percent
// format with a point shows its number as a fraction with two more decimals, so that the fraction
// keeps every digit the percentage shows (12.3% gives 0.123; digits the format hides stay hidden).
// A format without a point gives 0: the number is shown in full.
int display_decimals(const std::string& number_format);

// How a number format shows a number: fixed decimals, or a mantissa and an exponent.
struct NumberLook {
    int decimals = 0;           // digits after the point at the least (of the mantissa)
    bool scientific = false;    // "0.00E+00": one digit before the point, then the exponent
    int exponent_digits = 0;    // the least digits of the exponent
    bool exponent_sign = true;  // "E+" shows the exponent's sign always, "E-" only a minus
};
NumberLook number_look(const std::string& number_format);

// The text of a number cell. Its look is the format's where that keeps the value to 15
// significant digits; otherwise more decimals, as many as keep it. Without decimals in the format
// a number is shown as the shortest text of at most 15 significant digits. Magnitudes from 1E+21
// on, or below 1E-09, are shown in the exponent form ("6.02214076E+23"), whatever the format.
std::string number_text(double value, const NumberLook& look);

// Characters a workbook's XML cannot carry (controls other than tab and line feed, U+FFFE,
// U+FFFF) and the carriage return, which XML readers turn into a line feed, in the format's
// escape form "_xHHHH_". An underscore that would begin such a form is itself written "_x005F_",
// so that a text holding "_x0041_" reads back as typed. A text without either comes back as it is.
std::string escaped_for_workbook(const std::string& utf8);
bool needs_workbook_escape(const std::string& utf8);

// The text an escaped workbook text stands for. A "_xHHHH_" of a surrogate gives that surrogate
// in the encoding Python reads with "surrogatepass"; a pair of them gives its character.
std::string unescaped_from_workbook(const std::string& utf8);

// A worksheet title for `name`: the seven characters []:*?/\ become blanks, and so do control
// characters, U+FFFE and U+FFFF (a title is an XML attribute, which cannot carry them and turns
// tabs and line ends into blanks; their escape form would not fit 31 characters), blanks at the ends
// go, "Sheet" for nothing left, at most 31 characters, and " 2", " 3", ... while `taken`.
// Characters are counted as code points.
std::string excel_sheet_title(const std::string& name,
                              const std::function<bool(const std::string&)>& taken);

}  // namespace wm::files::rules
