// Every user-visible text and log line of data sheets in and out.
#pragma once

namespace wm::sheet_io::texts {

inline const char* const kExcelImportFailedLog = "Failed to import Excel: ";
inline const char* const kImportErrorTitle = "Import Error";
inline const char* const kImportErrorText = "Could not read data: ";
inline const char* const kExcelNotEnglishLog = "Excel not opened. Non-English text found: ";

}  // namespace wm::sheet_io::texts
