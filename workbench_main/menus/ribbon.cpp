// The ribbon: the menu tab bar, the tool row with the tab-less toolbar notebook, the seven tabs,
// fitting the notebook to its page, and the preferences callback.
#include "files/operations.h"
#include "menus/menus.h"
#include "menus/texts.h"
#include "sheets/operations.h"
#include "shell/operations.h"

namespace wm::menus {
namespace {

using namespace pybind11::literals;
using detail::quietly;

// Builds the ribbon from top to bottom and keeps its notebook as large as the page shown. Setup
// packs the tab bar, the tool row and the notebook, then makes one page for each entry of a table;
// a page is filled from its toolbar function, measured, and carries its measurements as attributes
// on itself. A change of the tool row's width or of the tab later leads back to one fitting step,
// which respaces the page and sizes the notebook. Methods reach each other through attributes of
// `self`, so setup must run before a tab is created or fitted.
py::object transparent_frame(const py::object& parent) {
    return mod("ctk").attr("CTkFrame")(parent, "fg_color"_a = "transparent", "corner_radius"_a = 0);
}

// The theme's window colour, replaced by the main window's own colour when that is set.
py::object surface_colour(const py::object& self) {
    py::object ctk = mod("ctk");
    // The theme colour is taken first, so it stands when the main window's own colour turns out
    // empty.
    py::object colour =
        detail::pick_colour(ctk.attr("ThemeManager").attr("theme")["CTk"]["fg_color"], true);
    quietly([&] {
        py::object own = detail::pick_colour(self.attr("main").attr("cget")("fg_color"), true);
        if (py::bool_(own)) colour = own;
    });
    return colour;
}

void configure_styles(const py::object& self, const py::object& style, const py::object& surface) {
    style.attr("configure")("TNotebook", "background"_a = surface, "borderwidth"_a = 0,
                            "takefocus"_a = 0);
    style.attr("configure")("Menu.TNotebook", "background"_a = surface, "borderwidth"_a = 0,
                            "takefocus"_a = 0);
    style.attr("configure")("MenuTool.TFrame", "background"_a = surface);
    // The native tabs are hidden because the buttons in the menu bar take their place.
    self.attr("_hide_native_notebook_tabs")(style);
    py::object font = mod("gui_font")(11);
    py::object accent = mod("GUI_ACCENT_COLOR");
    style.attr("configure")("NormalTab.TButton", "font"_a = font);
    style.attr("map")("NormalTab.TButton",
                      "background"_a = detail::list_of(py::make_tuple("active", "lightblue")));
    style.attr("configure")("SelectedTab.TButton", "background"_a = accent,
                            "foreground"_a = mod("GUI_ACCENT_TEXT_COLOR"), "font"_a = font);
    // The active state maps to the accent itself, so a selected button does not change colour
    // under the pointer, while a normal one turns light blue.
    style.attr("map")("SelectedTab.TButton",
                      "background"_a = detail::list_of(py::make_tuple("active", accent)));
}

// One row of the tab table. `menu_op` and `toolbar_op` are names of methods looked up on `self`
// during setup, so a name that is not registered on the class fails there and not at compile time.
// `caption` is read only when `progress` is not 0, which is why it may be null otherwise.
struct TabSpec {
    const char* name;
    const char* menu_op;
    const char* toolbar_op;
    int progress;  // 0: no progress step before this tab
    const char* caption;
};

// The order here is the order of the pages and of their buttons. The first entry also starts with
// the selected look, because the first button added gets it.
const TabSpec kTabs[] = {
    {texts::kTabFile, "file_menu_items", "file_toolbar_items", 45, texts::kProgressBasicMenus},
    {texts::kTabCreateDataSheet, "enter_data_menu_items", "enter_data_toolbar_items", 0, nullptr},
    {texts::kTabDataSheetUtility, "data_sheet_menu_items", "data_sheet_menu_toolbar_items", 0,
     nullptr},
    {texts::kTabEndpointAnalysis, "endpoint_menu_items", "endpoint_toolbar_items", 50,
     texts::kProgressAnalysisMenus},
    {texts::kTabStatisticalAnalysis, "statistics_menu_items", "statistics_toolbar_items", 0,
     nullptr},
    {texts::kTabGlpValidation, "glp_menu_items", "glp_toolbar_items", 0, nullptr},
    {texts::kTabHelp, "help_menu_items", "help_toolbar_items", 60, texts::kProgressHelpMenu},
};

void setup_tabbed_interface(py::object self) {
    py::object ctk = mod("ctk");
    py::object main = self.attr("main");

    py::object bar = ctk.attr("CTkFrame")(main, "fg_color"_a = self.attr("_menu_bar_color")(),
                                          "corner_radius"_a = 0);
    bar.attr("pack")("side"_a = "top", "fill"_a = "x", "padx"_a = 6, "pady"_a = py::make_tuple(4, 0));
    self.attr("menu_tab_bar") = bar;
    // The buttons are refitted whenever the bar's width changes.
    bind_beside(bar, "<Configure>", self.attr("_fit_menu_tab_widths"));
    py::object tool_row = transparent_frame(main);
    tool_row.attr("pack")("side"_a = "top", "fill"_a = "x", "expand"_a = false);
    self.attr("menu_tool_row") = tool_row;
    // The toolbar shown is spaced for the row's width whenever that changes.
    bind_beside(tool_row, "<Configure>",
                bound_call(
                    "fit_toolbar_to_row",
                    [](py::object owner, py::object) { owner.attr("_fit_menu_toolbar_width")(); },
                    self));

    sheets::op::add_sheet_edit_toolbar(self);
    py::object holder = transparent_frame(self.attr("sheet_nav_bar"));
    holder.attr("pack")("side"_a = "left", "anchor"_a = "n");
    self.attr("intermediate_frame") = holder;
    py::object prefs = mod("settings_store").attr("PreferencesDialog")(
        "parent"_a = holder, "options"_a = self.attr("options"),
        "callback"_a = self.attr("apply_preferences"));
    self.attr("prefs_dialog") = prefs;
    prefs.attr("pack")("side"_a = "left", "fill"_a = "x", "expand"_a = false, "padx"_a = 5,
                       "pady"_a = 2);

    py::object cluster = transparent_frame(tool_row);
    cluster.attr("pack")("side"_a = "left", "anchor"_a = "n");
    self.attr("toolbar_cluster") = cluster;
    // Both separators are kept on `self`, since space_toolbar_for_row later changes their gaps
    // together with those of the page.
    self.attr("_toolbar_sep_left") = self.attr("_pack_toolbar_separator")(
        cluster, "height"_a = 32, "pady"_a = 2, "padx"_a = py::make_tuple(8, 8));
    py::object notebook = mod("Notebook")(cluster, "style"_a = "Menu.TNotebook", "takefocus"_a = 0);
    notebook.attr("pack")("side"_a = "left", "anchor"_a = "n", "pady"_a = 2);
    self.attr("notebook") = notebook;
    self.attr("_toolbar_sep_right") = self.attr("_pack_toolbar_separator")(cluster);

    py::object style = detail::new_style(self);
    py::object surface = surface_colour(self);
    // Must be set before the loop below: create_tab reads it to colour the frames of each page.
    self.attr("_menu_toolbar_surface") = surface;
    configure_styles(self, style, surface);

    self.attr("tabs_dict") = py::dict();
    // Starts empty on purpose: add_menu_tab_button gives the selected look to the button that
    // finds no other in here.
    self.attr("menu_buttons") = py::dict();
    for (const TabSpec& tab : kTabs) {
        if (tab.progress) shell::op::update_progress(self, tab.progress, tab.caption);
        self.attr("create_tab")(tab.name, self.attr(tab.menu_op), self.attr(tab.toolbar_op));
    }

    // Bound once all pages exist, then called directly, so that the button colours and the
    // notebook's size fit the first page without waiting for an event.
    notebook.attr("bind")("<<NotebookTabChanged>>", self.attr("on_tab_changed"));
    self.attr("on_tab_changed")();
    // Does nothing while the bar has no real width yet; the bar's <Configure> binding then does
    // the fitting later.
    self.attr("_fit_menu_tab_widths")();
}

// Pending layout is finished first, as the requested size is not up to date before that. The floor
// of 1 still counts as unmeasured in fit_menu_toolbar_width, which measures again below 2.
void measure_page(const py::object& page) {
    page.attr("update_idletasks")();
    page.attr("_mv_tool_w") = std::max(1LL, whole(page.attr("winfo_reqwidth")()));
    page.attr("_mv_tool_h") = std::max(1LL, whole(page.attr("winfo_reqheight")()));
}

// ---- a toolbar on a narrow tool row
//
// A toolbar wider than the tool row would lose its last buttons past the window's edge. Its gaps
// narrow instead, step by step (menu_logic's toolbar spacings), as far as the row's width asks,
// and widen again where the row has the room. A page keeps what it holds and how it is spaced:
// `_mv_tool_parts` (its toolbar frame, its buttons, its separators and its width as built) and
// `_mv_tool_level` (the spacing it has now).

constexpr const char* kToolParts = "_mv_tool_parts";
// Kept on the toolbar cluster as well as on each page: the rule lines around the notebook are
// shared by the pages and need a level of their own.
constexpr const char* kToolLevel = "_mv_tool_level";

// Needs a filled toolbar and a page already measured. What is not a CTkButton counts as a
// separator, so a toolbar with six buttons and two separators, 300 wide, is noted as (toolbar, 6,
// 2, 300).
void note_toolbar_parts(const py::object& page, const py::object& toolbar) {
    py::object button_type = mod("ctk").attr("CTkButton");
    long long buttons = 0, separators = 0;
    for (py::handle slave : toolbar.attr("pack_slaves")())
        ++(py::isinstance(slave, button_type) ? buttons : separators);
    // This width stays as built, while `_mv_tool_w` follows each respacing. Choosing a level from
    // the narrowed width would count the saved room twice.
    page.attr(kToolParts) = py::make_tuple(toolbar, buttons, separators, page.attr("_mv_tool_w"));
    page.attr(kToolLevel) = 0;
}

// Only the side gaps change; pack_configure leaves the widget's other packing options as they
// were.
void pack_gaps(const py::object& widget, long long gap) {
    widget.attr("pack_configure")("padx"_a = py::make_tuple(gap, gap));
}

// Spaces `page` for the tool row's width, measuring it again when its spacing changes, and gives
// the rule lines around the notebook the same spacing, as the page is the one shown.
void space_toolbar_for_row(const py::object& self, const py::object& page) {
    py::object parts = attr_or(page, kToolParts, py::none());
    // A page whose parts were never noted keeps the spacing it was built with.
    if (parts.is_none()) return;
    py::object row = self.attr("menu_tool_row");
    long long room = whole(row.attr("winfo_width")());
    // Tk reports a width of 1 until the row is laid out; the main window's width stands in until
    // then.
    if (room <= 1) room = main_window_width(self);
    const std::size_t level =
        toolbar_spacing_level(whole(parts[py::int_(3)]), whole(parts[py::int_(1)]),
                              whole(parts[py::int_(2)]), room);
    const ToolbarSpacing& gaps = toolbar_spacings()[level];
    // Repacks only when the level differs, so a resize within one level costs no new layout. A
    // missing level reads as 0, the spacing as built.
    if (whole(attr_or(page, kToolLevel, py::int_(0))) != static_cast<long long>(level)) {
        py::object button_type = mod("ctk").attr("CTkButton");
        for (py::handle slave : parts[py::int_(0)].attr("pack_slaves")()) {
            // The same test as in note_toolbar_parts, so the widgets counted as buttons are the
            // ones that get the button gap.
            const bool button = py::isinstance(slave, button_type);
            pack_gaps(py::reinterpret_borrow<py::object>(slave),
                      button ? gaps.button : gaps.separator);
        }
        page.attr(kToolLevel) = level;
        // The new gaps change the requested size, and the caller reads the cached size straight
        // after this.
        measure_page(page);
    }
    py::object cluster = self.attr("toolbar_cluster");
    // Compared apart from the page's level. If the page left was at level 2 and the one now shown
    // is at 0, the new page needs no repacking, but the rule lines must still go from 2 back to 0.
    if (whole(attr_or(cluster, kToolLevel, py::int_(0))) != static_cast<long long>(level)) {
        pack_gaps(self.attr("_toolbar_sep_left"), gaps.rule);
        pack_gaps(self.attr("_toolbar_sep_right"), gaps.rule);
        cluster.attr(kToolLevel) = level;
    }
}

// Makes the page, its button and its toolbar, in that order. `tab_name` is the page's text and
// also the key in the dictionaries, and on_tab_changed relies on the two being equal to find the
// button.
void create_tab(py::object self, py::object tab_name, py::object menu_items_func,
                py::object toolbar_items) {
    py::object ctk = mod("ctk");
    py::object notebook = self.attr("notebook");
    py::object page = mod("Frame")(notebook, "style"_a = "MenuTool.TFrame");
    notebook.attr("add")(page, "text"_a = tab_name);
    self.attr("tabs_dict")[tab_name] = page;
    // Setup prepares the other two dictionaries but not this one, so the first tab creates it.
    if (!py::hasattr(self, "menu_item_funcs")) self.attr("menu_item_funcs") = py::dict();
    // The function itself is stored and not called, so no menu items are made here.
    self.attr("menu_item_funcs")[tab_name] = menu_items_func;

    self.attr("_add_menu_tab_button")(tab_name);

    py::object surface = self.attr("_menu_toolbar_surface");
    py::object top = ctk.attr("CTkFrame")(page, "fg_color"_a = surface, "corner_radius"_a = 0);
    top.attr("pack")("side"_a = "top", "fill"_a = "x", "expand"_a = false, "anchor"_a = "n");
    py::object toolbar = ctk.attr("CTkFrame")(top, "fg_color"_a = surface, "corner_radius"_a = 0);
    toolbar.attr("pack")("side"_a = "left", "fill"_a = "x", "expand"_a = false);
    self.attr("add_toolbar_buttons")(toolbar, toolbar_items);

    quietly([&] {
        // Measured only after the buttons are in, and before the parts are noted, which copy the
        // measured width. If no size gets stored, it reads as 0 and the page is measured at its
        // first fitting.
        measure_page(page);
        note_toolbar_parts(page, toolbar);
    });
}

// A cached page size; missing or empty reads as 0.
long long cached_size(const py::object& page, const char* name) {
    py::object value = attr_or(page, name, py::none());
    return detail::absent(value) ? 0 : whole(value);
}

// Sizes the notebook to `frame`, or to the selected page when None is given. Tab changes and width
// changes of the tool row both come through here.
void fit_menu_toolbar_width(py::object self, py::object frame) {
    quietly([&] {
        py::object notebook = self.attr("notebook");
        if (!py::bool_(notebook.attr("winfo_exists")())) return;
        if (frame.is_none()) {
            py::object selected = notebook.attr("select")();
            // An empty selection means there is no page to fit.
            if (!py::bool_(py::str(selected))) return;
            frame = notebook.attr("nametowidget")(selected);
        }
        // Comes before the cached sizes are read, because a new spacing replaces them.
        space_toolbar_for_row(self, frame);
        long long w = cached_size(frame, "_mv_tool_w");
        long long h = cached_size(frame, "_mv_tool_h");
        // 0 stands for a missing size and 1 for the floor set by measure_page; neither is a usable
        // page size.
        if (w < 2 || h < 2) {
            measure_page(frame);
            w = cached_size(frame, "_mv_tool_w");
            h = cached_size(frame, "_mv_tool_h");
        }
        long long nb_w = -1, nb_h = -1;
        try {
            nb_w = whole(notebook.attr("cget")("width"));
            nb_h = whole(notebook.attr("cget")("height"));
        } catch (py::error_already_set& err) {
            rethrow_unless_exception(err);
            // Both are reset, as the width may have been read before the height failed. No
            // measured size is negative, so the notebook is then configured in any case.
            nb_w = nb_h = -1;
        }
        // An unchanged size ends here, so a <Configure> event of the tool row does not set off
        // another round of layout.
        if (nb_w == w && nb_h == h) return;
        notebook.attr("configure")("width"_a = w, "height"_a = h);
    });
}

// The callback of the preferences dialog. The options are replaced first, applied to the current
// grid if there is one, and then saved; without a grid they are still saved.
void apply_preferences(py::object self, py::object updated_options) {
    self.attr("options") = updated_options;
    py::object grid = attr_or(self, "currenttable", py::none());
    if (!grid.is_none()) mod("settings_store").attr("apply_options")(self.attr("options"), grid);
    files::op::save_app_options(self);
}

// Hides the native tabs again through a new style object, then runs the pending idle work so that
// the change takes effect at once.
void set_tab_styles(py::object self) {
    self.attr("_hide_native_notebook_tabs")(detail::new_style(self));
    self.attr("main").attr("update_idletasks")();
}

}  // namespace

// The names given here are the ones other methods look up on `self`, so renaming one means
// changing its callers too. `frame` defaults to None so that on_tab_changed and the tool row's
// handler can ask for the selected page.
void register_ribbon(py::object cls) {
    def(cls, "setup_tabbed_interface", &setup_tabbed_interface);
    def(cls, "create_tab", &create_tab, py::arg("tab_name"), py::arg("menu_items_func"),
        py::arg("toolbar_items"));
    def(cls, "_fit_menu_toolbar_width", &fit_menu_toolbar_width, py::arg("frame") = py::none());
    def(cls, "apply_preferences", &apply_preferences, py::arg("updated_options"));
    def(cls, "set_tab_styles", &set_tab_styles);
}

}  // namespace wm::menus
