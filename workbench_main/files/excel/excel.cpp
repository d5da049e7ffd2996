// What the other rooms use of the workbooks: which reader a file needs and whether a Save can
// write it back.
#include "files/excel/excel.h"

#include "files/common.h"
#include "files/rules.h"
#include "text_rules.h"

namespace wm::files::excel {

void register_reader(py::object cls);
void register_writer(py::object cls);
void register_parts(py::object cls);

namespace {

// What tells that a file is still the one a sheet was linked to: its identity, size and time of
// change, and the path it was reached by.
py::object stamp_of(const py::object& path) {
    try {
        py::object st = mod("os").attr("stat")(path);
        return py::make_tuple(py::bytes(text_path_key_of(path)), st.attr("st_dev"), st.attr("st_ino"),
                              st.attr("st_size"), st.attr("st_mtime_ns"));
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return py::none();
    }
}

}  // namespace

std::string source_kind(const std::string& path) {
    return ascii_lower(rules::extension(path)) == ".xls" ? "xls" : "xlsx";
}

Workbook read_workbook(const py::object& self, const py::object& path) {
    const bool legacy = source_kind(path_bytes(path)) == "xls";
    py::object tables = self.attr(legacy ? "_read_xls_tables" : "_read_xlsx_display_tables")(path);
    Workbook book;
    book.written_back = py::bool_(attr_or(tables, kWrittenBackAttribute, py::bool_(true)));
    book.sheets = items_of(tables);
    return book;
}

bool writes_back(const py::object& self, const py::object& path) {
    return source_kind(path_bytes(path)) == "xls" ||
           py::bool_(self.attr("_workbook_writes_back")(path));
}

py::object linked_stamp(const py::object& path) { return stamp_of(path); }

void remember_linked_file(const py::object& grid, const py::object& stamp) {
    grid.attr("source_stamp") = stamp;
}

bool may_write_over(const py::object& self, const py::object& grid, const py::object& path) {
    if (!py::bool_(mod("os").attr("path").attr("lexists")(path))) return true;
    py::object known = attr_or(grid, "source_stamp", py::none());
    if (!known.is_none()) {
        py::object now = stamp_of(path);
        if (now.is_none() || py::tuple(known)[0].not_equal(py::tuple(now)[0])) {
            // Linked by another path since, or gone: the stamp tells nothing of this file.
        } else if (!known.equal(now)) {
            return false;
        }
    }
    return writes_back(self, path);
}

void register_excel(py::object cls) {
    register_reader(cls);
    register_writer(cls);
    register_parts(cls);
}

}  // namespace wm::files::excel
