// The menu and toolbar table operations of the seven tabs.
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "commands/builders.h"
#include "commands/catalogue.h"
#include "sheet_io/sheet_kinds.h"

namespace wm::commands {
namespace {

// The fixed rows of the Create Data Sheet tab: a row and a separator for each data type, in the
// order of the sheet kinds. The toolbar's last separator leads into the catalogue and is named
// after its first category.
struct CreateRows {
    std::deque<std::string> keys;  // the texts the rows point to; a deque never moves them
    std::vector<TableRow> menu;
    std::vector<TableRow> toolbar;
    long oecd_start = 1;  // the running number of the catalogue's first menu entry

    const char* keep(std::string key) { return keys.emplace_back(std::move(key)).c_str(); }
};

CreateRows make_create_rows() {
    CreateRows rows;
    std::vector<const sheet_io::SheetKind*> types;
    for (const sheet_io::SheetKind& kind : sheet_io::sheet_kinds())
        if (kind.is_data_type()) types.push_back(&kind);
    long number = 1;
    for (std::size_t i = 0; i < types.size(); ++i) {
        const sheet_io::SheetKind& kind = *types[i];
        const sheet_io::CreateRow& row = kind.create_row;
        rows.menu.push_back(kOp(rows.keep(numbered_key(number++, row.menu_text)), kind.maker));
        rows.menu.push_back(kSep(rows.keep(numbered_key(number++, "sep"))));
        rows.toolbar.push_back(kToolOp(row.button, kind.maker, row.icon, row.button));
        const bool last = i + 1 == types.size();
        rows.toolbar.push_back(
            kSep(last ? rows.keep(std::string("sep_") + kOecdTests[0].category) : row.separator));
    }
    rows.oecd_start = number;
    return rows;
}

const CreateRows& create_rows() {
    static const CreateRows rows = make_create_rows();
    return rows;
}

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
    const CreateRows& rows = create_rows();
    return with_tests(menu_table(self, rows.menu.data(), rows.menu.size()),
                      self.attr("_oecd_test_menu_items")("create", rows.oecd_start));
}
py::dict enter_data_toolbar_items(py::object self) {
    const CreateRows& rows = create_rows();
    return with_tests(toolbar_table(self, rows.toolbar.data(), rows.toolbar.size()),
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
