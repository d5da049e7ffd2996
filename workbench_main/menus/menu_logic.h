// Arithmetic and table rules of the menu system, free of Python.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wm::menus {

// ---- menu tables

// A key ending in "sep" draws a separator line instead of a row.
bool is_separator_key(const std::string& key);

// A row's label: the key without a leading two-digit sort prefix ("10Exit" -> "Exit").
std::string row_label(const std::string& key);

// ---- pulldown size and placement (screen pixels)

struct Box {
    long long x = 0, y = 0, w = 0, h = 0;
};

struct WorkArea {
    long long left = 0, top = 0, right = 0, bottom = 0;  // right and bottom lie just outside
};

struct PulldownSize {
    long long join = 1, w = 120, h = 1;
};

// As wide as its content, never narrower than the button nor than 120; at least 1 high.
PulldownSize pulldown_size(long long req_w, long long req_h, long long button_w);

struct Origin {
    long long x = 0, y = 0, join = 1;
};

// Where the pulldown goes for a button (its root box): overlapping the button's bottom by two
// pixels, pushed left or above the button when it would leave the work area. Without a work
// area the position is unclamped.
Origin joined_origin(Box button, long long width, long long height,
                     const std::optional<WorkArea>& area);

// The screen point whose monitor holds the pulldown: the button's centre, at least one pixel down.
void monitor_probe_point(Box button, long long& px, long long& py);

// The most pixels a pulldown may be high and still lie wholly inside the work area without
// covering its button: the room below the button or above it, whichever is more, each taken with
// the two rows the pulldown joins over the button's edge (at least 1). None without a work area.
std::optional<long long> pulldown_room(Box button, const std::optional<WorkArea>& area);

// The first pixel row a scrolled pulldown shows of `content` rows in a view of `view`: `offset`
// held between the top and the last view's worth.
long long clamp_scroll(long long offset, long long content, long long view);

// True when the screen point lies on the box (its last column and row are the next box's).
bool point_on(Box box, long long px, long long py);

// Tk geometry "WxH+X+Y"; a negative offset keeps its sign behind the plus ("+-12").
std::string geometry_text(long long w, long long h, long long x, long long y);

// Both edges count as inside, so the column and row just past the window do too.
bool press_inside(long long x1, long long y1, long long w, long long h, long long px, long long py);

// ---- window outline

struct Outline {
    bool shaped = false;             // false: the window keeps its rectangle
    long long round_right = 0;       // CreateRoundRectRgn(0, 0, round_right, round_bottom, e, e)
    long long round_bottom = 0;
    long long ellipse = 0;
    long long strip_right = 0;       // CreateRectRgn(0, 0, strip_right, strip_bottom)
    long long strip_bottom = 0;
};

Outline joined_outline(long long width, long long height, long long join_width, long long corner);

// ---- join cap of a selected menu-tab button

struct CapPlacement {
    bool absolute = false;  // false: relative across the whole bottom (button not laid out yet)
    long long x = 0, y = 0, w = 0, h = 0;
};

CapPlacement join_cap_placement(long long button_w, long long button_h, long long corner);

// ---- menu-tab widths on a bar too narrow for the labels' own widths

struct MenuTabLabel {
    long long width;  // the button width the label asks for: its measure plus `padding`
    long long drawn;  // the label as it is drawn, its border included
};

struct MenuTabSpacing {
    long long padding = 22;        // added to a label's measure for its button width
    long long gap = 2;             // after each button
    long long normal_inner = 4;    // least room a button in the normal look keeps beside its label
    long long selected_inner = 16; // the same in the selected look (its rounded corners)
};

// Button widths that fit all labels, whole, in `available` pixels. The labels' own widths are
// kept when they fit; otherwise the padding narrows, first around the label's own measure and
// then around the label as drawn. When nothing fits, the narrowest widths.
std::vector<long long> fit_menu_tab_widths(const std::vector<MenuTabLabel>& labels,
                                           long long available, const MenuTabSpacing& spacing);

// The pixels a row of buttons of these widths takes: a button never gets narrower than its
// label with the room its look keeps, and any one of them may be the selected one.
long long menu_tab_row_width(const std::vector<MenuTabLabel>& labels,
                             const std::vector<long long>& widths, const MenuTabSpacing& spacing);

// ---- toolbar pages on a tool row too narrow for them

// The gaps of a toolbar, in pixels on each side: of the two rule lines around the toolbar
// notebook, of a page's separators and of its buttons.
struct ToolbarSpacing {
    long long rule = 8;
    long long separator = 4;
    long long button = 1;
};

// The spacings a toolbar may take, the roomiest first: as the toolbar is built, then with
// narrower gaps beside the lines, then with the buttons side by side. No button narrows.
const std::vector<ToolbarSpacing>& toolbar_spacings();

// The pixels the tool row takes for a page `natural` pixels wide as built, holding `buttons`
// buttons and `separators` separators, at spacing `level` (its rule lines, 2 pixels each, with
// their gaps included).
long long toolbar_row_width(long long natural, long long buttons, long long separators,
                            std::size_t level);

// The roomiest spacing at which the row fits in `room` pixels; the tightest when none does.
std::size_t toolbar_spacing_level(long long natural, long long buttons, long long separators,
                                  long long room);

// ---- notebook tab layouts

// A layout element that draws a focus ring: its name holds "focus" in any case.
bool is_focus_element(const std::string& element);

// ---- event bindings

// A binding script without the lines that call the command `command` (one line per handler, as
// tkinter writes them: `if {"[command %# ...]" == "break"} break`). Only a line whose called
// word is exactly `command` goes; a command whose name merely contains it stays.
std::string script_without_command(const std::string& script, const std::string& command);

}  // namespace wm::menus
