// The OECD TG 210 and TG 211 makers hand back a set of sheets: each file becomes a sheet, and the
// sheets opened are stamped as one set and the first is shown. A set that cannot open whole leaves
// nothing open.
#include <vector>

#include "files/opened_sheets.h"
#include "files/operations.h"
#include "files/set_kinds.h"
#include "sheet_io/common.h"
#include "sheet_io/texts.h"
#include "sheets/operations.h"

namespace wm::sheet_io {
namespace {

using namespace pybind11::literals;

using files::SetKind;

// The pair (sheet name, CSV file name) of one created sheet; anything else is an error.
std::pair<py::object, py::object> unpack_pair(const py::handle& entry) {
    const Py_ssize_t size = PySequence_Check(entry.ptr()) ? PySequence_Size(entry.ptr()) : 0;
    if (size < 0) throw py::error_already_set();
    if (size != 2)
        throw py::value_error("a created sheet must be a (sheet name, file name) pair");
    py::sequence pair = py::reinterpret_borrow<py::sequence>(entry);
    return {pair[0], pair[1]};
}

struct ReadSheet {
    py::object name;
    py::object frame;
    py::object path;
};

// Every file of the set is read before the first sheet is added: a set opens whole or not at all.
bool read_set(const py::object& self, const py::object& maker, const SetKind& kind,
              std::vector<ReadSheet>& out) {
    for (py::handle entry : maker.attr("created_sheets")) {
        auto [sheet_name, csv_file] = unpack_pair(entry);
        py::tuple read;
        try {
            read = self.attr("_read_created_sheet")(csv_file, false);
        } catch (py::error_already_set& err) {
            rethrow_unless_exception(err);
            log_record(LogLevel::Error, kind.unreadable_sheet_log, py::make_tuple(csv_file), &err);
            return false;
        }
        if (read[0].is_none()) {
            log_record(LogLevel::Error, kind.missing_sheet_log, py::make_tuple(csv_file));
            return false;
        }
        out.push_back({sheet_name, read[0], read[1]});
    }
    return true;
}

// Adds one read sheet of the set; false when the sheet area added none.
bool add_set_sheet(const py::object& self, const ReadSheet& sheet, const py::object& dose_step,
                   files::OpenedSheets& opened) {
    py::object name = sheets::op::unique_sheet_name(self, sheet.name);
    py::object before_show = has_label(sheet.frame, texts::kDoseLabel) ? dose_step : py::none();
    py::object added = sheets::op::add_sheet(
        self, sheets::op::SheetToAdd::named(name).frame(sheet.frame).selected(false).from_maker(
                  true, before_show));
    if (!py::bool_(added)) return false;
    py::object grid = self.attr("sheets").attr("get")(added);
    if (grid.is_none()) return false;
    opened.add(added);
    grid.attr("sheet_dirty") = false;
    if (!sheet.path.is_none() && py::bool_(sheet.path)) grid.attr("importpath") = folder_of(sheet.path);
    if (py::hasattr(grid, "begin_original_entry")) grid.attr("begin_original_entry")();
    return true;
}

bool open_raw_sheets(const py::object& self, const py::object& maker, const SetKind& kind) {
    std::vector<ReadSheet> read;
    if (!read_set(self, maker, kind, read)) return false;
    py::object dose_step = keep_width_dose_step(self);
    files::OpenedSheets opened(self);
    try {
        for (const ReadSheet& sheet : read) {
            if (!add_set_sheet(self, sheet, dose_step, opened)) {
                opened.close();
                return false;
            }
        }
    } catch (py::error_already_set&) {
        opened.close();
        throw;
    }
    const py::list& names = opened.names();
    if (!names.empty()) files::op::stamp_set(self, kind, names);
    self.attr("projopen") = true;
    if (names.empty()) return false;
    sheets::op::on_sheet_tab_button(self, names[0]);
    self.attr("currenttable") = self.attr("sheets").attr("get")(names[0]);
    return true;
}

}  // namespace

void register_maker_sets(py::object cls) {
    for (const SetKind* kind : files::set_kinds()) {
        def(cls, kind->open_raw_sheets,
            [kind](py::object self, py::object module) { return open_raw_sheets(self, module, *kind); },
            py::arg("module"));
    }
}

}  // namespace wm::sheet_io
