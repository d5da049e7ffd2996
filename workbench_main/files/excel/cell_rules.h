// Pure rules of the sheet writers and the Excel reader about a workbook's form: cell references
// and sizes, the escapes of texts XML cannot carry, and how worksheet titles are made.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace wm::files::rules {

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
