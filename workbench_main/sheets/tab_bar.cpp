// The painted sheet tab bar: one rounded button per notebook page, in the notebook's order.
#include <algorithm>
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
    return ctk.attr("CTkButton")(parent, "text"_a = text, "width"_a = width, "height"_a = 28,
                                 "corner_radius"_a = 6, "border_width"_a = 0, "fg_color"_a = fg,
                                 "text_color"_a = text_color, "hover"_a = hover,
                                 "hover_color"_a = hover_color, "font"_a = font,
                                 "command"_a = command);
}

constexpr long long kTabCorner = 6;
constexpr long long kTabGap = 2;  // after each tab

void pack_tab_holder(const py::object& holder) {
    holder.attr("pack")("side"_a = "left", "padx"_a = py::make_tuple(0, kTabGap), "pady"_a = 2);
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
    py::object line = ctk.attr("CTkFrame")(holder, "height"_a = 3, "width"_a = width,
                                           "corner_radius"_a = 0, "fg_color"_a = face[2]);
    button.attr("pack")("side"_a = "top");
    line.attr("pack")("side"_a = "bottom", "fill"_a = "x");
    line.attr("pack_propagate")(false);
    button.attr("_sheet_tab_line") = line;
    return {holder, button, line};
}

void pack_sheet_tab(py::object self, py::object name, py::object selected) {
    // The tab keeps the name it was painted with; a renamed sheet gets a new tab.
    py::object command = partial(self.attr("_on_user_sheet_tab_click"), name);
    const auto [holder, button, line] = make_tab_widgets(self, name, command, selected);
    pack_tab_holder(holder);
    py::list widgets;
    widgets.append(button);
    widgets.append(py::getattr(button, "_canvas", py::none()));
    widgets.append(py::getattr(button, "_text_label", py::none()));
    widgets.append(line);
    widgets.append(holder);
    self.attr("_bind_sheet_tab_save_as")(widgets, name);
    self.attr("sheet_tab_holders").attr("append")(holder);
    self.attr("sheet_tab_buttons")[name] = button;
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

void sync_sheet_tab_buttons(py::object self) {
    if (!py::hasattr(self, "sheet_tab_bar")) return;
    destroy_all_quietly(py::list(py::getattr(self, "sheet_tab_holders", py::list())));
    self.attr("sheet_tab_holders") = py::list();
    py::object buttons = py::getattr(self, "sheet_tab_buttons", py::dict());
    destroy_all_quietly(py::list(buttons.attr("values")()));
    self.attr("sheet_tab_buttons") = py::dict();

    py::object nb = self.attr("nb");
    py::object selected_id = py::none();
    try {
        selected_id = py::str(nb.attr("select")());
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
    for (py::handle tab_id : nb.attr("tabs")()) {
        py::object text = nb.attr("tab")(tab_id, "text");
        const bool selected = !selected_id.is_none() && py::str(tab_id).equal(selected_id);
        self.attr("_pack_sheet_tab")(text, selected);
    }
    self.attr("_fit_sheet_tabs")();
}

// The notebook's tab texts in page order; None when they cannot be read.
py::object notebook_tab_texts(const py::object& self) {
    try {
        py::object nb = self.attr("nb");
        py::list texts;
        for (py::handle tab_id : nb.attr("tabs")()) texts.append(nb.attr("tab")(tab_id, "text"));
        return std::move(texts);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return py::none();
    }
}

void append_sheet_tab(py::object self, py::object sheetname, py::object selected) {
    if (!py::hasattr(self, "sheet_tab_bar")) return;
    py::object actual = notebook_tab_texts(self);
    py::list expected(py::getattr(self, "sheet_tab_buttons", py::dict()));
    expected.append(sheetname);
    if (actual.is_none() || !actual.equal(expected) || !py::hasattr(self, "sheet_tab_holders")) {
        self.attr("_sync_sheet_tab_buttons")();
        return;
    }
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

// ---- a bar too narrow for its tabs

// The pixels a painted tab takes in the bar: its width, or its label with the room customtkinter
// keeps beside it when that is more, and the space after it.
long long tab_extent(const py::object& button) {
    long long width = whole(button.attr("cget")("width"));
    py::object label = attr_or(button, "_text_label", py::none());
    if (!label.is_none()) width = std::max(width, whole(label.attr("winfo_reqwidth")()) + 2 * kTabCorner);
    return width + kTabGap;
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

bool same_widgets(const py::list& a, const py::list& b) {
    if (py::len(a) != py::len(b)) return false;
    for (std::size_t i = 0; i < py::len(a); ++i)
        if (!a[i].is(b[i])) return false;
    return true;
}

// Shows every tab when they all fit, as painted; otherwise the leading tabs that fit and the
// selected one, followed by the overflow tab that lists the others.
void fit_sheet_tabs(py::object self, py::object) {
    if (!py::hasattr(self, "sheet_tab_bar")) return;
    try {
        py::object bar = self.attr("sheet_tab_bar");
        const long long available = whole(bar.attr("winfo_width")());
        py::object selected_name = selected_tab_text(self);
        std::vector<py::object> holders;
        std::vector<long long> extents;
        long long selected = -1;
        for (const auto& [name, button] : items_of(py::getattr(self, "sheet_tab_buttons", py::dict()))) {
            if (!selected_name.is_none() && name.equal(selected_name))
                selected = static_cast<long long>(holders.size());
            holders.push_back(button.attr("master"));
            extents.push_back(tab_extent(button));
        }
        std::vector<bool> shown(holders.size(), true);
        // Before the bar is laid out its width is not known: every tab stays as painted.
        if (available > 1) {
            const long long overflow =
                whole(self.attr("_round_tab_width")(texts::kTabOverflow)) + kTabGap;
            shown = shown_sheet_tabs(extents, selected, available, overflow);
        }
        py::list wanted;
        for (std::size_t i = 0; i < holders.size(); ++i)
            if (shown[i]) wanted.append(holders[i]);
        if (py::len(wanted) < holders.size()) wanted.append(overflow_tab(self).attr("master"));
        py::list packed = bar.attr("pack_slaves")();
        if (same_widgets(packed, wanted)) return;
        for (py::handle widget : packed) widget.attr("pack_forget")();
        for (py::handle widget : wanted) pack_tab_holder(py::reinterpret_borrow<py::object>(widget));
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
}

// The overflow tab's list: the sheets whose tabs are not shown, in the notebook's order.
void popup_hidden_sheet_tabs(py::object self, py::object) {
    py::object button = attr_or(self, "sheet_tab_more", py::none());
    if (!widget_exists(button)) return;
    py::list hidden;
    for (const auto& [name, tab] : items_of(py::getattr(self, "sheet_tab_buttons", py::dict()))) {
        if (py::str(tab.attr("master").attr("winfo_manager")()).cast<std::string>().empty())
            hidden.append(name);
    }
    if (py::len(hidden) == 0) return;
    py::object menu = new_popup_menu(self);
    for (py::handle name : hidden)
        menu.attr("add_command")("label"_a = name,
                                 "command"_a = partial(self.attr("_on_sheet_tab_button"), name));
    post_popup_menu(menu, button.attr("winfo_rootx")(),
                    py::int_(whole(button.attr("winfo_rooty")()) + whole(button.attr("winfo_height")())));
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
    def(cls, "_popup_hidden_sheet_tabs", &popup_hidden_sheet_tabs, py::arg("event") = py::none());
}

}  // namespace wm::sheets
