// The menu-tab buttons of the ribbon: their two looks, the join cap that opens the selected
// button towards its pulldown, and the repaint after a page change.
#include <algorithm>
#include <vector>

#include "menus/menu_logic.h"
#include "menus/menus.h"
#include "menus/texts.h"

namespace wm::menus {
namespace {

using namespace pybind11::literals;
using detail::quietly;

// Draws one button for each ribbon tab and keeps the row in step with the notebook. A button is
// built from the options of one of two looks; after a page change the notebook's current tab text
// is compared with the buttons' names, the buttons are repainted and the toolbar is fitted. When
// the bar changes width, the buttons are given new widths from their measured labels. The buttons
// are held in `menu_buttons` by tab name, while font, painted look, label width and join cap are
// attributes of the button itself.
constexpr int kLabelFontSize = 15;
// The room added to the text for both sides together: a text 60 wide asks for 82. The fitting is
// given the same number, so building and fitting start from equal widths.
constexpr int kLabelPadding = 22;
constexpr int kButtonHeight = 28;
// The join cap is white too, so that it merges with the selected button's face.
constexpr const char* kSelectedFace = "#FFFFFF";
constexpr const char* kNormalHover = "#E6E6E6";
// customtkinter keeps this much room (its default border spacing) beside a button's label.
constexpr long long kBorderSpacing = 2;

long long corner(const py::object& self) { return self.attr("MENU_CORNER").cast<long long>(); }

py::object menu_bar_color(py::object) {
    return detail::pick_colour(mod("ctk").attr("ThemeManager").attr("theme")["CTk"]["fg_color"],
                               false);
}

// Must agree in family, size and weight with the font in menu_tab_label_width, or the buttons
// would be sized for a different text than they show.
py::object label_font() {
    return mod("ctk").attr("CTkFont")("family"_a = mod("GUI_FONT_FAMILY"),
                                      "size"_a = kLabelFontSize, "weight"_a = "normal");
}

py::object menu_tab_label_width(py::object self, py::object text) {
    // A plain tkinter font, tied to the main window as its root, is used only for measuring here;
    // the button itself is drawn with label_font.
    py::object font = py::module_::import("tkinter.font")
                          .attr("Font")("root"_a = self.attr("main"),
                                        "family"_a = mod("GUI_FONT_FAMILY"),
                                        "size"_a = kLabelFontSize, "weight"_a = "normal");
    const long long width = whole(font.attr("measure")(py::str(text)));
    return py::int_(width + kLabelPadding);
}

// The options of one look, applied or made in one go.
py::dict look(const py::object& self, bool selected, const py::object& bar) {
    py::dict o;
    // Both branches must have one type, hence the py::object around the string.
    o["fg_color"] = selected ? py::object(py::str(kSelectedFace)) : bar;
    o["bg_color"] = bar;
    o["text_color"] = "black";
    o["hover"] = true;
    // For a selected button the hover colour equals its face, so pointing at it changes nothing.
    o["hover_color"] = selected ? kSelectedFace : kNormalHover;
    o["border_width"] = selected ? 1 : 0;
    // Left out of the normal look, whose border is 0 wide.
    if (selected) o["border_color"] = self.attr("MENU_LINE_COLOR");
    o["corner_radius"] = selected ? corner(self) : 0;
    return o;
}

// Adds to the chosen look what does not depend on it, and leaves the font and the look on the
// button for paint_menu_bar_button to read.
py::object make_menu_bar_button(py::object self, py::object parent, py::object text,
                                py::object command, bool selected) {
    py::object bar = self.attr("_menu_bar_color")();
    py::object font = label_font();
    py::dict options = look(self, selected, bar);
    options["border_color"] = self.attr("MENU_LINE_COLOR");
    options["text"] = text;
    // The label's full width; fit_menu_tab_widths_op may set another one once the bar's width is
    // known.
    options["width"] = self.attr("_menu_tab_label_width")(text);
    options["height"] = kButtonHeight;
    options["command"] = command;
    options["font"] = font;
    py::object button = mod("ctk").attr("CTkButton")(parent, **options);
    button.attr("pack")("side"_a = "left", "padx"_a = py::make_tuple(0, 2), "pady"_a = 2);
    button.attr("_menu_font_normal") = font;
    // Must match the look used above, as the next paint is skipped when this already equals the
    // look asked for.
    button.attr("_menu_painted_selected") = selected;
    return button;
}

void add_menu_tab_button(py::object self, py::object tab_name) {
    py::object bar = attr_or(self, "menu_tab_bar", py::none());
    // Without a bar there is nothing to hold a button, so the tab simply gets none.
    if (bar.is_none()) return;
    if (!py::hasattr(self, "menu_buttons")) self.attr("menu_buttons") = py::dict();
    py::object buttons = self.attr("menu_buttons");
    // Read before the new button is stored, so it is true only for the first one.
    const bool selected = py::len(buttons) == 0;
    // The partial fixes the tab's name, so one handler serves all the tabs.
    py::object command = partial(self.attr("_on_menu_tab_button"), tab_name);
    buttons[tab_name] =
        self.attr("_make_menu_bar_button")(bar, tab_name, command, "selected"_a = selected);
}

// Switches a button between its two looks and notes the result on it.
void paint_menu_bar_button(py::object self, py::object btn, bool selected) {
    py::object bar = self.attr("_menu_bar_color")();
    py::object painted = attr_or(btn, "_menu_painted_selected", py::none());
    // A button already in the wanted look is left alone, so a page change configures only those
    // whose look differs. One without a note is always painted.
    if (!painted.is_none() && painted.equal(py::bool_(selected))) return;
    py::dict options = look(self, selected, bar);
    py::object font = attr_or(btn, "_menu_font_normal", py::none());
    if (!font.is_none()) options["font"] = font;
    btn.attr("configure")(**options);
    // Leaving the selected look takes the cap away; gaining it does not place one, as that is left
    // to a separate call of _set_menu_corner_cap.
    if (!selected) self.attr("_set_menu_corner_cap")(btn, false);
    // Noted last: if configuring raises, the old value remains and the next call tries again.
    btn.attr("_menu_painted_selected") = selected;
}

// The cap is only taken off the button and not destroyed, so set_menu_corner_cap can place the
// same one again.
void hide_cap(const py::object& btn) {
    py::object cap = attr_or(btn, "_menu_join_cap", py::none());
    if (cap.is_none()) return;
    quietly([&] {
        if (py::bool_(cap.attr("winfo_ismapped")())) cap.attr("place_forget")();
    });
}

// Shows or hides the strip over the lower edge of a button. The cap is made on first use and then
// kept on the button.
void set_menu_corner_cap(py::object self, py::object btn, bool selected) {
    if (!selected) {
        hide_cap(btn);
        return;
    }
    const long long c = corner(self);
    py::object cap = attr_or(btn, "_menu_join_cap", py::none());
    if (cap.is_none()) {
        cap = mod("TkFrame")(btn, "bg"_a = "white", "height"_a = c, "bd"_a = 0,
                             "highlightthickness"_a = 0);
        btn.attr("_menu_join_cap") = cap;
    }
    bool mapped = false;
    quietly([&] { mapped = py::bool_(cap.attr("winfo_ismapped")()); });
    // A cap already on screen is not placed again; it has to be hidden first to get a new
    // position.
    if (mapped) return;
    const CapPlacement p = join_cap_placement(whole(btn.attr("winfo_width")()),
                                              whole(btn.attr("winfo_height")()), c);
    // The absolute form uses the numbers worked out from the button's present size. The other form
    // is a strip of height `p.h` along the whole bottom edge, which follows the button's size by
    // itself.
    if (p.absolute)
        cap.attr("place")("x"_a = p.x, "y"_a = p.y, "width"_a = p.w, "height"_a = p.h);
    else
        cap.attr("place")("relx"_a = 0, "rely"_a = 1.0, "anchor"_a = "sw", "relwidth"_a = 1.0,
                          "height"_a = p.h);
    // Raised above the button's other children, which could otherwise cover it.
    quietly([&] { cap.attr("lift")(); });
}

// Clears the caps of all buttons without changing their painted look, unlike a repaint as not
// selected.
void hide_menu_join_caps(py::object self) {
    py::object buttons = attr_or(self, "menu_buttons", py::none());
    if (buttons.is_none()) return;
    for (py::handle btn : buttons.attr("values")()) {
        quietly([&] {
            py::object cap = attr_or(btn, "_menu_join_cap", py::none());
            if (!cap.is_none()) cap.attr("place_forget")();
        });
    }
}

// The event is ignored, so the method serves both as the notebook's binding and as a direct call.
void on_tab_changed(py::object self, py::object) {
    try {
        py::object notebook = self.attr("notebook");
        // The text of the page is the tab name given to create_tab, which is also the button's
        // key.
        py::object current = notebook.attr("tab")(notebook.attr("select")(), "text");
        py::object buttons = attr_or(self, "menu_buttons", py::none());
        if (!buttons.is_none()) {
            for (const auto& [name, button] : items_of(buttons))
                self.attr("_paint_menu_bar_button")(button, name.equal(current));
        }
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        log_warning(std::string(texts::kTabColorError) + error_text(err));
    }
    // Stands outside the try block, so the toolbar is still fitted after a painting error has been
    // logged.
    self.attr("_fit_menu_toolbar_width")();
}

// The label as drawn: the button's own text label with its border, or failing that the text
// measured in the button's font, which is in the unit the label is drawn in.
long long drawn_label_width(const py::object& btn) {
    py::object label = attr_or(btn, "_text_label", py::none());
    if (!label.is_none()) return whole(label.attr("winfo_reqwidth")());
    py::object font = attr_or(btn, "_menu_font_normal", py::none());
    // 0 tells the fitting that no drawn width is known for this button.
    if (font.is_none()) return 0;
    return whole(font.attr("measure")(py::str(btn.attr("cget")("text")))) + 2;
}

// The width the button's label asks for, measured once per button.
long long own_label_width(const py::object& self, const py::object& btn) {
    // The cached width belongs to the text the button had at first; code that changes the text
    // must also drop `_mv_label_w`.
    py::object cached = attr_or(btn, "_mv_label_w", py::none());
    if (cached.is_none()) {
        cached = self.attr("_menu_tab_label_width")(btn.attr("cget")("text"));
        btn.attr("_mv_label_w") = cached;
    }
    return whole(cached);
}

// Keeps every menu-tab button whole on a bar narrower than the labels' own widths.
void fit_menu_tab_widths_op(py::object self, py::object) {
    quietly([&] {
        py::object bar = attr_or(self, "menu_tab_bar", py::none());
        py::object buttons = attr_or(self, "menu_buttons", py::none());
        if (bar.is_none() || buttons.is_none()) return;
        const long long available = whole(bar.attr("winfo_width")());
        if (available <= 1) return;  // not laid out yet
        // `row`, `labels` and later `widths` run in parallel: one index means the same button in
        // all three.
        std::vector<py::object> row;
        std::vector<MenuTabLabel> labels;
        for (py::handle btn : buttons.attr("values")()) {
            py::object button = py::reinterpret_borrow<py::object>(btn);
            row.push_back(button);
            labels.push_back({own_label_width(self, button), drawn_label_width(button)});
        }
        MenuTabSpacing spacing;
        spacing.padding = kLabelPadding;
        spacing.normal_inner = 2 * kBorderSpacing;
        // The inner room counts both sides. With a MENU_CORNER of 8 this is 2 * 8 = 16, against 2
        // * 2 = 4 for a normal button; a corner below 2 falls back to the border spacing.
        spacing.selected_inner = 2 * std::max(corner(self), kBorderSpacing);
        const std::vector<long long> widths = fit_menu_tab_widths(labels, available, spacing);
        bool moved = false;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Only widths that differ are set, so a repeated event with the same bar width changes
            // nothing and leaves an open pulldown where it is.
            if (whole(row[i].attr("cget")("width")) != widths[i]) {
                row[i].attr("configure")("width"_a = widths[i]);
                moved = true;
            }
        }
        // The main window's own resize placed an open pulldown before the tabs were fitted to the
        // new width; it follows its tab once the tabs have been laid out at their new widths.
        if (moved && !attr_or(self, "_pulldown_menu", py::none()).is_none())
            self.attr("main").attr("after_idle")(bound_call(
                "place_pulldown_after_layout",
                [](py::object owner) {
                    quietly([&] {
                        owner.attr("main").attr("update_idletasks")();
                        owner.attr("_place_joined_submenu")();
                    });
                },
                self));
    });
}

void remove_menu_tab_button(py::object self, py::object tab_name) {
    py::object buttons = attr_or(self, "menu_buttons", py::none());
    if (buttons.is_none() || !buttons.contains(tab_name)) return;
    // Taken out of the dictionary before it is destroyed, so that later loops over `menu_buttons`
    // do not meet a dead widget. An unknown name has already returned above.
    py::object btn = buttons.attr("pop")(tab_name);
    quietly([&] { btn.attr("destroy")(); });
}

// Keeps no note of the look on the button, so it configures the colours at each call.
void paint_round_tab_button(py::object, py::object btn, bool selected) {
    if (selected)
        btn.attr("configure")("fg_color"_a = mod("GUI_ACCENT_COLOR"),
                              "text_color"_a = mod("GUI_ACCENT_TEXT_COLOR"));
    else
        btn.attr("configure")("fg_color"_a = "#E8E8E8", "text_color"_a = "black");
}

}  // namespace

// The methods call each other by these names through `self`. Both event handlers default `event`
// to None, which lets Tk call them with an event and other code call them without.
void register_tab_buttons(py::object cls) {
    def(cls, "_menu_bar_color", &menu_bar_color);
    def(cls, "_menu_tab_label_width", &menu_tab_label_width, py::arg("text"));
    def(cls, "_make_menu_bar_button", &make_menu_bar_button, py::arg("parent"), py::arg("text"),
        py::arg("command"), py::arg("selected") = false);
    def(cls, "_add_menu_tab_button", &add_menu_tab_button, py::arg("tab_name"));
    def(cls, "_paint_menu_bar_button", &paint_menu_bar_button, py::arg("btn"), py::arg("selected"));
    def(cls, "_set_menu_corner_cap", &set_menu_corner_cap, py::arg("btn"), py::arg("selected"));
    def(cls, "_hide_menu_join_caps", &hide_menu_join_caps);
    def(cls, "on_tab_changed", &on_tab_changed, py::arg("event") = py::none());
    def(cls, "_fit_menu_tab_widths", &fit_menu_tab_widths_op, py::arg("event") = py::none());
    def(cls, "_remove_menu_tab_button", &remove_menu_tab_button, py::arg("tab_name"));
    def(cls, "_paint_round_tab_button", &paint_round_tab_button, py::arg("btn"),
        py::arg("selected"));
}

}  // namespace wm::menus
