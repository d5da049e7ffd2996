// Window geometry, the cloaked first reveal and raising the main window to the front.
#include "shell/geometry.h"

#include <vector>

#include "shell/shell.h"
#include "shell/texts.h"

namespace wm::shell {
namespace {

// Unpacks a sequence of exactly `count` numbers, failing as a Python unpacking would.
std::vector<double> unpack_numbers(const py::object& seq, size_t count) {
    std::vector<double> values;
    for (py::handle item : seq) {
        // The check comes before the append, so an overlong sequence fails at its first surplus
        // item and the rest is never read.
        if (values.size() == count)
            throw py::value_error("too many values to unpack (expected " + std::to_string(count) +
                                  ")");
        values.push_back(py::float_(py::reinterpret_borrow<py::object>(item)).cast<double>());
    }
    if (values.size() != count)
        throw py::value_error("not enough values to unpack (expected " + std::to_string(count) +
                              ", got " + std::to_string(values.size()) + ")");
    return values;
}

// A function of the toolbox companion, looked up through the module at call time.
py::object toolbox(const char* name) { return mod("gui_toolbox").attr(name); }

// The frame sizes the toolbox measures; any failure keeps the usual frame.
OuterChrome outer_chrome() {
    OuterChrome chrome;
    try {
        // The fields are assigned only after all three numbers have arrived, so a failure leaves
        // the default 16, 31 and 8 together, never a mix of measured and default sizes.
        std::vector<double> v = unpack_numbers(toolbox("_window_outer_chrome")(), 3);
        chrome.x = v[0];
        chrome.top = v[1];
        chrome.bottom = v[2];
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    } catch (py::builtin_exception&) {
    }
    return chrome;
}

// Unlike the frame sizes, the work area has no fallback: if its limits cannot be read, the error
// reaches the caller.
py::object get_best_geometry(py::object self) {
    py::object main = self.attr("main");
    const double screen_w = py::float_(main.attr("winfo_screenwidth")()).cast<double>();
    const double screen_h = py::float_(main.attr("winfo_screenheight")()).cast<double>();
    std::vector<double> v = unpack_numbers(toolbox("dialog_client_limits")(main), 6);
    // The six numbers are taken by position, in the order the struct declares its fields. On a
    // 1920x1080 screen with a 1920x1040 work area at 0,0 and the default frame, a 1280x720 client
    // measures 1296x759 outside, which leaves 312 pixels on the left and about 140 above.
    WorkAreaLimits area{v[0], v[1], v[2], v[3], v[4], v[5]};
    return py::str(geometry_text(best_window_placement(screen_w, screen_h, area, outer_chrome())));
}

void set_geometry(py::object self) {
    self.attr("winsize") = self.attr("getBestGeometry")();
    self.attr("main").attr("geometry")(self.attr("winsize"));
}

void show_main_window_once(py::object self) {
    py::object main = self.attr("main");
    bool shown = false;
    try {
        if (py::bool_(toolbox("_begin_cloaked_map")(main))) {
            // Tk handles its pending events here, so other callbacks may run before the window is
            // painted and uncloaked.
            main.attr("tk").attr("call")("update");
            toolbox("_paint_cloaked_window")(main);
            toolbox("_uncloak_finished_window")(main);
            // Reached only when all the steps succeeded; a false answer or an error at any of them
            // leads to the recovery below.
            shown = true;
        }
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        log_exception(texts::kFirstPaintFailed, err);
    }
    if (!shown) {
        try {
            // The attribute may not exist yet, hence the default. It is cleared only after the
            // uncloaking call returns, so a failed call leaves it set.
            if (py::bool_(py::getattr(main, "_mv_cloaked", py::bool_(false)))) {
                toolbox("_set_window_cloak")(main, false);
                main.attr("_mv_cloaked") = false;
            }
        } catch (py::error_already_set& err) {
            rethrow_unless_exception(err);
        }
    }
    try {
        // Runs on both paths, so a window that is still withdrawn or iconified is shown even
        // without the cloaked reveal.
        if (!py::bool_(main.attr("winfo_viewable")())) main.attr("deiconify")();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
}

void bring_to_foreground(py::object self, py::object set_focus) {
    py::object main = self.attr("main");
    // Raising alone does not map a withdrawn or iconified window, so this comes first.
    if (!py::bool_(main.attr("winfo_ismapped")())) main.attr("deiconify")();
    main.attr("attributes")("-topmost", true);
    main.attr("lift")();
    if (py::bool_(set_focus)) main.attr("focus_force")();
    // Each raise releases its own always-on-top; an earlier timer may end a later raise early.
    main.attr("after")(100, main.attr("attributes"), "-topmost", false);
}

}  // namespace

void register_geometry(py::object cls) {
    // setGeometry finds this method by its Python name, so the two must be renamed together.
    def(cls, "getBestGeometry", &get_best_geometry);
    def(cls, "setGeometry", &set_geometry);
    def(cls, "_show_main_window_once", &show_main_window_once);
    def(cls, "bring_to_foreground", &bring_to_foreground, py::arg("set_focus") = false);
}

}  // namespace wm::shell
