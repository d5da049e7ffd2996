// Opening an Excel workbook as data sheets: an OECD TG 211 or TG 210 workbook as one sheet per
// worksheet, forming its sets; any other workbook as one sheet with its worksheets stacked.
#include "sheet_io/excel_import.h"

#include <algorithm>
#include <cctype>
#include <numeric>

#include "sheet_io/sheet_io.h"
#include "sheet_io/texts.h"

using namespace pybind11::literals;

namespace wm::sheet_io {

namespace {
const std::vector<std::string>& set_roles(SetKind kind) {
    static const std::vector<std::string> oecd211{"offspring", "parent"};
    static const std::vector<std::string> oecd210{"embryo", "larva", "fish"};
    return kind == SetKind::Oecd211 ? oecd211 : oecd210;
}
constexpr int kUnrankedRole = 9;
}  // namespace

int set_role_rank(SetKind kind, const std::string& role) {
    const auto& roles = set_roles(kind);
    auto it = std::find(roles.begin(), roles.end(), role);
    return it == roles.end() ? kUnrankedRole : static_cast<int>(it - roles.begin());
}

bool roles_complete_set(SetKind kind, const std::vector<std::string>& roles) {
    for (const std::string& wanted : set_roles(kind))
        if (std::find(roles.begin(), roles.end(), wanted) == roles.end()) return false;
    return true;
}

std::vector<std::size_t> set_open_order(SetKind kind, const std::vector<std::string>& roles) {
    std::vector<std::size_t> order(roles.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return set_role_rank(kind, roles[a]) < set_role_rank(kind, roles[b]);
    });
    return order;
}

namespace {

struct SetSpec {
    SetKind kind;
    const char* maker;
    const char* role_function;
    const char* stamp;
};
constexpr SetSpec kOecd211{SetKind::Oecd211, "make_oecd211_sheet", "oecd211_sheet_role",
                           "_stamp_oecd211_pairs"};
constexpr SetSpec kOecd210{SetKind::Oecd210, "make_oecd210_sheet", "oecd210_sheet_role",
                           "_stamp_oecd210_pairs"};

bool truthy(const py::handle& value) { return py::bool_(py::reinterpret_borrow<py::object>(value)); }

struct Worksheet {
    py::object title;
    py::object table;
};

std::string lower_extension(const py::object& path) {
    std::string ext = py::str(mod("os").attr("path").attr("splitext")(path)[py::int_(1)]);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

py::object ask_workbook_path(const py::object& self) {
    py::list filetypes;
    filetypes.append(py::make_tuple("xlsx", "*.xlsx"));
    filetypes.append(py::make_tuple("xls", "*.xls"));
    filetypes.append(py::make_tuple("All files", "*.*"));
    return mod("filedialog").attr("askopenfilename")(
        "parent"_a = self.attr("master"), "defaultextension"_a = ".xlsx",
        "initialdir"_a = mod("os").attr("getcwd")(), "filetypes"_a = filetypes);
}

// The files subsystem owns both readers: all-text tables, keyed by worksheet title in workbook order.
std::vector<Worksheet> read_workbook(const py::object& self, const py::object& path, bool legacy) {
    py::object book = self.attr(legacy ? "_read_xls_tables" : "_read_xlsx_display_tables")(path);
    std::vector<Worksheet> sheets;
    for (py::handle item : book.attr("items")()) sheets.push_back({item[py::int_(0)], item[py::int_(1)]});
    return sheets;
}

std::vector<std::string> worksheet_roles(const SetSpec& spec, const std::vector<Worksheet>& book) {
    py::object role_of = py::module_::import(spec.maker).attr(spec.role_function);
    std::vector<std::string> roles;
    for (const Worksheet& ws : book) roles.push_back(py::str(role_of(ws.table.attr("columns"))));
    return roles;
}

bool text_is_english(const py::object& self, const py::object& table, const py::object& name) {
    return truthy(mod("sheet_text_is_english")(self.attr("main"), table, name, "row_offset"_a = 2));
}

void log_not_english(const py::object& path) {
    log_warning(texts::kExcelNotEnglishLog + std::string(py::str(path)));
}

py::object add_linked_sheet(py::object& self, const py::object& name, const py::object& table,
                            bool select, const py::object& path, const char* kind) {
    return self.attr("addSheet")("sheetname"_a = self.attr("_unique_sheet_name")(name),
                                 "df"_a = table, "select"_a = select, "source_path"_a = path,
                                 "source_kind"_a = kind);
}

void import_set(py::object& self, const SetSpec& spec, const std::vector<Worksheet>& book,
                const std::vector<std::string>& roles, const py::object& path, const char* kind) {
    for (const Worksheet& ws : book) {
        if (!text_is_english(self, ws.table, ws.title)) {
            log_not_english(path);
            return;
        }
    }
    py::list opened;
    for (std::size_t index : set_open_order(spec.kind, roles)) {
        py::object name = add_linked_sheet(self, book[index].title, book[index].table, false, path, kind);
        if (truthy(name)) opened.append(name);
    }
    if (py::len(opened) == 0) return;
    self.attr(spec.stamp)(opened);
    self.attr("projopen") = true;
    self.attr("_on_sheet_tab_button")(opened[0]);
    self.attr("_set_title_from_current")();
}

void import_stacked(py::object& self, const std::vector<Worksheet>& book, const py::object& path,
                    const char* kind) {
    py::object os_path = mod("os").attr("path");
    py::object file_name = os_path.attr("basename")(path);
    py::object base_name = os_path.attr("splitext")(file_name)[py::int_(0)];
    py::list tables, titles;
    for (const Worksheet& ws : book) {
        tables.append(ws.table);
        titles.append(ws.title);
    }
    py::object stacked = mod("pd").attr("concat")(tables, "keys"_a = titles);
    if (!text_is_english(self, stacked, file_name)) {
        log_not_english(path);
        return;
    }
    if (!truthy(add_linked_sheet(self, base_name, stacked, true, path, kind))) return;
    self.attr("projopen") = true;
    self.attr("_set_title_from_current")();
}

void importExcel(py::object self, py::object filename, py::object) {
    if (filename.is_none()) filename = ask_workbook_path(self);
    if (!truthy(filename)) return;
    const bool legacy = lower_extension(filename) == ".xls";
    std::vector<Worksheet> book;
    try {
        book = read_workbook(self, filename, legacy);
    } catch (py::error_already_set& err) {
        if (!err.matches(PyExc_Exception)) throw;
        log_error(texts::kExcelImportFailedLog + error_text(err));
        mod("show_plain_notice")(texts::kImportErrorTitle, texts::kImportErrorText + error_text(err));
        return;
    }
    if (!truthy(self.attr("_sheet_notebook_alive")())) return;
    const char* kind = legacy ? "xls" : "xlsx";
    for (const SetSpec* spec : {&kOecd211, &kOecd210}) {
        std::vector<std::string> roles = worksheet_roles(*spec, book);
        if (roles_complete_set(spec->kind, roles)) {
            import_set(self, *spec, book, roles, filename, kind);
            return;
        }
    }
    import_stacked(self, book, filename, kind);
}

}  // namespace

void register_excel_import(py::object cls) {
    def(cls, "importExcel", &importExcel, py::arg("filename") = py::none(),
        py::arg("asksave") = false);
}

}  // namespace wm::sheet_io
