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

// Which painted tabs a bar of `available` pixels shows, each tab taking `extents[i]` pixels with
// the space after it. All of them when they fit; otherwise the leading tabs that fit beside the
// overflow tab of `overflow` pixels, and the selected tab (`selected`, -1 for none) always.
std::vector<bool> shown_sheet_tabs(const std::vector<long long>& extents, long long selected,
                                   long long available, long long overflow);

// Where content of w x h pixels (already fitted) sits centred on a square canvas of `side`
// pixels: the left and top offsets, rounded down.
struct Offset {
    long long x;
    long long y;
};
Offset centred_offset(long long side, long long w, long long h);

}  // namespace wm::sheets
