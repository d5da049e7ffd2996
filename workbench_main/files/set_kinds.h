// The two kinds of OECD sheet set, as every subsystem that opens, stamps or saves a set sees them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "module.h"

namespace wm::files {

struct SetKind {
    // Members and their roles.
    const char* maker;           // the maker module that knows the set's roles
    const char* role_function;   // its function from column labels to a role
    const char* roles_constant;  // the class constant that lists the roles
    std::vector<std::string> roles;  // in set order
    const char* role_query;      // our operation asking that function about one grid
    const char* member_names;    // our operation naming the grid's set, in set order
    // Set tokens.
    const char* token_attr;   // the grid attribute that holds the set token
    const char* stamp_set;    // our operation giving the named sheets one new token
    const char* stamp_pairs;  // our operation stamping opened sheets role by role
    // The set a maker hands back.
    const char* open_raw_sheets;       // opens it as sheets of one set
    const char* missing_sheet_log;     // the log line for a file of it that is not there
    const char* unreadable_sheet_log;  // the log line for a file of it that cannot be read
    // Writing the set.
    const char* save_study;        // writes the set into a given study file
    const char* save_study_as;     // asks for a study file, then writes the set into it
    const char* workbook_writer;   // writes the set as one workbook
    const char* csv_limit_notice;  // tells that a CSV file holds one sheet of the set only
    const char* csv_limit_text;    // that notice's text
};

const SetKind& tg210_set();
const SetKind& tg211_set();

// Both kinds, in the order a sheet's membership is asked (TG 210 first).
std::array<const SetKind*, 2> set_kinds();
// Both kinds, in the order a workbook's or a study's sheets are tested and tied (TG 211 first).
std::array<const SetKind*, 2> set_kinds_for_files();

// The set a grid belongs to, asked in the order the sets rule (TG 210 first); null for none.
const SetKind* set_kind_of(const py::object& self, const py::object& grid);

// The names of the sheets of `grid`'s set of this kind, in set order.
py::object set_member_names(const py::object& self, const SetKind& kind, const py::object& grid);

}  // namespace wm::files
