#include "files/common.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "files/rules.h"
#include "files/texts.h"
#include "text_rules.h"

namespace wm::files {

py::object source_path_of(const py::handle& grid) {
    py::object path = attr_or(grid, "source_path", py::none());
    if (path.is_none() || !py::bool_(path)) return py::none();
    return path;
}

std::string source_kind_of(const py::handle& grid) {
    return text_of(attr_or(grid, "source_kind", py::none()));
}

bool is_dirty(const py::handle& grid) {
    if (grid.is_none()) return false;
    return py::bool_(attr_or(grid, "sheet_dirty", py::bool_(false)));
}

void set_record(const py::handle& grid, const py::object& path, const py::object& kind, bool dirty) {
    grid.attr("source_path") = path;
    grid.attr("source_kind") = kind;
    grid.attr("sheet_dirty") = py::bool_(dirty);
    // What the sheet knew of its former file says nothing of the file it is linked to now.
    if (py::hasattr(grid, "source_stamp")) grid.attr("source_stamp") = py::none();
}

namespace {

rules::PathStyle platform_path_style() {
    return text_of(mod("os").attr("name")) == "nt" ? rules::PathStyle::Windows
                                                    : rules::PathStyle::Posix;
}

std::string text_key_of_bytes(const std::string& bytes) {
    const std::string cwd = path_bytes(mod("os").attr("getcwd")());
    return rules::path_key(bytes, cwd, platform_path_style());
}

// "dev:ino" of an existing file (links followed), "" where there is none or the file system
// gives no inode numbers.
std::string inode_key_of(const py::handle& path) {
    py::object info;
    try {
        info = mod("os").attr("stat")(path);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        if (!err.matches(PyExc_OSError) && !err.matches(PyExc_ValueError)) throw;
        return "";
    }
    py::object ino = info.attr("st_ino");
    if (!truthy(ino)) return "";
    return std::string(py::str(info.attr("st_dev"))) + ":" + std::string(py::str(ino));
}

}  // namespace

std::string path_key_of(const py::handle& path) {
    const std::string bytes = path_bytes(path);
    if (bytes.empty()) return "";
    const std::string inode = inode_key_of(path);
    if (!inode.empty()) return "inode:" + inode;
    py::object real = mod("os").attr("path").attr("realpath")(path_of_bytes(bytes));
    return "path:" + text_key_of_bytes(path_bytes(real));
}

std::string shown_base_name(const py::handle& path) {
    return shown_text(rules::base_name(path_bytes(path)));
}

std::string shown_stem(const py::handle& path) { return shown_text(rules::stem(path_bytes(path))); }

std::string text_path_key_of(const py::handle& path) {
    const std::string bytes = path_bytes(path);
    return bytes.empty() ? std::string() : text_key_of_bytes(bytes);
}

py::object abs_folder_of(const py::handle& path) {
    py::object ospath = mod("os").attr("path");
    return ospath.attr("dirname")(ospath.attr("abspath")(path));
}

bool is_dir(const py::handle& path) {
    if (is_empty_text(path)) return false;
    return py::bool_(mod("os").attr("path").attr("isdir")(path));
}

void close_after_error(const py::object& obj) {
    try {
        obj.attr("close")();
    } catch (py::error_already_set&) {
        // The error already on its way is the one to report.
    }
}

void refuse_file_size(const py::handle& path, std::uint64_t limit) {
    raise_value_error(texts::kFileTooLargePrefix + ("\"" + shown_path(path) + "\"") +
                      texts::kFileTooLargeMiddle + grouped_digits(limit) +
                      texts::kFileTooLargeEnd);
}

std::uint64_t checked_file_size(const py::object& file, const py::handle& path, std::uint64_t limit) {
    const auto size =
        py::cast<std::uint64_t>(mod("os").attr("fstat")(file.attr("fileno")()).attr("st_size"));
    if (size > limit) refuse_file_size(path, limit);
    return size;
}

namespace {

constexpr std::uint64_t kReadPieceBytes = 1 << 22;

// Refuses `path` unless `mode` (a stat result's st_mode) is that of a regular file.
void refuse_unless_regular(const py::handle& path, const py::object& mode) {
    py::object stat = py::module_::import("stat");
    if (py::bool_(stat.attr("S_ISREG")(mode))) return;
    const char* what = texts::kNotAFileOther;
    if (py::bool_(stat.attr("S_ISDIR")(mode))) what = texts::kNotAFileFolder;
    else if (py::bool_(stat.attr("S_ISFIFO")(mode))) what = texts::kNotAFilePipe;
    else if (py::bool_(stat.attr("S_ISCHR")(mode)) || py::bool_(stat.attr("S_ISBLK")(mode)))
        what = texts::kNotAFileDevice;
    else if (py::bool_(stat.attr("S_ISSOCK")(mode))) what = texts::kNotAFileSocket;
    raise_value_error("\"" + shown_path(path) + "\"" + what);
}

int flag_or_0(const py::object& os, const char* name) {
    return py::cast<int>(attr_or(os, name, py::int_(0)));
}

}  // namespace

void refuse_other_than_file(const py::handle& path) {
    py::object mode;
    try {
        mode = mod("os").attr("stat")(path).attr("st_mode");
    } catch (py::error_already_set& err) {
        if (!err.matches(PyExc_OSError)) throw;
        return;
    }
    refuse_unless_regular(path, mode);
}

py::object open_regular_file(const py::handle& path) {
    py::object os = mod("os");
    refuse_unless_regular(path, os.attr("stat")(path).attr("st_mode"));
    // Without waiting: a pipe put in the file's place since would otherwise block the open itself
    // until a writer comes.
    const int nonblocking = flag_or_0(os, "O_NONBLOCK");
    const int flags = py::cast<int>(os.attr("O_RDONLY")) | nonblocking | flag_or_0(os, "O_NOCTTY") |
                      flag_or_0(os, "O_BINARY");
    py::object fd = os.attr("open")(path, flags);
    try {
        refuse_unless_regular(path, os.attr("fstat")(fd).attr("st_mode"));
        if (nonblocking != 0) os.attr("set_blocking")(fd, true);
        return py::module_::import("io").attr("open")(fd, "rb");
    } catch (...) {
        try {
            os.attr("close")(fd);
        } catch (py::error_already_set&) {
            // The refusal is the error to report.
        }
        throw;
    }
}

std::string read_file_bytes_bounded(const py::handle& path, std::uint64_t limit) {
    py::object file = open_regular_file(path);
    return closing(file, [&] {
        const std::uint64_t size = checked_file_size(file, path, limit);
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(size));
        for (;;) {
            const std::uint64_t wanted = std::min<std::uint64_t>(kReadPieceBytes, limit + 1 - bytes.size());
            py::bytes piece = file.attr("read")(wanted);
            char* data = nullptr;
            Py_ssize_t length = 0;
            if (PyBytes_AsStringAndSize(piece.ptr(), &data, &length) != 0)
                throw py::error_already_set();
            if (length == 0) return bytes;
            bytes.append(data, static_cast<std::size_t>(length));
            if (bytes.size() > limit) refuse_file_size(path, limit);
        }
    });
}

namespace {

constexpr std::size_t kTempBaseBytes = 200;

// A new file in `folder` that did not exist before, opened for writing. The mode passed to the
// kernel goes through the process's umask there, so a new file gets the permissions the user
// expects without the umask being read (reading it means setting it, process-wide).
std::pair<py::object, py::object> create_temp_beside(const py::object& folder,
                                                     std::string base, int mode) {
    // Room for the tag within the usual 255-byte limit of a name, cut at a character boundary.
    if (base.size() > kTempBaseBytes) {
        base.resize(kTempBaseBytes);
        auto last = [&base] { return static_cast<unsigned char>(base.back()); };
        while (!base.empty() && (last() & 0xC0) == 0x80) base.pop_back();
        if (!base.empty() && (last() & 0x80)) base.pop_back();
    }
    py::object os = mod("os");
    const int flags = py::cast<int>(os.attr("O_WRONLY")) | py::cast<int>(os.attr("O_CREAT")) |
                      py::cast<int>(os.attr("O_EXCL")) |
                      py::cast<int>(attr_or(os, "O_BINARY", py::int_(0)));
    for (int attempt = 0;; ++attempt) {
        const std::string tag = text_of(mod("uuid").attr("uuid4")().attr("hex")).substr(0, 12);
        py::object tmp = os.attr("path").attr("join")(folder, path_of_bytes("." + base + "." + tag + ".tmp"));
        try {
            return {os.attr("open")(tmp, flags, mode), tmp};
        } catch (py::error_already_set& err) {
            if (!err.matches(PyExc_FileExistsError) || attempt >= 100) throw;
        }
    }
}

// The rename is durable only once the folder's entry is on disk. Folders that cannot be opened or
// synced (other systems, some file systems) keep what the rename gave.
void sync_folder(const py::object& folder) {
    py::object os = mod("os");
    try {
        py::object fd = os.attr("open")(folder, os.attr("O_RDONLY"));
        try {
            os.attr("fsync")(fd);
        } catch (py::error_already_set& err) {
            os.attr("close")(fd);
            if (!err.matches(PyExc_OSError)) throw;
            return;
        }
        os.attr("close")(fd);
    } catch (py::error_already_set& err) {
        if (!err.matches(PyExc_OSError)) throw;
    }
}

// Runs `write` on a new binary file object over `fd` and puts the content on disk; the file is
// closed in every case.
void write_and_sync(const py::object& fd, const std::function<void(py::object)>& write) {
    py::object os = mod("os");
    py::object raw;
    try {
        raw = os.attr("fdopen")(fd, "wb");
    } catch (...) {
        os.attr("close")(fd);
        throw;
    }
    closing(raw, [&] {
        write(raw);
        raw.attr("flush")();
        os.attr("fsync")(raw.attr("fileno")());
    });
}

// Raises `type(number, reason, path)`, an OSError naming `path`, caused by `cause` when given.
[[noreturn]] void raise_os_error(PyObject* type, const py::object& number, const py::object& reason,
                                 const py::object& path, const py::object& cause = py::none()) {
    py::object exc = py::reinterpret_borrow<py::object>(type)(number, reason, path);
    if (!cause.is_none()) exc.attr("__cause__") = cause;
    PyErr_SetObject(type, exc.ptr());
    throw py::error_already_set();
}

void remove_quietly(const py::object& tmp) {
    try {
        mod("os").attr("unlink")(tmp);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
    }
}

// A file the user cannot write is not replaced, although the rename would need only the folder's
// permission: the protection is the user's own decision.
void refuse_write_protected(const py::object& path, const py::object& target) {
    py::object os = mod("os");
    if (py::bool_(os.attr("access")(target, os.attr("W_OK")))) return;
    raise_os_error(PyExc_PermissionError, py::module_::import("errno").attr("EACCES"),
                   py::str(texts::kWriteProtected), path);
}

// An error of the temporary file or of the rename would name a file the user never chose: it
// names the user's file instead, with the same kind, number and reason.
[[noreturn]] void rethrow_naming(const py::error_already_set& err, const py::object& path) {
    if (!err.matches(PyExc_OSError)) throw err;
    py::object exc = err.value();
    py::object number = exc.attr("errno");
    if (number.is_none() || exc.attr("filename").is_none()) throw err;
    raise_os_error(py::type::of(exc).ptr(), number, exc.attr("strerror"), path, exc);
}

}  // namespace

void write_file_atomically(const py::object& path, const std::function<void(py::object)>& write,
                           const std::function<void(const py::object&)>& check) {
    py::object os = mod("os");
    py::object ospath = os.attr("path");
    // A file reached through a symbolic link is replaced where it lives; the link stays. A path
    // given as bytes is taken as the same path in text form, so that names can be joined to it.
    py::object target = ospath.attr("realpath")(ospath.attr("abspath")(path_of_bytes(path_bytes(path))));
    py::object folder = ospath.attr("dirname")(target);
    // A replaced file keeps its permissions, also while the new content is being written.
    py::object old_mode = py::none();
    if (py::bool_(ospath.attr("isfile")(target))) {
        refuse_write_protected(path, target);
        old_mode =
            py::module_::import("stat").attr("S_IMODE")(os.attr("stat")(target).attr("st_mode"));
    }
    std::pair<py::object, py::object> created;
    try {
        created = create_temp_beside(folder, path_bytes(ospath.attr("basename")(target)),
                                     old_mode.is_none() ? 0666 : py::cast<int>(old_mode));
    } catch (py::error_already_set& err) {
        rethrow_naming(err, path);
    }
    auto& [fd, tmp] = created;
    try {
        write_and_sync(fd, write);
        if (check) check(tmp);
        // The umask may have narrowed the mode the file was created with.
        if (!old_mode.is_none()) os.attr("chmod")(tmp, old_mode);
        os.attr("replace")(tmp, target);
    } catch (py::error_already_set& err) {
        remove_quietly(tmp);
        rethrow_naming(err, path);
    } catch (...) {
        remove_quietly(tmp);
        throw;
    }
    sync_folder(folder);
}

}  // namespace wm::files
