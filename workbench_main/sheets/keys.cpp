// The keyboard follows the sheet on screen. Selecting a notebook page by code leaves the focus
// where it was, in the widgets of a page that is now hidden, so typed keys would change a sheet the
// user cannot see: every change of the shown sheet hands the keys to its grid, and keys that come
// back to a hidden page (when a dialog closes, say) are sent on to the shown one.
#include <string>

#include "sheets/sheets.h"

namespace wm::sheets {
namespace {

// The Tk path of the window that has this application's keyboard focus; "" when it has none.
std::string focus_path(const py::object& main) {
    try {
        return py::str(main.attr("tk").attr("call")("focus")).cast<std::string>();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return "";
    }
}

bool is_within(const std::string& path, const std::string& window) {
    return path == window || path.rfind(window + ".", 0) == 0;
}

// The notebook page (a child of the notebook `nb`) that holds the window `path`; "" for none.
std::string page_holding(const std::string& path, const std::string& nb) {
    const std::string prefix = nb + ".";
    if (path.rfind(prefix, 0) != 0) return "";
    const std::size_t end = path.find('.', prefix.size());
    return end == std::string::npos ? path : path.substr(0, end);
}

std::string toplevel_of(const py::object& main, const std::string& path) {
    return py::str(main.attr("tk").attr("call")("winfo", "toplevel", path)).cast<std::string>();
}

// The widget that takes the keys for the shown sheet: its grid's cell widget, or, with no sheet
// shown, the notebook, where typing changes nothing.
py::object key_target(const py::object& self) {
    py::object grid = self.attr("getCurrentData")();
    py::object cells = grid.is_none() ? py::object(py::none()) : attr_or(grid, "sheet", py::none());
    return widget_exists(cells) ? cells : self.attr("nb");
}

void focus_shown_sheet(py::object self, py::object /*event*/) {
    try {
        py::object main = self.attr("main");
        py::object nb = self.attr("nb");
        const std::string current = focus_path(main);
        // Another window of the program (a dialog, a menu, a pulldown) keeps the keys it has; they
        // are sent on when they come back to a hidden page.
        if (!current.empty() && toplevel_of(main, current) != toplevel_of(main, py::str(main.attr("_w"))))
            return;
        const std::string shown = py::str(nb.attr("select")());
        if (!shown.empty() && is_within(current, shown)) return;
        key_target(self).attr("focus_set")();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
}

void keep_keys_off_hidden_sheets(py::object self, py::object /*event*/) {
    try {
        py::object nb = self.attr("nb");
        const std::string page = page_holding(focus_path(self.attr("main")), py::str(nb.attr("_w")));
        if (page.empty() || page == std::string(py::str(nb.attr("select")()))) return;
        key_target(self).attr("focus_set")();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
}

}  // namespace

void force_keys_to_shown_sheet(const py::object& self) {
    try {
        key_target(self).attr("focus_force")();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
}

void register_keys(py::object cls) {
    def(cls, "_focus_shown_sheet", &focus_shown_sheet, py::arg("event") = py::none());
    def(cls, "_keep_keys_off_hidden_sheets", &keep_keys_off_hidden_sheets,
        py::arg("event") = py::none());
}

}  // namespace wm::sheets
