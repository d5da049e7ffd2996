// Adding a sheet: its name, its page and grid, its registration, its tab and its selection.
#include <string>
#include <utility>
#include <vector>

#include "files/operations.h"
#include "sheets/sheet_logic.h"
#include "sheets/sheets.h"
#include "sheets/texts.h"

namespace wm::sheets {
namespace {

using namespace pybind11::literals;

// Only None and the empty string count as blank; a name made of spaces, or one that is not a
// string, passes.
bool is_blank_name(const py::object& name) {
    if (name.is_none()) return true;
    return py::isinstance<py::str>(name) && py::len(name) == 0;
}

// The name the user types into the value dialog, or None when cancelled or left empty.
py::object ask_sheet_name(const py::object& self, const py::list& names) {
    // Keys that are not strings are skipped, because casting them to a C++ string would throw.
    std::vector<std::string> taken;
    for (py::handle n : names)
        if (py::isinstance<py::str>(n)) taken.push_back(n.cast<std::string>());
    // For a ttk notebook, the index of "end" is the number of its pages.
    const long long open_pages = whole(self.attr("nb").attr("index")("end"));
    const std::string proposal = propose_sheet_name(open_pages, taken);
    py::object dialog = mod("ui_widgets").attr("MultipleValDialog")(
        "parent"_a = self.attr("main"), "title"_a = texts::kNewSheetTitle,
        "initialvalues"_a = py::make_tuple(proposal), "labels"_a = py::make_tuple(texts::kNewSheetLabel),
        "types"_a = py::make_tuple("string"));
    // A missing or None `result` means the dialog was not confirmed. Only then is the first field
    // taken from `results`, which may itself be absent or empty.
    if (py::getattr(dialog, "result", py::none()).is_none()) return py::none();
    py::object results = py::getattr(dialog, "results", py::none());
    if (results.is_none() || py::len(results) == 0) return py::none();
    return results[py::int_(0)];
}

// A failed query counts as not viewable, so the caller skips the layout step instead of failing.
bool main_is_viewable(const py::object& self) {
    try {
        return py::bool_(self.attr("main").attr("winfo_viewable")());
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return false;
    }
}

// Returns the name under which the sheet was added, or None when the name was blank or taken. The
// page is built, filled and, where possible, laid out before the notebook and the registries learn
// of it, so an error while building leaves no half-registered sheet.
py::object add_sheet(py::object self, py::object sheetname, py::object df, py::object meta,
                     py::object select, py::object source_path, py::object source_kind,
                     py::object original_entry, py::object prepared, py::object before_show) {
    // A snapshot taken before the dialog opens; it feeds the proposed name and the first half of
    // the duplicate check.
    py::list names(self.attr("sheets").attr("keys")());
    py::object name = sheetname.is_none() ? ask_sheet_name(self, names) : sheetname;
    if (is_blank_name(name)) return py::none();
    // The dialog waits in a nested event loop, during which another sheet may have been added:
    // the live registry is asked too, so two pages never share one name.
    if (names.contains(name) || self.attr("sheets").contains(name)) {
        mod("show_plain_notice")(texts::kNameExistsTitle, texts::kNameExistsText);
        return py::none();
    }

    py::object main_pane = mod("PanedWindow")(self.attr("nb"), "orient"_a = "horizontal");
    py::object table_frame = mod("Frame")(main_pane);
    py::object table = mod("SpreadSheet")(table_frame, "dataframe"_a = df, "showtoolbar"_a = 1,
                                          "original_entry"_a = original_entry);
    table.attr("sheet_app") = self;
    // Saved metadata takes precedence: the application's options are applied only when there is
    // none.
    if (!meta.is_none()) {
        files::op::load_meta(self, table, meta);
    } else {
        py::object options = py::getattr(self, "options", py::none());
        if (!options.is_none() && py::bool_(options))
            mod("settings_store").attr("apply_options")(options, table);
    }
    table.attr("source_path") = source_path;
    table.attr("source_kind") = source_kind;
    // Evaluated after the metadata is loaded, so that values it brings in are seen. A sheet with a
    // source path starts as not dirty, and so does an empty one without a path.
    table.attr("sheet_dirty") =
        py::bool_(source_path.is_none() && files::op::sheet_has_values(self, table));
    main_pane.attr("add")(table_frame);
    table.attr("show")();

    const bool selecting = py::bool_(select);
    // A prepared sheet is laid out in any case, another one only if it is to be selected and the
    // main window is viewable. `before_show` is passed on only along this route.
    bool lay_out = py::bool_(prepared);
    if (!lay_out && selecting) lay_out = main_is_viewable(self);
    if (lay_out) self.attr("_lay_out_sheet_off_screen")(main_pane, table, before_show);

    self.attr("nb").attr("add")(main_pane, "text"_a = name);
    self.attr("sheetframes")[name] = main_pane;
    self.attr("sheets")[name] = table;
    self.attr("currenttable") = table;
    mod("mark_spreadsheet_morvane_converted")(table, name);
    // Selection follows registration, so code that reacts to the page change can already find the
    // sheet by name.
    if (selecting) self.attr("nb").attr("select")(main_pane);
    if (lay_out)
        self.attr("_append_sheet_tab")(name, select);
    else
        self.attr("_sync_sheet_tab_buttons")();
    if (selecting) files::op::set_title_from_current(self);
    if (py::bool_(original_entry) && py::hasattr(table, "mark_original_entry"))
        table.attr("mark_original_entry")();
    return name;
}

// Gives (0, 0) whenever no usable size is known: the window is hidden, a query failed, or a side
// is too small. Callers need to test only one side.
py::tuple sheet_page_size(py::object self) {
    long long width = 0, height = 0;
    try {
        if (!py::bool_(self.attr("main").attr("winfo_viewable")())) return py::make_tuple(0, 0);
        py::object nb = self.attr("nb");
        py::object current = nb.attr("select")();
        // A notebook without pages returns an empty selection; its own size then stands in for the
        // page's.
        py::object widget = py::bool_(py::str(current)) ? nb.attr("nametowidget")(current) : nb;
        width = py::int_(widget.attr("winfo_width")()).cast<long long>();
        height = py::int_(widget.attr("winfo_height")()).cast<long long>();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return py::make_tuple(0, 0);
    }
    // Tk reports a size of 1 for a widget not yet laid out, so 1 by 600 also becomes (0, 0).
    if (width <= 1 || height <= 1) return py::make_tuple(0, 0);
    return py::make_tuple(width, height);
}

// Draws the page out of sight at its final size, so that it does not have to be drawn for the
// first time in view.
void lay_out_sheet_off_screen(py::object self, py::object main_pane, py::object table,
                              py::object before_show) {
    py::tuple size = self.attr("_sheet_page_size")();
    const long long width = size[0].cast<long long>();
    const long long height = size[1].cast<long long>();
    // Runs even when the size is unknown, and outside the try blocks: an error it raises reaches
    // `add_sheet` before the sheet is registered.
    if (PyCallable_Check(before_show.ptr())) before_show(table);
    if (width <= 0) return;
    py::object main = self.attr("main");
    // With a width of 800 the page is placed at x = -1000 and ends 200 pixels left of the
    // notebook's edge.
    try {
        // Left of the notebook's visible area, at the size of the page now shown.
        main_pane.attr("place")("x"_a = -(width + 200), "y"_a = 0, "width"_a = width,
                                "height"_a = height);
        // Idle tasks must run before each refresh, so that the grid draws at the size just set.
        // The second round picks up changes the first one caused.
        for (int round = 0; round < 2; ++round) {
            main.attr("update_idletasks")();
            table.attr("sheet").attr("refresh")();
        }
        main.attr("update_idletasks")();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        log_exception(texts::kOffScreenLayoutFailed, err);
    }
    // A try block of its own, so the temporary placement is withdrawn even after a failed layout,
    // before the notebook takes over the page.
    try {
        main_pane.attr("place_forget")();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
}

// Adds to the open study if `sheets` exists; otherwise it starts a new study holding just this
// frame.
void load_dataframe(py::object self, py::object df, py::object name, py::object select) {
    if (py::hasattr(self, "sheets")) {
        self.attr("addSheet")("sheetname"_a = name, "df"_a = df, "select"_a = select);
        return;
    }
    // A new study needs the sheet notebook to show its sheet in; before the sheet area is built
    // there is nowhere to put the frame.
    if (!py::hasattr(self, "nb")) {
        log_warning(texts::kNoSheetAreaForFrame);
        return;
    }
    // The study maps each sheet name to a dict with its frame under "table": a frame named "A"
    // becomes {"A": {"table": df}}. `select` plays no part on this route.
    py::dict sheet;
    sheet["table"] = df;
    py::dict study;
    study[name] = sheet;
    files::op::new_study_of(self, study);
}

}  // namespace

// The argument names and their order must follow the C++ parameters after `self`, and the defaults
// exist only here. The underscore names are also looked up by `add_sheet` and
// `lay_out_sheet_off_screen`, so renaming one means changing those calls.
void register_add_sheet(py::object cls) {
    def(cls, "addSheet", &add_sheet, py::arg("sheetname") = py::none(), py::arg("df") = py::none(),
        py::arg("meta") = py::none(), py::arg("select") = false,
        py::arg("source_path") = py::none(), py::arg("source_kind") = py::none(),
        py::arg("original_entry") = false, py::arg("prepared") = false,
        py::arg("before_show") = py::none());
    def(cls, "_sheet_page_size", &sheet_page_size);
    def(cls, "_lay_out_sheet_off_screen", &lay_out_sheet_off_screen, py::arg("main_pane"),
        py::arg("table"), py::arg("before_show") = py::none());
    def(cls, "load_dataframe", &load_dataframe, py::arg("df"), py::arg("name") = py::none(),
        py::arg("select") = false);
}

}  // namespace wm::sheets
