// The study file: every open sheet with its display settings in one gzip-compressed pickle,
// written through a temporary file, and read by the study reader, which interprets the pickle's
// opcodes itself and runs nothing the file names.
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "files/common.h"
#include "files/open_watch.h"
#include "files/opened_sheets.h"
#include "files/rules.h"
#include "files/study_file.h"
#include "files/study_reader/reader.h"
#include "files/texts.h"
#include "sheets/operations.h"
#include "shell/operations.h"

namespace wm::files {

// Each sheet is a grid of its own: a study opens at most this many, far above real ones.
constexpr std::size_t kMaxSheets = 1000;

// Compared as Python texts: a key may hold lone surrogates (a name that came from bytes).
bool is_reserved_key(const py::handle& key) {
    return py::isinstance<py::str>(key) && py::str(key).equal(py::str("meta"));
}

namespace {

using namespace pybind11::literals;

py::dict save_meta(py::object, py::object table) {
    py::dict meta;
    meta["table"] = mod("gui_toolbox").attr("getAttributes")(table);
    return meta;
}

void load_meta(py::object, py::object table, py::object meta) {
    mod("gui_toolbox").attr("setAttributes")(table, meta["table"]);
    table.attr("fontstyle") = "";
    table.attr("setFont")();
}

py::object prepare_df_for_save(py::object, py::object df) {
    if (df.is_none()) return df;
    return df.attr("copy")("deep"_a = true);
}

py::object object_type() { return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyBaseObject_Type)); }
py::module_ lib_module(const char* name) { return py::reinterpret_borrow<py::module_>(mod(name)); }

// True when every cell of a 2-D object array is a text, which is never a missing value. Scanning
// the slots is far cheaper than pandas' test of each value for every kind of missing value.
bool array_is_all_text(const py::object& values) {
    py::dict face = values.attr("__array_interface__");
    py::tuple shape = face["shape"];
    if (std::string(py::str(face["typestr"])) != "|O" || shape.size() != 2) return false;
    const auto rows = shape[0].cast<std::size_t>();
    const auto cols = shape[1].cast<std::size_t>();
    std::ptrdiff_t row_step = static_cast<std::ptrdiff_t>(cols * sizeof(PyObject*));
    std::ptrdiff_t col_step = sizeof(PyObject*);
    if (!face["strides"].is_none()) {
        py::tuple strides = face["strides"];
        row_step = strides[0].cast<std::ptrdiff_t>();
        col_step = strides[1].cast<std::ptrdiff_t>();
    }
    const char* base = reinterpret_cast<const char*>(
        py::tuple(face["data"])[0].cast<std::uintptr_t>());
    for (std::size_t r = 0; r < rows; ++r) {
        open_watch::tick();
        const char* at = base + static_cast<std::ptrdiff_t>(r) * row_step;
        for (std::size_t c = 0; c < cols; ++c, at += col_step) {
            PyObject* cell = *reinterpret_cast<PyObject* const*>(at);
            if (!cell || !PyUnicode_CheckExact(cell)) return false;
        }
    }
    return true;
}

// The cells of an all-object frame taken in one piece (a view where pandas keeps them in one
// block), so that the work grows with the cells and not with columns times pandas' per-column
// cost.
bool cells_all_text(const py::object& frame) {
    return array_is_all_text(frame.attr("to_numpy")("copy"_a = false));
}

// The tables of the study being opened that its reader saw to hold texts only, while they are
// prepared for display: their cells need no second look. (The reader's list keeps them alive.)
const std::unordered_set<PyObject*>* opening_text_tables = nullptr;

bool read_as_text_table(const py::object& df) {
    return opening_text_tables && opening_text_tables->count(df.ptr()) > 0;
}

// True when every column has the general object type, asked of each column's type rather than
// of a Series of them compared at once, which costs far more than a small table's own making.
bool all_columns_object(const py::object& df) {
    py::object object = object_type();
    for (py::handle type : df.attr("dtypes").attr("to_numpy")()) {
        open_watch::tick();
        const int same = PyObject_RichCompareBool(type.ptr(), object.ptr(), Py_EQ);
        if (same < 0) throw py::error_already_set();
        if (!same) return false;
    }
    return true;
}

// Where the cells of `frame` are missing. A signalling decimal NaN is a NaN like the quiet one;
// only comparing it signals, which the test of each cell does unless the signal is off.
py::object missing_cells(const py::object& frame) {
    py::module_ decimal = import_module("decimal");
    py::object context = decimal.attr("localcontext")();
    py::object current = context.attr("__enter__")();
    current.attr("traps")[decimal.attr("InvalidOperation")] = false;
    py::object missing;
    try {
        missing = frame.attr("isna")();
    } catch (...) {
        context.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    context.attr("__exit__")(py::none(), py::none(), py::none());
    return missing;
}

// The distinct values of a numpy array of 64-bit whole numbers, found by sorting them: a hash
// table of them (pandas' factorize) would grow with the square of the values a file chose to share
// one hash. `first` holds the position of one cell of each distinct value, in order; `run_of`, for
// each cell, which of them it holds.
struct Distinct {
    py::object first, run_of;
};

Distinct distinct_by_sorting(const py::object& numbers) {
    py::object np = mod("np");
    py::object order = np.attr("argsort")(numbers);
    py::object in_order = numbers.attr("take")(order);
    // Where each run of equal numbers begins, in order; each number's run is its distinct value.
    py::object begins = np.attr("empty")(py::len(numbers), "dtype"_a = np.attr("bool_"));
    begins[py::slice(py::none(), py::int_(1), py::none())] = py::bool_(true);
    np.attr("not_equal")(in_order[py::slice(py::int_(1), py::none(), py::none())],
                         in_order[py::slice(py::none(), py::int_(-1), py::none())],
                         "out"_a = begins[py::slice(py::int_(1), py::none(), py::none())]);
    py::object runs = np.attr("cumsum")(begins).attr("__sub__")(1);
    py::object run_of = np.attr("empty_like")(runs);
    run_of[order] = runs;
    return {order[begins], run_of};
}

// Dates (a pandas date array) as the objects they show. A study's dates repeat (the days samples
// were taken), and making a time stamp (with its zone) is what costs: each distinct date is made
// once, and every cell of it holds that one time stamp, which nothing can change. A missing date is
// one of them, and shows as NaT.
py::object dates_as_objects(const py::object& dates) {
    const Distinct distinct = distinct_by_sorting(dates.attr("asi8"));
    py::object shown = dates.attr("take")(distinct.first).attr("astype")(object_type());
    return mod("np").attr("asarray")(shown, "dtype"_a = object_type()).attr("take")(distinct.run_of);
}

// A categorical column as the objects it shows: each cell the category its code names, kept as it
// is (whole numbers stay whole, where pandas would show every number of a column with a missing
// value as a float), a missing one as "". Only the categories named are made into objects.
py::object categories_as_objects(const py::object& column) {
    py::object values = column.attr("array");
    py::object codes = values.attr("codes");
    py::object categories = values.attr("categories");
    py::object missing = codes.attr("__lt__")(0);
    if (py::len(categories) == 0)
        return mod("np").attr("full")(py::len(codes), py::str(""), "dtype"_a = object_type());
    py::object named = mod("np").attr("where")(missing, 0, codes);
    py::object shown = categories.attr("take")(named).attr("to_numpy")("dtype"_a = object_type());
    shown[missing] = py::str("");
    return shown;
}

// Numbers of at least this many cells are looked at for repeats, in a sample of this many.
constexpr std::size_t kRepeatsFrom = 4096;
constexpr std::size_t kRepeatsSample = 1024;

// True for a numpy type of 64-bit numbers (float64, int64), in this machine's order.
bool is_wide_number(const py::handle& type) {
    return py::isinstance(type, mod("np").attr("dtype")) &&
           std::string(py::str(type.attr("kind"))).find_first_of("fi") == 0 &&
           py::cast<int>(type.attr("itemsize")) == 8 && py::bool_(type.attr("isnative"));
}

// 64-bit numbers (a numpy array of a type is_wide_number admits) as the objects they show.
// Study tables repeat their numbers (doses, counts, zeros), and making a Python number for each
// cell is what costs: where a sample of them repeats, each distinct number (to the bit, so that
// -0.0 stays apart from 0.0) is made once and every cell of it holds that one number, which
// nothing can change. Numbers that do not repeat are converted one by one.
py::object numbers_as_objects(const py::object& values) {
    py::module_ np = lib_module("np");
    // Taken in the order the array keeps them, so that they are not copied first.
    py::object flags = values.attr("flags");
    const char* order = py::bool_(flags.attr("f_contiguous")) && !py::bool_(flags.attr("c_contiguous")) ? "F" : "C";
    py::object flat = values.attr("ravel")(order);
    const std::size_t n = py::len(flat);
    if (n >= kRepeatsFrom) {
        py::object bits = flat.attr("view")("i8");
        py::object sample = bits[py::slice(py::none(), py::none(), py::int_(n / kRepeatsSample))];
        const std::size_t distinct = py::len(np.attr("unique")(sample));
        if (distinct * 4 <= py::len(sample)) {
            const Distinct distinct = distinct_by_sorting(bits);
            py::object shown = flat.attr("take")(distinct.first).attr("astype")(object_type());
            return shown.attr("take")(distinct.run_of).attr("reshape")(values.attr("shape"), "order"_a = order);
        }
    }
    return values.attr("astype")(object_type());
}

py::list positions_list(const std::vector<std::size_t>& positions) {
    py::list out;
    for (std::size_t at : positions) out.append(at);
    return out;
}

// A table of at most this many columns is shown column by column: each column's objects become a
// block of the new frame as they are, which no copy of the cells into one block can match. Past
// it, what pandas does for each column costs more than the cells do.
constexpr std::size_t kFewColumns = 64;

// The frame to display of a frame of few columns, not all objects: every column as the objects it
// shows, a missing value as "".
py::object few_columns_for_display(const py::object& df, const py::object& missing) {
    py::object object = object_type();
    const py::slice all{py::none(), py::none(), py::none()};
    py::object dtypes = df.attr("dtypes");
    const std::size_t count = py::len(dtypes);
    py::dict columns;
    for (std::size_t i = 0; i < count; ++i) {
        open_watch::tick();
        py::object column = df.attr("iloc")[py::make_tuple(all, py::int_(i))];
        py::object type = dtypes.attr("iloc")[py::int_(i)];
        py::object values;
        if (std::string(py::str(type.attr("kind"))) == "M")
            values = dates_as_objects(column.attr("array"));
        else if (py::isinstance(type, lib_module("pd").attr("CategoricalDtype")))
            values = categories_as_objects(column);
        else if (is_wide_number(type))
            values = numbers_as_objects(column.attr("to_numpy")());
        else
            values = column.attr("to_numpy")("dtype"_a = object, "copy"_a = true);
        py::object gaps = missing[py::make_tuple(all, py::int_(i))];
        if (py::bool_(gaps.attr("any")())) values[gaps] = py::str("");
        columns[py::int_(i)] = values;
    }
    py::object out = lib_module("pd").attr("DataFrame")(columns, "index"_a = df.attr("index"),
                                                        "dtype"_a = object, "copy"_a = false);
    if (count == 0) out = df.attr("astype")(object);
    out.attr("columns") = df.attr("columns");
    return out;
}

// The frame to display of a frame that is not all objects: every cell as the object it shows, a
// missing value as "". Where a value is missing is asked of the typed table (one pass over its
// numbers) rather than of the objects made of it. A wide table is taken in one piece, not column
// by column: its 64-bit numbers as one array of each type, its other columns but the dates and
// categories in one conversion (pandas interleaves its blocks), the dates of numpy's own type as
// one array of each unit; only a date column with a zone and a categorical column, which pandas
// keeps as arrays of their own, are taken by themselves. The cells are put together a column after
// the other, as the frame keeps them.
py::object typed_frame_for_display(const py::object& df) {
    if (py::len(df.attr("columns")) <= kFewColumns)
        return few_columns_for_display(df, missing_cells(df).attr("to_numpy")()).attr("__finalize__")(df);
    py::object object = object_type();
    py::module_ np = lib_module("np");
    py::module_ pd = lib_module("pd");
    std::vector<std::size_t> plain, zoned_dates, categorical;
    std::map<std::string, std::vector<std::size_t>> numbers, dates;
    // Where the columns of each type go, asked once of each type: a wide table's columns share a
    // few types.
    std::unordered_map<PyObject*, std::vector<std::size_t>*> kind_of;
    std::size_t at = 0;
    py::object types = df.attr("dtypes").attr("to_numpy")();
    for (py::handle type : types) {
        open_watch::tick();
        auto [known, added] = kind_of.try_emplace(type.ptr(), nullptr);
        if (added) {
            if (py::isinstance(type, pd.attr("CategoricalDtype")))
                known->second = &categorical;
            else if (std::string(py::str(type.attr("kind"))) != "M")
                known->second = is_wide_number(type) ? &numbers[py::str(type)] : &plain;
            else if (py::isinstance(type, np.attr("dtype")))
                known->second = &dates[py::str(type)];
            else
                known->second = &zoned_dates;
        }
        known->second->push_back(at++);
    }
    const std::size_t count = at;
    const py::slice all{py::none(), py::none(), py::none()};
    const auto part = [&](const std::vector<std::size_t>& positions) {
        if (positions.size() == count) return df;
        return py::object(df.attr("iloc")[py::make_tuple(all, positions_list(positions))]);
    };
    // A row of `columns` for each column of the frame.
    py::object columns;
    if (plain.size() == count) {
        columns = df.attr("to_numpy")("dtype"_a = object, "copy"_a = true).attr("T");
    } else if (numbers.size() == 1 && numbers.begin()->second.size() == count) {
        columns = numbers_as_objects(df.attr("to_numpy")().attr("T"));
    } else {
        columns = np.attr("empty")(py::make_tuple(count, py::len(df.attr("index"))), "dtype"_a = object);
        if (!plain.empty())
            columns[py::make_tuple(positions_list(plain), all)] =
                part(plain).attr("to_numpy")("dtype"_a = object, "copy"_a = true).attr("T");
        for (const auto& [type, positions] : numbers) {
            columns[py::make_tuple(positions_list(positions), all)] =
                numbers_as_objects(part(positions).attr("to_numpy")().attr("T"));
            open_watch::check();
        }
    }
    open_watch::check();
    for (const auto& [unit, positions] : dates) {
        py::object values = part(positions).attr("to_numpy")().attr("T");
        py::object shown = dates_as_objects(pd.attr("array")(values.attr("ravel")()));
        columns[py::make_tuple(positions_list(positions), all)] = shown.attr("reshape")(values.attr("shape"));
        open_watch::check();
    }
    for (std::size_t column : zoned_dates) {
        columns[py::make_tuple(py::int_(column), all)] =
            dates_as_objects(df.attr("iloc")[py::make_tuple(all, py::int_(column))].attr("array"));
        open_watch::tick();
    }
    for (std::size_t column : categorical) {
        columns[py::make_tuple(py::int_(column), all)] =
            categories_as_objects(df.attr("iloc")[py::make_tuple(all, py::int_(column))]);
        open_watch::tick();
    }
    py::object missing = missing_cells(df).attr("to_numpy")().attr("T");
    if (py::bool_(missing.attr("any")())) columns[missing] = py::str("");
    open_watch::check();
    // The type is named, so that pandas does not look for dates among the objects.
    py::object out = pd.attr("DataFrame")(columns.attr("T"), "index"_a = df.attr("index"),
                                          "columns"_a = df.attr("columns"), "dtype"_a = object,
                                          "copy"_a = false);
    return out.attr("__finalize__")(df);
}

// df.copy(deep=False): a new frame over the same cells.
py::object shallow_copy(const py::object& df) {
    static PyObject* const keywords = keyword_names({"deep"});
    return call_kw(df.attr(interned_name("copy")), {}, keywords, {Py_False});
}

py::object prepare_df_for_display(py::object, py::object df) {
    if (df.is_none()) return df;
    // Frames of text, as the program writes them, need no conversion: a shallow copy is the new
    // frame, and only a frame with missing values is rebuilt.
    if (read_as_text_table(df)) return shallow_copy(df);
    if (!all_columns_object(df)) return typed_frame_for_display(df);
    py::object out = shallow_copy(df);
    if (cells_all_text(out)) return out;
    py::object missing = missing_cells(out);
    // mask() rather than fillna(""): fillna would try to give object columns a narrower type.
    if (py::bool_(missing.attr("values").attr("any")())) out = out.attr("mask")(missing, "");
    return out;
}

void do_save_study(py::object self, py::object filename) {
    write_study_file(self, filename, py::list(sheets_of(self).attr("keys")()));
    self.attr("filename") = filename;
    for (py::handle grid : sheets_of(self).attr("values")())
        set_record(grid, filename, py::str("qvx"), false);
    self.attr("_set_title_from_current")();
}

void write_qvx_values(py::object self, py::object path, py::iterable sheet_names) {
    write_study_file(self, path, sheet_names);
}

// Why the toolbox would refuse a sheet's settings record, or "" when it takes it. The record is
// tried on a stand-in first, so that a refused one leaves the new grid with default settings.
std::string settings_fault(const py::object& record) {
    if (record.is_none()) return "";
    if (!holds_plain_values_only(record)) return texts::kSettingsNotPlain;
    try {
        py::object probe = import_module("types").attr("SimpleNamespace")();
        mod("gui_toolbox").attr("setAttributes")(probe, record["table"]);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return error_text(err);
    }
    return "";
}

bool open_study_sheets(const py::object& self, const py::object& data, const py::object& filename,
                       OpenedSheets& added_sheets) {
    const StudySheets how{filename, py::str("qvx"), true, true};
    py::list opened = add_study_sheets(self, data, filename, how, &added_sheets);
    if (py::len(opened) == 0) return false;
    sheets::op::on_sheet_tab_button(self, opened[0]);
    self.attr("projopen") = true;
    self.attr("_set_title_from_current")();
    py::object main = self.attr("main");
    for (py::handle name : opened) {
        open_watch::check();
        py::object frame = frame_of(grid_named(self, name));
        open_watch::UserWait notice;
        if (!py::bool_(mod("sheet_text_is_english")(main, frame, name))) {
            // A refusal was shown in a notice: the time the user read it is not the open's.
            notice.waited();
            log_warning(texts::kLogNonEnglish + shown_path(filename));
            break;
        }
    }
    open_watch::check();
    return true;
}

// A study opens whole or not at all: a sheet that fails once others were added (a value the grid
// cannot show, a check that fails) takes every sheet of the file out again.
bool open_qvx_sheets(py::object self, py::object data, py::object filename) {
    if (!sheets::op::sheet_notebook_alive(self)) return false;
    OpenedSheets opened(self);
    try {
        return open_study_sheets(self, data, filename, opened);
    } catch (...) {
        opened.close();
        self.attr("_set_title_from_current")();
        throw;
    }
}

// Why the content read is not a study, or "" when it is one.
std::string study_shape_fault(const py::object& data) {
    py::object mapping = py::module_::import("collections.abc").attr("Mapping");
    py::object frame_type = mod("pd").attr("DataFrame");
    if (!py::isinstance(data, mapping)) return texts::kNotAStudy;
    // The bound is on sheets: the reserved key "meta" opens none.
    if (py::len(data) > kMaxSheets + 1 ||
        py::len(data) - static_cast<std::size_t>(data.contains(py::str("meta"))) > kMaxSheets)
        return texts::kTooManySheets;
    // The sheets open in the order of their keys: keys that cannot be ordered are no study.
    try {
        py::module_::import("builtins").attr("sorted")(data);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return texts::kMixedKeys;
    }
    for (const auto& [key, entry] : items_of(data)) {
        if (is_reserved_key(key)) continue;
        const bool is_mapping = PyDict_Check(entry.ptr()) || py::isinstance(entry, mapping);
        if (!is_mapping || !entry.contains("table")) return texts::kNotAStudy;
        py::object table = entry["table"];
        if (!table.is_none() && !py::isinstance(table, frame_type)) return texts::kNotAStudy;
    }
    return "";
}

void report_unreadable(const py::object& path, const std::string& reason) {
    mod("show_plain_notice")(texts::kLoadErrorTitle, std::string(texts::kStudyUnreadablePrefix) +
                                                         shown_path(path) +
                                                         texts::kStudyUnreadableSuffix + reason);
}

void report_unreadable_logged(const py::object& path, const std::string& reason) {
    log_error(texts::kLogStudyUnreadable + shown_path(path) + ": " + reason);
    report_unreadable(path, reason);
}

// Reads the study at `path` and opens its sheets. Every failure, whatever its kind, is reported
// by the caller with the notice naming the file.
LoadOutcome read_and_open(const py::object& self, const py::object& filename) {
    std::vector<py::object> text_tables;
    py::object data = read_study_content(filename, &text_tables);
    if (std::string fault = study_shape_fault(data); !fault.empty()) {
        report_unreadable_logged(filename, fault);
        return LoadOutcome::Unreadable;
    }
    // Each sheet gets an entry of its own; the reader gave each its own cells.
    py::dict shown;
    std::unordered_set<PyObject*> text_table_set;
    for (const py::object& table : text_tables) text_table_set.insert(table.ptr());
    struct Preparing {
        const std::unordered_set<PyObject*>* outer = opening_text_tables;
        explicit Preparing(const std::unordered_set<PyObject*>& tables) { opening_text_tables = &tables; }
        ~Preparing() { opening_text_tables = outer; }
    } preparing(text_table_set);
    for (const auto& [key, entry] : items_of(data)) {
        open_watch::check();
        if (is_reserved_key(key)) {
            shown[key] = entry;
            continue;
        }
        py::dict own(entry);
        own["table"] = self.attr("_prepare_df_for_display")(own["table"]);
        shown[key] = own;
    }
    data = shown;
    if (!py::bool_(self.attr("_open_qvx_sheets")(data, filename))) return LoadOutcome::Nothing;
    log_info(texts::kLogStudyLoaded + shown_path(filename));
    shell::op::bring_to_foreground_with_focus(self);
    return LoadOutcome::Opened;
}

void load_study_op(py::object self, py::object filename, py::object) {
    load_study(self, filename);
}

void load_projectstudy(py::object self, py::object studyfile) {
    self.attr("loadStudy")(studyfile, "asksave"_a = false);
}

// A label or key as text to show, whatever characters it holds.
std::string shown_label(const py::handle& value) { return shown_str(py::str(value)); }

bool reads_back(const py::object& data) {
    try {
        read_pickle_content(mod("pickle").attr("dumps")(data), PickleAllow::StudyFile);
        return true;
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return false;
    }
}

// The sheet of `data`, and within it the column, that the reader refuses, as a notice says it.
std::string refused_part(const py::dict& data, const std::string& reason) {
    for (const auto& [key, entry] : items_of(data)) {
        py::dict alone;
        alone[key] = entry;
        if (reads_back(alone)) continue;
        std::string where = texts::kNotReadBackSheet + shown_label(key) + "'";
        py::object table = entry["table"];
        if (py::isinstance(table, mod("pd").attr("DataFrame"))) {
            const std::size_t count = py::len(table.attr("columns"));
            for (std::size_t i = 0; i < count; ++i) {
                py::list at;
                at.append(py::int_(i));
                py::dict one, column;
                column["table"] = table.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), at)];
                one[key] = column;
                if (reads_back(one)) continue;
                where += texts::kNotReadBackColumn + shown_label(table.attr("columns")[py::int_(i)]) +
                         texts::kNotReadBackType + shown_label(table.attr("dtypes").attr("iloc")[py::int_(i)]) + ")";
                break;
            }
        }
        return where + texts::kNotReadBackEnd + reason;
    }
    return reason;
}

// The study's content is read back by the reader that opens studies before anything is written,
// and checked as an open checks what it read: what the program saves, it opens. A refusal names
// the sheet and what in it the reader cannot keep, or the study where no one sheet is at fault
// (too many sheets), and no file is touched.
void check_reads_back(const py::dict& data, const py::bytes& content) {
    std::string reason;
    try {
        if (static_cast<std::size_t>(PyBytes_GET_SIZE(content.ptr())) > kMaxPickleContent)
            raise_pickle_refusal(texts::kReaderTooLarge);
        const std::string fault = study_shape_fault(read_pickle_content(content, PickleAllow::StudyFile));
        if (fault.empty()) return;
        throw py::value_error(texts::kNotReadBackStudy + fault);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        reason = error_text(err);
    }
    throw py::value_error(refused_part(data, reason));
}

}  // namespace

py::list add_study_sheets(const py::object& self, const py::object& data,
                          const py::object& filename, const StudySheets& how,
                          OpenedSheets* added_sheets) {
    // The names go to one list: the one `added_sheets` keeps, when it is given.
    py::list own;
    const py::list& opened = added_sheets ? added_sheets->names() : own;
    if (data.is_none() || !py::bool_(data)) return opened;
    py::object stem = is_empty_text(filename)
                          ? py::object(py::none())
                          : py::object(py::str(shown_stem(filename)));
    for (py::handle key : py::module_::import("builtins").attr("sorted")(data)) {
        open_watch::check();
        if (is_reserved_key(key)) continue;
        py::object entry = data[key];
        py::object frame = entry["table"];
        py::object record = entry.attr("get")("meta");
        py::object name = sheets::op::unique_sheet_name(self, stem.is_none() ? key : stem);
        if (std::string refused = how.check_settings ? settings_fault(record) : std::string();
            !refused.empty()) {
            log_warning(texts::kLogSettingsRefusedPrefix + text_of(name) +
                        texts::kLogSettingsRefusedMiddle + refused);
            record = py::none();
        }
        auto sheet = sheets::op::SheetToAdd::named_with(name, frame, record);
        if (how.says_unselected) sheet.selected(false);
        py::object added =
            sheets::op::add_sheet(self, sheet.linked_to(how.link_path, how.link_kind));
        if (!py::bool_(added)) continue;
        if (added_sheets) added_sheets->add(added);
        else own.append(added);
    }
    return opened;
}

void write_study_file(const py::object& self, const py::object& path, const py::iterable& names) {
    py::dict data;
    std::vector<py::object> wanted;
    for (py::handle name : names) wanted.push_back(py::reinterpret_borrow<py::object>(name));
    for (const py::object& name : wanted) {
        py::object grid = grid_named(self, name);
        if (grid.is_none()) continue;
        py::dict entry;
        entry["table"] = self.attr("_prepare_df_for_save")(grid.attr("model").attr("df"));
        entry["meta"] = self.attr("saveMeta")(grid);
        // "meta" is the reserved top-level key that every reader skips: a sheet of that name
        // goes under a free key, so that it comes back.
        const std::string key = rules::study_key_for(text_of(name), [&](const std::string& c) {
            if (data.contains(py::str(c))) return true;
            for (const py::object& other : wanted)
                if (text_of(other) == c) return true;
            return false;
        });
        data[py::str(key)] = entry;
    }
    // The pickle is made in memory, read back, and only then compressed into the file.
    py::object buffer = import_module("io").attr("BytesIO")();
    mod("pickle").attr("dump")(data, buffer);
    py::bytes content = buffer.attr("getvalue")();
    buffer = py::none();
    check_reads_back(data, content);
    write_file_atomically(path, [&](py::object raw) {
        py::object gz = mod("gzip").attr("GzipFile")("filename"_a = path, "mode"_a = "wb",
                                                     "fileobj"_a = raw);
        try {
            gz.attr("write")(content);
        } catch (...) {
            gz.attr("close")();
            throw;
        }
        gz.attr("close")();
    });
}

bool save_study_reported(const py::object& self, const py::object& path,
                         const std::function<void()>& save) {
    try {
        save();
        return true;
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        const std::string reason = error_text(err);
        log_exception(texts::kLogStudySaveFailedPrefix + shown_path(path) +
                          texts::kLogStudySaveFailedMiddle + reason,
                      err);
        mod("show_plain_notice")(texts::kSaveErrorTitle,
                                 texts::kCouldNotSaveStudyPrefix + shown_path(path) +
                                     texts::kCouldNotSaveStudySuffix + reason,
                                 "parent"_a = self.attr("main"));
        return false;
    }
}

LoadOutcome load_study(const py::object& self, py::object filename) {
    py::object ospath = mod("os").attr("path");
    if (filename.is_none()) {
        py::list types;
        types.append(py::make_tuple(texts::kStudyFileLabel, texts::kStudyPattern));
        types.append(py::make_tuple(texts::kAllFilesLabel, texts::kAllFilesPattern));
        filename = mod("filedialog").attr("askopenfilename")(
            "parent"_a = self.attr("main"), "defaultextension"_a = texts::kStudyExtension,
            "initialdir"_a = mod("os").attr("getcwd")(), "filetypes"_a = types);
        if (!py::bool_(filename)) return LoadOutcome::Nothing;
    }
    const std::string path = shown_path(filename);
    if (!py::bool_(ospath.attr("exists")(filename))) {
        log_error(texts::kLogFileNotFound + path);
        mod("show_plain_notice")(texts::kLoadErrorTitle, texts::kNoSuchFile + path);
        return LoadOutcome::Nothing;
    }
    const std::string ext = shown_text(rules::extension(path_bytes(filename)));
    if (!rules::is_study_extension(ext)) {
        log_warning(texts::kLogInvalidExtension + ext + texts::kLogExpectedQvx);
        mod("show_plain_notice")(texts::kLoadWarningTitle, texts::kNotAProjectFilePrefix + path +
                                                               texts::kNotAProjectFileSuffix);
        return LoadOutcome::Nothing;
    }
    if (!py::bool_(ospath.attr("isfile")(filename))) {
        // Unlike a missing file, a path that is there but no file ends the program; `quit` asks
        // to save unsaved sheets first, so nothing is lost.
        log_error(texts::kLogNotAFile + path);
        mod("show_plain_notice")(texts::kLoadErrorTitle, texts::kNoSuchFile + path);
        shell::op::quit(self);
        return LoadOutcome::Nothing;
    }
    std::string reason;
    bool stopped = false;
    {
        // Reading, preparing and opening are watched as one: past a limit the open stops, and
        // whatever error reaches here, the limit is what the notice names.
        std::optional<open_watch::Watching> watching;
        try {
            watching.emplace();
            return read_and_open(self, filename);
        } catch (py::error_already_set& err) {
            rethrow_unless_exception(err);
            stopped = watching && watching->stopped();
            reason = stopped ? watching->reason() : error_text(err);
            log_exception(texts::kLogStudyUnreadable + path + ": " + reason, err);
        }
    }
    if (stopped) open_watch::give_back_memory();
    report_unreadable(filename, reason);
    return LoadOutcome::Unreadable;
}

void register_study_file(py::object cls) {
    def(cls, "saveMeta", &save_meta, py::arg("table"));
    def(cls, "loadMeta", &load_meta, py::arg("table"), py::arg("meta"));
    def(cls, "_prepare_df_for_save", &prepare_df_for_save, py::arg("df"));
    def(cls, "_prepare_df_for_display", &prepare_df_for_display, py::arg("df"));
    def(cls, "doSaveStudy", &do_save_study, py::arg("filename"));
    def(cls, "_write_qvx_values", &write_qvx_values, py::arg("path"), py::arg("sheet_names"));
    def(cls, "loadStudy", &load_study_op, py::arg("filename") = py::none(),
        py::arg("asksave") = false);
    def(cls, "_open_qvx_sheets", &open_qvx_sheets, py::arg("data"), py::arg("filename"));
    def(cls, "loadProjectstudy", &load_projectstudy, py::arg("studyfile"));
}

}  // namespace wm::files
