// The CSV writer: a frame as the CSV text that the reader gives back unchanged.
#include <string>
#include <vector>

#include "files/common.h"
#include "files/csv/csv.h"
#include "files/read_back.h"

namespace wm::files::csv {

std::string with_line_end(const std::string& text, const std::string& line_end) {
    std::string out;
    out.reserve(text.size());
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;  // a doubled quote inside a field toggles twice
        if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += line_end;
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

namespace {

using namespace pybind11::literals;

// The name of the open sheet that shows `df`, to name it in a refusal; none for a frame of no
// sheet (or a window without its sheet area).
std::vector<std::string> names_of_frame(const py::object& self, const py::object& df) {
    py::object sheets = attr_or(self, "sheets", py::none());
    if (sheets.is_none()) return {};
    for (const auto& [name, grid] : items_of(sheets)) {
        py::object model = attr_or(grid, "model", py::none());
        if (attr_or(model, "df", py::none()).is(df)) return {text_of(name)};
    }
    return {};
}

// The csv module quotes a field for a line break only when the break is part of its line end: with
// "\n" a lone carriage return would go out bare and split its row when the file is read back.
// Records ending in CR LF quote every field that holds either; the ends then become the platform's.
//
// A file the reader would refuse to open again is not written: the sheet's cells are checked first,
// the text's bytes before anything is written.
void write_csv_values(py::object self, py::object df, py::object path) {
    const std::vector<std::string> names = names_of_frame(self, df);
    if (!df.is_none()) check_cells_read_back(names, cells_with_header(df));
    py::object csv = self.attr("_prepare_df_for_save")(df).attr("to_csv")(
        "index"_a = false, "na_rep"_a = "", "lineterminator"_a = "\r\n");
    const std::string text = with_line_end(py::str(csv), py::str(mod("os").attr("linesep")));
    check_csv_bytes_read_back(names, text.size());
    const py::bytes content(text);
    write_file_atomically(path, [&](py::object out) { out.attr("write")(content); });
}

}  // namespace

void register_csv(py::object cls) {
    def(cls, "_write_csv_values", &write_csv_values, py::arg("df"), py::arg("path"));
}

}  // namespace wm::files::csv
