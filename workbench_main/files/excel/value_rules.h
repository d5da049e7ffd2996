// The one cell rule of the Excel readers and the typed writer, as pure rules: how a cell of each
// kind reads as text, and which texts the writer takes back as a cell of which kind. A text a
// reader shows is written back as a cell of the kind and value it came from.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace wm::files::rules {

// The significant digits office programs keep of a number.
constexpr std::size_t kSignificantDigits = 15;

// A plain number as the typed writer's rule has it: an optional "-", ASCII digits, at most one
// point with digits on both sides, no leading zero before more digits. Returns the number of
// digits after the point, or nothing when `text` is no plain number.
std::optional<int> plain_number_decimals(const std::string& text);

// What the typed writer makes of a cell text that stands for a value of another kind than text:
// the cell's kind and the number format that shows it again as the same text.
struct TypedCell {
    enum class Kind { Integer, Real, DateTime, Time, Duration, Truth, Error };
    Kind kind;
    std::string number_format;  // empty for an error value, which has none of its own
};

// The cell a text becomes, or nothing when it stays a text. One rule with the readers': a text
// becomes a cell of another kind only when the readers show that cell as this very text again.
// - a plain number of at most 15 significant digits, or a whole number whose digits are exactly
//   those of the number a cell holds ("1152921504606846976"), in the format that shows its
//   decimals ("0", "0.00"); a number in the exponent form stays a text;
// - a date with its time ("2024-03-15 13:45:30", and to the millisecond
//   "2024-03-15 13:45:30.250000"; before 1900 too, as office suites keep it), a time of day
//   ("07:08:09", "07:08:09.250000") or a duration ("1 day, 2:00:00", "7:08:09.250000",
//   "-1 day, 22:00:00", as the readers show one);
// - "TRUE" and "FALSE", and the error values "#N/A", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?",
//   "#NUM!" and "#NULL!".
std::optional<TypedCell> typed_cell_of(const std::string& text);

// The kinds of value a workbook cell holds, as far as a Save must keep them: a date, a time and a
// duration are numbers in a format of their own.
enum class StoredKind { Text, Number, Truth, Error };
StoredKind stored_kind_of(const std::optional<TypedCell>& cell);

// Whether the typed writer writes the text a reader shows for a cell back as a cell of the same
// kind.
bool written_back_as(const std::string& shown, StoredKind stored);


// Whether the workbook library, which writes a number with 16 significant digits, writes this
// one so that it reads back as the same number (a double may need 17).
bool kept_in_sixteen_digits(double value);

// The "0." + one "0" per decimal number format of a plain number ("0" without a point).
std::string number_format_for(int decimals);

// Decimals a number format shows: the "0" and "#" right after its first point ("#,##0.00",
// "0.00%" and "0.00E+00" show two); a format without a point shows none.
int display_decimals(const std::string& number_format);

// The text of a number cell whose format shows `decimals` decimals: fixed-point notation, never
// an exponent. The exact number rounded to those decimals (a tie to the even digit), with more
// decimals where that text would not give the number back to 15 significant digits (12.3456 in
// "0.00" shows 12.3456, 1.5E-07 in "0.00E+00" shows 0.00000015). Without decimals a whole number
// shows all its digits (1E+21 shows 1000000000000000000000), any other number at least six
// decimals, as many as give it back, without trailing zeros (2.5, 0.3 for 0.1 + 0.2).
std::string number_text(double value, int decimals);

}  // namespace wm::files::rules
