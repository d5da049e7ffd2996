// The typed workbook writer: one sheet as a worksheet (plain numbers as number cells, every other
// text as text), and several sheets as one workbook, as a TG 210 or TG 211 set is written.
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/common.h"
#include "files/excel/cell_rules.h"
#include "files/excel/package_size.h"
#include "files/read_back.h"
#include "files/records.h"
#include "files/set_kinds.h"
#include "files/texts.h"
#include "text_rules.h"

namespace wm::files::excel {
namespace {

using namespace pybind11::literals;

// `names`: the sheets written, to name them where the workbook is refused.
void save_workbook(const py::object& wb, const py::object& path, const std::vector<std::string>& names) {
    // The workbook library leaves its archive open when a write fails; built in memory first, a
    // failing file write leaves no half-closed archive behind.
    py::object buffer = py::module_::import("io").attr("BytesIO")();
    wb.attr("save")(buffer);
    // What the reader counts before it opens a workbook, counted the same way.
    py::object archive = py::module_::import("zipfile").attr("ZipFile")(buffer);
    const PackageSizes sizes = closing(archive, [&] { return package_sizes(archive); });
    check_workbook_bytes_read_back(names, sizes.total, sizes.held);
    write_file_atomically(path,
                          [&](py::object out) { out.attr("write")(buffer.attr("getbuffer")()); });
}

// A longer text would be cut by the office suite that opens the workbook: the save stops before
// anything is written, naming the cell.
void check_cell_fits(const std::string& text, std::size_t row, std::size_t column,
                     const py::object& sheetname) {
    if (rules::utf16_length(text) <= rules::kMaxCellTextLength) return;
    const std::string message = texts::kCellTooLongCell + rules::cell_reference(row, column) +
                                texts::kCellTooLongSheet + text_of(sheetname) +
                                texts::kCellTooLongEnd;
    raise_value_error(message);
}

// Rows or columns past a worksheet's size would not show in any office suite: the save stops
// before anything is written, naming the sheet and the limit.
void check_sheet_fits(const py::object& df, const py::object& sheetname) {
    const py::tuple shape = df.attr("shape");
    const auto rows = py::cast<std::size_t>(shape[0]) + 1;  // and the header row
    const auto columns = py::cast<std::size_t>(shape[1]);
    const bool too_wide = columns > rules::kMaxWorksheetColumns;
    if (!too_wide && rows <= rules::kMaxWorksheetRows) return;
    raise_value_error(texts::kSheetSizeStart + text_of(sheetname) + texts::kSheetSizeHas +
                      grouped_digits(too_wide ? columns : rows) +
                      (too_wide ? texts::kSheetTooWideEnd : texts::kSheetTooLongEnd));
}

py::object plain_number_text(py::object, py::object text) {
    if (!py::isinstance<py::str>(text)) return py::none();
    return rules::plain_number_decimals(text.cast<std::string>()) ? text : py::none();
}

// Makes the cells of a new worksheet row by row. A text goes in as it is, except one the workbook
// library would take for a formula ("=...") or an error value ("#N/A"): that one is a cell marked
// as text. A number is a cell with the number format of its decimals, whose style is made once per
// format and copied, as the library itself copies a cell's style.
class RowMaker {
public:
    explicit RowMaker(const py::object& ws)
        : ws_(ws),
          cell_type_(py::module_::import("openpyxl.cell.cell").attr("Cell")),
          to_int_(py::module_::import("builtins").attr("int")),
          to_float_(py::module_::import("builtins").attr("float")) {}

    py::object text(const std::string& text) const {
        py::str value(text);
        if (text.empty() || (text[0] != '=' && text[0] != '#')) return std::move(value);
        py::object cell = cell_type_(ws_, "value"_a = value);
        cell.attr("data_type") = "s";
        return cell;
    }

    py::object number(const std::string& text, int decimals) {
        py::object value = (text.find('.') != std::string::npos ? to_float_ : to_int_)(text);
        // Cell(worksheet, row, column, value, style_array): append sets the row and column.
        return cell_type_(ws_, py::none(), py::none(), value, style_for(decimals));
    }

    void append(const py::list& row) const { ws_.attr("append")(row); }

private:
    py::object style_for(int decimals) {
        auto found = styles_.find(decimals);
        if (found != styles_.end()) return found->second;
        py::object model = cell_type_(ws_);
        model.attr("number_format") = rules::number_format_for(decimals);
        py::object style = model.attr("_style");
        styles_.emplace(decimals, style);
        return style;
    }

    py::object ws_;
    py::object cell_type_;
    py::object to_int_;
    py::object to_float_;
    std::unordered_map<int, py::object> styles_;
};

// Fills a worksheet checked to fit; `text` counts the characters of the workbook's cells.
void fill_worksheet(const py::object& self, const py::object& ws, const py::object& df,
                    const py::object& sheetname, TextBudget& text) {
    py::object copy = self.attr("_prepare_df_for_save")(df);
    if (py::len(copy.attr("columns")) == 0) return;
    RowMaker maker(ws);
    py::list header;
    std::size_t c = 1;
    for (py::handle label : copy.attr("columns")) {
        const std::string label_text = cell_text_of(label);
        check_cell_fits(label_text, 1, c++, sheetname);
        text.spend(label_text);
        // A label is a name, also where it looks like a number.
        header.append(maker.text(label_text));
    }
    maker.append(header);
    std::size_t r = 2;
    for (py::handle values : copy.attr("itertuples")("index"_a = false, "name"_a = py::none())) {
        py::list row;
        c = 1;
        for (py::handle value : values) {
            const std::string cell = cell_text_of(value);
            check_cell_fits(cell, r, c++, sheetname);
            text.spend(cell);
            const auto decimals = rules::plain_number_decimals(cell);
            row.append(decimals ? maker.number(cell, *decimals) : maker.text(cell));
        }
        maker.append(row);
        ++r;
    }
}

// One sheet as a worksheet: refused before anything is filled when it is larger than a worksheet
// or than the reader opens again, and while filling when its texts are.
void fill_xlsx_worksheet(py::object self, py::object ws, py::object df, py::object sheetname) {
    if (sheetname.is_none()) sheetname = ws.attr("title");
    check_sheet_fits(df, sheetname);
    const std::vector<std::string> names{text_of(sheetname)};
    check_cells_read_back(names, cells_with_header(df));
    TextBudget text(names);
    fill_worksheet(self, ws, df, sheetname, text);
}

void write_xlsx_typed(py::object self, py::object df, py::object path, py::object sheetname) {
    py::object wb = mod("Workbook")();
    py::object ws = wb.attr("active");
    self.attr("_fill_xlsx_worksheet")(ws, df, "sheetname"_a = sheetname);
    save_workbook(wb, path, {text_of(sheetname.is_none() ? py::object(ws.attr("title")) : sheetname)});
}

py::str excel_sheet_title(py::object, py::object name, py::object used) {
    // Excel takes titles that differ only in letter case for the same title.
    std::set<std::string> folded;
    for (py::handle title : used) folded.insert(py::str(title.attr("lower")()));
    const std::string title = rules::excel_sheet_title(text_of(name), [&](const std::string& c) {
        return folded.count(py::str(py::str(c).attr("lower")())) > 0;
    });
    used.attr("add")(py::str(title));
    return py::str(title);
}

// Any set's sheets, one worksheet each, in the order given. The reader counts the cells and texts
// of a workbook's worksheets together: so are they checked here, all cells before any is filled.
void write_set_xlsx(py::object self, py::object path, py::object sheet_names) {
    py::list names(sheet_names);
    std::vector<std::pair<py::object, py::object>> sheets;  // (name, frame)
    std::vector<std::string> written;
    std::size_t cells = 0;
    for (py::handle name : names) {
        py::object grid = grid_named(self, name);
        if (grid.is_none()) continue;
        py::object df = grid.attr("model").attr("df");
        check_sheet_fits(df, py::reinterpret_borrow<py::object>(name));
        sheets.emplace_back(py::reinterpret_borrow<py::object>(name), df);
        written.push_back(text_of(name));
        cells += cells_with_header(df);
    }
    check_cells_read_back(written, cells);
    TextBudget text(written);
    py::object wb = mod("Workbook")();
    py::set used;
    bool first = true;
    for (const auto& [name, df] : sheets) {
        py::object ws = first ? wb.attr("active") : wb.attr("create_sheet")();
        first = false;
        ws.attr("title") = self.attr("_excel_sheet_title")(name, used);
        fill_worksheet(self, ws, df, name, text);
    }
    save_workbook(wb, path, written);
    self.attr("_link_written_sheets")(path, "xlsx", names);
}

}  // namespace

void register_writer(py::object cls) {
    def(cls, "_plain_number_text", &plain_number_text, py::arg("text"));
    def(cls, "_fill_xlsx_worksheet", &fill_xlsx_worksheet, py::arg("ws"), py::arg("df"),
        py::arg("sheetname") = py::none());
    def(cls, "_write_xlsx_typed", &write_xlsx_typed, py::arg("df"), py::arg("path"),
        py::arg("sheetname") = py::none());
    def(cls, "_write_xlsx_values", &write_xlsx_typed, py::arg("df"), py::arg("path"),
        py::arg("sheetname") = py::none());
    def(cls, "_excel_sheet_title", &excel_sheet_title, py::arg("name"), py::arg("used"));
    for (const SetKind* kind : set_kinds())
        def(cls, kind->workbook_writer, &write_set_xlsx, py::arg("path"), py::arg("sheet_names"));
}

}  // namespace wm::files::excel
