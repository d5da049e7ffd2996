// Data-sheet creation: the maker window of a data type is opened and waited for, and the CSV
// file it wrote into the app support folder becomes a new selected sheet.
#include <string>
#include <utility>

#include "files/common.h"
#include "files/csv/csv.h"
#include "files/set_kinds.h"
#include "sheet_io/common.h"
#include "sheet_io/sheet_kinds.h"
#include "sheet_io/texts.h"
#include "sheets/operations.h"

namespace wm::sheet_io {
namespace {

using namespace pybind11::literals;

// Python's `value == number`: the modes are compared by value, so the text "0" is no match.
bool equals_number(const py::handle& value, int number) { return value.equal(py::int_(number)); }

// A maker without `analysis_mode` counts as mode zero and so gets the kind's first layout.
bool quantal_mode_zero(const py::object& maker) {
    if (!py::hasattr(maker, "analysis_mode")) return true;
    return equals_number(maker.attr("analysis_mode").attr("get")(), 0);
}

// A missing `saved_mode` is read as None, which does not equal 1, so the first layout is chosen.
bool quantitative_statistical(const py::object& maker) {
    return equals_number(attr_or(maker, "saved_mode", py::none()), 1);
}

// Whether the maker wrote the kind's second layout; its state is read only for a kind that has one.
bool second_layout(const SheetKind& kind, const py::object& maker) {
    // For AnalysisModeNotZero, mode 0 gives false and the first layout, mode 2 gives true and the
    // second. A kind with no choice leaves the switch and gets the first layout without its maker
    // being touched.
    switch (kind.layout_choice) {
        case LayoutChoice::AnalysisModeNotZero: return !quantal_mode_zero(maker);
        case LayoutChoice::SavedModeOne: return quantitative_statistical(maker);
        case LayoutChoice::None: break;
    }
    return false;
}

// A data type that is not a text becomes "" instead of its str(), so the number 5 is not looked up
// as "5".
std::string key_text(const py::handle& data_type) {
    return py::isinstance<py::str>(data_type) ? std::string(py::str(data_type)) : std::string();
}

// Gives (file name or None, fill_blank) for the layout the maker wrote. An unknown data type gives
// (None, False) here, whereas create_data raises for it.
py::tuple created_sheet_source(py::object, py::object data_type, py::object module) {
    const SheetKind* kind = find_sheet_kind(key_text(data_type));
    if (!kind) return py::make_tuple(py::none(), py::bool_(false));
    const SheetSource& source = kind->source_for(second_layout(*kind, module));
    py::object file = source.file ? py::object(py::str(source.file)) : py::object(py::none());
    return py::make_tuple(file, py::bool_(source.fill_blank));
}

// The result tells three cases apart: (None, None) for no name or a refused one, (None, path) for
// a good name whose file is not there, and (frame, path) for a file that was read. A read error is
// passed on to the caller; create_single_sheet depends on that to report the file instead of
// showing an empty sheet.
py::tuple read_created_sheet(py::object, py::object filename, bool fill_blank) {
    if (filename.is_none() || !py::bool_(filename)) return py::make_tuple(py::none(), py::none());
    py::object path = app_support_path(filename);
    if (path.is_none()) return py::make_tuple(py::none(), py::none());
    if (!py::bool_(mod("os").attr("path").attr("exists")(path)))
        return py::make_tuple(py::none(), path);
    py::object frame = files::csv::read_texts(path);
    // Missing cells become empty texts, so the grid does not get pandas' missing-value marks.
    if (fill_blank) frame = frame.attr("fillna")("");
    return py::make_tuple(frame, path);
}

// Fills the grid from the maker's file, or through the fallback when the file is not there. True
// means that one of the two ran without an error; ordinary Python errors are logged and give
// false, so the caller needs no handler for them.
bool load_generated_csv(py::object, py::object table, py::object csv_filename,
                        py::object fallback_load_method) {
    if (table.is_none()) {
        log_warning(std::string(texts::kLogNoTableForCsv) + shown_name(csv_filename));
        return false;
    }
    try {
        py::object path = app_support_path(csv_filename);
        // Raised inside the try on purpose: a refused name then ends in the handler below, logged
        // with its file name like every other failure of this load.
        if (path.is_none()) raise_value_error(texts::kRefusedMakerFileName);
        if (py::bool_(mod("os").attr("path").attr("exists")(path))) {
            // The grid's loader would wait for ever on a pipe in the maker's file's place.
            files::refuse_other_than_file(path);
            table.attr("importCSV")(path);
            log_info(std::string(texts::kLogGeneratedCsvLoaded) + shown_path(path));
            return true;
        }
        log_warning(std::string(texts::kLogGeneratedCsvMissing) + shown_path(path));
        // None, the default, is not callable, so a missing file without a fallback simply gives
        // false.
        if (!PyCallable_Check(fallback_load_method.ptr())) return false;
        fallback_load_method();
        // A functools.partial has no `__name__`, so the log line needs a default. The name is
        // fetched only after the fallback has run.
        py::object name = py::getattr(fallback_load_method, "__name__", py::str(texts::kUnknownName));
        log_info(std::string(texts::kLogFallbackRun) + std::string(py::str(name)));
        return true;
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        log_exception(std::string(texts::kLogGeneratedCsvFailedPrefix) +
                          shown_name(csv_filename) + texts::kLogGeneratedCsvFailedMiddle +
                          error_text(err),
                      err);
        return false;
    }
}

// The width is a matter of looks, so a failure is logged and the sheet stays as it is. Both raises
// below end in this function's own handler and do not reach the caller.
void show_full_dose_name(py::object, py::object table, bool keep_column_width) {
    try {
        py::object frame = files::frame_of(table);
        if (frame.is_none()) raise_value_error("the sheet has no frame");
        py::list labels = column_labels(frame);
        // The grid addresses the column by its position, not its label: with the Dose label second
        // of three, the position is 1. The first match wins, and -1 stands for no match.
        py::ssize_t position = -1;
        for (py::ssize_t i = 0; i < static_cast<py::ssize_t>(labels.size()); ++i) {
            if (py::object(labels[i]).equal(py::str(texts::kDoseLabel))) {
                position = i;
                break;
            }
        }
        if (position < 0) raise_value_error("the sheet has no Dose column");
        table.attr("sheet").attr("column_width")("column"_a = position, "width"_a = "text",
                                                 "only_set_if_too_small"_a = keep_column_width,
                                                 "redraw"_a = true);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        log_exception(texts::kLogDoseNotWidened, err);
    }
}

// Gives a callable that takes the grid, or None when the kind asks for no widening.
// create_single_sheet hands it to add_sheet, and fill_empty_sheet calls it directly, so it must
// work with the grid as its one argument.
py::object before_show_for(const py::object& self, const SheetKind& kind) {
    switch (kind.dose) {
        case DoseWidening::ToText: return self.attr("_show_full_dose_name");
        case DoseWidening::OnlyWhenTooNarrow: return keep_width_dose_step(self);
        case DoseWidening::None: break;
    }
    return py::none();
}

// The grid's loaders are looked up by name with None as the default, so a grid that lacks the
// loader is left as it is.
void call_if_callable(const py::object& fn) {
    if (PyCallable_Check(fn.ptr())) fn();
}

// Loaders are C strings, so they are compared as text; comparing the pointers could call two equal
// names different. A null loader counts as "", because building a std::string from null is not
// allowed.
bool same_fill(const EmptySheetFill& a, const EmptySheetFill& b) {
    return a.kind == b.kind && std::string(a.loader ? a.loader : "") == (b.loader ? b.loader : "");
}

// How a sheet without the maker's data is filled; the maker's state is read only when its two
// layouts are filled differently.
EmptySheetFill empty_fill_of(const SheetKind& kind, const py::object& maker) {
    // With the same fill for both layouts the answer does not depend on the maker, so neither
    // `analysis_mode` nor `saved_mode` is read.
    if (same_fill(kind.source.empty_fill, kind.second_source.empty_fill))
        return kind.source.empty_fill;
    return kind.source_for(second_layout(kind, maker)).empty_fill;
}

// Fills a sheet that got no frame from the maker's file, by data type.
void fill_empty_sheet(const py::object& self, const SheetKind& kind, const py::object& maker,
                      const py::object& grid, const py::object& csv_file) {
    const EmptySheetFill fill = empty_fill_of(kind, maker);
    using Kind = EmptySheetFill::Kind;
    if (fill.kind == Kind::GridLoader) {
        call_if_callable(attr_or(grid, fill.loader, py::none()));
        return;
    }
    // Any other kind of fill leaves the new sheet just as add_sheet made it.
    if (fill.kind != Kind::GeneratedCsv) return;
    // Fetched from `self` and not called as the C++ function, so a method replaced on the class or
    // the object is the one that runs.
    py::object load = self.attr("_load_generated_csv_to_current_table");
    if (fill.loader)
        load(grid, csv_file, "fallback_load_method"_a = attr_or(grid, fill.loader, py::none()));
    else
        load(grid, csv_file);
    // The widening comes after the load, since it looks for the Dose column among the labels the
    // grid then has. It also runs when the load returned false; without such a column it only
    // writes to the log.
    py::object dose_step = before_show_for(self, kind);
    if (!dose_step.is_none()) dose_step(grid);
}

// Whether creation succeeded, and when it failed for a reason the user should read, that reason.
struct Outcome {
    // SheetAreaGone is kept apart from Failed because create_data shows its notice for Failed
    // alone: once the sheet area has gone there is no place left for one.
    enum class Kind { Created, Failed, SheetAreaGone } kind;
    std::string reason;
};

// Without a reason the notice consists of its two fixed lines only.
Outcome failed(std::string reason = std::string()) { return {Outcome::Kind::Failed, std::move(reason)}; }

// One new sheet from the maker's file. A file that is there but cannot be read fails the creation
// and says so, rather than showing an empty sheet in place of the data; without a file the new
// sheet is filled by the grid's own loaders.
Outcome create_single_sheet(const py::object& self, const SheetKind& kind, const py::object& maker) {
    py::object name = sheets::op::unique_sheet_name(self, py::str(texts::kDefaultSheetName));
    py::tuple source = self.attr("_created_sheet_source")(kind.key, maker);
    py::object csv_file = source[0];
    const bool fill_blank = py::bool_(source[1]);
    py::object frame = py::none();
    py::object path = py::none();
    // The file is read before the sheet is added, so an unreadable file ends the creation here and
    // leaves no empty sheet behind.
    try {
        py::tuple read = self.attr("_read_created_sheet")(csv_file, fill_blank);
        frame = read[0];
        path = read[1];
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        log_exception(texts::kLogCreatedSheetUnreadable, err);
        return failed(texts::kMakerFileNotRead + shown_name(csv_file) + ": " + reason_of(err));
    }
    // This decides the rest: with a frame the sheet already holds the maker's data, without one
    // fill_empty_sheet has to supply it. A frame with no rows still counts as a frame.
    const bool have_frame = !frame.is_none();
    py::object added = sheets::op::add_sheet(
        self, sheets::op::SheetToAdd::named(name).frame(frame).selected(true).from_maker(
                  have_frame, before_show_for(self, kind)));
    self.attr("projopen") = true;
    // An empty name counts as a failure just like None, because the name is the key for the grid
    // lookup that follows.
    if (added.is_none() || !py::bool_(added)) return failed();
    py::object grid = self.attr("sheets").attr("get")(added);
    if (grid.is_none()) return failed();
    if (have_frame) {
        grid.attr("sheet_dirty") = false;
        // The folder is recorded only for a frame taken over as read; one whose blanks were filled
        // gets no `importpath` here.
        if (!fill_blank && !path.is_none() && py::bool_(path)) grid.attr("importpath") = folder_of(path);
    } else {
        fill_empty_sheet(self, kind, maker, grid, csv_file);
    }
    // Called last, when the frame or the loaders have already filled the grid; grids without this
    // method are passed over.
    if (py::hasattr(grid, "begin_original_entry")) grid.attr("begin_original_entry")();
    return {Outcome::Kind::Created, std::string()};
}

// `reason`, when there is one, stands between the notice's two lines.
void show_creation_canceled(const py::object& self, const std::string& reason) {
    // The notice waits for the user, and the main window can go away after the check below or
    // during that wait. The TclError this causes is dropped, while any other error is thrown on.
    try {
        py::object main = self.attr("main");
        if (!py::bool_(main.attr("winfo_exists")())) return;
        py::dict card;
        py::list bullets;
        bullets.append(texts::kCreationCanceledLine1);
        if (!reason.empty()) bullets.append(reason);
        bullets.append(texts::kCreationCanceledLine2);
        card[texts::kCardBullets] = bullets;
        py::list cards;
        cards.append(py::make_tuple("", card));
        mod("show_card_info_notice")(main, cards, "wait"_a = true, "title"_a = texts::kCreationCanceled,
                                     "heading"_a = texts::kCreationCanceled, "drawn_once"_a = true);
    } catch (py::error_already_set& err) {
        if (!is_tcl_error(err)) throw;
    }
}

// The steps build on one another: the maker is waited for, then asked whether it saved, and only
// then is the sheet area checked, since the user may have closed the main window in the meantime.
// A maker that is false in Python's sense or has no `main` counts as failed without a wait.
Outcome create_from_maker(const py::object& self, const SheetKind& kind, const py::object& maker) {
    if (!py::bool_(maker) || !py::hasattr(maker, "main")) return failed();
    py::object window = maker.attr("main");
    window.attr("wait_window")(window);
    if (!py::bool_(attr_or(maker, "saved", py::bool_(false)))) return failed();
    if (!sheets::op::sheet_notebook_alive(self)) return {Outcome::Kind::SheetAreaGone, {}};
    // A kind with a set may come back with several sheets, which the method named by the set opens
    // from the maker itself. When `created_sheets` is missing or empty, the maker is treated like
    // that of any other kind and gives one sheet.
    if (kind.set) {
        py::object created = attr_or(maker, "created_sheets", py::none());
        if (py::bool_(created)) {
            if (py::bool_(self.attr(kind.set().open_raw_sheets)(maker)))
                return {Outcome::Kind::Created, {}};
            return failed();
        }
    }
    return create_single_sheet(self, kind, maker);
}

void create_data(py::object self, py::object data_type, py::object, py::object) {
    const SheetKind* kind = find_sheet_kind(key_text(data_type));
    // The lookup comes first, so an unknown data type raises a ValueError in Python before any
    // maker window opens.
    if (!kind)
        throw py::value_error(std::string(texts::kUnknownDataType) + std::string(py::str(data_type)));
    // The same `maker` text names the companion module here and the method that register_create
    // attaches for the kind, so changing it changes both.
    py::object maker_class = companion(kind->maker).attr(kind->maker_class);
    py::object maker = maker_class(self);
    // The main window may have been closed while the maker was open: then nothing is shown.
    const Outcome outcome = create_from_maker(self, *kind, maker);
    // Created and SheetAreaGone end silently. A failure shows the notice, with the reason between
    // its lines when there is one.
    if (outcome.kind == Outcome::Kind::Failed) show_creation_canceled(self, outcome.reason);
}

}  // namespace

void register_create(py::object cls) {
    def(cls, "create_data", &create_data, py::arg("data_type"), py::arg("data") = py::none(),
        py::arg("df") = py::none());
    // Each kind gets a method of its own that goes through the object's `create_data`, so a
    // replacement of that one method takes effect for all kinds.
    for (const SheetKind& kind : sheet_kinds()) {
        // The lambda lives as long as the class, so it copies the pointer instead of referring to
        // the loop variable. The key's text must therefore stay in place for the life of the
        // process.
        const char* key = kind.key;
        def(cls, kind.maker,
            [key](py::object self, py::object data, py::object df) {
                self.attr("create_data")(key, data, df);
            },
            py::arg("data") = py::none(), py::arg("df") = py::none());
    }
    // These steps are attached to the class because the creation code calls them through `self`;
    // their names and argument order must match those calls, and `fallback_load_method` is passed
    // by keyword.
    def(cls, "_created_sheet_source", &created_sheet_source, py::arg("data_type"),
        py::arg("module"));
    def(cls, "_read_created_sheet", &read_created_sheet, py::arg("filename"),
        py::arg("fill_blank"));
    def(cls, "_load_generated_csv_to_current_table", &load_generated_csv, py::arg("table"),
        py::arg("csv_filename"), py::arg("fallback_load_method") = py::none());
    def(cls, "_show_full_dose_name", &show_full_dose_name, py::arg("table"),
        py::arg("keep_column_width") = false);
}

}  // namespace wm::sheet_io
