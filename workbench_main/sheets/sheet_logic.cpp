#include "sheets/sheet_logic.h"

#include <algorithm>

#include "sheets/texts.h"

namespace wm::sheets {

std::string propose_sheet_name(long long open_pages, const std::vector<std::string>& taken) {
    long long n = open_pages;
    auto proposal = [&n] { return texts::kSheetNameStem + std::to_string(n + 1); };
    std::string name = proposal();
    while (std::find(taken.begin(), taken.end(), name) != taken.end()) {
        ++n;
        name = proposal();
    }
    return name;
}

long long round_tab_width(long long chars) { return std::max<long long>(42, 7 * chars + 12); }

namespace {
long long floor_half(long long v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }
}  // namespace

Offset centred_offset(long long side, long long w, long long h) {
    return {floor_half(side - w), floor_half(side - h)};
}

}  // namespace wm::sheets
