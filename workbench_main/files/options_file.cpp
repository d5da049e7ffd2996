// The per-user options file: one pickled mapping {"recent": [...]}, read at start-up and written
// after every change of preferences.
#include <optional>
#include <string>

#include "files/common.h"
#include "files/open_watch.h"
#include "files/study_reader/reader.h"
#include "files/texts.h"

namespace wm::files {
namespace {

constexpr int kRecentKept = 10;

py::object options_path(const py::object& self) {
    return mod("os").attr("path").attr("join")(self.attr("configpath"), texts::kOptionsFileName);
}

py::dict default_options() {
    py::dict options;
    options["recent"] = py::list();
    return options;
}

void save_app_options(py::object self) {
    py::object current = self.attr("appoptions");
    py::object recent = current.attr("get")("recent", py::list());
    py::dict record;
    record["recent"] = recent[py::slice(0, kRecentKept, 1)];
    try {
        py::object pickle = mod("pickle");
        write_file_atomically(options_path(self), [&](py::object raw) {
            pickle.attr("dump")(record, raw, pickle.attr("HIGHEST_PROTOCOL"));
        });
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        log_error(texts::kLogOptionsSaveFailed + error_text(err));
    }
}

void load_app_options(py::object self) {
    py::object path = options_path(self);
    if (!py::bool_(mod("os").attr("path").attr("exists")(path))) {
        self.attr("appoptions") = default_options();
        return;
    }
    py::object value;
    // Whatever keeps the file from being read (a cut file, a folder in its place, a refused
    // type, memory running out, a read that takes too long) ends the same way: the default
    // record, and a warning.
    std::optional<open_watch::Watching> watching;
    try {
        watching.emplace();
        value = read_pickle_content(read_file_bounded(path), PickleAllow::PlainValues);
    } catch (py::error_already_set& err) {
        const bool stopped = watching && watching->stopped();
        watching.reset();
        rethrow_unless_exception(err);
        log_warning(texts::kLogOptionsLoadFailed + error_text(err));
        if (stopped) open_watch::give_back_memory();
        self.attr("appoptions") = default_options();
        return;
    }
    watching.reset();
    self.attr("appoptions") = py::isinstance<py::dict>(value) ? value : py::object(default_options());
}

}  // namespace

void register_options_file(py::object cls) {
    def(cls, "saveAppOptions", &save_app_options);
    def(cls, "loadAppOptions", &load_app_options);
}

}  // namespace wm::files
