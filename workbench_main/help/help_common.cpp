/*
 * Small calls from C++ into the Python window object and the updater's mapping, shared by the
 * other help sources.
 */
#include "help/help_common.h"

#include "help/texts.h"

namespace wm::help {

using namespace pybind11::literals;

void notice(const py::object& self, const std::string& title, const std::string& text) {
    mod("show_plain_notice")(title, text, "parent"_a = self.attr("main"));
}

std::string latest_version(const py::object& update_info) {
    // An empty mapping is falsy in Python, so it ends here just like None.
    if (update_info.is_none() || !py::bool_(update_info)) return "";
    py::str key(texts::kLatestVersionKey);
    // Testing for the key first keeps a missing one from raising KeyError.
    if (!update_info.attr("__contains__")(key).cast<bool>()) return "";
    return py::str(update_info[key]);
}

void place_status_strip(const py::object& self) {
    py::object strip = self.attr("status_bar");
    // The strip's lower left corner sits on the parent's, and relwidth 1.0 keeps it full width
    // when the window is resized.
    strip.attr("place")("relx"_a = 0, "rely"_a = 1.0, "anchor"_a = "sw", "relwidth"_a = 1.0);
    strip.attr("lift")();
}

}  // namespace wm::help
