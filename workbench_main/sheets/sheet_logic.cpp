/*
 * Works out sheet names, which tabs fit a bar, where the overflow list opens and how content is
 * centred, using plain numbers and text only. Callers do the measuring: the tab bar passes page
 * count, selection, widths and a callback to shown_sheet_tabs, then paints the pages it returns.
 * Nothing is kept between calls, so the same input gives the same answer.
 */
#include "sheets/sheet_logic.h"

#include <algorithm>

#include "sheets/texts.h"

namespace wm::sheets {

// With 2 pages open and "Sheet3" taken, the first proposal fails and "Sheet4" is returned.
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
    // The number is put on the original base each time, so suffixes never pile up: with "Data" and
    // "Data (2)" taken, the result is "Data (3)".
    for (long n = 2;; ++n) {
        std::string candidate = base + " (" + std::to_string(n) + ")";
        if (!taken(candidate)) return candidate;
    }
}

long long round_tab_width(long long chars) { return std::max<long long>(42, 7 * chars + 12); }

ShownTabs shown_sheet_tabs(long long count, long long selected, long long available,
                           long long overflow, const std::function<long long(long long)>& extent) {
    ShownTabs out;
    std::vector<long long> extents;  // of the leading pages, asked once each
    long long used = 0;
    // Measuring stops at the first tab that passes the width, so `extents` may cover only the
    // leading pages.
    while (static_cast<long long>(extents.size()) < count) {
        extents.push_back(extent(static_cast<long long>(extents.size())));
        used += extents.back();
        if (used > available) break;
    }
    if (used <= available) {
        for (long long i = 0; i < count; ++i) out.pages.push_back(i);
        return out;
    }
    // Four tabs of 50 in 160 pixels with an overflow tab of 30 leave room for 130: pages 0 and 1
    // fit, then page 1 yields to a selected page 3, giving 0 and 3.
    out.overflow = true;
    const long long room = available - overflow;
    long long leading = 0;
    used = 0;
    while (leading < static_cast<long long>(extents.size()) && used + extents[leading] <= room)
        used += extents[leading++];
    const bool has_selected = selected >= 0 && selected < count;
    if (has_selected && selected >= leading) {
        // The selected tab takes the place of the last leading tabs it needs room from.
        const long long own = selected < static_cast<long long>(extents.size()) ? extents[selected]
                                                                              : extent(selected);
        while (leading > 0 && used + own > room) used -= extents[--leading];
    }
    for (long long i = 0; i < leading; ++i) out.pages.push_back(i);
    // Still in page order, as the selected page lies past the leading ones; it is added even when
    // it alone is wider than the room.
    if (has_selected && selected >= leading) out.pages.push_back(selected);
    return out;
}

ListPlacement place_sheet_list(long long tab_x, long long tab_y, long long tab_h, long long width,
                               long long rows, long long row_h, long long chrome, long long left,
                               long long top, long long right, long long bottom) {
    ListPlacement p;
    // Keeps the division by `row_h` below from dividing by zero.
    row_h = std::max<long long>(1, row_h);
    const long long below = bottom - (tab_y + tab_h);
    const long long above = tab_y - top;
    const long long wanted = rows * row_h + chrome;
    const bool downwards = wanted <= below || below >= above;
    const long long space = std::max<long long>(0, downwards ? below : above);
    // With 200 pixels of space, 4 of chrome and rows of 20, 9 rows fit; one row is kept however
    // little space there is.
    p.rows = std::max<long long>(1, std::min(rows, (space - chrome) / row_h));
    const long long height = p.rows * row_h + chrome;
    p.y = downwards ? tab_y + tab_h : tab_y - height;
    // The left edge is applied last, so it wins when the list is wider than the area.
    p.x = std::max(left, std::min(tab_x, right - width));
    return p;
}

namespace {
// Plain division rounds towards zero; this rounds down for negatives too, so -3 gives -2, not -1.
long long floor_half(long long v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }
}  // namespace

Offset centred_offset(long long side, long long w, long long h) {
    return {floor_half(side - w), floor_half(side - h)};
}

}  // namespace wm::sheets
