// What a file from outside (a workbook, a CSV file) may make a reader hold and do. Each bound is
// counted in what the reader really builds or walks, and a file past one is refused with a notice
// naming it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wm::files::bounds {

// Cells of the tables read from one file, empty ones included: the used area of every worksheet
// of a workbook plus the cells its merged ranges cover, or a CSV file's rows times its widest row.
inline constexpr std::size_t kMaxTableCells = 10'000'000;

// Characters of the cell texts read from one workbook, a shared text counted at every use: a few
// bytes can stand for a long text in many cells (a shared formula written out in each of them).
inline constexpr std::size_t kMaxTextCharacters = 50'000'000;

// Bytes a workbook's archive unpacks to, all members together, as their entries declare them
// (the archive reader never gives more than an entry declares).
inline constexpr std::uint64_t kMaxUnpackedBytes = 100'000'000;

// Bytes of a file read whole (a CSV file, an older workbook): the same figure as a workbook's
// unpacked bytes.
inline constexpr std::uint64_t kMaxFileBytes = kMaxUnpackedBytes;

// XML elements of one worksheet row (a row holds at most 16,384 cells, each with a few parts),
// and XML nesting: a row is held whole until it ends, every other part is let go as it ends.
inline constexpr std::size_t kMaxRowElements = 16'384 * 8;
inline constexpr std::size_t kMaxXmlDepth = 64;

}  // namespace wm::files::bounds
