// Pure rules of the data sheets in and out: the names makers hand back and the set sort order.
// (The kinds of data sheet have a table of their own.)
#pragma once

#include <string>
#include <vector>

namespace wm::sheet_io::rules {

// A name a maker hands back for a file in its output folder: a plain file name, which cannot
// lead out of that folder on any platform (no separators, no drive, not "." or "..").
bool is_plain_file_name(const std::string& name);

// Order of the worksheets of a set workbook: the role's place in the set, 9 for any other role.
int role_sort_key(const std::vector<std::string>& set_roles, const std::string& role);

}  // namespace wm::sheet_io::rules
