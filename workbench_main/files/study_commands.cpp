// The study commands: a new study, and saving the whole study under its known file name or a new
// one. A current sheet that belongs to an OECD TG 210 or TG 211 set saves that set on its own
// instead.
#include "files/common.h"
#include "files/set_kinds.h"
#include "files/study_file.h"
#include "files/texts.h"
#include "sheets/operations.h"

namespace wm::files {

using namespace pybind11::literals;

py::object ask_study_save_path(const py::object& self) {
    py::list types;
    types.append(py::make_tuple(texts::kStudyFileLabel, texts::kStudyPattern));
    return mod("filedialog").attr("asksaveasfilename")(
        "parent"_a = self.attr("main"), "defaultextension"_a = texts::kStudyExtension,
        "initialdir"_a = self.attr("defaultsavedir"), "filetypes"_a = types);
}

namespace {

void save_study(py::object self, py::object filename) {
    py::object grid = sheets::op::get_current_data(self);
    if (const SetKind* set = set_kind_of(self, grid)) {
        py::object path = filename;
        if (is_empty_text(path)) {
            py::object linked = source_path_of(grid);
            path = (!linked.is_none() && source_kind_of(grid) == "qvx") ? linked : py::none();
        }
        if (is_empty_text(path))
            self.attr(set->save_study_as)(grid);
        else
            self.attr(set->save_study)(grid, path);
        return;
    }
    if (!filename.is_none()) self.attr("filename") = filename;
    py::object known = attr_or(self, "filename", py::none());
    if (known.is_none())
        self.attr("saveasStudy")();
    else
        self.attr("doSaveStudy")(known);
}

void saveas_study(py::object self) {
    py::object grid = sheets::op::get_current_data(self);
    if (const SetKind* set = set_kind_of(self, grid)) {
        self.attr(set->save_study_as)(grid);
        return;
    }
    py::object answer = ask_study_save_path(self);
    if (!py::bool_(answer)) return;
    // `filename` and `defaultsavedir` name the new file only once it was written: a failed
    // write leaves the study where it was.
    if (!save_study_reported(self, answer, [&] { self.attr("doSaveStudy")(answer); })) return;
    self.attr("filename") = answer;
    self.attr("defaultsavedir") = abs_folder_of(answer);
}

bool new_study(py::object self, py::object data, py::object filename, bool confirm) {
    if (confirm && py::bool_(attr_or(self, "projopen", py::bool_(false)))) {
        if (self.attr("closeStudy")().is_none()) return false;
    }
    if (!sheets::op::replace_open_sheets(self)) return false;
    const bool has_file = !is_empty_text(filename);
    if (!data.is_none()) {
        const StudySheets how{has_file ? filename : py::none(),
                              has_file ? py::object(py::str("qvx")) : py::object(py::none())};
        add_study_sheets(self, data, filename, how);
    } else {
        sheets::op::add_sheet(self,
                              sheets::op::SheetToAdd::named(py::str(texts::kDefaultSheetName)));
    }
    self.attr("filename") = has_file ? filename : py::none();
    self.attr("_set_title_from_current")();
    self.attr("projopen") = true;
    return true;
}

}  // namespace

void register_study_commands(py::object cls) {
    def(cls, "saveStudy", &save_study, py::arg("filename") = py::none());
    def(cls, "saveasStudy", &saveas_study);
    def(cls, "newStudy", &new_study, py::arg("data") = py::none(), py::arg("filename") = py::none(),
        py::arg("confirm") = true);
}

}  // namespace wm::files
