// The analysis launcher: every analysis entry runs a grid operation by name through here.
#include "sheets/sheets.h"
#include "sheets/texts.h"

namespace wm::sheets {
namespace {

void call_analysis(py::object self, py::object func, py::kwargs args) {
    py::object grid = self.attr("getCurrentData")();
    if (grid.is_none() || !py::hasattr(grid, func)) return;
    py::object df = attr_or(py::getattr(grid, "model", py::none()), "df", py::none());
    py::object name = self.attr("getCurrentSheet")();
    py::object toolbox = mod("gui_toolbox");
    if (!py::bool_(mod("sheet_text_is_english")(self.attr("main"), df, name))) {
        log_warning(texts::kNonEnglishAnalysis + std::string(py::str(name)));
        return;
    }
    toolbox.attr("begin_analysis_open")(df);
    // The analysis works on its own copy of the keywords.
    py::dict own_args = args.attr("copy")();
    try {
        grid.attr(func)(**own_args);
    } catch (py::error_already_set&) {
        toolbox.attr("end_analysis_open")();
        throw;
    }
    toolbox.attr("end_analysis_open")();
}

}  // namespace

void register_launcher(py::object cls) { def(cls, "_call", &call_analysis, py::arg("func")); }

}  // namespace wm::sheets
