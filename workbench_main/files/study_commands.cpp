// Saving the whole study, under its known file name or a new one. A current sheet that belongs to
// an OECD TG 210 or TG 211 set saves that set on its own instead.
#include "files/common.h"
#include "files/study_file.h"
#include "files/texts.h"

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

// The set a grid belongs to, asked in the order the sets rule: TG 210 first.
enum class SetMembership { None, Tg210, Tg211 };

SetMembership membership_of(const py::object& self, const py::object& grid) {
    if (grid.is_none()) return SetMembership::None;
    if (!is_empty_text(self.attr("_oecd210_role")(grid))) return SetMembership::Tg210;
    if (!is_empty_text(self.attr("_oecd211_role")(grid))) return SetMembership::Tg211;
    return SetMembership::None;
}

const char* set_save_op(SetMembership set) {
    return set == SetMembership::Tg210 ? "_save_oecd210_qvx" : "_save_oecd211_qvx";
}
const char* set_save_as_op(SetMembership set) {
    return set == SetMembership::Tg210 ? "_save_oecd210_qvx_as" : "_save_oecd211_qvx_as";
}

void save_study(py::object self, py::object filename) {
    py::object grid = self.attr("getCurrentData")();
    const SetMembership set = membership_of(self, grid);
    if (set != SetMembership::None) {
        py::object path = filename;
        if (is_empty_text(path)) {
            py::object linked = source_path_of(grid);
            path = (!linked.is_none() && source_kind_of(grid) == "qvx") ? linked : py::none();
        }
        if (is_empty_text(path))
            self.attr(set_save_as_op(set))(grid);
        else
            self.attr(set_save_op(set))(grid, path);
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
    py::object grid = self.attr("getCurrentData")();
    const SetMembership set = membership_of(self, grid);
    if (set != SetMembership::None) {
        self.attr(set_save_as_op(set))(grid);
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

}  // namespace

void register_study_commands(py::object cls) {
    def(cls, "saveStudy", &save_study, py::arg("filename") = py::none());
    def(cls, "saveasStudy", &saveas_study);
}

}  // namespace wm::files
