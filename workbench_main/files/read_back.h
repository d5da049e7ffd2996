// What a writer checks before it writes: that this program's own readers would open the file again
// (files/bounds.h), so that no file is replaced with one they would refuse. Each check raises a
// ValueError naming the sheets and the bound. `names` are the sheets written to one file: one
// sheet, the sheets of a set's workbook, or none for a frame that is no open sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "module.h"

namespace wm::files {

// Cells of a frame written with its header row, as the readers count them: none without columns.
std::size_t cells_with_header(const py::handle& df);

// The sheets would make tables of `cells` cells together: refused past bounds::kMaxTableCells.
void check_cells_read_back(const std::vector<std::string>& names, std::size_t cells);

// A CSV file of `bytes` bytes: refused past bounds::kMaxCsvFileBytes.
void check_csv_bytes_read_back(const std::vector<std::string>& names, std::size_t bytes);

// A workbook whose parts unpack to `total` bytes, `held` of them in parts other than its
// worksheets: refused past bounds::kMaxUnpackedBytes or bounds::kMaxHeldPartBytes.
void check_workbook_bytes_read_back(const std::vector<std::string>& names, std::uint64_t total,
                                    std::uint64_t held);

// A sheet without columns makes a CSV file of blank lines, which the reader refuses: refused.
[[noreturn]] void refuse_csv_without_columns(const std::vector<std::string>& names);

// The characters of cell text one file is given, counted as the reader of its format counts them
// (code points): past bounds::kMaxTextCharacters a workbook is refused, past
// bounds::kMaxCsvTextCharacters a CSV file.
enum class TextFormat { Workbook, Csv };
class TextBudget {
public:
    explicit TextBudget(std::vector<std::string> names, TextFormat format = TextFormat::Workbook)
        : names_(std::move(names)), format_(format) {}
    void spend(const std::string& utf8);
    void spend_characters(std::size_t characters);

private:
    std::size_t limit() const;
    std::vector<std::string> names_;
    TextFormat format_;
    std::size_t spent_ = 0;
};

}  // namespace wm::files
