// The container of an older workbook (.xls): a compound document, a small file system of
// sectors chained through allocation tables. The library that reads such workbooks follows the
// chains as the file gives them; a chain that loops makes it grow without end. The document is
// checked here first, as that library reads it.
#pragma once

#include <optional>
#include <string>

namespace wm::files::rules {

// The first bytes of a compound document and of a zip archive (a workbook of the newer format).
bool is_compound_document(const std::string& head);
bool is_zip_archive(const std::string& head);

// Why the compound document `bytes` cannot be read within a bound (a sector chain that loops,
// leaves the file or is longer than the file, a count past what the file holds, a directory that
// is no tree), or nothing when every chain ends and every size fits the file. A file that is no
// compound document gives nothing: the library judges it.
std::optional<std::string> compound_document_fault(const std::string& bytes);

}  // namespace wm::files::rules
