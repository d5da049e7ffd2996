// The CSV writer: a frame as the CSV text that the reader gives back unchanged.
#include <string>

#include "files/common.h"
#include "files/csv/csv.h"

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

// The csv module quotes a field for a line break only when the break is part of its line end: with
// "\n" a lone carriage return would go out bare and split its row when the file is read back.
// Records ending in CR LF quote every field that holds either; the ends then become the platform's.
void write_csv_values(py::object self, py::object df, py::object path) {
    py::object csv = self.attr("_prepare_df_for_save")(df).attr("to_csv")(
        "index"_a = false, "na_rep"_a = "", "lineterminator"_a = "\r\n");
    const py::bytes content(
        with_line_end(py::str(csv), py::str(mod("os").attr("linesep"))));
    write_file_atomically(path, [&](py::object out) { out.attr("write")(content); });
}

}  // namespace

void register_csv(py::object cls) {
    def(cls, "_write_csv_values", &write_csv_values, py::arg("df"), py::arg("path"));
}

}  // namespace wm::files::csv
