// The typed workbook writer: one sheet as a worksheet (texts that stand for numbers, dates and
// times as number cells, every other text as text), and several sheets as one workbook, as a TG 210
// or TG 211 set is written.
#include <charconv>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/common.h"
#include "files/excel/cell_rules.h"
#include "files/excel/excel.h"
#include "files/excel/package_size.h"
#include "files/excel/properties.h"
#include "files/excel/value_rules.h"
#include "files/read_back.h"
#include "files/records.h"
#include "files/set_kinds.h"
#include "files/texts.h"
#include "text_rules.h"

namespace wm::files::excel {
namespace {

using namespace pybind11::literals;

// `names`: the sheets written, to name them where the workbook is refused; `grids`: theirs, whose
// workbook keeps its document properties when it is written over.
void save_workbook(const py::object& wb, const py::object& path, const std::vector<std::string>& names,
                   const std::vector<py::object>& grids) {
    const KeptProperties kept = properties_to_keep(path, grids);
    if (!kept.core.is_none()) wb.attr("properties") = kept.core;
    // The workbook library leaves its archive open when a write fails; built in memory first, a
    // failing file write leaves no half-closed archive behind.
    py::object saved = py::module_::import("io").attr("BytesIO")();
    wb.attr("save")(saved);
    py::object buffer = with_kept_properties(saved, kept);
    // What the reader counts before it opens a workbook, counted the same way.
    py::object archive = py::module_::import("zipfile").attr("ZipFile")(buffer);
    const PackageSizes sizes = closing(archive, [&] { return package_sizes(archive); });
    check_workbook_bytes_read_back(names, sizes.total, sizes.held);
    write_file_atomically(path,
                          [&](py::object out) { out.attr("write")(buffer.attr("getbuffer")()); });
}

// The sheets' names for the refusals: none for a frame written without one.
std::vector<std::string> names_of(const Named& sheets) {
    std::vector<std::string> names;
    for (const auto& [name, df] : sheets)
        if (!name.is_none()) names.push_back(text_of(name));
    return names;
}

// A longer text would be cut by the office suite that opens the workbook: the save stops before
// anything is written, naming the cell.
void check_cell_fits(std::size_t units, std::size_t row, std::size_t column,
                     const py::handle& sheetname) {
    if (units <= rules::kMaxCellTextLength) return;
    const std::string cell = rules::cell_reference(row, column);
    if (sheetname.is_none())
        raise_value_error(texts::kCellTooLongCell + cell + texts::kCellTooLongUnnamedEnd);
    raise_value_error(texts::kCellTooLongCell + cell + texts::kCellTooLongSheet +
                      text_of(sheetname) + texts::kCellTooLongEnd);
}

// Rows or columns past a worksheet's size would not show in any office suite: the save stops
// before anything is written, naming the sheet and the limit.
void check_sheet_fits(const py::object& df, const py::handle& sheetname) {
    const py::tuple shape = df.attr("shape");
    const auto rows = py::cast<std::size_t>(shape[0]) + 1;  // and the header row
    const auto columns = py::cast<std::size_t>(shape[1]);
    const bool too_wide = columns > rules::kMaxWorksheetColumns;
    if (!too_wide && rows <= rules::kMaxWorksheetRows) return;
    const std::string start = sheetname.is_none()
                                  ? std::string(texts::kTheSheet) + texts::kSheetSizeUnnamedHas
                                  : texts::kSheetSizeStart + text_of(sheetname) + texts::kSheetSizeHas;
    raise_value_error(start + grouped_digits(too_wide ? columns : rows) +
                      (too_wide ? texts::kSheetTooWideEnd : texts::kSheetTooLongEnd));
}

// A cell's text as the workbook shows it: its length in the office suites' units (UTF-16) and in
// the reader's (code points).
struct TextSize {
    std::size_t units = 0;
    std::size_t characters = 0;
};

TextSize size_of(const py::handle& value) {
    if (PyUnicode_Check(value.ptr())) {
        TextSize size;
        size.characters = static_cast<std::size_t>(PyUnicode_GET_LENGTH(value.ptr()));
        size.units = size.characters;
        if (PyUnicode_KIND(value.ptr()) == PyUnicode_4BYTE_KIND) {
            const Py_UCS4* data = PyUnicode_4BYTE_DATA(value.ptr());
            for (std::size_t i = 0; i < size.characters; ++i) size.units += data[i] > 0xFFFF;
        }
        return size;
    }
    const std::string text = cell_text_of(value);
    std::size_t characters = 0;
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return {rules::utf16_length(text), characters};
}

// The sheets, checked together as the workbook they make: each fits a worksheet, and the reader
// would open the workbook again (its cells and its text), every cell fitting a workbook cell.
void check_fits(const Named& sheets) {
    const std::vector<std::string> names = names_of(sheets);
    std::size_t cells = 0;
    for (const auto& [name, df] : sheets) {
        check_sheet_fits(df, name);
        cells += cells_with_header(df);
    }
    check_cells_read_back(names, cells);
    TextBudget text(names);
    for (const auto& [name, df] : sheets) {
        std::size_t c = 1;
        for (py::handle label : df.attr("columns")) {
            const TextSize size = size_of(label);
            check_cell_fits(size.units, 1, c++, name);
            text.spend_characters(size.characters);
        }
        std::size_t r = 2;
        for (py::handle values : df.attr("itertuples")("index"_a = false, "name"_a = py::none())) {
            c = 1;
            for (py::handle value : values) {
                const TextSize size = size_of(value);
                check_cell_fits(size.units, r, c++, name);
                text.spend_characters(size.characters);
            }
            ++r;
        }
    }
}

py::object plain_number_text(py::object, py::object text) {
    if (!py::isinstance<py::str>(text)) return py::none();
    return rules::plain_number_decimals(text.cast<std::string>()) ? text : py::none();
}

// Makes the cells of a new worksheet row by row. A text goes in as it is (in the format's escape
// form where it holds what XML cannot carry), except one the workbook library would take for a
// formula ("=...") or an error value ("#N/A"): that one is a cell marked as text. A number, a date
// or a time is a cell with its number format, whose style is made once per format and copied, as
// the library itself copies a cell's style; a truth value and an error value are cells of their
// own kinds.
class RowMaker {
public:
    explicit RowMaker(const py::object& ws)
        : ws_(ws),
          cell_type_(py::module_::import("openpyxl.cell.cell").attr("Cell")),
          to_int_(py::module_::import("builtins").attr("int")),
          to_float_(py::module_::import("builtins").attr("float")),
          datetime_(py::module_::import("datetime")) {}

    py::object text(const std::string& text) const {
        py::str value(rules::escaped_for_workbook(text));
        if (text.empty() || (text[0] != '=' && text[0] != '#')) return std::move(value);
        py::object cell = cell_type_(ws_, "value"_a = value);
        cell.attr("data_type") = "s";
        return cell;
    }

    // The cell of a text the cell rule takes; a date that does not exist stays a text.
    py::object typed(const std::string& text, const rules::TypedCell& kind) {
        using Kind = rules::TypedCell::Kind;
        py::object value;
        switch (kind.kind) {
            case Kind::Truth:
                value = py::bool_(text == "TRUE");
                break;
            case Kind::Error: return py::str(text);  // the library makes an error value of it
            case Kind::Integer:
            case Kind::Real:
                return number(text, kind);
            case Kind::DateTime:
            case Kind::Time:
                try {
                    value = datetime_.attr(kind.kind == Kind::DateTime ? "datetime" : "time")
                                .attr("fromisoformat")(text);
                } catch (py::error_already_set& err) {
                    if (!err.matches(PyExc_ValueError)) throw;
                    return this->text(text);
                }
                break;
            case Kind::Duration:
                value = duration_of(text);
                break;
        }
        // Cell(worksheet, row, column, value, style_array): append sets the row and column.
        return cell_type_(ws_, py::none(), py::none(), value, style_for(kind.number_format));
    }

    void append(const py::list& row) const { ws_.attr("append")(row); }

private:
    // A number goes into the file as the workbook library writes it, with 16 significant digits,
    // where that gives the number back; a whole number of more digits that a double holds exactly
    // and 16 digits do not give back goes in as its own digits.
    py::object number(const std::string& text, const rules::TypedCell& kind) {
        const bool integer = kind.kind == rules::TypedCell::Kind::Integer;
        if (text.size() > rules::kSignificantDigits) {
            double number = 0;
            std::from_chars(text.data(), text.data() + text.size(), number);
            if (!rules::kept_in_sixteen_digits(number)) {
                py::object cell = cell_type_(ws_, py::none(), py::none(), py::str(text),
                                             style_for(kind.number_format));
                cell.attr("data_type") = "n";
                return cell;
            }
        }
        py::object value = integer ? to_int_(text) : to_float_(text);
        return cell_type_(ws_, py::none(), py::none(), value, style_for(kind.number_format));
    }

    // "[-]N day[s], H:MM:SS[.ffffff]" as a duration; the rule has checked the text's form.
    py::object duration_of(const std::string& text) const {
        const std::size_t comma = text.find(", ");
        const long days = comma == std::string::npos ? 0 : std::stol(text.substr(0, text.find(' ')));
        const std::string clock = comma == std::string::npos ? text : text.substr(comma + 2);
        const std::size_t colon = clock.find(':');
        const std::size_t point = clock.find('.');
        return datetime_.attr("timedelta")(
            "days"_a = days, "hours"_a = std::stol(clock.substr(0, colon)),
            "minutes"_a = std::stol(clock.substr(colon + 1, 2)),
            "seconds"_a = std::stol(clock.substr(colon + 4, 2)),
            "microseconds"_a = point == std::string::npos ? 0 : std::stol(clock.substr(point + 1)));
    }

    py::object style_for(const std::string& format) {
        auto found = styles_.find(format);
        if (found != styles_.end()) return found->second;
        py::object model = cell_type_(ws_);
        model.attr("number_format") = format;
        py::object style = model.attr("_style");
        styles_.emplace(format, style);
        return style;
    }

    py::object ws_;
    py::object cell_type_;
    py::object to_int_;
    py::object to_float_;
    py::object datetime_;
    std::unordered_map<std::string, py::object> styles_;
};

// Fills a worksheet checked to fit.
void fill_worksheet(const py::object& self, const py::object& ws, const py::object& df) {
    py::object copy = self.attr("_prepare_df_for_save")(df);
    if (py::len(copy.attr("columns")) == 0) return;
    RowMaker maker(ws);
    py::list header;
    for (py::handle label : copy.attr("columns"))
        header.append(maker.text(cell_text_of(label)));  // a label is a name, also where it looks like a number
    maker.append(header);
    for (py::handle values : copy.attr("itertuples")("index"_a = false, "name"_a = py::none())) {
        py::list row;
        for (py::handle value : values) {
            const std::string cell = cell_text_of(value);
            const auto typed = rules::typed_cell_of(cell);
            row.append(typed ? maker.typed(cell, *typed) : maker.text(cell));
        }
        maker.append(row);
    }
}

// One sheet as a worksheet: refused before anything is filled when it is larger than a worksheet,
// or than the reader opens again. The callers name the sheet in their own check before.
void fill_xlsx_worksheet(py::object self, py::object ws, py::object df) {
    check_fits({{py::none(), df}});
    fill_worksheet(self, ws, df);
}

// The open sheets that show `df`.
std::vector<py::object> grids_showing(const py::object& self, const py::object& df) {
    std::vector<py::object> grids;
    py::object sheets = attr_or(self, "sheets", py::none());
    if (sheets.is_none()) return grids;
    for (const auto& [name, grid] : items_of(sheets))
        if (frame_of(grid).is(df)) grids.push_back(grid);
    return grids;
}

void write_xlsx_typed(py::object self, py::object df, py::object path) {
    py::object wb = mod("Workbook")();
    self.attr("_fill_xlsx_worksheet")(wb.attr("active"), df);
    // The frame comes without a sheet's name: a caller's own check names the sheet before.
    save_workbook(wb, path, {}, grids_showing(self, df));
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
// of a workbook's worksheets together: so are they checked here, all before any is filled.
void write_set_xlsx(py::object self, py::object path, py::object sheet_names) {
    py::list names(sheet_names);
    Named sheets;
    std::vector<py::object> grids;
    for (py::handle name : names) {
        py::object grid = grid_named(self, name);
        if (grid.is_none()) continue;
        sheets.emplace_back(py::reinterpret_borrow<py::object>(name), grid.attr("model").attr("df"));
        grids.push_back(grid);
    }
    check_fits(sheets);
    py::object wb = mod("Workbook")();
    py::set used;
    bool first = true;
    for (const auto& [name, df] : sheets) {
        py::object ws = first ? wb.attr("active") : wb.attr("create_sheet")();
        first = false;
        ws.attr("title") = self.attr("_excel_sheet_title")(name, used);
        self.attr("_fill_xlsx_worksheet")(ws, df);
    }
    save_workbook(wb, path, names_of(sheets), grids);
    self.attr("_link_written_sheets")(path, "xlsx", names);
}

}  // namespace

void check_sheets_fit(const Named& sheets) { check_fits(sheets); }

void register_writer(py::object cls) {
    def(cls, "_plain_number_text", &plain_number_text, py::arg("text"));
    def(cls, "_fill_xlsx_worksheet", &fill_xlsx_worksheet, py::arg("ws"), py::arg("df"));
    def(cls, "_write_xlsx_typed", &write_xlsx_typed, py::arg("df"), py::arg("path"));
    def(cls, "_write_xlsx_values", &write_xlsx_typed, py::arg("df"), py::arg("path"));
    def(cls, "_excel_sheet_title", &excel_sheet_title, py::arg("name"), py::arg("used"));
    for (const SetKind* kind : set_kinds())
        def(cls, kind->workbook_writer, &write_set_xlsx, py::arg("path"), py::arg("sheet_names"));
}

}  // namespace wm::files::excel
