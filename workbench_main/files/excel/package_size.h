// What a workbook's archive unpacks to, as the reader bounds it and the writer checks it: all its
// parts together, and the parts other than its worksheets, which the workbook library holds whole
// while it opens the workbook (the worksheets are read as a stream).
#pragma once

#include <cstdint>

#include "module.h"

namespace wm::files::excel {

struct PackageSizes {
    std::uint64_t total = 0;  // every part, as the archive's entries declare them
    std::uint64_t held = 0;   // every part but the worksheets
    // The worksheets' parts, each counted for every worksheet that names it: the workbook library
    // reads each worksheet's part when it opens a workbook, once for every worksheet.
    std::uint64_t read = 0;
    // The worksheets the workbook library opens, as (title, part) pairs in the workbook's order;
    // empty where they cannot be found or the sizes above are past their bounds.
    py::list worksheets;
};

// The sizes of the parts of the open zip archive `archive`. The worksheets are the parts the
// workbook's relationships name as worksheets, found as the workbook library finds them; where
// they cannot be found, every part counts as held. The parts read to find them are read only when
// the archive is within bounds::kMaxUnpackedBytes and they within bounds::kMaxHeldPartBytes.
PackageSizes package_sizes(const py::object& archive);

}  // namespace wm::files::excel
