// The sheet area below the menu system, the sheet registry and the current-sheet accessors.
#include "sheets/registry.h"

#include "menus/operations.h"
#include "sheets/sheet_logic.h"
#include "sheets/sheets.h"
#include "shell/operations.h"

namespace wm::sheets {
namespace {

using namespace pybind11::literals;

// Builds the area from the outside in and stores each widget on `self` as it goes, since the
// handlers fetched here and the accessors below find the bar, the notebook and the registries by
// those attribute names.
void setup_ts(py::object self) {
    py::object main = self.attr("main");
    py::object pw = mod("PanedWindow")(main, "orient"_a = "horizontal");
    self.attr("pw") = pw;
    pw.attr("pack")("side"_a = "top", "fill"_a = "both", "expand"_a = true, "padx"_a = 2,
                    "pady"_a = 0);
    py::object area = mod("Frame")(main);
    self.attr("sheet_area") = area;
    py::object bar = mod("ctk").attr("CTkFrame")(area, "fg_color"_a = "transparent",
                                                 "corner_radius"_a = 0, "height"_a = kTabBarHeight);
    self.attr("sheet_tab_bar") = bar;
    bar.attr("pack")("side"_a = "top", "fill"_a = "x", "padx"_a = 5, "pady"_a = py::make_tuple(4, 2));
    // The tabs shown follow the bar's width.
    bind_beside(bar, "<Configure>", self.attr("_fit_sheet_tabs"));
    self.attr("sheet_tab_buttons") = py::dict();
    py::object nb = mod("Notebook")(area, "style"_a = "Sheet.TNotebook", "takefocus"_a = 0);
    self.attr("nb") = nb;
    nb.attr("pack")("side"_a = "top", "fill"_a = "both", "expand"_a = true);
    // Both registries start empty on each build. They must exist before a tab event is handled, as
    // the current-sheet accessors read `sheets` with no check that it is there.
    self.attr("sheets") = mod("OrderedDict")();
    self.attr("sheetframes") = py::dict();
    menus::op::hide_native_notebook_tabs(self);
    // A Tk bind without "+" replaces the widget's earlier handlers for the event, so this one goes
    // ahead of the focus binding for the same event.
    nb.attr("bind")("<<NotebookTabChanged>>", self.attr("_paint_sheet_tab_buttons"));
    // The keys follow the sheet on screen, whoever changes it.
    bind_beside(nb, "<<NotebookTabChanged>>", self.attr("_focus_shown_sheet"));
    bind_beside(main, "<FocusIn>", self.attr("_keep_keys_off_hidden_sheets"));
    // The area is a child of `main`, not of the paned window; this call is what gives it a pane to
    // show in.
    pw.attr("add")(area);
    shell::op::set_geometry(self);
}

// The number of pages, asked without listing them: listing costs a text per open sheet.
long long page_count(const py::object& nb) { return whole(nb.attr("index")("end")); }

// An empty notebook is answered first: it has no selected page, and asking `tab` for the text of
// none would raise.
py::object get_current_sheet(py::object self) {
    py::object nb = self.attr("nb");
    if (page_count(nb) == 0) return py::none();
    return nb.attr("tab")(nb.attr("select")(), "text");
}

// Gives None for no name or an empty one, and, through `get`, for a name the registry does not
// hold.
py::object get_current_data(py::object self) {
    py::object name = self.attr("getCurrentSheet")();
    if (name.is_none() || !py::bool_(name)) return py::none();
    return self.attr("sheets").attr("get")(name);
}

// Asks the notebook directly instead of going through getCurrentSheet, and turns a failed lookup,
// such as no page being selected, into None.
py::object get_current_table(py::object self) {
    try {
        py::object nb = self.attr("nb");
        py::object index = nb.attr("index")(nb.attr("select")());
        py::object name = nb.attr("tab")(index, "text");
        return self.attr("sheets").attr("get")(name);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return py::none();
    }
}

// The list is a snapshot, so it does not follow sheets opened or closed later.
py::object get_sheet_list(py::object self) { return py::list(self.attr("sheets").attr("keys")()); }

}  // namespace

py::object sheets_of(const py::object& self) { return self.attr("sheets"); }

py::object grid_named(const py::object& self, const py::handle& name) {
    return sheets_of(self).attr("get")(name);
}

std::vector<py::object> sheet_names(const py::object& self) {
    std::vector<py::object> names;
    // Iteration lends its keys; borrowing into an object takes a reference, so a name stays valid
    // after its sheet leaves the registry.
    for (py::handle key : sheets_of(self)) names.push_back(py::reinterpret_borrow<py::object>(key));
    return names;
}

// Searches by object identity, not equality, so a grid is found under its present name even after
// a rename.
py::object registry_name_of(const py::object& self, const py::handle& grid) {
    for (const auto& [name, entry] : items_of(sheets_of(self)))
        if (entry.is(grid)) return name;
    return py::none();
}

py::object name_of_grid(const py::object& self, const py::object& grid) {
    py::object name = registry_name_of(self, grid);
    return name.is_none() ? py::str("") : name;
}

// A missing model becomes None, which has no `df`, so the second lookup falls back to None as
// well.
py::object frame_of(const py::handle& grid) {
    py::object model = attr_or(grid, "model", py::none());
    return attr_or(model, "df", py::none());
}

void register_registry(py::object cls) {
    def(cls, "setupTS", &setup_ts);
    def(cls, "getCurrentSheet", &get_current_sheet);
    def(cls, "getCurrentData", &get_current_data);
    def(cls, "getCurrentTable", &get_current_table);
    def(cls, "getSheetList", &get_sheet_list);
}

}  // namespace wm::sheets
