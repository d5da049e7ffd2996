// The rows at the top of the main window: the menu-tab row, the tool row and the sheet edit row
// with the preferences strip. The menu tabs and their toolbar pages are filled in by the tab
// builder; until then the rows stand empty and the build reports its progress steps in order.
#include "menus/menus.h"
#include "menus/texts.h"

using namespace pybind11::literals;

namespace wm::menus {
namespace {

// A frame of the toolkit asks for 200 x 200 pixels until something is packed into it; these rows
// take their size from their content, so an empty row takes none.
py::object flat_frame(const py::object& parent, py::object fg_color) {
    return mod("ctk").attr("CTkFrame")(parent, "fg_color"_a = fg_color, "corner_radius"_a = 0,
                                       "width"_a = 1, "height"_a = 1);
}

void add_preferences_strip(py::object& self, const py::object& row) {
    py::object holder = flat_frame(row, py::str("transparent"));
    self.attr("intermediate_frame") = holder;
    holder.attr("pack")("side"_a = "left", "anchor"_a = "n");
    py::object prefs = mod("settings_store").attr("PreferencesDialog")(
        "parent"_a = holder, "options"_a = self.attr("options"),
        "callback"_a = self.attr("apply_preferences"));
    self.attr("prefs_dialog") = prefs;
    prefs.attr("pack")("side"_a = "left", "fill"_a = "x", "expand"_a = false, "padx"_a = 5,
                       "pady"_a = 2);
}

void setup_tabbed_interface(py::object self) {
    py::object main = self.attr("main");
    py::object tab_bar = flat_frame(main, py::str("transparent"));
    self.attr("menu_tab_bar") = tab_bar;
    tab_bar.attr("pack")("side"_a = "top", "fill"_a = "x", "padx"_a = 6, "pady"_a = py::make_tuple(4, 0));
    py::object tool_row = flat_frame(main, py::str("transparent"));
    self.attr("menu_tool_row") = tool_row;
    tool_row.attr("pack")("side"_a = "top", "fill"_a = "x", "expand"_a = false);
    self.attr("_add_sheet_edit_toolbar")();
    add_preferences_strip(self, self.attr("sheet_nav_bar"));
    self.attr("tabs_dict") = py::dict();
    self.attr("menu_item_funcs") = py::dict();
    self.attr("menu_buttons") = py::dict();
    self.attr("update_progress")(45, texts::kProgressBasicMenus);
    self.attr("update_progress")(50, texts::kProgressAnalysisMenus);
    self.attr("update_progress")(60, texts::kProgressHelpMenu);
}

void set_tab_styles(py::object self) {
    self.attr("_hide_native_notebook_tabs")(mod("Style")());
    self.attr("main").attr("update_idletasks")();
}

void apply_preferences(py::object self, py::object updated_options) {
    self.attr("options") = updated_options;
    py::object table = attr_or(self, "currenttable", py::none());
    if (!table.is_none()) mod("settings_store").attr("apply_options")(updated_options, table);
    self.attr("saveAppOptions")();
}

}  // namespace

void register_ribbon(py::object cls) {
    def(cls, "setup_tabbed_interface", &setup_tabbed_interface);
    def(cls, "set_tab_styles", &set_tab_styles);
    def(cls, "apply_preferences", &apply_preferences, py::arg("updated_options"));
}

}  // namespace wm::menus
