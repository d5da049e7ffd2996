// The two kinds of OECD sheet set, as every subsystem that opens, stamps or saves a set sees them.
#pragma once

#include <string>
#include <vector>

#include "module.h"

namespace wm::files {

struct SetKind {
    const char* maker;          // the maker module that knows the set's roles
    const char* role_function;  // its function from column labels to a role
    const char* role_query;     // our operation asking that function about one grid
    const char* token_attr;     // the grid attribute that holds the set token
    const char* stamp_pairs;    // our operation stamping opened sheets role by role
    const char* member_names;      // our operation naming the grid's set, in set order
    const char* save_study;        // writes the set into a given study file
    const char* save_study_as;     // asks for a study file, then writes the set into it
    const char* csv_limit_notice;  // tells that a CSV file holds one sheet of the set only
    const char* csv_limit_text;    // that notice's text
    std::vector<std::string> roles;  // in set order
};

const SetKind& tg210_set();
const SetKind& tg211_set();

// The set a grid belongs to, asked in the order the sets rule (TG 210 first); null for none.
const SetKind* set_kind_of(const py::object& self, const py::object& grid);

// The names of the sheets of `grid`'s set of this kind, in set order.
py::object set_member_names(const py::object& self, const SetKind& kind, const py::object& grid);

}  // namespace wm::files
