// The painted sheet tab bar: one rounded button per notebook page, in the notebook's order.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "files/operations.h"
#include "sheets/sheet_logic.h"
#include "sheets/sheets.h"
#include "sheets/texts.h"

namespace wm::sheets {
namespace {

using namespace pybind11::literals;

py::object round_tab_width_op(py::object, py::object text) {
    return py::int_(round_tab_width(static_cast<long long>(py::len(py::str(text)))));
}

// (fill, text colour, underline colour) of a tab.
py::tuple sheet_tab_face(py::object, py::object selected) {
    if (py::bool_(selected)) {
        py::object accent = mod("GUI_ACCENT_COLOR");
        return py::make_tuple(texts::kTabFillSelected, accent, accent);
    }
    return py::make_tuple(texts::kTabFillOther, texts::kTabTextOther, texts::kTabFillOther);
}

py::object make_round_tab_button(py::object self, py::object parent, py::object text,
                                  py::object command, py::object selected, py::object width,
                                  py::object fg, py::object text_color, py::object hover) {
    const bool is_selected = py::bool_(selected);
    if (fg.is_none())
        fg = is_selected ? mod("GUI_ACCENT_COLOR") : py::str(texts::kTabFillOther);
    if (text_color.is_none())
        text_color = is_selected ? mod("GUI_ACCENT_TEXT_COLOR") : py::str(texts::kTabTextOther);
    if (width.is_none()) width = self.attr("_round_tab_width")(text);
    py::object ctk = mod("ctk");
    py::object font = ctk.attr("CTkFont")("family"_a = mod("GUI_FONT_FAMILY"), "size"_a = 14,
                                          "weight"_a = "normal");
    py::object hover_color = py::bool_(hover) ? py::str(texts::kTabHover) : fg;
    return ctk.attr("CTkButton")(parent, "text"_a = text, "width"_a = width,
                                 "height"_a = kTabButtonHeight, "corner_radius"_a = 6,
                                 "border_width"_a = 0, "fg_color"_a = fg,
                                 "text_color"_a = text_color, "hover"_a = hover,
                                 "hover_color"_a = hover_color, "font"_a = font,
                                 "command"_a = command);
}

constexpr long long kTabCorner = 6;
constexpr long long kTabGap = 2;        // after each tab
constexpr long long kLabelBorders = 2;  // customtkinter's label keeps a pixel each side of its text

void pack_tab_holder(const py::object& holder) {
    holder.attr("pack")("side"_a = "left", "padx"_a = py::make_tuple(0, kTabGap),
                        "pady"_a = kTabPadY);
}

// A painted tab's holder, button and underline, not yet packed into the bar.
struct TabWidgets {
    py::object holder, button, line;
};

TabWidgets make_tab_widgets(const py::object& self, const py::object& text,
                            const py::object& command, const py::object& selected) {
    py::tuple face = self.attr("_sheet_tab_face")(selected);
    py::object width = self.attr("_round_tab_width")(text);
    py::object ctk = mod("ctk");
    py::object holder = ctk.attr("CTkFrame")(self.attr("sheet_tab_bar"),
                                             "fg_color"_a = "transparent", "corner_radius"_a = 0);
    py::object button = self.attr("_make_round_tab_button")(
        holder, text, command, "width"_a = width, "fg"_a = face[0], "text_color"_a = face[1],
        "hover"_a = false);
    py::object line = ctk.attr("CTkFrame")(holder, "height"_a = kTabLineHeight, "width"_a = width,
                                           "corner_radius"_a = 0, "fg_color"_a = face[2]);
    button.attr("pack")("side"_a = "top");
    line.attr("pack")("side"_a = "bottom", "fill"_a = "x");
    line.attr("pack_propagate")(false);
    button.attr("_sheet_tab_line") = line;
    return {holder, button, line};
}

// The widgets of a painted tab that a right click opens the pop-up menu on: the button, its inner
// canvas and text label, the underline and the holder.
py::list right_click_widgets(const py::object& button) {
    py::list widgets;
    widgets.append(button);
    widgets.append(py::getattr(button, "_canvas", py::none()));
    widgets.append(py::getattr(button, "_text_label", py::none()));
    widgets.append(button.attr("_sheet_tab_line"));
    widgets.append(button.attr("master"));
    return widgets;
}

void pack_sheet_tab(py::object self, py::object name, py::object selected) {
    // The tab keeps the name it was painted with; a renamed sheet gets a new tab.
    py::object command = partial(self.attr("_on_user_sheet_tab_click"), name);
    const auto [holder, button, line] = make_tab_widgets(self, name, command, selected);
    pack_tab_holder(holder);
    self.attr("_bind_sheet_tab_save_as")(right_click_widgets(button), name);
    self.attr("sheet_tab_holders").attr("append")(holder);
    self.attr("sheet_tab_buttons")[name] = button;
}

// Past the bar's width, a tab that leaves the bar shows the sheet that comes into it: its text,
// width, colours, command and right click become that sheet's. Showing another sheet then costs
// a tab's redraw, not a tab destroyed and three widgets made.
void show_sheet_on_tab(const py::object& self, const py::object& button, const py::object& name,
                       bool selected) {
    py::tuple face = self.attr("_sheet_tab_face")(selected);
    py::object width = self.attr("_round_tab_width")(name);
    button.attr("configure")("text"_a = name, "width"_a = width, "fg_color"_a = face[0],
                             "text_color"_a = face[1],
                             "command"_a = partial(self.attr("_on_user_sheet_tab_click"), name));
    button.attr("_sheet_tab_line").attr("configure")("width"_a = width, "fg_color"_a = face[2]);
    self.attr("_bind_sheet_tab_save_as")(right_click_widgets(button), name);
}

void destroy_all_quietly(const py::object& widgets) {
    for (py::handle w : widgets) {
        try {
            w.attr("destroy")();
        } catch (py::error_already_set& err) {
            rethrow_unless_exception(err);
        }
    }
}

// ---- which pages the bar shows
//
// A bar too narrow for every tab shows the leading tabs that fit and the selected one, followed by
// the overflow tab, which lists the others. Pages the bar does not show have no painted tab, so
// what the bar costs follows its width and never the number of open sheets.

// The pixels the bar has for its tabs. Before it is laid out, the width the main window opens
// with (or the screen's) stands in, less the bar's margins; its first layout fits the tabs again.
long long bar_room(const py::object& self) {
    const long long laid_out = whole(self.attr("sheet_tab_bar").attr("winfo_width")());
    if (laid_out > 1) return laid_out;
    constexpr long long kBarMargins = 14;  // the sheet area's and the bar's padding
    return std::max<long long>(1, main_window_width(self) - kBarMargins);
}

// The pixels a painted tab of this text takes in the bar: its width, or its label with the room
// customtkinter keeps beside it when that is more, and the space after it.
long long tab_extent(const py::object& font, const py::object& text) {
    const long long width = round_tab_width(static_cast<long long>(py::len(py::str(text))));
    const long long label = whole(font.attr("measure")(py::str(text))) + kLabelBorders;
    return std::max(width, label + 2 * kTabCorner) + kTabGap;
}

long long overflow_extent(const py::object& self) {
    return whole(self.attr("_round_tab_width")(texts::kTabOverflow)) + kTabGap;
}

// The index of the selected page; -1 when none is selected or the selection cannot be read.
long long selected_page(const py::object& nb) {
    try {
        py::object current = nb.attr("select")();
        if (!truthy(current)) return -1;
        return whole(nb.attr("index")(current));
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return -1;
    }
}

// What the bar shows now: the names of the pages with a tab, in page order, which of them is
// selected (-1 for none), and whether the overflow tab shows.
struct BarPlan {
    std::vector<py::object> names;
    long long selected = -1;
    bool overflow = false;
};

// The pixels the tabs of these texts take, measured once per text: measuring a label costs far
// more than drawing it. Kept on the bar for the look's font family, and measured anew when that
// changes.
class TabExtents {
public:
    explicit TabExtents(const py::object& self) {
        py::object bar = self.attr("sheet_tab_bar");
        py::object family = mod("GUI_FONT_FAMILY");
        py::object kept = attr_or(bar, "_mv_tab_extents", py::none());
        if (!kept.is_none() && py::object(kept[py::int_(0)]).equal(family)) {
            font_ = kept[py::int_(1)];
            known_ = kept[py::int_(2)];
            return;
        }
        font_ = mod("ctk").attr("CTkFont")("family"_a = family, "size"_a = 14, "weight"_a = "normal");
        bar.attr("_mv_tab_extents") = py::make_tuple(family, font_, known_);
    }

    long long of(const py::object& text) {
        py::object kept = known_.attr("get")(text);
        if (!kept.is_none()) return kept.cast<long long>();
        const long long extent = tab_extent(font_, text);
        known_[text] = extent;
        return extent;
    }

private:
    py::object font_;
    py::dict known_;
};

BarPlan plan_bar(const py::object& self) {
    py::object nb = self.attr("nb");
    const long long count = whole(nb.attr("index")("end"));
    const long long selected = selected_page(nb);
    TabExtents extents(self);
    std::map<long long, py::object> names;  // read once each, only for the pages asked about
    auto name_of = [&](long long i) -> py::object {
        auto at = names.find(i);
        if (at == names.end()) at = names.emplace(i, nb.attr("tab")(i, "text")).first;
        return at->second;
    };
    const ShownTabs shown =
        shown_sheet_tabs(count, selected, bar_room(self), overflow_extent(self),
                         [&](long long i) { return extents.of(name_of(i)); });
    BarPlan plan;
    plan.overflow = shown.overflow;
    for (long long page : shown.pages) {
        if (page == selected) plan.selected = static_cast<long long>(plan.names.size());
        plan.names.push_back(name_of(page));
    }
    return plan;
}

bool plan_shows(const BarPlan& plan, const py::handle& name) {
    for (const py::object& shown : plan.names)
        if (shown.equal(name)) return true;
    return false;
}

// The overflow tab, made the first time the tabs do not fit, in the face of a tab not selected.
// It opens its list on the release, once the press that might close a list is over.
py::object overflow_tab(const py::object& self) {
    py::object button = attr_or(self, "sheet_tab_more", py::none());
    if (widget_exists(button)) return button;
    button = make_tab_widgets(self, py::str(texts::kTabOverflow), py::none(), py::bool_(false)).button;
    button.attr("bind")("<ButtonRelease-1>", self.attr("_popup_hidden_sheet_tabs"), "+");
    self.attr("sheet_tab_more") = button;
    return button;
}

// The holder of the overflow tab when it exists; None otherwise.
py::object overflow_holder(const py::object& self) {
    py::object button = attr_or(self, "sheet_tab_more", py::none());
    return widget_exists(button) ? py::object(button.attr("master")) : py::object(py::none());
}

bool same_widgets(const py::list& a, const py::list& b) {
    if (py::len(a) != py::len(b)) return false;
    for (std::size_t i = 0; i < py::len(a); ++i)
        if (!a[i].is(b[i])) return false;
    return true;
}

// Packs `wanted` into the bar in that order, unless it shows exactly them already.
void pack_in_order(const py::object& self, const py::list& wanted) {
    py::list packed = self.attr("sheet_tab_bar").attr("pack_slaves")();
    if (same_widgets(packed, wanted)) return;
    for (py::handle widget : packed) widget.attr("pack_forget")();
    for (py::handle widget : wanted) pack_tab_holder(py::reinterpret_borrow<py::object>(widget));
}

// Brings the painted tabs in line with `plan`: tabs that left the bar go, tabs that came into it
// are painted, a kept tab whose sheet was selected or left is recoloured, and all are packed in
// page order, with the overflow tab last when some pages have none.
void show_plan(const py::object& self, const BarPlan& plan) {
    if (!py::hasattr(self, "sheet_tab_holders")) self.attr("sheet_tab_holders") = py::list();
    if (!py::hasattr(self, "sheet_tab_buttons")) self.attr("sheet_tab_buttons") = py::dict();
    py::object buttons = self.attr("sheet_tab_buttons");
    std::vector<py::object> leaving;
    for (const auto& [name, button] : items_of(buttons)) {
        if (plan_shows(plan, name)) continue;
        buttons.attr("pop")(name);
        // A painted tab may show another sheet; anything else in the registry goes at once.
        if (py::hasattr(button, "_sheet_tab_line"))
            leaving.push_back(button);
        else
            destroy_all_quietly(py::make_tuple(attr_or(button, "master", button)));
    }
    for (std::size_t i = 0; i < plan.names.size(); ++i) {
        const py::object& name = plan.names[i];
        const bool selected = static_cast<long long>(i) == plan.selected;
        if (!buttons.contains(name)) {
            if (leaving.empty()) {
                self.attr("_pack_sheet_tab")(name, selected);
                buttons = self.attr("sheet_tab_buttons");
            } else {
                show_sheet_on_tab(self, leaving.back(), name, selected);
                buttons[name] = leaving.back();
                leaving.pop_back();
            }
            continue;
        }
        py::tuple face = self.attr("_sheet_tab_face")(selected);
        py::object button = buttons[name];
        if (!button.attr("cget")("fg_color").equal(face[0])) {
            button.attr("configure")("fg_color"_a = face[0], "text_color"_a = face[1]);
            py::object line = py::getattr(button, "_sheet_tab_line", py::none());
            if (!line.is_none()) line.attr("configure")("fg_color"_a = face[2]);
        }
    }
    for (const py::object& button : leaving) destroy_all_quietly(py::make_tuple(button.attr("master")));
    py::dict ordered;
    py::list holders, wanted;
    for (const py::object& name : plan.names) {
        py::object button = buttons[name];
        ordered[name] = button;
        holders.append(button.attr("master"));
        wanted.append(button.attr("master"));
    }
    self.attr("sheet_tab_buttons") = ordered;
    self.attr("sheet_tab_holders") = holders;
    if (plan.overflow) wanted.append(overflow_tab(self).attr("master"));
    pack_in_order(self, wanted);
}

void sync_sheet_tab_buttons(py::object self) {
    if (!py::hasattr(self, "sheet_tab_bar")) return;
    const BarPlan plan = plan_bar(self);
    if (plan.overflow) {
        // Past the bar's width only the tabs that come into view are painted.
        show_plan(self, plan);
        return;
    }
    destroy_all_quietly(py::list(py::getattr(self, "sheet_tab_holders", py::list())));
    self.attr("sheet_tab_holders") = py::list();
    py::object buttons = py::getattr(self, "sheet_tab_buttons", py::dict());
    destroy_all_quietly(py::list(buttons.attr("values")()));
    self.attr("sheet_tab_buttons") = py::dict();
    py::object more = overflow_holder(self);
    if (!more.is_none() && truthy(more.attr("winfo_ismapped")())) more.attr("pack_forget")();
    for (std::size_t i = 0; i < plan.names.size(); ++i)
        self.attr("_pack_sheet_tab")(plan.names[i], static_cast<long long>(i) == plan.selected);
}

// True when the bar shows what it should for the notebook's pages but its last one, which is
// `sheetname` and has no tab yet: every painted tab is a page's, in page order, and, unless the
// overflow tab shows, every other page has its tab.
bool in_step_for_append(const py::object& self, const py::object& sheetname) {
    if (!py::hasattr(self, "sheet_tab_holders")) return false;
    try {
        py::object nb = self.attr("nb");
        const long long count = whole(nb.attr("index")("end"));
        if (count < 1 || !nb.attr("tab")(count - 1, "text").equal(sheetname)) return false;
        py::object buttons = py::getattr(self, "sheet_tab_buttons", py::dict());
        if (buttons.contains(sheetname)) return false;
        py::object frames = self.attr("sheetframes");
        long long last = -1;
        for (const auto& [name, button] : items_of(buttons)) {
            py::object page = frames.attr("get")(name);
            if (page.is_none()) return false;
            const long long at = whole(nb.attr("index")(page));
            if (at <= last || !nb.attr("tab")(at, "text").equal(name)) return false;
            last = at;
        }
        if (last >= count - 1) return false;
        py::object more = overflow_holder(self);
        const bool overflowing = !more.is_none() && truthy(more.attr("winfo_ismapped")());
        return overflowing || static_cast<long long>(py::len(buttons)) == count - 1;
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return false;
    }
}

void append_sheet_tab(py::object self, py::object sheetname, py::object selected) {
    if (!py::hasattr(self, "sheet_tab_bar")) return;
    if (!in_step_for_append(self, sheetname)) {
        self.attr("_sync_sheet_tab_buttons")();
        return;
    }
    // Past the bar's width the tab comes into view as any other does (see show_plan).
    py::object more = overflow_holder(self);
    const bool overflowing = !more.is_none() && truthy(more.attr("winfo_ismapped")());
    if (!overflowing && plan_shows(plan_bar(self), sheetname))
        self.attr("_pack_sheet_tab")(sheetname, selected);
    if (py::bool_(selected))
        self.attr("_paint_sheet_tab_buttons")();
    else
        self.attr("_fit_sheet_tabs")();
}

// The tab text of the selected page; None when it cannot be read (also when none is selected).
py::object selected_tab_text(const py::object& self) {
    try {
        py::object nb = self.attr("nb");
        return nb.attr("tab")(nb.attr("select")(), "text");
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return py::none();
    }
}

void paint_sheet_tab_buttons(py::object self, py::object /*event*/) {
    py::object selected_name = selected_tab_text(self);
    py::object buttons = py::getattr(self, "sheet_tab_buttons", py::dict());
    for (const auto& [name, button] : items_of(buttons)) {
        const bool selected = !selected_name.is_none() && name.equal(selected_name);
        py::tuple face = self.attr("_sheet_tab_face")(selected);
        try {
            button.attr("configure")("fg_color"_a = face[0], "text_color"_a = face[1]);
        } catch (py::error_already_set& err) {
            rethrow_unless_exception(err);
            continue;
        }
        try {
            py::object line = py::getattr(button, "_sheet_tab_line", py::none());
            if (!line.is_none()) line.attr("configure")("fg_color"_a = face[2]);
        } catch (py::error_already_set& err) {
            rethrow_unless_exception(err);
        }
    }
    files::op::set_title_from_current(self);
    try {
        py::object grid = self.attr("getCurrentData")();
        if (!grid.is_none() && py::hasattr(grid, "publish_sheet_amendments"))
            grid.attr("publish_sheet_amendments")();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
    // A newly selected sheet's tab comes into view.
    self.attr("_fit_sheet_tabs")();
}

// Shows the tabs the bar's width allows (see plan_bar), painting only those that come into view.
void fit_sheet_tabs(py::object self, py::object) {
    if (!py::hasattr(self, "sheet_tab_bar")) return;
    try {
        show_plan(self, plan_bar(self));
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
}

void on_sheet_tab_button(py::object self, py::object sheetname) {
    py::object frames = self.attr("sheetframes");
    if (!frames.contains(sheetname)) return;
    py::object page = frames[sheetname];
    try {
        self.attr("nb").attr("select")(page);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
    files::op::set_title_from_current(self);
}

void on_user_sheet_tab_click(py::object self, py::object sheetname) {
    self.attr("_on_sheet_tab_button")(sheetname);
}

}  // namespace

void register_tab_bar(py::object cls) {
    def(cls, "_round_tab_width", &round_tab_width_op, py::arg("text"));
    def(cls, "_sheet_tab_face", &sheet_tab_face, py::arg("selected"));
    def(cls, "_make_round_tab_button", &make_round_tab_button, py::arg("parent"), py::arg("text"),
        py::arg("command"), py::arg("selected") = false, py::arg("width") = py::none(),
        py::arg("fg") = py::none(), py::arg("text_color") = py::none(), py::arg("hover") = true);
    def(cls, "_pack_sheet_tab", &pack_sheet_tab, py::arg("name"), py::arg("selected"));
    def(cls, "_sync_sheet_tab_buttons", &sync_sheet_tab_buttons);
    def(cls, "_append_sheet_tab", &append_sheet_tab, py::arg("sheetname"), py::arg("selected"));
    def(cls, "_paint_sheet_tab_buttons", &paint_sheet_tab_buttons, py::arg("event") = py::none());
    def(cls, "_on_sheet_tab_button", &on_sheet_tab_button, py::arg("sheetname"));
    def(cls, "_on_user_sheet_tab_click", &on_user_sheet_tab_click, py::arg("sheetname"));
    def(cls, "_fit_sheet_tabs", &fit_sheet_tabs, py::arg("event") = py::none());
}

}  // namespace wm::sheets
