// The two kinds of OECD sheet set, as every subsystem that opens, stamps or saves a set sees them.
#pragma once

#include <string>
#include <vector>

namespace wm::files {

struct SetKind {
    const char* maker;          // the maker module that knows the set's roles
    const char* role_function;  // its function from column labels to a role
    const char* role_query;     // our operation asking that function about one grid
    const char* token_attr;     // the grid attribute that holds the set token
    const char* stamp_pairs;    // our operation stamping opened sheets role by role
    std::vector<std::string> roles;  // in set order
};

const SetKind& tg210_set();
const SetKind& tg211_set();

}  // namespace wm::files
