#include "sheet_io/common.h"

#include "sheet_io/rules.h"
#include "sheet_io/texts.h"

namespace wm::sheet_io {

namespace {

using namespace pybind11::literals;

py::dict csv_text_options(const py::object& encoding) {
    py::dict options("dtype"_a = py::module_::import("builtins").attr("str"),
                     "keep_default_na"_a = false, "index_col"_a = false);
    if (!encoding.is_none()) options["encoding"] = encoding;
    return options;
}

py::object parser_errors() { return mod("pd").attr("errors"); }

// pandas drops the fields of a row that has more than there are columns with no more than a
// warning; here that warning stops the read instead.
py::object read_csv_or_stop_at_loss(const py::handle& path, const py::dict& options) {
    py::object warnings = py::module_::import("warnings");
    py::object guard = warnings.attr("catch_warnings")();
    guard.attr("__enter__")();
    py::object frame;
    try {
        warnings.attr("simplefilter")("error", parser_errors().attr("ParserWarning"));
        frame = mod("pd").attr("read_csv")(path, **options);
    } catch (...) {
        guard.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    guard.attr("__exit__")(py::none(), py::none(), py::none());
    return frame;
}

bool is_all_empty(const py::object& column) {
    return py::bool_(column.attr("fillna")("").attr("eq")("").attr("all")());
}

// Rows longer than the header: every line read as data into as many columns as the longest row
// has fields (the tokenizer names that count when a row does not fit), the header line's labels as
// pandas gives them, empty labels for the rest.
py::object read_csv_with_long_rows(const py::handle& path, const py::object& encoding) {
    py::object read_csv = mod("pd").attr("read_csv");
    py::dict options = csv_text_options(encoding);
    py::dict header_only = options.attr("copy")();
    header_only["nrows"] = 0;
    py::list labels(read_csv(path, **header_only).attr("columns"));
    const std::size_t header_width = py::len(labels);
    std::size_t width = header_width;
    py::object raw;
    for (;;) {
        py::dict all_lines = options.attr("copy")();
        all_lines["header"] = py::none();
        all_lines["names"] = py::module_::import("builtins").attr("range")(width);
        try {
            raw = read_csv_or_stop_at_loss(path, all_lines);
            break;
        } catch (py::error_already_set& err) {
            if (!err.matches(parser_errors().attr("ParserError"))) throw;
            const auto seen = rules::csv_fields_seen(error_text(err));
            if (!seen || *seen <= width) throw;
            width = *seen;
        }
    }
    py::object by_position = raw.attr("iloc");
    while (width > header_width &&
           is_all_empty(by_position[py::make_tuple(py::slice(1, PY_SSIZE_T_MAX, 1), width - 1)]))
        --width;
    py::object rows = by_position[py::make_tuple(py::slice(1, PY_SSIZE_T_MAX, 1), py::slice(0, width, 1))]
                          .attr("reset_index")("drop"_a = true);
    for (std::size_t i = header_width; i < width; ++i) labels.append("");
    rows.attr("columns") = labels;
    return rows;
}

}  // namespace

py::object read_csv_texts(const py::handle& path, const py::object& encoding) {
    try {
        return read_csv_or_stop_at_loss(path, csv_text_options(encoding));
    } catch (py::error_already_set& err) {
        if (!err.matches(parser_errors().attr("ParserWarning")) &&
            !err.matches(parser_errors().attr("ParserError")))
            throw;
    }
    return read_csv_with_long_rows(path, encoding);
}

py::object app_support_path(const py::handle& filename) {
    std::string name;
    try {
        name = path_bytes(filename);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        if (!err.matches(PyExc_TypeError)) throw;  // not a path at all: refused below
    }
    if (!rules::is_plain_file_name(name)) {
        log_record(LogLevel::Warning, texts::kLogMakerFileRefused, py::make_tuple(filename));
        return py::none();
    }
    py::object relative = mod("os").attr("path").attr("join")(
        texts::kAppSupportRoot, texts::kAppSupportFolder, filename);
    return mod("resource_path")(relative);
}

py::object folder_of(const py::handle& path) {
    return mod("os").attr("path").attr("dirname")(path);
}

py::list column_labels(const py::handle& frame) { return py::list(frame.attr("columns")); }

bool has_label(const py::handle& frame, const char* label) {
    py::str wanted(label);
    for (py::handle column : column_labels(frame))
        if (column.equal(wanted)) return true;
    return false;
}

py::object keep_width_dose_step(const py::object& self) {
    return partial(self.attr("_show_full_dose_name"), "keep_column_width"_a = true);
}

py::list file_types(std::initializer_list<std::pair<const char*, const char*>> types) {
    py::list out;
    for (const auto& [label, pattern] : types) out.append(py::make_tuple(label, pattern));
    return out;
}

}  // namespace wm::sheet_io
