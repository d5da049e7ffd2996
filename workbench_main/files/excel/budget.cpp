// What reading one workbook may make the reader hold: the tables built from rows of texts.
#include "files/excel/budget.h"

namespace wm::files::excel {

using namespace pybind11::literals;

std::size_t area_of(std::size_t rows, std::size_t columns) {
    if (columns != 0 && rows > SIZE_MAX / columns) return SIZE_MAX;
    return rows * columns;
}

py::object frame_of_rows(py::list rows) {
    py::object frame_type = mod("pd").attr("DataFrame");
    if (rows.empty() || py::len(rows[0]) == 0) return frame_type();
    py::object labels = rows[0];
    rows.attr("__delitem__")(0);
    return frame_type(rows, "columns"_a = labels);
}

}  // namespace wm::files::excel
