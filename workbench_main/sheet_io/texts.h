// Every user-visible text, title and log line of the data sheets in and out.
#pragma once

namespace wm::sheet_io::texts {

// A new text needs both `inline` and the second `const`: together they give all including files
// one shared pointer that cannot be redirected.
inline const char* const kDefaultSheetName = "Sheet1";
inline const char* const kDoseLabel = "Dose";
inline const char* const kAppSupportRoot = "drav";
inline const char* const kAppSupportFolder = "app_support";

// Creating data sheets.
inline const char* const kUnknownDataType = "Unknown data type: ";
// A complete message with no trailing colon, so nothing is meant to be joined to it.
inline const char* const kLogCreatedSheetUnreadable =
    "Could not read the new data sheet before it was drawn";
inline const char* const kCreationCanceled = "Creation Canceled";
inline const char* const kCreationCanceledLine1 = "Data Sheet creation was canceled or failed.";
// Quotes the menu's title, so renaming the menu means changing this text too.
inline const char* const kCreationCanceledLine2 =
    "Please start over by selecting a data sheet type from the 'Create Data Sheet' menu.";
inline const char* const kCardBullets = "bullets";
// The closing colon and space belong to the text; a value joined straight after it reads
// correctly.
inline const char* const kLogNoTableForCsv = "Current table is None. CSV load skipped: ";
inline const char* const kLogGeneratedCsvLoaded = "Generated CSV loaded successfully: ";
inline const char* const kLogGeneratedCsvMissing = "Generated CSV file not found: ";
inline const char* const kLogFallbackRun = "Fallback load method executed: ";
inline const char* const kUnknownName = "unknown";
// The prefix opens a quote that the middle part closes. With the name a.csv and the error "no
// rows" the pieces read: Failed to load generated CSV 'a.csv': no rows.
inline const char* const kLogGeneratedCsvFailedPrefix = "Failed to load generated CSV '";
inline const char* const kLogGeneratedCsvFailedMiddle = "': ";
inline const char* const kLogDoseNotWidened = "Could not widen the Dose column";
// Holds a `%s` placeholder, unlike the other texts here, so it needs a call that formats its
// argument; plain joining would leave the placeholder visible.
inline const char* const kLogMakerFileRefused =
    "A data-sheet maker named a file outside its output folder; it was not read: %s";
inline const char* const kRefusedMakerFileName =
    "the file name is not a plain name in the output folder";
inline const char* const kMakerFileNotRead = "The data sheet the maker saved could not be read: ";

// Excel import and export.
inline const char* const kXlsxExtension = ".xlsx";
// Three spellings of one file type: the extension has a dot, the label has none, and the pattern
// adds a star. They are not interchangeable.
inline const char* const kXlsxLabel = "xlsx";
inline const char* const kXlsxPattern = "*.xlsx";
inline const char* const kXlsLabel = "xls";
inline const char* const kXlsPattern = "*.xls";
inline const char* const kAllFilesLabel = "All files";
inline const char* const kAllFilesPattern = "*.*";
inline const char* const kExcelFilesLabel = "Excel files";
inline const char* const kLogExcelImportFailed = "Failed to import Excel: ";
inline const char* const kImportErrorTitle = "Import Error";
inline const char* const kCouldNotReadData = "Could not read data: ";
inline const char* const kLogExcelNonEnglish = "Excel not opened. Non-English text found: ";
inline const char* const kLogExcelExportFailed = "Failed to export Excel: ";
inline const char* const kExportErrorTitle = "Export Error";
inline const char* const kExportErrorText = "Error exporting data to Excel: ";
inline const char* const kExportSuccessTitle = "Export Success";
inline const char* const kExportSuccessText = "Data exported to Excel successfully!";

// CSV import and export.
inline const char* const kCsvExtension = ".csv";
inline const char* const kCsvLabel = "csv";
inline const char* const kCsvPattern = "*.csv";
inline const char* const kTxtLabel = "txt";
inline const char* const kTxtPattern = "*.txt";
inline const char* const kCsvKind = "csv";
// Python's codec name for the Windows ANSI code page. Python provides it on Windows only;
// elsewhere looking it up raises `LookupError`.
inline const char* const kWindowsAnsiEncoding = "mbcs";
inline const char* const kLogCsvNonEnglish = "CSV not opened. Non-English text found: ";
inline const char* const kLogCsvImportFailed = "Failed to import CSV: ";
// Ends in an open quote, which the suffix closes after the sheet name.
inline const char* const kLogCsvImportedPrefix = "CSV imported successfully as sheet '";
inline const char* const kLogCsvImportedSuffix = "'";
inline const char* const kLogCsvExportFailed = "Failed to export CSV: ";
// Ends in a space so that the error's own text can follow directly.
inline const char* const kCsvExportErrorText = "Error exporting data to CSV: ";

// Conversion.
inline const char* const kNoDataSheetTitle = "No Data Sheet";
inline const char* const kOpenAFileFirst = "Please open a CSV or Excel file first.";
inline const char* const kNoColumnsToConvert = "The current sheet has no columns to convert.";
inline const char* const kConversionVerified = "Conversion Verified";
inline const char* const kConvertedMark = "morvane_converted";

}  // namespace wm::sheet_io::texts
