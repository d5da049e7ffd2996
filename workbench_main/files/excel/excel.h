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
// all-text table, read by the reader of the file's kind (`_read_xls_tables` or
// `_read_xlsx_display_tables`).
using Worksheets = std::vector<std::pair<py::object, py::object>>;
Worksheets read_worksheets(const py::object& self, const py::object& path);

// A sheet stays linked to its workbook only when a Save can write the workbook back as it was:
// one holding more than its worksheets' cells (macros, charts, formulas, ...) would lose it. An
// older workbook is never written over; its Save writes the .xlsx file beside it.
bool writes_back(const py::object& self, const py::object& path);

// Attaches the readers', the writer's and the package check's operations.
void register_excel(py::object cls);

}  // namespace wm::files::excel
