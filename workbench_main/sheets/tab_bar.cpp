// The painted sheet tab bar: one rounded button per notebook page, in the notebook's order.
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

void pack_sheet_tab(py::object self, py::object name, py::object selected) {
    py::tuple face = self.attr("_sheet_tab_face")(selected);
    py::object width = self.attr("_round_tab_width")(name);
    py::object ctk = mod("ctk");
    py::object holder = ctk.attr("CTkFrame")(self.attr("sheet_tab_bar"),
                                             "fg_color"_a = "transparent", "corner_radius"_a = 0);
    // The tab keeps the name it was painted with; a renamed sheet gets a new tab.
    py::object command = partial(self.attr("_on_user_sheet_tab_click"), name);
    py::object button = self.attr("_make_round_tab_button")(
        holder, name, command, "width"_a = width, "fg"_a = face[0], "text_color"_a = face[1],
        "hover"_a = false);
    py::object line = ctk.attr("CTkFrame")(holder, "height"_a = 3, "width"_a = width,
                                           "corner_radius"_a = 0, "fg_color"_a = face[2]);
    button.attr("pack")("side"_a = "top");
    line.attr("pack")("side"_a = "bottom", "fill"_a = "x");
    line.attr("pack_propagate")(false);
    button.attr("_sheet_tab_line") = line;
    holder.attr("pack")("side"_a = "left", "padx"_a = py::make_tuple(0, 2), "pady"_a = 2);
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
    if (py::bool_(selected)) self.attr("_paint_sheet_tab_buttons")();
}

void paint_sheet_tab_buttons(py::object self, py::object /*event*/) {
    py::object selected_name = py::none();
    try {
        py::object nb = self.attr("nb");
        selected_name = nb.attr("tab")(nb.attr("select")(), "text");
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        selected_name = py::none();
    }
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
    self.attr("_set_title_from_current")();
    try {
        py::object grid = self.attr("getCurrentData")();
        if (!grid.is_none() && py::hasattr(grid, "publish_sheet_amendments"))
            grid.attr("publish_sheet_amendments")();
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
    self.attr("_set_title_from_current")();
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
}

}  // namespace wm::sheets
