// Excel workbooks, read and written in one place: the readers of both workbook formats, the typed
// writer, and the rule of which workbooks the writer can write back as they were.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "module.h"

namespace wm::files::excel {

// "xls" for a path whose extension is ".xls" in any letter case, else "xlsx".
std::string source_kind(const std::string& path);

// (title, table) of every worksheet of the workbook at `path`, in workbook order, each an
// all-text table, read by the reader its name asks for: `_read_xls_tables` for an ".xls" name (it
// reads a workbook of either format), `_read_xlsx_display_tables` for any other. `written_back`:
// a Save writes every cell of the tables back as the kind and value it holds, and no text of the
// workbook is missing from them.
using Worksheets = std::vector<std::pair<py::object, py::object>>;
struct Workbook {
    Worksheets sheets;
    bool written_back = true;
};
Workbook read_workbook(const py::object& self, const py::object& path);

// The attribute by which the .xlsx reader's tables tell whether they are written back as read; a
// mapping without it is taken as written back.
inline const char* const kWrittenBackAttribute = "_mv_written_back";

// A sheet stays linked to its workbook only when a Save can write the workbook back as it was:
// one holding more than its worksheets' cells (macros, charts, formulas, tables, links, queries,
// ...) would lose it. An older workbook is never written over; its Save writes the .xlsx file
// beside it.
bool writes_back(const py::object& self, const py::object& path);

// What tells, later, whether the file at `path` changed (None when it cannot be looked at), and
// the sheet linked to it keeping that as `source_stamp`: taken before a workbook is read for the
// sheets it opens, and after one is written.
py::object linked_stamp(const py::object& path);
void remember_linked_file(const py::object& grid, const py::object& stamp);

// Whether a Save of the sheet `grid` may replace the workbook at `path`: the file is gone, or it
// is still the file the sheet was linked to and holds nothing the writer would drop. A workbook
// another program changed since (a worksheet added, say) is not overwritten.
bool may_write_over(const py::object& self, const py::object& grid, const py::object& path);

// (sheet name, frame) of the sheets written into one workbook; a frame written without a sheet
// has no name (None).
using Named = std::vector<std::pair<py::object, py::object>>;

// Refuses, naming the sheet, sheets that do not fit one workbook: a sheet larger than a
// worksheet, a cell text longer than a workbook cell holds, or more cells or text than the reader
// opens again. A caller checks its sheets before it hands their frames to a writer, whose own
// check then has no name to give.
void check_sheets_fit(const Named& sheets);

// Attaches the readers', the writer's and the package check's operations.
void register_excel(py::object cls);

}  // namespace wm::files::excel
