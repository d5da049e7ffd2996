// Tab-less notebook styles, the thin separator line of the toolbars, and the tab styles the main
// window offers to its companions.
#include "menus/menu_logic.h"
#include "menus/menus.h"

namespace wm::menus {
namespace {

using namespace pybind11::literals;

using detail::quietly;

// Each step is tried by itself: one that fails leaves the others to do their part.
void hide_native_notebook_tabs(py::object self, py::object style) {
    if (style.is_none()) style = detail::new_style(self);
    // Each named style starts as a copy of the plain notebook's layout, so its pages still have an
    // area to be drawn in.
    for (const char* name : {"Menu.TNotebook", "Sheet.TNotebook"})
        quietly([&] { style.attr("layout")(name, style.attr("layout")("TNotebook")); });
    // An empty list sets a layout without elements, so the tabs draw nothing; None would only
    // query the current layout.
    for (const char* name : {"Menu.TNotebook.Tab", "Sheet.TNotebook.Tab"})
        quietly([&] { style.attr("layout")(name, py::list()); });
    for (const char* name : {"Menu.TNotebook", "Sheet.TNotebook"})
        quietly([&] {
            // Without these zeros, borders and margins would still take up space around the pages.
            style.attr("configure")(name, "borderwidth"_a = 0, "tabmargins"_a = 0, "padding"_a = 0);
        });
}

py::object pack_toolbar_separator(py::object self, py::object parent, py::object height,
                                  py::object pady, py::object padx) {
    // A frame 2 pixels wide serves as the line; border and highlight are zero so that they add
    // nothing to that width.
    py::object line = mod("TkFrame")(parent, "width"_a = 2, "height"_a = height,
                                     "bg"_a = self.attr("MENU_LINE_COLOR"), "bd"_a = 0,
                                     "highlightthickness"_a = 0);
    line.attr("pack")("side"_a = "left", "padx"_a = padx, "pady"_a = pady);
    // Keeps the frame at its given size even if something is later packed inside it.
    line.attr("pack_propagate")(false);
    return line;
}

// A notebook places its pages only when its own geometry changes, so a tab strip that appears or
// goes with a new style would stay covered by the page (or leave a gap) until the window is next
// resized. Setting an option of a tab again makes every notebook lay its pages out at once.
void relayout_notebooks(const py::handle& widget) {
    for (py::handle child : widget.attr("winfo_children")()) {
        // Only the work on this child is guarded, so a notebook that refuses the change does not
        // keep the walk from its descendants.
        quietly([&] {
            if (py::str(child.attr("winfo_class")()).equal(py::str("TNotebook"))) {
                py::list tabs = child.attr("tabs")();
                // The first tab gets its own current sticky value back, so nothing changes but the
                // layout is redone. A notebook without tabs has no page to place.
                if (!tabs.empty())
                    child.attr("tab")(tabs[0], "sticky"_a = child.attr("tab")(tabs[0], "sticky"));
            }
        });
        relayout_notebooks(child);
    }
}

void apply_sheet_tab_styles(py::object self) {
    // The styles must change before the relayout, or the pages would be placed for the old tab
    // strip. The call goes through the Python attribute, so the registered name has to stay in
    // step.
    self.attr("_hide_native_notebook_tabs")(detail::new_style(self));
    relayout_notebooks(self.attr("main"));
}

// Builds the nested ttk layout from the inside out: the label sits in the padding, and the padding
// in the tab element. It names no focus element, and its outer element must carry the name that
// apply_dark_blue_notebook_tabs creates.
py::list drawn_tab_layout() {
    py::dict label;
    label["side"] = "top";
    label["sticky"] = "";
    py::dict padding;
    padding["side"] = "top";
    padding["sticky"] = "nswe";
    padding["children"] = detail::list_of(py::make_tuple("Notebook.label", label));
    py::dict tab;
    tab["sticky"] = "nswe";
    tab["children"] = detail::list_of(py::make_tuple("Notebook.padding", padding));
    return detail::list_of(py::make_tuple("DarkBlue.Notebook.tab", tab));
}

void apply_dark_blue_notebook_tabs(py::object self, py::object style) {
    try {
        // Borrows the clam theme's tab element, which honours the colour options set below.
        // Creating an element that already exists raises a Tcl error, so a repeated call lands in
        // the handler and goes on; other errors are passed on.
        style.attr("element_create")("DarkBlue.Notebook.tab", "from", "clam");
    } catch (py::error_already_set& err) {
        if (!is_tcl_error(err)) throw;
    }
    quietly([&] {
        style.attr("layout")("TNotebook.Tab", drawn_tab_layout());
        style.attr("layout")("Sheet.TNotebook.Tab", drawn_tab_layout());
        style.attr("layout")("Sheet.TNotebook", style.attr("layout")("TNotebook"));
    });
    py::object accent = mod("GUI_ACCENT_COLOR");
    py::object accent_text = mod("GUI_ACCENT_TEXT_COLOR");
    py::object font = mod("gui_font")(11);
    // Selected and hovered tabs share one value; a state not listed here falls back to the
    // configured colour.
    auto on_accent = [&](const py::object& value) {
        return detail::list_of(py::make_tuple("selected", value), py::make_tuple("active", value));
    };
    for (const char* name : {"TNotebook.Tab", "Sheet.TNotebook.Tab"}) {
        style.attr("configure")(name, "background"_a = "#E8E8E8", "lightcolor"_a = "#E8E8E8",
                                "darkcolor"_a = "#C8C8C8", "bordercolor"_a = "#C8C8C8",
                                "foreground"_a = "black", "padding"_a = detail::list_of(10, 5),
                                "font"_a = font);
        // ttk takes the first matching state, so for the text colour "active" must precede
        // "!selected". Otherwise a hovered, unselected tab would show black text on the accent
        // colour.
        style.attr("map")(
            name, "background"_a = on_accent(accent), "lightcolor"_a = on_accent(accent),
            "darkcolor"_a = on_accent(accent),
            "foreground"_a = detail::list_of(py::make_tuple("selected", accent_text),
                                           py::make_tuple("active", accent_text),
                                           py::make_tuple("!selected", "black")),
            "font"_a = detail::list_of(py::make_tuple("selected", font),
                                     py::make_tuple("!selected", font)));
    }
    // The new padding and font can change the height of the tab strip, so the pages have to be
    // placed again.
    relayout_notebooks(self.attr("main"));
}

// A layout without focus rings: a dropped element's children take its place.
py::list strip_focus(const py::handle& nodes) {
    py::list out;
    for (py::handle node : nodes) {
        py::object element = node[py::int_(0)];
        py::object given = node[py::int_(1)];
        // A value that is already a dict is shared, not copied, so replacing "children" below also
        // changes the layout passed in.
        py::dict options = given.is_none() ? py::dict() : py::dict(given);
        py::object children = py::none();
        if (options.contains("children")) children = options["children"];
        const bool has_children = !children.is_none() && py::bool_(children);
        if (is_focus_element(py::str(element))) {
            // For tab > padding > focus > label the result is tab > padding > label. The focus
            // element's own options go with it, and one without children simply disappears.
            if (has_children)
                for (py::handle child : strip_focus(children)) out.append(child);
            continue;
        }
        // Kept elements are cleaned further down as well, so a focus ring is found at any depth.
        if (has_children) options["children"] = strip_focus(children);
        out.append(py::make_tuple(element, options));
    }
    return out;
}

void remove_notebook_tab_focus(py::object, py::object style) {
    py::object layout;
    try {
        // If the layout cannot be read there is nothing to strip, and the style stays as it is.
        layout = style.attr("layout")("TNotebook.Tab");
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return;
    }
    quietly([&] { style.attr("layout")("TNotebook.Tab", strip_focus(layout)); });
}

}  // namespace

void register_notebook_styles(py::object cls) {
    def(cls, "_hide_native_notebook_tabs", &hide_native_notebook_tabs,
        py::arg("style") = py::none());
    // By default the line takes 2 + 8 + 8 = 18 pixels across, the same as toolbar_row_width counts
    // for a rule line at level 0.
    def(cls, "_pack_toolbar_separator", &pack_toolbar_separator, py::arg("parent"),
        py::arg("height") = 32, py::arg("pady") = 4, py::arg("padx") = py::make_tuple(8, 8));
    def(cls, "_apply_sheet_tab_styles", &apply_sheet_tab_styles);
    def(cls, "_apply_dark_blue_notebook_tabs", &apply_dark_blue_notebook_tabs, py::arg("style"));
    def(cls, "_remove_notebook_tab_focus", &remove_notebook_tab_focus, py::arg("style"));
}

}  // namespace wm::menus
