// Where a pulldown goes and the outline of its window. The monitor work area and the window
// region come from Win32 through ctypes; where those are missing (any system but Windows) the
// pulldown stays a rectangle, held inside the screen's work area as the main window is.
#include <optional>
#include <utility>

#include "menus/menu_logic.h"
#include "menus/menus.h"

namespace wm::menus {
namespace {

using namespace pybind11::literals;
using detail::quietly;

constexpr int kMonitorDefaultToNearest = 2;
constexpr int kRgnOr = 2;
constexpr int kMaxMasterSteps = 30;

// Win32 functions with prototypes of our own, so that the process-wide function objects of
// ctypes.windll keep whatever argument types others gave them.
class Win32 {
public:
    explicit Win32(py::object ctypes)
        : ctypes_(std::move(ctypes)), windll_(ctypes_.attr("windll")) {}
    Win32() : Win32(mod("ctypes")) {}

    py::object function(const char* dll, const char* name, py::object restype,
                        std::initializer_list<py::object> argtypes) const {
        py::list types;
        types.append(restype);
        for (const auto& t : argtypes) types.append(t);
        py::object prototype = ctypes_.attr("WINFUNCTYPE")(*py::tuple(types));
        return prototype(py::make_tuple(name, windll_.attr(dll)));
    }

    py::object c(const char* type) const { return ctypes_.attr(type); }

    py::object structure(const char* name, py::list fields) const {
        py::dict ns;
        ns["_fields_"] = fields;
        return py::reinterpret_borrow<py::object>((PyObject*)&PyType_Type)(
            name, py::make_tuple(ctypes_.attr("Structure")), ns);
    }

private:
    py::object ctypes_;
    py::object windll_;
};

py::list rect_fields(const Win32& w) {
    py::list f;
    for (const char* name : {"left", "top", "right", "bottom"})
        f.append(py::make_tuple(name, w.c("c_int32")));
    return f;
}

// The calls that find a monitor's work area, for one ctypes module: (POINT, MONITORINFO,
// MonitorFromPoint, GetMonitorInfoW). Raises where Win32 is missing.
py::tuple make_monitor_calls(const Win32& w) {
    py::list point_fields;
    point_fields.append(py::make_tuple("x", w.c("c_int32")));
    point_fields.append(py::make_tuple("y", w.c("c_int32")));
    py::object point_t = w.structure("POINT", point_fields);
    py::object rect_t = w.structure("RECT", rect_fields(w));
    py::list info_fields;
    info_fields.append(py::make_tuple("cbSize", w.c("c_uint32")));
    info_fields.append(py::make_tuple("rcMonitor", rect_t));
    info_fields.append(py::make_tuple("rcWork", rect_t));
    info_fields.append(py::make_tuple("dwFlags", w.c("c_uint32")));
    py::object info_t = w.structure("MONITORINFO", info_fields);
    py::object monitor_from_point = w.function("user32", "MonitorFromPoint", w.c("c_void_p"),
                                               {point_t, w.c("c_uint32")});
    py::object get_monitor_info = w.function("user32", "GetMonitorInfoW", w.c("c_int"),
                                             {w.c("c_void_p"), w.c("c_void_p")});
    return py::make_tuple(point_t, info_t, monitor_from_point, get_monitor_info);
}

// A pulldown is placed again at every move of the main window: its monitor calls are built once
// for the ctypes module bound now and kept on the object as (module, calls), calls None where
// Win32 is missing. A replaced ctypes module gets calls of its own.
constexpr const char* kMonitorCalls = "_win32_monitor_calls";

py::object monitor_calls(const py::object& self) {
    py::object ctypes = mod("ctypes");
    py::object kept = attr_or(self, kMonitorCalls, py::none());
    if (!kept.is_none() && py::object(kept[py::int_(0)]).is(ctypes)) return kept[py::int_(1)];
    py::object calls = py::none();
    try {
        calls = make_monitor_calls(Win32(ctypes));
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
    self.attr(kMonitorCalls) = py::make_tuple(ctypes, calls);
    return calls;
}

// Where Win32 is missing, the work area the main window's own geometry is taken from.
std::optional<WorkArea> screen_area(const py::object& self) {
    const std::optional<ScreenArea> area = screen_work_area(self.attr("main"));
    if (!area) return std::nullopt;
    return WorkArea{area->left, area->top, area->right, area->bottom};
}

// The work area of the monitor nearest to the point; none when Win32 cannot tell.
std::optional<WorkArea> monitor_work_area(const py::object& self, long long px, long long py_) {
    try {
        py::object calls = monitor_calls(self);
        if (calls.is_none()) return screen_area(self);
        py::object point_t = calls[py::int_(0)];
        py::object info_t = calls[py::int_(1)];
        py::object monitor_from_point = calls[py::int_(2)];
        py::object get_monitor_info = calls[py::int_(3)];
        py::object ctypes = mod("ctypes");
        py::object monitor = monitor_from_point(point_t(px, py_), kMonitorDefaultToNearest);
        if (!truthy(monitor)) return std::nullopt;
        py::object info = info_t();
        info.attr("cbSize") = ctypes.attr("sizeof")(info_t);
        if (!truthy(get_monitor_info(monitor, ctypes.attr("byref")(info)))) return std::nullopt;
        py::object work = info.attr("rcWork");
        return WorkArea{work.attr("left").cast<long long>(), work.attr("top").cast<long long>(),
                        work.attr("right").cast<long long>(), work.attr("bottom").cast<long long>()};
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    } catch (py::cast_error&) {
    }
    return std::nullopt;
}

py::tuple joined_submenu_origin(py::object self, py::object anchor, long long width,
                                long long height) {
    const Box b = detail::root_box(anchor);
    const Origin o = joined_origin(b, width, height, detail::pulldown_work_area(self, b));
    return py::make_tuple(o.x, o.y, o.join);
}

long long menu_size(const py::object& window, const char* name) {
    py::object v = attr_or(window, name, py::none());
    return v.is_none() ? 0 : py::int_(v).cast<long long>();
}

void round_joined_submenu(py::object self, py::object window, long long join_width) {
    quietly([&] {
        const Outline o = joined_outline(menu_size(window, "_mv_menu_w"),
                                         menu_size(window, "_mv_menu_h"), join_width,
                                         self.attr("MENU_CORNER").cast<long long>());
        if (!o.shaped) return;
        py::object handle = window.attr("winfo_id")();
        Win32 w;
        py::object i = w.c("c_int"), p = w.c("c_void_p");
        py::object round_rect =
            w.function("gdi32", "CreateRoundRectRgn", p, {i, i, i, i, i, i});
        py::object rect = w.function("gdi32", "CreateRectRgn", p, {i, i, i, i});
        py::object combine = w.function("gdi32", "CombineRgn", i, {p, p, p, i});
        py::object set_region = w.function("user32", "SetWindowRgn", i, {p, p, i});
        py::object delete_object = w.function("gdi32", "DeleteObject", i, {p});
        py::object region = round_rect(0, 0, o.round_right, o.round_bottom, o.ellipse, o.ellipse);
        py::object strip = rect(0, 0, o.strip_right, o.strip_bottom);
        combine(region, region, strip, kRgnOr);
        set_region(handle, region, 0);  // the system owns the region from here on
        delete_object(strip);
    });
}

void place_joined_submenu(py::object self) {
    py::object pop = attr_or(self, "_pulldown_menu", py::none());
    py::object anchor = attr_or(self, "_pulldown_anchor", py::none());
    if (pop.is_none() || anchor.is_none()) return;
    quietly([&] {
        if (!py::bool_(pop.attr("winfo_exists")()) || !py::bool_(anchor.attr("winfo_exists")()))
            return;
        const long long w = std::max(1LL, menu_size(pop, "_mv_menu_w"));
        const long long h = std::max(1LL, menu_size(pop, "_mv_menu_h"));
        py::object origin = self.attr("_joined_submenu_origin")(anchor, w, h);
        pop.attr("geometry")(geometry_text(w, h, whole(origin[py::int_(0)]),
                                           whole(origin[py::int_(1)])));
    });
}

py::tuple widget_origin_in(py::object, py::object widget, py::object ancestor) {
    long long x = 0, y = 0;
    py::object current = widget;
    int steps = 0;
    bool failed = false;
    while (!current.is_none() && !current.is(ancestor) && steps < kMaxMasterSteps) {
        try {
            x += whole(current.attr("winfo_x")());
            y += whole(current.attr("winfo_y")());
            current = attr_or(current, "master", py::none());
        } catch (py::error_already_set& err) {
            rethrow_unless_exception(err);
            failed = true;
            break;
        }
        ++steps;
    }
    if (failed || !current.is(ancestor)) {
        try {
            x = whole(widget.attr("winfo_rootx")()) -
                whole(ancestor.attr("winfo_rootx")());
            y = whole(widget.attr("winfo_rooty")()) -
                whole(ancestor.attr("winfo_rooty")());
        } catch (py::error_already_set& err) {
            rethrow_unless_exception(err);
            x = 0;
            y = 0;
        }
    }
    return py::make_tuple(x, y);
}

}  // namespace

namespace detail {

Box root_box(const py::object& widget) {
    return {whole(widget.attr("winfo_rootx")()), whole(widget.attr("winfo_rooty")()),
            whole(widget.attr("winfo_width")()), whole(widget.attr("winfo_height")())};
}

std::optional<WorkArea> pulldown_work_area(const py::object& self, const Box& button) {
    long long px = 0, py_ = 0;
    monitor_probe_point(button, px, py_);
    return monitor_work_area(self, px, py_);
}

}  // namespace detail

void register_placement(py::object cls) {
    def(cls, "_joined_submenu_origin", &joined_submenu_origin, py::arg("anchor"), py::arg("width"),
        py::arg("height"));
    def(cls, "_round_joined_submenu", &round_joined_submenu, py::arg("window"),
        py::arg("join_width"));
    def(cls, "_place_joined_submenu", &place_joined_submenu);
    def(cls, "_widget_origin_in", &widget_origin_in, py::arg("widget"), py::arg("ancestor"));
}

}  // namespace wm::menus
