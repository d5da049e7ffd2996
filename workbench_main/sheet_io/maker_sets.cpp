// The OECD TG 210 and TG 211 makers hand back a set of sheets: each file becomes a sheet, and the
// sheets opened are stamped as one set and the first is shown.
#include "sheet_io/common.h"
#include "sheet_io/texts.h"

namespace wm::sheet_io {
namespace {

using namespace pybind11::literals;

struct SetOpener {
    const char* missing_sheet_log;
    const char* stamp;
};

// The pair (sheet name, CSV file name) of one created sheet; anything else is an error.
std::pair<py::object, py::object> unpack_pair(const py::handle& entry) {
    const Py_ssize_t size = PySequence_Check(entry.ptr()) ? PySequence_Size(entry.ptr()) : 0;
    if (size < 0) throw py::error_already_set();
    if (size != 2)
        throw py::value_error("a created sheet must be a (sheet name, file name) pair");
    py::sequence pair = py::reinterpret_borrow<py::sequence>(entry);
    return {pair[0], pair[1]};
}

bool open_raw_sheets(const py::object& self, const py::object& maker, const SetOpener& opener) {
    py::list opened;
    py::object dose_step = py::module_::import("functools")
                               .attr("partial")(self.attr("_show_full_dose_name"),
                                                "keep_column_width"_a = true);
    py::object sheets = self.attr("sheets");
    for (py::handle entry : maker.attr("created_sheets")) {
        auto [sheet_name, csv_file] = unpack_pair(entry);
        py::tuple read = self.attr("_read_created_sheet")(csv_file, false);
        py::object frame = read[0];
        py::object path = read[1];
        if (frame.is_none()) {
            log_error_with(opener.missing_sheet_log, csv_file);
            return false;
        }
        py::object name = self.attr("_unique_sheet_name")(sheet_name);
        py::object before_show = has_label(frame, texts::kDoseLabel) ? dose_step : py::none();
        py::object added = self.attr("addSheet")(name, "df"_a = frame, "select"_a = false,
                                                 "original_entry"_a = true, "prepared"_a = true,
                                                 "before_show"_a = before_show);
        if (!py::bool_(added)) return false;
        py::object grid = sheets.attr("get")(added);
        if (grid.is_none()) return false;
        grid.attr("sheet_dirty") = false;
        if (!path.is_none() && py::bool_(path)) grid.attr("importpath") = folder_of(path);
        if (py::hasattr(grid, "begin_original_entry")) grid.attr("begin_original_entry")();
        opened.append(added);
    }
    if (!opened.empty()) self.attr(opener.stamp)(opened);
    self.attr("projopen") = true;
    if (opened.empty()) return false;
    self.attr("_on_sheet_tab_button")(opened[0]);
    self.attr("currenttable") = sheets.attr("get")(opened[0]);
    return true;
}

bool open_oecd210_raw_sheets(py::object self, py::object module) {
    return open_raw_sheets(self, module, {texts::kLogOecd210SheetMissing, "_stamp_oecd210_set"});
}

bool open_oecd211_raw_sheets(py::object self, py::object module) {
    return open_raw_sheets(self, module, {texts::kLogOecd211SheetMissing, "_stamp_oecd211_set"});
}

}  // namespace

void register_maker_sets(py::object cls) {
    def(cls, "_open_oecd210_raw_sheets", &open_oecd210_raw_sheets, py::arg("module"));
    def(cls, "_open_oecd211_raw_sheets", &open_oecd211_raw_sheets, py::arg("module"));
}

}  // namespace wm::sheet_io
