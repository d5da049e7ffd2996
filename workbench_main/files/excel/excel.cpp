// What the other rooms use of the workbooks: which reader a file needs and whether a Save can
// write it back.
#include "files/excel/excel.h"

#include "files/rules.h"
#include "text_rules.h"

namespace wm::files::excel {

void register_reader(py::object cls);
void register_writer(py::object cls);
void register_parts(py::object cls);

std::string source_kind(const std::string& path) {
    return ascii_lower(rules::extension(path)) == ".xls" ? "xls" : "xlsx";
}

Worksheets read_worksheets(const py::object& self, const py::object& path) {
    const bool legacy = source_kind(path_bytes(path)) == "xls";
    return items_of(self.attr(legacy ? "_read_xls_tables" : "_read_xlsx_display_tables")(path));
}

bool writes_back(const py::object& self, const py::object& path) {
    return source_kind(path_bytes(path)) == "xls" ||
           py::bool_(self.attr("_workbook_writes_back")(path));
}

void register_excel(py::object cls) {
    register_reader(cls);
    register_writer(cls);
    register_parts(cls);
}

}  // namespace wm::files::excel
