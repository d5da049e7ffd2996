// Filling a tab's toolbar page with icon buttons from its toolbar table, once.
#include "menus/menus.h"
#include "sheets/operations.h"

namespace wm::menus {
namespace {

using namespace pybind11::literals;

void pack_page_separator(const py::object& frame) {
    py::object sep = mod("ctk").attr("CTkFrame")(frame, "width"_a = 2, "height"_a = 32,
                                                 "fg_color"_a = py::make_tuple("gray70", "gray30"));
    sep.attr("pack")("side"_a = "left", "padx"_a = py::make_tuple(4, 4), "pady"_a = 2);
}

// The press handler of a disabled button: the event is not needed, only the notice runs. The
// notice command holds the main window, so the handler holds it through a partial.
py::object notice_on_press(py::object notice) {
    return bound_call(
        "notice_on_press", [](py::object command, py::object) { command(); }, notice);
}

void add_toolbar_buttons(py::object self, py::object frame, py::object toolbar_items_func) {
    py::object table = toolbar_items_func();
    for (py::handle value : table.attr("values")()) {
        if (value.is_none()) {
            pack_page_separator(frame);
            continue;
        }
        py::object get = value.attr("get");
        py::object image = get("img");
        py::object command = get("cmd");
        py::object tooltip = get("tooltip");
        py::object state = get("state", "normal");
        if (detail::absent(image) || detail::absent(command)) continue;
        py::object button = sheets::op::square_sheet_icon_button(self, frame, image, command);
        if (state.equal(py::str("disabled"))) {
            button.attr("configure")("state"_a = "disabled");
            py::object notice = get("notice");
            if (!detail::absent(notice))
                button.attr("bind")("<Button-1>", notice_on_press(notice), "add"_a = "+");
        }
        if (!detail::absent(tooltip)) mod("ToolTip").attr("createToolTip")(button, tooltip);
    }
}

}  // namespace

void register_toolbar_pages(py::object cls) {
    def(cls, "add_toolbar_buttons", &add_toolbar_buttons, py::arg("frame"),
        py::arg("toolbar_items_func"));
}

}  // namespace wm::menus
