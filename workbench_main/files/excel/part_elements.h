// The parts of a workbook that the workbook library reads whole, building an object of each of
// their elements: the styles, the shared texts, the content types, the workbook part, the
// relationships, the properties, the external links and what chart sheets show. A few kilobytes
// of such a part can unpack to millions of elements, which would take the library gigabytes and
// minutes, so their elements are counted as a stream before it sees them (files/bounds.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "module.h"

namespace wm::files::excel {

// The parts of the open zip archive `archive` that the library reads whole besides the styles and
// the shared texts, counted at each reading against bounds::kMaxOtherPartElements: each part is
// walked once and its count charged again at every further reading. Every part walked here (the
// styles and shared texts too) counts its bytes once against bounds::kMaxHeldPartBytes. A part
// past a bound is refused with a ValueError naming the bound; a missing part raises the archive's
// KeyError.
class PartsReadWhole {
public:
    explicit PartsReadWhole(py::object archive);

    // One reading of `part` by the library.
    void count(const std::string& part);

    // One reading of `part`; the first one, which walks it, shows `on_start(element, path)` every
    // element as it starts, `path` being the local names from the part's root to the element.
    template <typename OnStart>
    void count(const std::string& part, OnStart on_start);

    // `elements` more read again while the library reads `part`.
    void charge(std::size_t elements, const std::string& part);

    // Walks `part`, which bounds of its own count (`on_start` as above): only its bytes count here.
    template <typename OnStart>
    void walk(const std::string& part, OnStart on_start);

    // Whether the archive holds a part of that name, as the library asks it.
    bool holds(const std::string& part) const;

    const py::object& archive() const { return archive_; }

private:
    py::object archive_;
    py::object names_;                         // the archive's part names
    std::map<std::string, std::size_t> seen_;  // part -> its elements
    std::size_t elements_ = 0;
    std::uint64_t bytes_ = 0;
};

// Before the workbook library opens the workbook in the open archive `archive`: every part it will
// read whole, found as it will find them and counted as it will read them. A workbook past a bound
// is refused with a ValueError naming it. Where the library will itself fail to find or read a
// part, the count ends there and leaves the library to say why.
void check_parts_read_whole(const py::object& archive);

}  // namespace wm::files::excel
