/*
 * Turns rows of plain data into the Python dicts that describe menus and toolbars. Both table
 * functions walk the rows in order, deal with separators and the benchmark-dose entry themselves,
 * and leave the other rows to entry_command, which picks a command by the row's kind. Commands are
 * bound to the main window object while the table is made, and the benchmark-dose state is read at
 * that moment too, so a later change shows only in a table built afresh.
 */
#include "commands/builders.h"

#include "commands/texts.h"
#include "files/operations.h"
#include "sheets/operations.h"

namespace wm::commands {
namespace {

py::object benchmark_notice(py::object self) {
    return notice_command(self, py::make_tuple(texts::kBenchmarkDoseTitle, texts::kAnalysisModule));
}

// BMD_COMPLETE need not be a bool: py::bool_ takes its truth value, so 0, None or an empty list
// count as not complete.
bool benchmark_complete(py::object self) { return py::bool_(self.attr("BMD_COMPLETE")); }

// The command of an entry that runs something; separators and the benchmark-dose entry are
// handled by the callers.
py::object entry_command(py::object self, const TableRow& row) {
    switch (row.does) {
        case Does::Operation:
            // A missing target is a wiring fault of the program, and the look-up raises. Filling
            // a toolbar page at start-up, that ends the start-up with its notice; preparing a
            // pulldown, the failing table is dropped and the tab opens no pulldown at all.
            return self.attr(row.target);
        case Does::Analysis:
            // The name is handed over as text when the command runs, so, unlike an Operation
            // target, a wrong one does not raise while the table is built.
            return analysis_command(self, py::str(row.target));
        case Does::OpenStudyAsking:
            return bound_call(
                "open_study_asking",
                [](py::object owner) { return files::op::load_study_asking(owner); }, self);
        case Does::Separator:
        case Does::BenchmarkDose:
            break;
    }
    return do_nothing();
}

}  // namespace

py::object do_nothing() {
    return bound_call("do_nothing", []() {});
}

py::object analysis_command(py::object self, py::object analysis_name) {
    return bound_call(
        "run_analysis",
        [](py::object owner, py::object name) { return sheets::op::call_analysis(owner, name); },
        self, analysis_name);
}

// The tuple is spread behind the window in the bound call and arrives as args. One element gives a
// title alone and leaves the module to the default of _coming_soon_notice; two set both.
py::object notice_command(py::object self, py::tuple notice_args) {
    return bound_call(
        "show_coming_soon",
        [](py::object owner, py::args args) { return owner.attr("_coming_soon_notice")(*args); },
        self, *notice_args);
}

py::object toolbar_image(py::object self, const char* icon) {
    return self.attr("images").attr("get")(icon);
}

py::dict menu_table(py::object self, const TableRow* rows, std::size_t count) {
    py::dict table;
    for (std::size_t i = 0; i < count; ++i) {
        const TableRow& row = rows[i];
        py::dict entry;
        if (row.does == Does::BenchmarkDose) {
            entry["cmd"] = do_nothing();
            entry["state"] = benchmark_complete(self) ? "normal" : "disabled";
            entry["notice"] = benchmark_notice(self);
        } else if (row.does != Does::Separator) {
            entry["cmd"] = entry_command(self, row);
            if (row.state_normal) entry["state"] = "normal";
        }
        // A separator arrives here with its entry still empty. A key used twice keeps its first
        // place in the dict but takes the later entry.
        table[row.key] = entry;
    }
    return table;
}

py::dict toolbar_table(py::object self, const TableRow* rows, std::size_t count) {
    py::dict table;
    for (std::size_t i = 0; i < count; ++i) {
        const TableRow& row = rows[i];
        if (row.does == Does::Separator) {
            table[row.key] = py::none();
            continue;
        }
        py::dict entry;
        if (row.does == Does::BenchmarkDose) {
            const bool complete = benchmark_complete(self);
            entry["cmd"] = do_nothing();
            entry["img"] = complete ? toolbar_image(self, row.icon)
                                    : self.attr("_disabled_toolbar_image")(row.icon);
            // The tooltip must not be null here, as std::string copies it. An incomplete entry
            // reads "Benchmark Dose (BMD, BMDL) (Coming soon)".
            entry["tooltip"] = std::string(row.tooltip) + (complete ? "" : texts::kComingSoonTooltip);
            entry["state"] = complete ? "normal" : "disabled";
            entry["notice"] = benchmark_notice(self);
        } else {
            entry["cmd"] = entry_command(self, row);
            entry["img"] = toolbar_image(self, row.icon);
            entry["tooltip"] = row.tooltip;
            if (row.state_normal) entry["state"] = "normal";
        }
        table[row.key] = entry;
    }
    return table;
}

}  // namespace wm::commands
