/*
 * Hands one Python class to each group of file code in turn, so that each can register its part on
 * it.
 */
#include "files/files.h"

#include "files/csv/csv.h"
#include "files/excel/excel.h"
#include "files/records.h"
#include "files/study_file.h"

namespace wm::files {

// Declared by hand: a definition whose parameters change fails only at link time.
void register_options_file(py::object cls);
void register_closing(py::object cls);
void register_sheet_save(py::object cls);
void register_sets(py::object cls);

void register_files(py::object cls) {
    register_records(cls);
    register_study_file(cls);
    register_study_commands(cls);
    register_options_file(cls);
    register_closing(cls);
    register_sheet_save(cls);
    register_sets(cls);
    csv::register_csv(cls);
    excel::register_excel(cls);
}

}  // namespace wm::files
