// The watch over an open: the clock and the process's resident memory, read every so many steps of
// the open's loops and after each of its long steps.
#include "files/open_watch.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <type_traits>

#include "files/texts.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef PSAPI_VERSION
#define PSAPI_VERSION 2  // GetProcessMemoryInfo from kernel32, with no library of its own
#endif
#include <windows.h>
#include <psapi.h>
#elif defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace wm::files::open_watch {

namespace {

using Clock = std::chrono::steady_clock;

// Steps between two looks at the clock: a look costs a few tens of nanoseconds, a step at least a
// few, so the clock is read every few microseconds of work at most.
constexpr std::uint32_t kStepsPerLook = 256;
// Outside an open a step only counts down to the next look, which finds no open.
constexpr std::uint32_t kIdleSteps = 1u << 30;
// Memory is read at most this often: a read costs a system call.
constexpr auto kMemoryLookEvery = std::chrono::milliseconds(4);

// The resident memory of this process in bytes (0 where the system does not tell it), read again
// and again during one open. On Linux the statistics file is opened once per open and read at its
// start each time; Windows tells the working set.
class Resident {
public:
    Resident() {
#if defined(__linux__)
        fd_ = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
#endif
    }
    ~Resident() {
#if defined(__linux__)
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    Resident(const Resident&) = delete;
    Resident& operator=(const Resident&) = delete;

    std::size_t bytes() const {
#if defined(__linux__)
        if (fd_ < 0) return 0;
        char text[128];
        const ssize_t n = ::pread(fd_, text, sizeof text - 1, 0);
        if (n <= 0) return 0;
        text[n] = '\0';
        // "size resident shared ...", in pages.
        const char* at = text;
        while (*at && *at != ' ') ++at;
        std::size_t pages = 0;
        for (++at; *at >= '0' && *at <= '9'; ++at) pages = pages * 10 + static_cast<std::size_t>(*at - '0');
        static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        return pages * page;
#elif defined(_WIN32)
        PROCESS_MEMORY_COUNTERS counters;
        if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
            return static_cast<std::size_t>(counters.WorkingSetSize);
        return 0;
#else
        return 0;  // not told: memory is not watched
#endif
    }

private:
#if defined(__linux__)
    int fd_ = -1;
#endif
};

enum class Limit { None, Time, Memory };

struct Open {
    Clock::time_point start = Clock::now();
    std::optional<Clock::duration> time_floor;
    double seconds_per_mib = kSecondsPerContentMiB;
    Clock::duration not_counted{};
    Resident resident;
    std::size_t resident_at_start = resident.bytes();
    std::optional<std::size_t> memory_floor = kMemoryLimitBytes;
    std::size_t memory_per_byte = kMemoryPerContentByte;
    std::size_t content = 0;
    Clock::time_point next_memory_look = start;
    Limit passed = Limit::None;
    std::string reason;

    Clock::duration time_limit() const {
        const double scaled = seconds_per_mib * static_cast<double>(content) / (1 << 20);
        return (std::max)(*time_floor, std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(scaled)));
    }
    std::size_t memory_limit() const {
        const std::size_t scaled = content > SIZE_MAX / (std::max<std::size_t>)(memory_per_byte, 1)
                                       ? SIZE_MAX
                                       : content * memory_per_byte;
        return (std::max)(*memory_floor, scaled);
    }
};

std::optional<Open> watched;

std::string formatted(const char* format, const py::object& value) {
    return py::str(py::str(format).attr("format")(value));
}

void pass(Open& open, Limit limit) {
    open.passed = limit;
    if (limit == Limit::Time) {
        const double seconds = std::chrono::duration<double>(open.time_limit()).count();
        open.reason = texts::kOpenTooLongPrefix + formatted("{:g}", py::float_(seconds)) +
                      texts::kOpenTooLongSuffix;
    } else {
        const double mib = static_cast<double>(open.memory_limit()) / (1 << 20);
        open.reason = texts::kOpenTooLargePrefix + formatted("{:,.0f}", py::float_(mib)) +
                      texts::kOpenTooLargeSuffix;
    }
}

void set_stop_error() {
    PyErr_SetString(watched->passed == Limit::Time ? PyExc_TimeoutError : PyExc_MemoryError,
                    watched->reason.c_str());
}

// A setting of the module; None (or no such attribute) is no limit.
template <class T>
std::optional<T> setting(const char* name) {
    py::object value = py::getattr(this_module(), name, py::none());
    if (value.is_none()) return std::nullopt;
    if constexpr (std::is_floating_point_v<T>) return py::cast<T>(py::float_(value));
    else return py::cast<T>(py::int_(value));
}

}  // namespace

namespace detail {

std::uint32_t countdown = kIdleSteps;

bool look() {
    if (!watched) {
        countdown = kIdleSteps;
        return true;
    }
    Open& open = *watched;
    if (open.passed != Limit::None) {
        countdown = 1;  // stopped stays stopped, at every step, whoever catches the error
        return false;
    }
    countdown = kStepsPerLook;
    const auto now = Clock::now();
    if (open.time_floor && now - open.start - open.not_counted > open.time_limit()) {
        pass(open, Limit::Time);
    } else if (open.memory_floor && now >= open.next_memory_look) {
        open.next_memory_look = now + kMemoryLookEvery;
        const std::size_t resident = open.resident.bytes();
        if (resident > open.resident_at_start && resident - open.resident_at_start > open.memory_limit())
            pass(open, Limit::Memory);
    }
    if (open.passed == Limit::None) return true;
    countdown = 1;
    return false;
}

}  // namespace detail

void bind_settings(py::module_& m) {
    m.attr("OPEN_TIME_LIMIT") = kTimeLimitSeconds;
    m.attr("OPEN_SECONDS_PER_MIB") = kSecondsPerContentMiB;
    m.attr("OPEN_MEMORY_LIMIT") = kMemoryLimitBytes;
    m.attr("OPEN_MEMORY_PER_BYTE") = kMemoryPerContentByte;
}

void stop() {
    set_stop_error();
    throw py::error_already_set();
}

void check() {
    if (!watched) return;
    if (watched->passed == Limit::None) {
        watched->next_memory_look = Clock::time_point{};
        detail::countdown = 1;
    }
    tick();
}

void reading(std::size_t content_bytes) {
    if (watched) watched->content = (std::max)(watched->content, content_bytes);
}

Watching::Watching() : outer_(false) {
    if (watched) return;
    const auto seconds = setting<double>("OPEN_TIME_LIMIT");
    const auto floor = setting<std::size_t>("OPEN_MEMORY_LIMIT");
    if (!seconds && !floor) return;
    Open& open = watched.emplace();
    outer_ = true;
    if (seconds)
        open.time_floor = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds));
    open.seconds_per_mib = setting<double>("OPEN_SECONDS_PER_MIB").value_or(0);
    open.memory_floor = floor;
    open.memory_per_byte = setting<std::size_t>("OPEN_MEMORY_PER_BYTE").value_or(0);
    detail::countdown = kStepsPerLook;
}

Watching::~Watching() {
    if (!outer_) return;
    watched.reset();
    detail::countdown = kIdleSteps;
}

bool Watching::stopped() const { return watched && watched->passed != Limit::None; }

std::string Watching::reason() const { return watched ? watched->reason : std::string(); }

UserWait::UserWait() : start_(Clock::now()) {}

void UserWait::waited() {
    if (watched) watched->not_counted += Clock::now() - start_;
}

void give_back_memory() {
    import_module("gc").attr("collect")();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace wm::files::open_watch
