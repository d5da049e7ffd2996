// Pulldown menus: built hidden from the tab's menu table at each opening, shown joined under the
// tab's button, closed by a press elsewhere in the main window, by Escape or by a chosen row.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "menus/menu_logic.h"
#include "menus/menus.h"
#include "menus/texts.h"

namespace wm::menus {
namespace {

using namespace pybind11::literals;
using detail::quietly;

constexpr const char* kClickBindId = "_pulldown_bind_id";
constexpr const char* kConfigureBindId = "_pulldown_cfg_bind_id";
// The widget that had the keys before the pulldown took them, as a Tk path name.
constexpr const char* kFocusReturn = "_pulldown_focus_return";

py::object state(const py::object& self, const char* name) {
    return attr_or(self, name, py::none());
}

py::object entry_of(const py::object& mapping, const py::object& key) {
    if (mapping.is_none()) return py::none();
    return mapping.attr("get")(key);
}

// ---- root window handlers that can be removed one by one

// Removes exactly one handler from a binding of the root window. tkinter's unbind would drop
// every handler of the sequence, so the binding script is rewritten without the handler's line.
// The handler's command is deleted only once the current event is over: Tk has already collected
// the script for the event being handled, and a deleted command would fail there.
void remove_root_handler(const py::object& main, const char* sequence, const py::object& funcid) {
    if (funcid.is_none()) return;
    const std::string id = py::str(funcid);
    py::object tk = main.attr("tk");
    py::object path = main.attr("_w");
    const std::string script = py::str(tk.attr("call")("bind", path, sequence));
    const std::string kept = script_without_command(script, id);
    tk.attr("call")("bind", path, sequence, kept);
    main.attr("after_idle")(py::cpp_function([main, id]() {
        quietly([&] { main.attr("deletecommand")(id); });
    }));
}

// Adds `target(event)` beside the root window's other handlers of `sequence`. The handler acts
// only while it is the one recorded under `id_attr`: a handler replaced during a press still
// runs for that press, and must then leave the new pulldown alone.
py::object add_root_handler(const py::object& self, const char* sequence, const char* id_attr,
                            const char* target) {
    py::list my_id;  // the handler's id, known once it is bound
    my_id.append(py::str(""));
    py::object handler = bound_call(
        "run_current_root_handler",
        [](py::object owner, const std::string& id_attr, const std::string& target,
           py::list my_id, py::object event) {
            py::object current = attr_or(owner, id_attr.c_str(), py::none());
            if (current.is_none() || py::str(current).cast<std::string>() !=
                                         py::str(my_id[0]).cast<std::string>())
                return;
            owner.attr(target.c_str())(event);
        },
        self, id_attr, target, my_id);
    py::object funcid = self.attr("main").attr("bind")(sequence, handler, "+");
    my_id[0] = py::str(funcid);
    return funcid;
}

// ---- the keyboard focus the pulldown borrows

// The Tk path of the widget with the keyboard focus in this program; empty when it has none.
std::string focus_path(const py::object& main) {
    std::string path;
    quietly([&] { path = py::str(main.attr("tk").attr("call")("focus")).cast<std::string>(); });
    return path;
}

bool is_within(const std::string& path, const std::string& window) {
    return path == window || path.rfind(window + ".", 0) == 0;
}

// Gives the keys back to the widget that had them before the pulldown opened, when the pulldown
// still holds them: a press that closed it on a widget taking the focus keeps that focus.
void return_focus(const py::object& main, const py::object& pop, const py::object& saved) {
    if (pop.is_none() || saved.is_none()) return;
    const std::string current = focus_path(main);
    std::string pop_path;
    quietly([&] { pop_path = py::str(pop.attr("_w")).cast<std::string>(); });
    if (pop_path.empty() || !is_within(current, pop_path)) return;
    const std::string target = py::str(saved);
    if (target.empty() || is_within(target, pop_path)) return;
    quietly([&] {
        py::object tk = main.attr("tk");
        if (truthy(tk.attr("call")("winfo", "exists", target)))
            tk.attr("call")("focus", "-force", target);
    });
}

// ---- the pulldown's rows

// True when a press lies on the menu-tab button the open pulldown hangs from.
bool press_on_own_tab(const py::object& self, const py::object& event) {
    py::object anchor = state(self, "_pulldown_anchor");
    bool on = false;
    quietly([&] {
        if (widget_exists(anchor))
            on = point_on(detail::root_box(anchor), whole(event.attr("x_root")),
                          whole(event.attr("y_root")));
    });
    return on;
}

void bind_row(const py::object& self, const py::object& row, const py::object& action,
              bool hover) {
    if (hover) {
        row.attr("bind")("<Enter>", py::cpp_function([row](py::object) {
                             row.attr("configure")("bg"_a = mod("GUI_ACCENT_COLOR"),
                                                   "fg"_a = mod("GUI_ACCENT_TEXT_COLOR"));
                         }));
        row.attr("bind")("<Leave>", py::cpp_function([row](py::object) {
                             row.attr("configure")("bg"_a = "white", "fg"_a = "black");
                         }));
    }
    row.attr("bind")("<Button-1>",
                     bound_call(
                         "run_row_action",
                         [](py::object owner, py::object action, py::object event) {
                             // Where the pulldown joins over its tab's edge, a press is one on
                             // the tab: it closes the pulldown and runs nothing.
                             if (press_on_own_tab(owner, event)) {
                                 owner.attr("_close_pulldown_menu")();
                                 return;
                             }
                             owner.attr("_run_submenu_command")(action);
                         },
                         self, action));
}

void add_separator(const py::object& self, const py::object& inner) {
    py::object line = mod("TkFrame")(inner, "bg"_a = self.attr("MENU_LINE_COLOR"), "height"_a = 1,
                                     "bd"_a = 0);
    line.attr("pack")("fill"_a = "x", "padx"_a = 8, "pady"_a = 4);
    line.attr("pack_propagate")(false);
}

void add_row(const py::object& self, const py::object& inner, const std::string& key,
             const py::object& entry, const py::object& font) {
    py::object get = entry.attr("get");
    py::object command = get("cmd");
    if (detail::absent(command)) return;
    const bool disabled = get("state", "normal").equal(py::str("disabled"));
    py::object row = mod("TkLabel")(inner, "text"_a = row_label(key), "anchor"_a = "w",
                                    "font"_a = font, "bg"_a = "white",
                                    "fg"_a = disabled ? "#9A9A9A" : "black", "padx"_a = 16,
                                    "pady"_a = 4);
    row.attr("pack")("fill"_a = "x");
    if (!disabled) {
        bind_row(self, row, command, true);
        return;
    }
    py::object notice = get("notice");
    if (!detail::absent(notice)) bind_row(self, row, notice, false);
}

// The table's keys in plain string order (code points; UTF-8 bytes sort the same way).
std::vector<std::pair<std::string, py::object>> sorted_keys(const py::object& table) {
    std::vector<std::pair<std::string, py::object>> keys;
    for (py::handle key : table.attr("keys")())
        keys.emplace_back(py::str(key).cast<std::string>(), py::reinterpret_borrow<py::object>(key));
    std::sort(keys.begin(), keys.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return keys;
}

// ---- a pulldown taller than the room beside its tab

// The scrolled pulldown's first pixel row shown, kept on the pulldown window.
constexpr const char* kScrollTop = "_mv_menu_top";
constexpr long long kLeastScrollStep = 8;

struct ScrollView {
    long long content = 1;  // the rows' height
    long long view = 1;     // the pixels that show them
    long long step = 1;     // one row: a wheel notch or a scroll-bar arrow
};

void scroll_rows_to(const py::object& pop, const py::object& inner, const py::object& bar,
                    const ScrollView& v, long long offset) {
    offset = clamp_scroll(offset, v.content, v.view);
    inner.attr("place_configure")("y"_a = -offset);
    const double content = static_cast<double>(std::max(1LL, v.content));
    bar.attr("set")(offset / content, std::min(1.0, (offset + v.view) / content));
    pop.attr(kScrollTop) = offset;
}

long long scroll_top(const py::object& pop) { return whole(attr_or(pop, kScrollTop, py::int_(0))); }

// The scroll bar's command: ("moveto", fraction) or ("scroll", count, "units" or "pages").
void on_scroll_bar(py::object pop, py::object inner, py::object bar, long long content,
                   long long view, long long step, py::args args) {
    const ScrollView v{content, view, step};
    if (py::len(args) < 2) return;
    const std::string how = py::str(args[0]);
    long long offset = scroll_top(pop);
    if (how == "moveto") {
        offset = static_cast<long long>(py::float_(args[1]).cast<double>() * content);
    } else if (how == "scroll" && py::len(args) >= 3) {
        const long long count = whole(args[1]);
        const bool pages = py::str(args[2]).cast<std::string>() == "pages";
        offset += count * (pages ? std::max(step, view - step) : step);
    }
    scroll_rows_to(pop, inner, bar, v, offset);
}

// The wheel: a notch moves one row, up or down (X11 reports buttons 4 and 5, others a delta).
void on_wheel(py::object pop, py::object inner, py::object bar, long long content, long long view,
              long long step, py::object event) {
    // tkinter gives "??" for what an event of the other kind does not carry.
    auto number = [&](const char* name) {
        py::object value = attr_or(event, name, py::none());
        return py::isinstance<py::int_>(value) ? value.cast<long long>() : 0LL;
    };
    const long long num = number("num");
    const long long delta = number("delta");
    long long rows = 0;
    if (num == 4 || num == 5)
        rows = num == 4 ? -1 : 1;
    else if (delta != 0)
        rows = delta > 0 ? -1 : 1;
    if (rows == 0) return;
    scroll_rows_to(pop, inner, bar, {content, view, step}, scroll_top(pop) + rows * step);
}

// Gives the pulldown `room` pixels of height: the rows move inside it under a scroll bar at its
// right side, by the bar and the wheel. Returns the pulldown's new size.
PulldownSize scroll_rows(const py::object& self, const py::object& pop, const py::object& inner,
                         long long req_w, long long room, long long button_w) {
    py::object bar = import_from("tkinter.ttk", "Scrollbar")(pop, "orient"_a = "vertical");
    bar.attr("update_idletasks")();
    const long long bar_w = whole(bar.attr("winfo_reqwidth")());
    const PulldownSize size = pulldown_size(req_w + bar_w, room, button_w);
    ScrollView v;
    v.content = std::max(1LL, whole(inner.attr("winfo_reqheight")()));
    v.view = std::max(1LL, size.h - 1);  // the pulldown's bottom line stays
    v.step = kLeastScrollStep;
    for (py::handle child : inner.attr("winfo_children")())
        if (py::str(child.attr("winfo_class")()).equal(py::str("Label"))) {
            v.step = std::max(v.step, whole(child.attr("winfo_reqheight")()));
            break;
        }
    inner.attr("pack_forget")();
    inner.attr("place")("x"_a = 1, "y"_a = 0, "width"_a = std::max(1LL, size.w - 2 - bar_w),
                        "height"_a = v.content);
    bar.attr("place")("x"_a = size.w - 1 - bar_w, "y"_a = 0, "width"_a = bar_w,
                      "height"_a = v.view);
    py::object bottom = mod("TkFrame")(pop, "bg"_a = self.attr("MENU_LINE_COLOR"), "height"_a = 1,
                                       "bd"_a = 0, "highlightthickness"_a = 0);
    bottom.attr("place")("x"_a = 0, "y"_a = size.h - 1, "width"_a = size.w, "height"_a = 1);
    bar.attr("configure")("command"_a = bound_call("scroll_pulldown_rows", &on_scroll_bar, pop,
                                                   inner, bar, v.content, v.view, v.step));
    py::object wheel =
        bound_call("wheel_pulldown_rows", &on_wheel, pop, inner, bar, v.content, v.view, v.step);
    for (const char* sequence : {"<MouseWheel>", "<Button-4>", "<Button-5>"})
        pop.attr("bind")(sequence, wheel);
    scroll_rows_to(pop, inner, bar, v, 0);
    return size;
}

// ---- operations

bool menu_already_open(py::object self, py::object tab_name) {
    py::object button = entry_of(state(self, "menu_buttons"), tab_name);
    py::object pop = state(self, "_pulldown_menu");
    py::object anchor = state(self, "_pulldown_anchor");
    if (button.is_none() || !button.is(anchor) || pop.is_none()) return false;
    try {
        return py::bool_(pop.attr("winfo_exists")()) && py::bool_(pop.attr("winfo_viewable")());
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return false;
    }
}

// Steps 3 to 13 of the build: the rows, the size, the place and the outline of the hidden window.
void build_pulldown(const py::object& self, const py::object& pop, const py::object& caller_widget,
                    const py::object& table) {
    py::object main = self.attr("main");
    py::object line_colour = self.attr("MENU_LINE_COLOR");
    quietly([&] { pop.attr("overrideredirect")(true); });
    quietly([&] { pop.attr("transient")(main); });
    pop.attr("configure")("bg"_a = line_colour);
    py::object inner = mod("TkFrame")(pop, "bg"_a = "white", "bd"_a = 0, "highlightthickness"_a = 0);
    inner.attr("pack")("fill"_a = "both", "expand"_a = true, "padx"_a = py::make_tuple(1, 1),
                       "pady"_a = py::make_tuple(0, 1));
    py::object font = mod("gui_font")(11, "normal");
    for (const auto& [key, key_obj] : sorted_keys(table)) {
        if (is_separator_key(key))
            add_separator(self, inner);
        else
            add_row(self, inner, key, table[key_obj], font);
    }
    pop.attr("update_idletasks")();
    const long long req_w = whole(pop.attr("winfo_reqwidth")());
    const long long button_w = whole(caller_widget.attr("winfo_width")());
    PulldownSize size = pulldown_size(req_w, whole(pop.attr("winfo_reqheight")()), button_w);
    // Held inside the work area, a pulldown taller than the room beside its tab would lie over
    // the tab, and the press meant to close it would run a row: it gets that room, and scrolls.
    const std::optional<long long> room =
        pulldown_room(detail::root_box(caller_widget),
                      detail::pulldown_work_area(self, detail::root_box(caller_widget)));
    if (room && size.h > *room) size = scroll_rows(self, pop, inner, req_w, *room, button_w);
    pop.attr("_mv_menu_w") = size.w;
    pop.attr("_mv_menu_h") = size.h;
    py::object origin = self.attr("_joined_submenu_origin")(caller_widget, size.w, size.h);
    pop.attr("geometry")(geometry_text(size.w, size.h, whole(origin[py::int_(0)]),
                                       whole(origin[py::int_(1)])));
    if (size.w > size.join + 1) {
        py::object top = mod("TkFrame")(pop, "bg"_a = line_colour, "height"_a = 1, "bd"_a = 0,
                                        "highlightthickness"_a = 0);
        top.attr("place")("x"_a = size.join, "y"_a = 0, "width"_a = size.w - size.join,
                          "height"_a = 1);
    }
    self.attr("_round_joined_submenu")(pop, size.join);
}

py::object prepare_pulldown_menu(py::object self, py::object caller_widget,
                                 py::object menu_items_func) {
    py::object table;
    try {
        table = menu_items_func();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return py::none();
    }
    py::object pop = mod("open_hidden_toplevel")(self.attr("main"));
    try {
        build_pulldown(self, pop, caller_widget, table);
    } catch (py::error_already_set& err) {
        // A hidden window that is never shown must not outlive its failed build.
        if (err.matches(PyExc_Exception)) {
            log_exception(texts::kPulldownBuildFailed, err);
            quietly([&] { pop.attr("destroy")(); });
        }
        throw;
    }
    return pop;
}

void reveal_pulldown_menu(py::object self, py::object pop, py::object caller_widget) {
    py::object main = self.attr("main");
    py::object old_pop = state(self, "_pulldown_menu");
    py::object old_anchor = state(self, "_pulldown_anchor");
    py::object old_click = state(self, kClickBindId);
    py::object old_configure = state(self, kConfigureBindId);
    self.attr(kClickBindId) = py::none();
    self.attr(kConfigureBindId) = py::none();
    // Moving from one tab's pulldown to another's keeps the focus from before the first.
    if (old_pop.is_none() || !widget_exists(old_pop))
        self.attr(kFocusReturn) = py::str(focus_path(main));
    quietly([&] { remove_root_handler(main, "<Button-1>", old_click); });
    quietly([&] { remove_root_handler(main, "<Configure>", old_configure); });
    if (!old_anchor.is_none() && !old_anchor.is(caller_widget))
        self.attr("_set_menu_corner_cap")(old_anchor, false);
    self.attr("_set_menu_corner_cap")(caller_widget, true);
    if (!old_pop.is_none() && !old_pop.is(pop))
        quietly([&] {
            if (widget_exists(old_pop)) old_pop.attr("destroy")();
        });
    self.attr("_pulldown_menu") = pop;
    self.attr("_pulldown_anchor") = caller_widget;
    quietly([&] {
        pop.attr("deiconify")();
        pop.attr("lift")();
    });
    self.attr(kClickBindId) =
        add_root_handler(self, "<Button-1>", kClickBindId, "_pulldown_click_outside");
    self.attr(kConfigureBindId) =
        add_root_handler(self, "<Configure>", kConfigureBindId, "_on_menu_host_configure");
    pop.attr("bind")("<Escape>", self.attr("_close_pulldown_menu"));
    // Without a window manager an override-redirect window takes keys only when forced.
    quietly([&] { pop.attr("focus_force")(); });
}

void close_pulldown_menu(py::object self, py::object) {
    py::object main = self.attr("main");
    py::object pop = state(self, "_pulldown_menu");
    py::object click = state(self, kClickBindId);
    py::object configure = state(self, kConfigureBindId);
    py::object focus_return = state(self, kFocusReturn);
    for (const char* name :
         {"_pulldown_menu", "_pulldown_anchor", kClickBindId, kConfigureBindId, kFocusReturn})
        self.attr(name) = py::none();
    quietly([&] { remove_root_handler(main, "<Button-1>", click); });
    quietly([&] { remove_root_handler(main, "<Configure>", configure); });
    const bool open = !pop.is_none() && widget_exists(pop);
    if (open) return_focus(main, pop, focus_return);
    if (open) quietly([&] { pop.attr("destroy")(); });
    self.attr("_hide_menu_join_caps")();
}

void pulldown_click_outside(py::object self, py::object event) {
    py::object pop = state(self, "_pulldown_menu");
    if (pop.is_none() || !widget_exists(pop)) return;
    bool inside = true;
    quietly([&] {
        inside = press_inside(whole(pop.attr("winfo_rootx")()),
                              whole(pop.attr("winfo_rooty")()),
                              whole(pop.attr("winfo_width")()),
                              whole(pop.attr("winfo_height")()),
                              whole(event.attr("x_root")),
                              whole(event.attr("y_root")));
    });
    if (!inside) self.attr("_close_pulldown_menu")();
}

void on_menu_host_configure(py::object self, py::object event) {
    bool host = false;
    quietly([&] { host = event.attr("widget").is(self.attr("main")); });
    if (host) self.attr("_place_joined_submenu")();
}

void run_submenu_command(py::object self, py::object command) {
    self.attr("_close_pulldown_menu")();
    command();
}

void on_menu_tab_button(py::object self, py::object tab_name) {
    py::object page = entry_of(state(self, "tabs_dict"), tab_name);
    if (page.is_none()) return;
    if (py::bool_(self.attr("_menu_already_open")(tab_name))) return;
    py::object button = entry_of(state(self, "menu_buttons"), tab_name);
    py::object operation = entry_of(state(self, "menu_item_funcs"), tab_name);
    if (button.is_none() || operation.is_none()) return;
    py::object pop = self.attr("_prepare_pulldown_menu")(button, operation);
    py::object notebook = self.attr("notebook");
    bool current = false;
    quietly([&] { current = py::str(notebook.attr("select")()).equal(py::str(page)); });
    if (!current) {
        self.attr("_fit_menu_toolbar_width")(page);
        try {
            notebook.attr("select")(page);
        } catch (py::error_already_set& err) {
            rethrow_unless_exception(err);
            if (!pop.is_none()) quietly([&] { pop.attr("destroy")(); });
            return;
        }
    }
    if (pop.is_none()) return;
    self.attr("_reveal_pulldown_menu")(pop, button);
}

}  // namespace

void register_pulldown(py::object cls) {
    def(cls, "_on_menu_tab_button", &on_menu_tab_button, py::arg("tab_name"));
    def(cls, "_menu_already_open", &menu_already_open, py::arg("tab_name"));
    def(cls, "_prepare_pulldown_menu", &prepare_pulldown_menu, py::arg("caller_widget"),
        py::arg("menu_items_func"));
    def(cls, "_reveal_pulldown_menu", &reveal_pulldown_menu, py::arg("pop"),
        py::arg("caller_widget"));
    def(cls, "_close_pulldown_menu", &close_pulldown_menu, py::arg("event") = py::none());
    def(cls, "_pulldown_click_outside", &pulldown_click_outside, py::arg("event"));
    def(cls, "_on_menu_host_configure", &on_menu_host_configure, py::arg("event"));
    def(cls, "_run_submenu_command", &run_submenu_command, py::arg("command"));
}

}  // namespace wm::menus
