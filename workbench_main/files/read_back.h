// What a writer checks before it writes: that this program's own readers would open the file again
// (files/bounds.h), so that no file is replaced with one they would refuse. Each check raises a
// ValueError naming the sheets and the bound. `names` are the sheets written to one file: one
// sheet, the sheets of a set's workbook, or none for a frame that is no open sheet.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "module.h"

namespace wm::files {

// Cells of a frame written with its header row, as the readers count them: none without columns.
std::size_t cells_with_header(const py::handle& df);

// The sheets would make tables of `cells` cells together: refused past bounds::kMaxTableCells.
void check_cells_read_back(const std::vector<std::string>& names, std::size_t cells);

// A CSV file of `bytes` bytes: refused past bounds::kMaxFileBytes.
void check_csv_bytes_read_back(const std::vector<std::string>& names, std::size_t bytes);

// The characters of cell text one workbook is given, counted as the workbook reader counts them
// (code points); past bounds::kMaxTextCharacters the workbook is refused.
class TextBudget {
public:
    explicit TextBudget(std::vector<std::string> names) : names_(std::move(names)) {}
    void spend(const std::string& utf8);
    void spend_characters(std::size_t characters);

private:
    std::vector<std::string> names_;
    std::size_t spent_ = 0;
};

}  // namespace wm::files
