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

// A plain number: an optional "-", ASCII digits, at most one point with digits on both sides,
// no leading zero before more digits, at most 15 significant digits, and a number cell that
// gives the same text back. Returns the number of digits after the point, or nothing when `text`
// is no plain number.
std::optional<int> plain_number_decimals(const std::string& text);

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

// The text of a floating-point number cell shown with `decimals` (< 0: no decimals in the
// format): fixed notation with exactly that many decimals, or, without decimals, a whole number
// as its digits and any other number with up to 15 significant digits, plain, trailing zeros
// removed.
std::string number_text(double value, int decimals);

// A worksheet title for `name`: the seven characters []:*?/\ become blanks, blanks at the ends
// go, "Sheet" for nothing left, at most 31 characters, and " 2", " 3", ... while `taken`.
// Characters are counted as code points.
std::string excel_sheet_title(const std::string& name,
                              const std::function<bool(const std::string&)>& taken);

}  // namespace wm::files::rules
