// One worksheet of an .xlsx workbook read as its table of cell texts, placed by the cells' own
// references, within the bounds of what one workbook may make the reader hold.
#pragma once

#include <cstddef>

#include "files/excel/budget.h"
#include "files/excel/xml_walk.h"
#include "module.h"

namespace wm::files::excel {

// A worksheet's table, and what it took of the budget: its cells (and the cell that names its
// corner). `written_back`: a Save of the table writes every cell back as the kind and value it
// holds, and no text the worksheet holds is missing from it.
struct WorksheetTable {
    py::object frame;
    std::size_t cells, rows, columns;
    bool written_back;
};

WorksheetTable read_worksheet(const py::object& workbook, py::object worksheet,
                              py::object shared_strings, const Tags& tags, Budget& budget);

}  // namespace wm::files::excel
