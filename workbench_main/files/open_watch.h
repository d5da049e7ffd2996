// What an open really costs, measured while it is paid: the second line behind the study reader's
// account. The account estimates what a file makes the program hold and show before it is made;
// the watch reads the clock and the process's resident memory while a study (or the options file)
// is read, prepared for display and opened as sheets (at every charge of the account, in every
// loop over the rows, columns, cells and sheets of the display preparation and the opening, and
// after each call of a library or companion that works on a whole table), and stops the open once
// it has taken longer, or grown the process by more, than any legitimate study can. An open
// stopped so raises a Python error naming the limit (TimeoutError, MemoryError), which its caller
// reports like any refusal. Memory is the growth of the process's resident memory: memory the
// process already held free and takes again does not count, so what is bounded is what the open
// adds to the process.
//
// The Python code of the companions is watched between its calls, not inside them: a profile
// function would see inside, but makes the interpreter run all Python code traced, which costs
// an open of many sheets or typed cells a fifth to double its time. The grid and the text check
// work on a table as a whole (and the grid on what it shows), so a call of theirs is bounded by
// what the account admitted.
//
// The limits are settings of the module, read when an open starts, so that tests can lower them:
//   OPEN_TIME_LIMIT       seconds an open may take (20),
//   OPEN_SECONDS_PER_MIB  or this many seconds for each MiB of the file's unpacked content read, where
//                         that is more (0.25: a minute for the largest study),
//   OPEN_MEMORY_LIMIT     bytes the process may grow by while it opens (1 GiB),
//   OPEN_MEMORY_PER_BYTE  or this many bytes for each byte of the file's unpacked content, where
//                         that is more (64).
// Each is ten times or more what a study takes on a machine of today, within the bounds the
// reader admits, however it is made, so that a machine several times slower, or one busy with
// other work, opens every study another opens. None is no limit; with neither limit the open is
// not watched at all.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "module.h"

namespace wm::files::open_watch {

inline constexpr double kTimeLimitSeconds = 20;
inline constexpr double kSecondsPerContentMiB = 0.25;
inline constexpr std::size_t kMemoryLimitBytes = std::size_t(1) << 30;
inline constexpr std::size_t kMemoryPerContentByte = 64;

// Sets the settings on the module to their defaults.
void bind_settings(py::module_& m);

namespace detail {
extern std::uint32_t countdown;
// Reads the clock (and, now and then, the memory): false once the open watched passed a limit.
bool look();
}  // namespace detail

// Raises the Python error naming the limit the open passed.
[[noreturn]] void stop();

// One step of a loop of an open (a charge of the account, a row, a column, a cell, a sheet). The
// clock is read every few hundred steps, the memory every few milliseconds of them; outside an
// open a step costs a decrement.
inline void tick() {
    if (--detail::countdown == 0 && !detail::look()) stop();
}

// After a step that may be long by itself (a library call over a whole table): looks at once.
void check();

// The bytes of unpacked content read so far (up to the end of the stream, never the bytes after
// it), which the time and memory an open may take grow with.
void reading(std::size_t content_bytes);

// An open watched from its construction to its destruction. Opens do not nest: one started while
// another is watched is part of it.
class Watching {
public:
    Watching();
    ~Watching();
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;

    // Whether a limit was passed, and the text naming it.
    bool stopped() const;
    std::string reason() const;

private:
    bool outer_;
};

// A call that may have waited for the user (shown a notice), timed from construction: when
// `waited()` says it did, its time is not the open's.
class UserWait {
public:
    UserWait();
    void waited();
    UserWait(const UserWait&) = delete;
    UserWait& operator=(const UserWait&) = delete;

private:
    std::chrono::steady_clock::time_point start_;
};

// Lets go of what a stopped open left to free: unreachable cycles, and the allocator's free pages
// where the system takes them back.
void give_back_memory();

}  // namespace wm::files::open_watch
