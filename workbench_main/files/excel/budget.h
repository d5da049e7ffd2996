// What reading one workbook may make the reader hold, counted as the tables are built: shared by
// the readers of both workbook formats.
#pragma once

#include <cstddef>
#include <string>

#include "files/bounds.h"
#include "files/common.h"
#include "files/excel/cell_rules.h"
#include "files/texts.h"
#include "text_rules.h"

namespace wm::files::excel {

inline std::string quoted(const std::string& title) { return "\"" + title + "\""; }

// What one workbook has made the reader hold so far: the cells of the tables of the worksheets
// already read, and the characters of their texts.
class Budget {
public:
    // Worksheet `title` now needs `cells` cells (its area reaching row `rows` and column
    // `columns`, plus the cells of its merged ranges); past the bound it is refused.
    void check_cells(std::size_t cells, const std::string& title, std::size_t rows,
                     std::size_t columns) const {
        if (cells <= bounds::kMaxTableCells - spent_cells_) return;
        const std::string corner = rules::cell_reference(rows, columns);
        raise_value_error(texts::kWorkbookTooManyCellsPrefix +
                          grouped_digits(bounds::kMaxTableCells) +
                          texts::kWorkbookTooManyCellsMiddle + quoted(title) +
                          texts::kWorkbookTooManyCellsReaches + corner +
                          texts::kWorkbookTooManyCellsEnd);
    }
    void spend_cells(std::size_t cells) { spent_cells_ += cells; }
    std::size_t characters() const { return spent_characters_; }

    // The characters of a worksheet's texts once more: a worksheet part the workbook names again
    // makes a table of its own.
    void spend_characters(std::size_t length, const std::string& title) {
        if (length > bounds::kMaxTextCharacters - spent_characters_) refuse_text(title);
        spent_characters_ += length;
    }

    void spend_text(const py::handle& text, const std::string& title) {
        spend_characters(static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.ptr())), title);
    }

private:
    [[noreturn]] static void refuse_text(const std::string& title) {
        raise_value_error(texts::kWorkbookTooMuchTextPrefix +
                          grouped_digits(bounds::kMaxTextCharacters) +
                          texts::kWorkbookTooMuchTextMiddle + quoted(title) +
                          texts::kWorkbookTooMuchTextEnd);
    }

    std::size_t spent_cells_ = 0;
    std::size_t spent_characters_ = 0;
};

// rows * columns, or a number past every bound when that does not fit.
std::size_t area_of(std::size_t rows, std::size_t columns);

// The texts of the rows of a table as a frame: the first row gives the labels.
py::object frame_of_rows(py::list rows);

}  // namespace wm::files::excel
