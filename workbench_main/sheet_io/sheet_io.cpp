/*
 * Hands one Python class to six registration functions in turn.
 */
#include "sheet_io/sheet_io.h"

namespace wm::sheet_io {

// These declarations must match the signatures of the definitions, or the program will not link.
void register_create(py::object cls);
void register_maker_sets(py::object cls);
void register_excel_import(py::object cls);
void register_excel_export(py::object cls);
void register_csv_io(py::object cls);
void register_convert(py::object cls);

void register_sheet_io(py::object cls) {
    register_create(cls);
    register_maker_sets(cls);
    register_excel_import(cls);
    register_excel_export(cls);
    register_csv_io(cls);
    register_convert(cls);
}

}  // namespace wm::sheet_io
