/*
 * Turns menu keys, label measures and screen boxes into labels, sizes, positions and filtered
 * binding scripts by plain calculation. Nothing here touches a widget or changes shared state; the
 * one static is a fixed table, so the functions can be called in any order. Placement and room
 * share the same two-pixel overlap with the button, and the two width fitters each try candidates
 * from roomy to tight against their own row-width function.
 */
#include "menus/menu_logic.h"

#include <algorithm>

#include "text_rules.h"

namespace wm::menus {

// The size test must come first, because size() - 3 would wrap around for a shorter key. The match
// is case-sensitive, and a bare "sep" counts.
bool is_separator_key(const std::string& key) {
    return key.size() >= 3 && key.compare(key.size() - 3, 3, "sep") == 0;
}

// Exactly two digits go: "100Zoom" becomes "0Zoom", "5Open" stays whole and "10" gives an empty
// label.
std::string row_label(const std::string& key) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (key.size() >= 2 && digit(key[0]) && digit(key[1])) return key.substr(2);
    return key;
}

PulldownSize pulldown_size(long long req_w, long long req_h, long long button_w) {
    PulldownSize s;
    s.join = std::max(1LL, button_w);
    s.w = std::max({req_w, s.join, 120LL});
    s.h = std::max(1LL, req_h);
    return s;
}

// C++ division truncates toward zero, so a negative odd value needs the extra step down: -3 over 2
// gives -2, not -1. The divisor must not be zero.
static long long floor_div(long long a, long long b) {
    long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

void monitor_probe_point(Box b, long long& px, long long& py) {
    const long long bw = std::max(1LL, b.w), bh = std::max(1LL, b.h);
    px = b.x + floor_div(bw, 2);
    py = b.y + std::max(1LL, floor_div(bh, 2));
}

Origin joined_origin(Box b, long long width, long long height,
                     const std::optional<WorkArea>& area) {
    const long long bw = std::max(1LL, b.w), bh = std::max(1LL, b.h);
    // With the button at y 900 and 30 high, the pulldown starts at 928, two rows above the
    // button's bottom edge.
    Origin o{b.x, b.y + bh - 2, bw};
    if (!area) return o;
    const WorkArea& a = *area;
    // A pulldown wider than the area is aligned to its left edge and runs out on the right.
    if (o.x + width > a.right) o.x = std::max(a.left, a.right - width);
    if (o.x < a.left) o.x = a.left;
    // Above the button the overlap is again two rows: for y 900 and height 200 the top is 702. If
    // that leaves the area too, the pulldown is held to the bottom edge, or to the top when it is
    // taller than the area, and may then cover the button.
    if (o.y + height > a.bottom) {
        const long long above = b.y - height + 2;
        o.y = above >= a.top ? above : std::max(a.top, a.bottom - height);
    }
    return o;
}

std::optional<long long> pulldown_room(Box b, const std::optional<WorkArea>& area) {
    if (!area) return std::nullopt;
    const long long bh = std::max(1LL, b.h);
    // These two sums mirror the tests in joined_origin, so the 2 must change in both. For an area
    // from 0 to 1000 and a button at 900, 30 high, there are 72 rows below and 902 above, so the
    // result is 902.
    const long long below = area->bottom - (b.y + bh - 2);
    const long long above = b.y + 2 - area->top;
    return std::max({1LL, below, above});
}

long long clamp_scroll(long long offset, long long content, long long view) {
    // The outer max has to come last: content shorter than the view makes content - view negative,
    // and the offset must then be 0.
    return std::max(0LL, std::min(offset, content - view));
}

bool point_on(Box box, long long px, long long py) {
    return box.x <= px && px < box.x + box.w && box.y <= py && py < box.y + box.h;
}

std::string geometry_text(long long w, long long h, long long x, long long y) {
    return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
           std::to_string(y);
}

bool press_inside(long long x1, long long y1, long long w, long long h, long long px,
                  long long py) {
    return x1 <= px && px <= x1 + w && y1 <= py && py <= y1 + h;
}

Outline joined_outline(long long width, long long height, long long join_width, long long corner) {
    Outline o;
    // Too small to round: the default Outline leaves shaped false.
    if (width < 4 || height < 4) return o;
    o.shaped = true;
    o.round_right = width + 1;
    o.round_bottom = height + 1;
    // The region call takes the full ellipse axes, hence twice the corner radius. The strip then
    // squares the top left corner where the button joins: width 200, join 60 and corner 8 give an
    // ellipse of 16 and a strip of 60 by 9.
    o.ellipse = 2 * corner;
    o.strip_right = std::max(1LL, std::min(join_width, width));
    o.strip_bottom = corner + 1;
    return o;
}

CapPlacement join_cap_placement(long long w, long long h, long long corner) {
    CapPlacement p;
    // These limits keep the position and width positive. A button 80 by 30 with corner 8 gets a
    // cap at (1, 22), 78 by 8, which leaves one column free on each side.
    if (w > 4 && h > corner) {
        p.absolute = true;
        p.x = 1;
        p.y = h - corner;
        p.w = w - 2;
        p.h = corner;
    } else {
        p.h = corner;
    }
    return p;
}

const std::vector<ToolbarSpacing>& toolbar_spacings() {
    // The order is rule, separator, button. The first entry must match the toolbar as built, since
    // toolbar_row_width measures every saving from it.
    static const std::vector<ToolbarSpacing> spacings = {{8, 4, 1}, {3, 1, 1}, {3, 1, 0}};
    return spacings;
}

long long toolbar_row_width(long long natural, long long buttons, long long separators,
                            std::size_t level) {
    const std::vector<ToolbarSpacing>& all = toolbar_spacings();
    const ToolbarSpacing& built = all.front();
    const ToolbarSpacing& now = all[std::min(level, all.size() - 1)];
    constexpr long long kRuleWidth = 2;
    // Gaps count on both sides, hence the factors of 2. For natural 600, 10 buttons and 3
    // separators, level 1 gives 600 - 18 + 16 = 598, while level 0 gives 636 and level 2 gives
    // 578.
    const long long page = natural - 2 * separators * (built.separator - now.separator) -
                           2 * buttons * (built.button - now.button);
    return page + 2 * (kRuleWidth + 2 * now.rule);
}

std::size_t toolbar_spacing_level(long long natural, long long buttons, long long separators,
                                  long long room) {
    const std::size_t last = toolbar_spacings().size() - 1;
    // The last level is returned without being measured, as there is nothing tighter to fall back
    // on.
    for (std::size_t level = 0; level < last; ++level)
        if (toolbar_row_width(natural, buttons, separators, level) <= room) return level;
    return last;
}

bool is_focus_element(const std::string& element) {
    return ascii_lower(element).find("focus") != std::string::npos;
}

namespace {

bool is_word_end(char c) { return c == ' ' || c == '\t' || c == ']' || c == ';'; }

// True when some bracketed call of the line calls exactly `command`.
bool line_calls(const std::string& line, const std::string& command) {
    // Every opening bracket is tried, since the wanted call need not be the first on the line.
    for (size_t open = line.find('['); open != std::string::npos; open = line.find('[', open + 1)) {
        size_t start = open + 1;
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
        size_t end = start;
        while (end < line.size() && !is_word_end(line[end])) ++end;
        if (line.compare(start, end - start, command) == 0 && end - start == command.size())
            return true;
    }
    return false;
}

}  // namespace

std::string script_without_command(const std::string& script, const std::string& command) {
    std::string kept;
    size_t start = 0;
    // The <= admits one last pass at the very end, which yields an empty line and is harmless
    // because empty lines are dropped below.
    while (start <= script.size()) {
        size_t end = script.find('\n', start);
        if (end == std::string::npos) end = script.size();
        const std::string line = script.substr(start, end - start);
        if (!line.empty() && !line_calls(line, command)) {
            if (!kept.empty()) kept += '\n';
            kept += line;
        }
        start = end + 1;
    }
    return kept;
}

long long menu_tab_row_width(const std::vector<MenuTabLabel>& labels,
                             const std::vector<long long>& widths, const MenuTabSpacing& spacing) {
    long long total = 0, widest_growth = 0;
    for (std::size_t i = 0; i < labels.size() && i < widths.size(); ++i) {
        const long long normal = std::max(widths[i], labels[i].drawn + spacing.normal_inner);
        const long long selected = std::max(widths[i], labels[i].drawn + spacing.selected_inner);
        total += normal + spacing.gap;
        // Only one button is selected at a time, so the row reserves the largest single growth,
        // not the sum. With default spacing, drawn 40 and 60 and widths 50 and 90 give 52 + 92 + 6
        // = 150.
        widest_growth = std::max(widest_growth, selected - normal);
    }
    return total + widest_growth;
}

std::vector<long long> fit_menu_tab_widths(const std::vector<MenuTabLabel>& labels,
                                           long long available, const MenuTabSpacing& spacing) {
    std::vector<long long> widths(labels.size());
    auto fits = [&] { return menu_tab_row_width(labels, widths, spacing) <= available; };
    for (std::size_t i = 0; i < labels.size(); ++i) widths[i] = labels[i].width;
    if (fits()) return widths;
    // Padding narrows around the label's own measure, then around the label as drawn.
    for (long long pad = spacing.padding - 1; pad >= 0; --pad) {
        // Taking the padding off recovers the label's measure: a width of 62 with padding 22 is
        // tried from 61 down to 40, all buttons narrowing together.
        for (std::size_t i = 0; i < labels.size(); ++i)
            widths[i] = std::max(0LL, labels[i].width - spacing.padding) + pad;
        if (fits()) return widths;
    }
    for (long long pad = spacing.padding; pad >= 0; --pad) {
        // Once pad is down to normal_inner, smaller values no longer shrink the row, because
        // menu_tab_row_width holds each button at its minimum.
        for (std::size_t i = 0; i < labels.size(); ++i) widths[i] = labels[i].drawn + pad;
        if (fits()) return widths;
    }
    return widths;
}

}  // namespace wm::menus
