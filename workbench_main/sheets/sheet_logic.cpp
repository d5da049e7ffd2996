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

std::string unique_name(const std::string& wanted,
                        const std::function<bool(const std::string&)>& taken) {
    const std::string base = wanted.empty() ? std::string("Sheet1") : wanted;
    if (!taken(base)) return base;
    for (long n = 2;; ++n) {
        std::string candidate = base + " (" + std::to_string(n) + ")";
        if (!taken(candidate)) return candidate;
    }
}

long long round_tab_width(long long chars) { return std::max<long long>(42, 7 * chars + 12); }

std::vector<bool> shown_sheet_tabs(const std::vector<long long>& extents, long long selected,
                                   long long available, long long overflow) {
    const long long count = static_cast<long long>(extents.size());
    long long total = 0;
    for (long long e : extents) total += e;
    std::vector<bool> shown(extents.size(), total <= available);
    if (total <= available) return shown;
    const bool has_selected = selected >= 0 && selected < count;
    const long long room = available - overflow;
    long long used = 0, leading = 0;
    while (leading < count && used + extents[leading] <= room) used += extents[leading++];
    if (has_selected && selected >= leading) {
        // The selected tab takes the place of the last leading tabs it needs room from.
        while (leading > 0 && used + extents[selected] > room) used -= extents[--leading];
        shown[selected] = true;
    }
    for (long long i = 0; i < leading; ++i) shown[i] = true;
    return shown;
}

namespace {
long long floor_half(long long v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }
}  // namespace

Offset centred_offset(long long side, long long w, long long h) {
    return {floor_half(side - w), floor_half(side - h)};
}

}  // namespace wm::sheets
