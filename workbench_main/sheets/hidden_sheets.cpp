// The list of the sheets whose tabs the bar cannot show, opened from the overflow tab. However many
// sheets are open it fits the screen: it has as many rows as the work area has room for, below
// the overflow tab or above it, and the scroll bar, the wheel and the keys (arrows, Page Up, Page
// Down, Home, End) reach the others. A click or Return shows the sheet; Escape, or a press
// anywhere else in the program, closes the list.
#include <algorithm>
#include <string>

#include "sheets/sheet_logic.h"
#include "sheets/sheets.h"

namespace wm::sheets {
namespace {

using namespace pybind11::literals;

constexpr const char* kOpenList = "_hidden_sheets_list";
// A press that closed the list on the overflow tab: the release that follows must not open it again.
constexpr const char* kSkipRelease = "_mv_skip_release";
constexpr long long kLeastWidth = 120;
constexpr long long kBorder = 1;  // the line around the list, in the pulldowns' colour
constexpr long long kInsetLeft = 12, kInsetRight = 4, kInsetY = 3;

// The sheets without a painted tab, in the notebook's order.
py::list hidden_sheet_names(const py::object& self) {
    py::dict name_of_page;
    for (const auto& [name, page] : items_of(self.attr("sheetframes"))) name_of_page[py::str(page)] = name;
    py::object painted = py::getattr(self, "sheet_tab_buttons", py::dict());
    py::list hidden;
    for (py::handle page : self.attr("nb").attr("tabs")()) {
        py::object name = name_of_page.attr("get")(py::str(page));
        if (!name.is_none() && !painted.contains(name)) hidden.append(name);
    }
    return hidden;
}

// Closes the open list; the keys it had go back to the shown sheet.
void close_list(const py::object& self) {
    py::object list = attr_or(self, kOpenList, py::none());
    self.attr(kOpenList) = py::none();
    if (!widget_exists(list)) return;
    try {
        list.attr("grab_release")();
        list.attr("destroy")();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
    force_keys_to_shown_sheet(self);
}

bool inside(const py::object& widget, const py::object& event) {
    const long long x = whole(event.attr("x_root")) - whole(widget.attr("winfo_rootx")());
    const long long y = whole(event.attr("y_root")) - whole(widget.attr("winfo_rooty")());
    return x >= 0 && y >= 0 && x < whole(widget.attr("winfo_width")()) &&
           y < whole(widget.attr("winfo_height")());
}

void show_chosen(const py::object& self, const py::object& listbox, const py::object& index) {
    py::object name = listbox.attr("get")(index);
    close_list(self);
    self.attr("_on_sheet_tab_button")(name);
}

void on_release(py::object self, py::object listbox, py::object event) {
    if (!inside(listbox, event) || py::len(listbox.attr("curselection")()) == 0) return;
    show_chosen(self, listbox, listbox.attr("nearest")(event.attr("y")));
}

void on_return(py::object self, py::object listbox, py::object) {
    py::tuple chosen = listbox.attr("curselection")();
    if (py::len(chosen) > 0) show_chosen(self, listbox, chosen[0]);
}

// The row under the pointer is the one a click or Return shows, as in a menu.
void on_motion(py::object, py::object listbox, py::object event) {
    py::object index = listbox.attr("nearest")(event.attr("y"));
    listbox.attr("selection_clear")(0, "end");
    listbox.attr("selection_set")(index);
    listbox.attr("activate")(index);
}

// Home and End go to the first and the last sheet, as in a menu (a list box's own keys would
// scroll its text sideways).
py::object on_jump(py::object listbox, py::object index, py::object) {
    listbox.attr("selection_clear")(0, "end");
    listbox.attr("selection_set")(index);
    listbox.attr("activate")(index);
    listbox.attr("see")(index);
    return py::str("break");
}

void on_escape(py::object self, py::object) { close_list(self); }

// While the list is open it holds the pointer: a press outside it closes it.
void on_press(py::object self, py::object list, py::object event) {
    if (whole(event.attr("num")) > 3 || inside(list, event)) return;
    py::object more = attr_or(self, "sheet_tab_more", py::none());
    if (widget_exists(more) && inside(more, event)) more.attr(kSkipRelease) = true;
    close_list(self);
}

void take_pointer_and_keys(py::object list, py::object listbox, py::object event) {
    if (!py::object(event.attr("widget")).is(list)) return;
    try {
        list.attr("grab_set")();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
    try {
        listbox.attr("focus_force")();  // an override-redirect window takes keys only when forced
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
}

void popup_hidden_sheet_tabs(py::object self, py::object) {
    py::object more = attr_or(self, "sheet_tab_more", py::none());
    if (!widget_exists(more)) return;
    if (truthy(attr_or(more, kSkipRelease, py::bool_(false)))) {
        more.attr(kSkipRelease) = false;
        return;
    }
    close_list(self);
    py::list names = hidden_sheet_names(self);
    if (py::len(names) == 0) return;

    py::object main = self.attr("main");
    py::object list = mod("open_hidden_toplevel")(main);
    self.attr(kOpenList) = list;
    try {
        list.attr("overrideredirect")(true);
        list.attr("transient")(main);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
    // A white box inside a line of the pulldowns' colour, its rows set in from the left as a
    // pulldown's are.
    list.attr("configure")("bg"_a = self.attr("MENU_LINE_COLOR"));
    py::object box = mod("TkFrame")(list, "bg"_a = "white", "bd"_a = 0, "highlightthickness"_a = 0);
    box.attr("pack")("fill"_a = "both", "expand"_a = true, "padx"_a = kBorder, "pady"_a = kBorder);
    py::object listbox = import_from("tkinter", "Listbox")(
        box, "font"_a = mod("gui_font")(11, "normal"), "bd"_a = 0, "highlightthickness"_a = 0,
        "activestyle"_a = "none", "selectmode"_a = "browse", "exportselection"_a = false,
        "bg"_a = "white", "fg"_a = "black", "selectbackground"_a = mod("GUI_ACCENT_COLOR"),
        "selectforeground"_a = mod("GUI_ACCENT_TEXT_COLOR"), "selectborderwidth"_a = 0,
        "width"_a = 0, "height"_a = 1);
    listbox.attr("insert")("end", *names);
    listbox.attr("selection_set")(0);
    listbox.attr("activate")(0);
    listbox.attr("update_idletasks")();
    const long long row_h = whole(listbox.attr("winfo_reqheight")());
    const long long count = static_cast<long long>(py::len(names));
    const long long chrome = 2 * (kBorder + kInsetY);

    ScreenArea area{0, 0, whole(main.attr("winfo_screenwidth")()),
                    whole(main.attr("winfo_screenheight")())};
    if (const std::optional<ScreenArea> work = screen_work_area(main)) area = *work;
    const long long tab_x = whole(more.attr("winfo_rootx")());
    const long long tab_y = whole(more.attr("winfo_rooty")());
    const long long tab_h = whole(more.attr("winfo_height")());
    // A very long name is cut at half the work area's width rather than run off it.
    long long width = 2 * kBorder + kInsetLeft + kInsetRight +
                      std::min(std::max(whole(listbox.attr("winfo_reqwidth")()), kLeastWidth),
                               std::max(kLeastWidth, (area.right - area.left) / 2));
    ListPlacement at = place_sheet_list(tab_x, tab_y, tab_h, width, count, row_h, chrome,
                                        area.left, area.top, area.right, area.bottom);
    if (at.rows < count) {
        py::object bar = import_from("tkinter.ttk", "Scrollbar")(box, "orient"_a = "vertical",
                                                                 "command"_a = listbox.attr("yview"));
        listbox.attr("configure")("yscrollcommand"_a = bar.attr("set"));
        bar.attr("pack")("side"_a = "right", "fill"_a = "y");
        bar.attr("update_idletasks")();
        width += whole(bar.attr("winfo_reqwidth")());
        at = place_sheet_list(tab_x, tab_y, tab_h, width, count, row_h, chrome, area.left,
                              area.top, area.right, area.bottom);
    }
    listbox.attr("pack")("side"_a = "left", "fill"_a = "both", "expand"_a = true,
                         "padx"_a = py::make_tuple(kInsetLeft, kInsetRight), "pady"_a = kInsetY);
    list.attr("geometry")(std::to_string(width) + "x" + std::to_string(at.rows * row_h + chrome) +
                          "+" + std::to_string(at.x) + "+" + std::to_string(at.y));

    listbox.attr("bind")("<Motion>", bound_call("hover_hidden_sheet", &on_motion, self, listbox));
    listbox.attr("bind")("<ButtonRelease-1>",
                         bound_call("show_hidden_sheet", &on_release, self, listbox));
    listbox.attr("bind")("<Return>", bound_call("show_active_sheet", &on_return, self, listbox));
    listbox.attr("bind")("<Home>", bound_call("first_hidden_sheet", &on_jump, listbox, 0));
    listbox.attr("bind")("<End>", bound_call("last_hidden_sheet", &on_jump, listbox, "end"));
    list.attr("bind")("<Escape>", bound_call("close_hidden_sheets", &on_escape, self));
    list.attr("bind")("<ButtonPress>",
                      bound_call("press_beside_hidden_sheets", &on_press, self, list), "+");
    list.attr("bind")("<Map>",
                      bound_call("hold_hidden_sheets", &take_pointer_and_keys, list, listbox), "+");
    list.attr("deiconify")();
    list.attr("lift")();
}

}  // namespace

void register_hidden_sheets(py::object cls) {
    def(cls, "_popup_hidden_sheet_tabs", &popup_hidden_sheet_tabs, py::arg("event") = py::none());
}

}  // namespace wm::sheets
