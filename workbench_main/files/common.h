// Shared helpers of the files subsystem: the per-sheet record read with its defaults, path
// keys in the process's own path semantics, the one way a file is written, and small wrappers
// around frequent Python calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "module.h"
#include "sheets/registry.h"

namespace wm::files {

// The sheet registry's lookups, as the files floor uses them.
using sheets::frame_of;
using sheets::grid_named;
using sheets::name_of_grid;
using sheets::registry_name_of;
using sheets::sheet_names;
using sheets::sheets_of;

// The per-sheet record, read with its defaults.
py::object source_path_of(const py::handle& grid);  // None for a missing or empty path
std::string source_kind_of(const py::handle& grid);  // "" for none
bool is_dirty(const py::handle& grid);
// Links the sheet (or unlinks it, with None); what it knew of its former file (`source_stamp`)
// goes.
void set_record(const py::handle& grid, const py::object& path, const py::object& kind, bool dirty);

// Two paths name the same file exactly when their keys are equal, whatever link or spelling
// reaches it: where the file exists the key is its device and inode, else its resolved path
// (links of existing folders followed). None or "" gives "". A save replaces a file by rename,
// which gives it a new inode: compute keys when comparing, never keep them.
std::string path_key_of(const py::handle& path);

// The path key of the path's text alone, on the platform the program runs on: made absolute,
// "." and ".." resolved, and case-folded where the platform ignores case. Opens no file.
std::string text_path_key_of(const py::handle& path);

// os.path helpers at call time.
py::object abs_folder_of(const py::handle& path);
// A path's base name, and that name without its extension, as text to show (bytes that do not
// decode as U+FFFD): the window title and the sheet names taken from files.
std::string shown_base_name(const py::handle& path);
std::string shown_stem(const py::handle& path);  // the folder of the absolute path
bool is_dir(const py::handle& path);

// Writes a file through a temporary file in the same folder, flushed and synced, that then
// replaces `path`: an error half-way leaves the old file as it was. `write` gets the open binary
// file object; `check`, when given, gets the path of the written file before it replaces the old
// one, and an error it raises leaves the old file as it was too.
void write_file_atomically(const py::object& path, const std::function<void(py::object)>& write,
                           const std::function<void(const py::object&)>& check = {});

// The file at `path` opened for reading in binary, when it is a regular file: a folder, a named
// pipe, a device or a socket is refused with a ValueError naming it before it is opened (reading a
// pipe or a device may wait for ever, opening a device may do something), and checked again once
// open, so that nothing swapped in between is read either.
py::object open_regular_file(const py::handle& path);

// Refuses `path`, as open_regular_file does, when something other than a regular file is there;
// for a loader of another module that opens the path itself. A path where nothing is passes: its
// opener reports it.
void refuse_other_than_file(const py::handle& path);

// Refuses the file at `path` as larger than `limit` bytes, naming both.
[[noreturn]] void refuse_file_size(const py::handle& path, std::uint64_t limit);

// The size of the open `file` (at `path`), taken before anything is read: refused past `limit`.
std::uint64_t checked_file_size(const py::object& file, const py::handle& path, std::uint64_t limit);

// The bytes of the regular file at `path`, opened through the operating system's own name for it. A file of
// more than `limit` bytes is refused with a ValueError naming it and the limit: its size is taken
// from the open file before anything is read, and the read stops once it passes the limit (a file
// that grew meanwhile).
std::string read_file_bytes_bounded(const py::handle& path, std::uint64_t limit);

// Calls `obj.close()` while an error is on its way: a close that fails then is let go, so the
// error raised is the first one.
void close_after_error(const py::object& obj);

// Runs `f()` and closes `obj` (a file, an archive, a workbook) on every path, giving what `f`
// gives; an error of `f` goes on as it was, whatever the close does.
template <class F>
auto closing(const py::object& obj, F&& f) {
    auto run = [&] {
        try {
            return std::forward<F>(f)();
        } catch (...) {
            close_after_error(obj);
            throw;
        }
    };
    if constexpr (std::is_void_v<decltype(run())>) {
        run();
        obj.attr("close")();
    } else {
        auto result = run();
        obj.attr("close")();
        return result;
    }
}

}  // namespace wm::files
