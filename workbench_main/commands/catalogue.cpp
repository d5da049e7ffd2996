/*
 * Builds the texts that name a test in menus and toolbars, by plain string work on the arguments
 * alone.
 */
#include "commands/catalogue.h"

#include <algorithm>
#include <cstdio>

namespace wm::commands {

std::string oecd_label(const std::string& title, const std::string& number) {
    return title + " (OECD " + number + ")";
}

std::string numbered_key(long number, const std::string& text) {
    char digits[32];
    // The width pads but never cuts: 9 gives "09" and 100 stays "100".
    std::snprintf(digits, sizeof digits, "%02ld", number);
    return digits + text;
}

std::string oecd_toolbar_key(const std::string& number) {
    std::string key = "oecd_" + number;
    std::replace(key.begin(), key.end(), ' ', '_');
    return key;
}

}  // namespace wm::commands
