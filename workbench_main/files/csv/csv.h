// CSV files, read and written in one place: a file becomes an all-text frame, and a frame is
// written back so that reading it gives the same texts.
#pragma once

#include <string>

#include "module.h"

namespace wm::files::csv {

// A CSV file as an all-text frame, decoded as UTF-8 or, when it is not None, from `encoding`
// (a decoding error is raised as it is): the first line's fields are the column labels as written
// (empty or repeated ones too), every cell is its text as written, no text counts as a missing
// value, and no column becomes the row index. A row shorter than the longest is padded with empty
// texts; a row with more fields than the header keeps them all, in extra columns with empty
// labels, except those that are empty in every row. Refused: a path that is no regular file, a
// file of more than bounds::kMaxCsvFileBytes bytes, and one that would make a table of more than
// bounds::kMaxTableCells cells (the header row counted too) or bounds::kMaxCsvTextCharacters
// characters of text (the labels' too). The file is read a piece at a time.
py::object read_texts(const py::handle& path, const py::object& encoding = py::none());

// Attaches the writer's operation, `_write_csv_values`.
void register_csv(py::object cls);

}  // namespace wm::files::csv
