/*
 * Validates names and ranks roles by plain string comparison.
 */
#include "sheet_io/rules.h"

namespace wm::sheet_io::rules {

bool is_plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 4 keeps the trailing NUL in the set; otherwise the literal would stop at
    // the colon.
    return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

int role_sort_key(const std::vector<std::string>& set_roles, const std::string& role) {
    for (std::size_t i = 0; i < set_roles.size(); ++i)
        if (role == set_roles[i]) return static_cast<int>(i);
    return 9;
}

}  // namespace wm::sheet_io::rules
