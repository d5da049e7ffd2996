// The sheet edit row under the menu toolbar: cell navigation, its hint and nine edit buttons.
#include <algorithm>
#include <array>
#include <string>

#include "menus/operations.h"
#include "sheets/sheets.h"
#include "sheets/texts.h"

namespace wm::sheets {
namespace {

using namespace pybind11::literals;

struct EditButton {
    const char* kind;
    const char* tooltip;
};

// The four groups of the row, in order.
const std::array<std::array<EditButton, 4>, 4> kGroups = {{
    {{{"edit", texts::kTipEditCell}}},
    {{{"cut", texts::kTipCut}, {"copy", texts::kTipCopy}, {"paste", texts::kTipPaste},
      {"delete", texts::kTipDelete}}},
    {{{"insert_rows", texts::kTipInsertRows}, {"delete_rows", texts::kTipDeleteRows}}},
    {{{"insert_columns", texts::kTipInsertColumns}, {"delete_columns", texts::kTipDeleteColumns}}},
}};

py::object square_sheet_icon_button(py::object, py::object parent, py::object image,
                                    py::object command) {
    py::object button = mod("ctk").attr("CTkButton")(
        parent, "text"_a = "", "image"_a = image, "command"_a = command, "width"_a = 32,
        "height"_a = 32, "corner_radius"_a = 0, "border_spacing"_a = 0, "border_width"_a = 0,
        "fg_color"_a = "transparent", "hover_color"_a = py::make_tuple("gray80", "gray30"));
    button.attr("pack")("side"_a = "left", "padx"_a = 1, "pady"_a = 2);
    return button;
}

void separator(const py::object& self, const py::object& parent, int height, int padx_left,
               int padx_right) {
    menus::op::pack_toolbar_separator(self, parent, height, 2, padx_left, padx_right);
}

// The notice is looked up when the button is pressed, so a replaced toolbox function is used.
void show_cell_navigation(py::object main) { mod("show_cell_navigation_notice")(main); }

py::object add_icon_button(const py::object& self, const py::object& parent, const char* kind,
                           const py::object& command, const char* tooltip) {
    py::object image = self.attr("_sheet_edit_icon")(kind);
    self.attr("sheet_edit_images").attr("append")(image);
    py::object button = self.attr("_square_sheet_icon_button")(parent, image, command);
    mod("ToolTip").attr("createToolTip")(button, tooltip);
    return button;
}

void add_sheet_edit_icons(py::object self) {
    py::object group = mod("ctk").attr("CTkFrame")(self.attr("sheet_nav_bar"),
                                                   "fg_color"_a = "transparent",
                                                   "corner_radius"_a = 0);
    group.attr("pack")("side"_a = "left", "anchor"_a = "n", "padx"_a = py::make_tuple(2, 0));
    if (!py::hasattr(self, "sheet_edit_images")) self.attr("sheet_edit_images") = py::list();
    separator(self, group, 32, 4, 4);
    bool first = true;
    for (const auto& buttons : kGroups) {
        if (!first) separator(self, group, 32, 4, 4);
        first = false;
        for (const EditButton& b : buttons) {
            if (b.kind == nullptr) break;
            add_icon_button(self, group, b.kind,
                            partial(self.attr("_sheet_toolbar_action"), py::str(b.kind)),
                            b.tooltip);
        }
    }
}

void add_sheet_edit_toolbar(py::object self) {
    py::object main = self.attr("main");
    py::object row = mod("ctk").attr("CTkFrame")(main, "fg_color"_a = "transparent",
                                                 "corner_radius"_a = 0);
    row.attr("pack")("side"_a = "top", "fill"_a = "x", "expand"_a = false, "padx"_a = 6,
                     "pady"_a = py::make_tuple(0, 2));
    self.attr("sheet_nav_bar") = row;
    self.attr("sheet_edit_images") = py::list();
    separator(self, row, 32, 2, 8);
    py::object show_notice = py::cpp_function(&show_cell_navigation);
    add_icon_button(self, row, "arrows", partial(show_notice, main), texts::kTipCellNavigation);
    py::object hint = mod("ctk").attr("CTkLabel")(
        row, "text"_a = texts::kCellNavigationHint,
        "font"_a = py::make_tuple(mod("GUI_FONT_FAMILY"), mod("GUI_CTK_SIZE")),
        "text_color"_a = "black", "fg_color"_a = "transparent");
    hint.attr("pack")("side"_a = "left", "padx"_a = py::make_tuple(0, 4), "pady"_a = 2);
    self.attr("_sheet_nav_hint") = hint;
    self.attr("_add_sheet_edit_icons")();
    separator(self, row, 30, 5, 5);
    // The hint follows the row's width.
    bind_beside(row, "<Configure>", self.attr("_fit_sheet_edit_row"));
}

// The pixels a pack `padx` takes on both sides: one number for each side, or a pair.
long long padding_of(const py::object& padx) {
    if (py::isinstance<py::tuple>(padx) || py::isinstance<py::list>(padx)) {
        long long total = 0;
        for (py::handle side : padx) total += whole(side);
        return total;
    }
    return 2 * whole(padx);
}

long long packed_extent(const py::object& widget) {
    return whole(widget.attr("winfo_reqwidth")()) + padding_of(widget.attr("pack_info")()["padx"]);
}

// On a narrow window the row's last controls (the preferences strip beside the edit buttons)
// would be cut off. The hint gives way first by wrapping onto a second line, which the row's
// buttons leave room for; then, as it only repeats what the navigation button explains, down to
// its arrows, then to nothing. It comes back whole on one line where the row has the room.
// The row's own requested width follows a new text only at idle time, but the text label inside
// the hint asks for its size at once, so each form is tried on it.
struct HintForm {
    const char* text;
    bool wrapped;
};

void fit_sheet_edit_row(py::object self, py::object /*event*/) {
    py::object row = attr_or(self, "sheet_nav_bar", py::none());
    py::object hint = attr_or(self, "_sheet_nav_hint", py::none());
    if (!widget_exists(row) || !widget_exists(hint)) return;
    try {
        const long long available = whole(row.attr("winfo_width")());
        if (available <= 1) return;  // not laid out yet
        py::object label = hint.attr("_label");
        long long others = padding_of(hint.attr("pack_info")()["padx"]);
        for (py::handle slave : row.attr("pack_slaves")())
            if (!slave.is(hint)) others += packed_extent(py::reinterpret_borrow<py::object>(slave));
        const long long label_padding = padding_of(label.attr("grid_info")()["padx"]);
        const long long room = available - others - label_padding;
        long long line_w = 0, line_h = 0;  // the whole hint on one line
        const HintForm forms[] = {{texts::kCellNavigationHint, false},
                                  {texts::kCellNavigationHint, true},
                                  {texts::kCellNavigationArrows, false},
                                  {"", false}};
        for (const HintForm& form : forms) {
            // Two lines of about equal length, or as wide as the row allows.
            const long long wrap = form.wrapped ? std::min(room, line_w * 3 / 5) : 0;
            if (form.wrapped && wrap <= 0) continue;
            if (std::string(py::str(hint.attr("cget")("text"))) != form.text ||
                whole(hint.attr("cget")("wraplength")) != wrap)
                hint.attr("configure")("text"_a = form.text, "wraplength"_a = wrap,
                                       "justify"_a = "left");
            const long long width = whole(label.attr("winfo_reqwidth")());
            const long long height = whole(label.attr("winfo_reqheight")());
            if (line_h == 0) {
                line_w = width;
                line_h = height;
            }
            if (others + width + label_padding <= available &&
                (!form.wrapped || height <= 2 * line_h))
                break;
        }
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
}

bool is_cell_kind(const std::string& k) {
    return k == "cut" || k == "copy" || k == "paste" || k == "delete";
}

const char* grid_operation(const std::string& k) {
    if (k == "insert_rows") return "addRows";
    if (k == "delete_rows") return "deleteRow";
    if (k == "insert_columns") return "addColumn";
    if (k == "delete_columns") return "deleteColumn";
    return nullptr;
}

void sheet_toolbar_action(py::object self, py::object kind) {
    py::object grid = self.attr("getCurrentData")();
    if (grid.is_none()) return;
    py::object cells = py::getattr(grid, "sheet", py::none());
    const std::string k = py::isinstance<py::str>(kind) ? kind.cast<std::string>() : std::string();
    try {
        if (k == "edit") {
            if (!cells.is_none()) cells.attr("open_cell")();
            return;
        }
        if (is_cell_kind(k)) {
            if (!cells.is_none()) cells.attr(k.c_str())();
        } else if (const char* op = grid_operation(k)) {
            grid.attr(op)();
        } else {
            return;
        }
        if (!cells.is_none()) cells.attr("focus_set")();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        log_warning(texts::kToolbarActionFailed + std::string(py::str(kind)) +
                    texts::kToolbarActionFailedMid + error_text(err));
    }
}

}  // namespace

void register_edit_toolbar(py::object cls) {
    def(cls, "_square_sheet_icon_button", &square_sheet_icon_button, py::arg("parent"),
        py::arg("image"), py::arg("command"));
    def(cls, "_add_sheet_edit_toolbar", &add_sheet_edit_toolbar);
    def(cls, "_add_sheet_edit_icons", &add_sheet_edit_icons);
    def(cls, "_sheet_toolbar_action", &sheet_toolbar_action, py::arg("kind"));
    def(cls, "_fit_sheet_edit_row", &fit_sheet_edit_row, py::arg("event") = py::none());
}

}  // namespace wm::sheets
