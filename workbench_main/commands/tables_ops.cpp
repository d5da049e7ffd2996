// The menu and toolbar table operations of the seven tabs.
#include "commands/builders.h"

namespace wm::commands {
namespace {

// A fixed table followed by the catalogue's entries for the tab.
py::dict with_tests(py::dict table, py::object fragment) {
    table.attr("update")(fragment);
    return table;
}

template <const auto& Rows>
py::dict menu(py::object self) {
    return menu_table(self, Rows);
}
template <const auto& Rows>
py::dict toolbar(py::object self) {
    return toolbar_table(self, Rows);
}

py::dict enter_data_menu_items(py::object self) {
    return with_tests(menu_table(self, kCreateMenu),
                      self.attr("_oecd_test_menu_items")("create", kCreateOecdStart));
}
py::dict enter_data_toolbar_items(py::object self) {
    return with_tests(toolbar_table(self, kCreateToolbar),
                      self.attr("_oecd_test_toolbar_items")("create"));
}
py::dict endpoint_menu_items(py::object self) {
    return with_tests(menu_table(self, kEndpointMenu),
                      self.attr("_oecd_test_menu_items")("endpoint", kEndpointOecdStart));
}
py::dict endpoint_toolbar_items(py::object self) {
    return with_tests(toolbar_table(self, kEndpointToolbar),
                      self.attr("_oecd_test_toolbar_items")("endpoint"));
}

}  // namespace

void register_tables(py::object cls) {
    def(cls, "file_menu_items", &menu<kFileMenu>);
    def(cls, "file_toolbar_items", &toolbar<kFileToolbar>);
    def(cls, "enter_data_menu_items", &enter_data_menu_items);
    def(cls, "enter_data_toolbar_items", &enter_data_toolbar_items);
    def(cls, "data_sheet_menu_items", &menu<kSheetMenu>);
    def(cls, "data_sheet_menu_toolbar_items", &toolbar<kSheetToolbar>);
    def(cls, "endpoint_menu_items", &endpoint_menu_items);
    def(cls, "endpoint_toolbar_items", &endpoint_toolbar_items);
    def(cls, "statistics_menu_items", &menu<kStatisticsMenu>);
    def(cls, "statistics_toolbar_items", &toolbar<kStatisticsToolbar>);
    def(cls, "glp_menu_items", &menu<kGlpMenu>);
    def(cls, "glp_toolbar_items", &toolbar<kGlpToolbar>);
    def(cls, "help_menu_items", &menu<kHelpMenu>);
    def(cls, "help_toolbar_items", &toolbar<kHelpToolbar>);
}

}  // namespace wm::commands
