// Ordering of the worksheets of an OECD set workbook: pure rules, no interpreter needed.
#pragma once

#include <string>
#include <vector>

namespace wm::sheet_io {

enum class SetKind { Oecd211, Oecd210 };

// Rank of a worksheet role within its set; roles that belong to no set come last.
int set_role_rank(SetKind kind, const std::string& role);

// True when the worksheet roles hold a complete set of that kind.
bool roles_complete_set(SetKind kind, const std::vector<std::string>& roles);

// Positions of the worksheets in the order their sheets are opened: by role rank, a stable sort.
std::vector<std::size_t> set_open_order(SetKind kind, const std::vector<std::string>& roles);

}  // namespace wm::sheet_io
