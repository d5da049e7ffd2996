/*
 * Compares the size of what a writer is about to put in a file with the bounds the readers apply,
 * returning quietly when it fits; a size equal to its bound still passes. The free checks keep no
 * state and judge a finished total handed in by the caller. TextBudget instead keeps a running
 * count across calls, so text can be fed to it piece by piece and is refused at the first piece
 * that does not fit. Every refusal starts its message with the sheet names and ends in a raised
 * error.
 */
#include "files/read_back.h"

#include "files/bounds.h"
#include "files/texts.h"
#include "text_rules.h"

namespace wm::files {
namespace {

// "Sheet 'X'", "Sheets 'X', 'Y' and 'Z'", or "The sheet".
std::string subject_of(const std::vector<std::string>& names) {
    if (names.empty()) return texts::kTheSheet;
    std::string text = names.size() == 1 ? texts::kSheetNamed : texts::kSheetsNamed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The separator depends on what follows: with three names, the second is preceded by the
        // "between" text and the third by the "last" text; two names use only the "last" text.
        if (i > 0) text += i + 1 == names.size() ? texts::kSheetNameLast : texts::kSheetNameBetween;
        text += names[i];
    }
    return text + texts::kSheetNameEnd;
}

// An empty list counts as singular, which agrees with the "The sheet" wording.
bool several(const std::vector<std::string>& names) { return names.size() > 1; }

}  // namespace

std::size_t cells_with_header(const py::handle& df) {
    const py::tuple shape = df.attr("shape");
    const auto rows = py::cast<std::size_t>(shape[0]);
    const auto columns = py::cast<std::size_t>(shape[1]);
    // The header adds one row: 3 rows by 4 columns count as 16 cells, and 0 rows by 4 columns as
    // 4.
    return columns == 0 ? 0 : (rows + 1) * columns;
}

void check_cells_read_back(const std::vector<std::string>& names, std::size_t cells) {
    if (cells <= bounds::kMaxTableCells) return;
    raise_value_error(subject_of(names) +
                      (several(names) ? texts::kReadBackHave : texts::kReadBackHas) +
                      grouped_digits(cells) +
                      (several(names) ? texts::kReadBackCellsSet : texts::kReadBackCellsOne) +
                      grouped_digits(bounds::kMaxTableCells) + texts::kReadBackCellsEnd);
}

void check_csv_bytes_read_back(const std::vector<std::string>& names, std::size_t bytes) {
    if (bytes <= bounds::kMaxCsvFileBytes) return;
    raise_value_error(subject_of(names) + texts::kReadBackCsvMakes + grouped_digits(bytes) +
                      texts::kReadBackCsvMiddle + grouped_digits(bounds::kMaxCsvFileBytes) +
                      texts::kReadBackCsvEnd);
}

void check_workbook_bytes_read_back(const std::vector<std::string>& names, std::uint64_t total,
                                    std::uint64_t held) {
    // When both bounds are exceeded, the message reports the total and not the held bytes.
    const bool too_large = total > bounds::kMaxUnpackedBytes;
    if (!too_large && held <= bounds::kMaxHeldPartBytes) return;
    const char* makes = too_large
                            ? (several(names) ? texts::kReadBackWorkbookMakeSet
                                              : texts::kReadBackWorkbookMakesOne)
                            : (several(names) ? texts::kReadBackWorkbookHeldSet
                                              : texts::kReadBackWorkbookHeldOne);
    raise_value_error(subject_of(names) + makes + grouped_digits(too_large ? total : held) +
                      texts::kReadBackCsvMiddle +
                      grouped_digits(too_large ? bounds::kMaxUnpackedBytes : bounds::kMaxHeldPartBytes) +
                      texts::kReadBackCsvEnd);
}

void refuse_csv_without_columns(const std::vector<std::string>& names) {
    raise_value_error(subject_of(names) + texts::kReadBackCsvNoColumns);
}

std::size_t TextBudget::limit() const {
    return format_ == TextFormat::Csv ? bounds::kMaxCsvTextCharacters : bounds::kMaxTextCharacters;
}

void TextBudget::spend(const std::string& utf8) {
    std::size_t characters = 0;
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so "é", stored as C3 A9, adds
    // one.
    for (const char c : utf8) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    spend_characters(characters);
}

void TextBudget::spend_characters(std::size_t characters) {
    // Subtracting cannot wrap, since spent_ never passes limit(), whereas adding a huge count to
    // spent_ could. A refused amount is not added.
    if (characters <= limit() - spent_) {
        spent_ += characters;
        return;
    }
    raise_value_error(subject_of(names_) +
                      (several(names_) ? texts::kReadBackTextSet : texts::kReadBackTextOne) +
                      grouped_digits(limit()) +
                      (format_ == TextFormat::Csv ? texts::kReadBackTextCsvEnd
                                                  : texts::kReadBackTextEnd));
}

}  // namespace wm::files
