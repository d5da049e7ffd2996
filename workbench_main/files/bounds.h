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

// The most bytes the worksheets of a workbook written by this program unpack to for `cells` cells
// holding `characters` characters: a cell takes at most 100 (its reference, kind, style and the
// markup around its value, and its row's share), a character at most 8 (written as an XML escape
// or, beyond the basic plane, in four bytes of UTF-8). The other parts take a few kilobytes, far
// less than what the bound on cells leaves over.
constexpr std::uint64_t xlsx_bytes_for(std::uint64_t cells, std::uint64_t characters) {
    return 100 * cells + 8 * characters;
}

// Bytes a workbook's archive unpacks to, all members together, as their entries declare them
// (the archive reader never gives more than an entry declares): what worksheets within the bounds
// on cells and text can take, so that the bound on bytes refuses no such workbook. The worksheets
// are read as a stream: their bytes cost reading time, which this bounds.
inline constexpr std::uint64_t kMaxUnpackedBytes = xlsx_bytes_for(kMaxTableCells, kMaxTextCharacters);

// Bytes of the parts other than the worksheets (shared texts, styles, the workbook part, its
// relationships...), which the workbook library holds whole while it opens a workbook.
inline constexpr std::uint64_t kMaxHeldPartBytes = 100'000'000;

// Bytes of a streamed part between two of its XML elements: a text held whole until it ends. A
// cell holds at most 32,767 characters in every office program, a few hundred kilobytes.
inline constexpr std::uint64_t kMaxXmlRunBytes = 10'000'000;

// Bytes of an older workbook, which is read whole. The workbook library holds the file, its
// workbook stream and its shared texts before any cell can be counted, so this bounds what it
// holds: it is not raised with the bounds on cells and text.
inline constexpr std::uint64_t kMaxFileBytes = 100'000'000;

// Characters of the cell texts read from one CSV file, labels included. A CSV file holds nothing
// but its texts, so it may hold more of them than a workbook, within what the reader holds for
// the table's cells anyway.
inline constexpr std::size_t kMaxCsvTextCharacters = 100'000'000;

// The most bytes a CSV file written by this program takes for a table of `cells` cells (the header
// row's included) holding `characters` characters: a character takes at most four bytes (a
// character beyond the basic plane in UTF-8, or two for a doubled quote), and a cell at most four
// more (the quotes around it and the comma or line end after it, CR LF on Windows).
constexpr std::uint64_t csv_bytes_for(std::uint64_t cells, std::uint64_t characters) {
    return 4 * characters + 4 * cells;
}

// Bytes of a CSV file: what a table within the bounds on its cells and text can take, so that the
// bound on bytes refuses no such table; past it the file only costs reading time, which this
// bounds. The reader holds a record at a time, not the file.
inline constexpr std::uint64_t kMaxCsvFileBytes = csv_bytes_for(kMaxTableCells, kMaxCsvTextCharacters);

// XML elements of one worksheet row (a row holds at most 16,384 cells, each with a few parts),
// and XML nesting: a row is held whole until it ends, every other part is let go as it ends.
inline constexpr std::size_t kMaxRowElements = 16'384 * 8;
inline constexpr std::size_t kMaxXmlDepth = 64;

// XML elements the workbook library keeps while it finds a worksheet's size, before any cell is
// read: it walks the part up to its dimension element, or through all its sheet data where there
// is none, and keeps every element that ended (emptied) until its parent ends. A row of sheet data
// for every row of a table within the bound on cells, and the elements of one row.
inline constexpr std::size_t kMaxSizeElements = kMaxTableCells + kMaxRowElements;

// The parts of a workbook the workbook library reads whole make an object of every element they
// hold, some hundreds of bytes to a few kilobytes each and tens of microseconds to make: a part of
// a few megabytes, packed into kilobytes, would make millions. Their elements are counted as a
// stream before the library sees them, each bound above what an office suite itself writes.

// Entries of each list of a workbook's styles (number formats, fonts, fills, borders, cell formats,
// cell style formats, cell styles, differential formats, table styles, colours). An office suite
// keeps at most 65,490 cell formats in a workbook, and no more of any other list.
inline constexpr std::size_t kMaxStyleListEntries = 65'536;

// XML elements of the styles part, which the library holds whole while it makes its objects: the
// lists above with the parts of their entries.
inline constexpr std::size_t kMaxStyleElements = 500'000;

// Characters of one number format's code. The library matches the code of each cell format against
// its date patterns, so one long code that every cell format names is read again for each. An
// office suite takes codes of up to 255 characters.
inline constexpr std::size_t kMaxNumberFormatCharacters = 1'000;

// Shared texts: as many as a worksheet has rows. Each is made into objects with all its runs
// before its text is taken.
inline constexpr std::size_t kMaxSharedTexts = 1'048'576;

// Runs of one shared text (rich-text runs and phonetic runs), which the library holds at once: a
// cell holds at most 32,767 characters, and a run at least one.
inline constexpr std::size_t kMaxSharedTextRuns = 32'767;

// Runs of all shared texts: the library takes near a tenth of a millisecond over a run with its
// font, and rich text is rare in a table of data.
inline constexpr std::size_t kMaxSharedTextRunsInAll = 131'072;

// XML elements of the shared texts, below the list that holds them: two for each text within the
// bound above (the text and its characters), or fewer texts with more parts.
inline constexpr std::size_t kMaxSharedTextElements = 2 * kMaxSharedTexts;

// Sheets a workbook names, worksheets and chart sheets: an office suite keeps at most 10,000. Each
// becomes a worksheet object and a table of its own.
inline constexpr std::size_t kMaxSheets = 10'000;

// Names a workbook defines.
inline constexpr std::size_t kMaxDefinedNames = 100'000;

// XML elements of the other parts the library reads whole: the content types, the workbook part,
// relationships, properties, external links and what chart sheets show, a part counted at each
// reading (the relationships of a worksheet part for every sheet that names it).
inline constexpr std::size_t kMaxOtherPartElements = 250'000;

}  // namespace wm::files::bounds
