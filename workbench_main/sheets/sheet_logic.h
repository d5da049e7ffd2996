// Pure rules of the sheet area: name proposals and the painted tabs' width.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace wm::sheets {

// "Sheet<n+1>" for the number of open pages n, counting on while the proposal is taken.
std::string propose_sheet_name(long long open_pages, const std::vector<std::string>& taken);

// The wanted name when it is free, else "name (2)", "name (3)", ... (the first free one).
// An empty wanted name stands for "Sheet1".
std::string unique_name(const std::string& wanted,
                        const std::function<bool(const std::string&)>& taken);

// Width of a painted tab for a text of `chars` characters: 7 per character plus 12, at least 42.
long long round_tab_width(long long chars);

// A painted tab's height: its button, its underline and the space above and below it in the bar.
constexpr long long kTabButtonHeight = 28;
constexpr long long kTabLineHeight = 3;
constexpr long long kTabPadY = 2;
// The tab bar is as high as a bar holding a tab whether or not it holds one: an empty frame would
// keep the toolkit's default height instead.
constexpr long long kTabBarHeight = kTabButtonHeight + kTabLineHeight + 2 * kTabPadY;

// Which pages of a bar `available` pixels wide get a painted tab: all of them when their tabs fit,
// otherwise the leading pages whose tabs fit beside the overflow tab of `overflow` pixels, and
// the selected page (`selected`, -1 for none) always. `extent(i)` is the pixels page i's tab takes
// with the space after it; it is asked only about pages the bar might show, so the work is
// bounded by the bar's width, not by the number of pages.
struct ShownTabs {
    std::vector<long long> pages;  // in page order
    bool overflow = false;         // some pages have no tab: the overflow tab lists them
};
ShownTabs shown_sheet_tabs(long long count, long long selected, long long available,
                           long long overflow, const std::function<long long(long long)>& extent);

// Where the list of the sheets without a tab opens: under the overflow tab (`tab_x`, `tab_y`,
// `tab_h`), or above it when there is more room there; as many of `rows` rows of `row_h` pixels
// as fit in the work area, the window adding `chrome` pixels to its rows' height; moved left to
// stay inside the area's right edge (`right`), never past its left edge.
struct ListPlacement {
    long long x = 0, y = 0, rows = 0;
};
ListPlacement place_sheet_list(long long tab_x, long long tab_y, long long tab_h, long long width,
                               long long rows, long long row_h, long long chrome, long long left,
                               long long top, long long right, long long bottom);

// Where content of w x h pixels (already fitted) sits centred on a square canvas of `side`
// pixels: the left and top offsets, rounded down.
struct Offset {
    long long x;
    long long y;
};
Offset centred_offset(long long side, long long w, long long h);

}  // namespace wm::sheets
