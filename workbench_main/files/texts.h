// Every user-visible text, title and log line of the study and sheet files.
#pragma once

namespace wm::files::texts {

// Keeps the wording as inline constant pointers to string literals, so every translation unit that
// includes the header shares one definition and nothing is built at start-up. A message that
// carries a value is split into fragments, to be joined around the file name, sheet name or
// number. The spaces, quotes and colons at the joins belong to the fragments, so trimming or
// adding one changes the finished sentence. Two of these pointers cannot be added to each other,
// so a join needs a std::string first, as the unpickler does with kRefusedGlobal. Bounds written
// in a text, such as 16,384 columns, are plain characters and follow no constant changed
// elsewhere.
inline const char* const kAppTitle = "Morvane";
// The space and hyphen are part of the suffix, so the name goes before it bare: "a.qvx" becomes
// "a.qvx - " and the application's name.
inline const char* const kTitleSuffix = " - Morvane";
inline const char* const kDefaultSheetName = "Sheet1";

// Study file.
inline const char* const kStudyExtension = ".qvx";
inline const char* const kStudyFileLabel = "study";
// Repeats the extension in kStudyExtension, as kLogExpectedQvx does further down. The three
// literals are independent, so a new extension has to be entered in each.
inline const char* const kStudyPattern = "*.qvx";
inline const char* const kAllFilesLabel = "All files";
inline const char* const kAllFilesPattern = "*.*";
inline const char* const kLoadErrorTitle = "Load Error";
inline const char* const kLoadWarningTitle = "Load Warning";
inline const char* const kNoSuchFile = "No such file: ";
inline const char* const kLogFileNotFound = "File not found: ";
inline const char* const kLogNotAFile = "File not found or not a file: ";
// The offending extension goes between this and kLogExpectedQvx, which brings its own full stop:
// "Invalid file extension: .txt. Expected .qvx".
inline const char* const kLogInvalidExtension = "Invalid file extension: ";
inline const char* const kLogExpectedQvx = ". Expected .qvx";
inline const char* const kNotAProjectFilePrefix = "File ";
inline const char* const kNotAProjectFileSuffix = " does not appear to be a project file";
inline const char* const kLogStudyLoaded = "Study loaded successfully from ";
inline const char* const kLogNonEnglish = "Non-English text found in Morvane file: ";
inline const char* const kLogStudyUnreadable = "Could not read study file ";
inline const char* const kStudyUnreadablePrefix = "Could not read the study file ";
// Ends the sentence after the file name and leaves a blank line, so a reason added after it starts
// a paragraph of its own.
inline const char* const kStudyUnreadableSuffix = ".\n\n";
// Reasons like this one start in lower case and have no full stop, so that they can follow a colon
// or another fragment.
inline const char* const kNotAStudy = "the file does not hold a study";
inline const char* const kMixedKeys = "the sheet names in the file cannot be put in order";
// The order of declaration is not the order of reading: this prefix, the sheet,
// kLogSettingsRefusedMiddle, and then a reason such as kSettingsNotPlain, which stands between the
// two here.
inline const char* const kLogSettingsRefusedPrefix = "Display settings of sheet ";
inline const char* const kSettingsNotPlain = "the record holds values other than plain ones";
inline const char* const kLogSettingsRefusedMiddle = " were refused, default settings used: ";
// find_class in the unpickler appends the module, a dot and the name, as in "refused to load
// os.system". The module is spelled as the stream has it: a refused name under numpy._core is
// reported that way, although it was looked up under numpy.core.
inline const char* const kRefusedGlobal = "refused to load ";
// A study written and read back, refused: nothing replaced the old file.
inline const char* const kNotReadBackSheet = "the sheet '";
inline const char* const kNotReadBackColumn = ", column '";
inline const char* const kNotReadBackType = "' (";
inline const char* const kNotReadBackEnd =
    ", holds what a study file cannot keep, so the file was not replaced: ";
// The form for a refusal that names no sheet or column. It ends in a colon and a space, ready for
// the reason.
inline const char* const kNotReadBackStudy =
    "the study holds what a study file cannot keep, so the file was not replaced: ";

// Why the reader refused a file's content.
inline const char* const kReaderEmpty = "the file is empty";
inline const char* const kReaderCut = "the file ends before its content does";
inline const char* const kReaderTooLarge = "the file's content is larger than the reader accepts";
// The same width that kSheetTooWideEnd gives for a worksheet. The two texts state it separately,
// so they have to be kept in step.
inline const char* const kReaderTooWide =
    "the file holds a table of more columns than the program opens (16,384)";
// Sixteen times the 1,048,576 rows that kSheetTooLongEnd allows a worksheet. A study table of
// 2,000,000 rows is therefore within this bound and still too long for a workbook.
inline const char* const kReaderTooLong =
    "the file holds a table of more rows than the program opens (16,777,216)";
inline const char* const kTooManySheets =
    "the file holds more sheets than the program opens (1,000)";
inline const char* const kReaderTooDeep = "the file's values are nested too deeply";
inline const char* const kReaderBadOpcode = "the file's content is damaged or not a study";
inline const char* const kReaderBadProtocol = "the file was written in an unknown format version";
// A pickle stores values in a memo under numbers and fetches them again by number; this is a fetch
// of a number that nothing was stored under.
inline const char* const kReaderBadMemo = "the file refers to a value it never stored";
inline const char* const kReaderBadText = "the file holds a text that is not valid UTF-8";
// Memo references let a stream put a list inside itself, and a plain recursive walk over such a
// value would never end.
inline const char* const kReaderSelfContaining = "the file holds a value that contains itself";
inline const char* const kReaderNameAsValue = "the file uses a type name as a value";
// A pickle may create an object first and give it its state later with BUILD, so a memo reference
// can reach the object while that state is still to come.
inline const char* const kReaderIncomplete = "the file uses an object before it is complete";
inline const char* const kReaderNotCallable = "the file asks to make a value in an unknown way";
inline const char* const kReaderBadBuild = "the file asks to change an object it may not change";
inline const char* const kReaderBadDtype = "the file holds an array of an unsupported type";
inline const char* const kReaderBadArray = "the file holds an array whose size does not match its data";
inline const char* const kReaderBadTime = "the file holds a date, time or time zone in an unknown form";
inline const char* const kReaderBadFrame = "the file holds a table in an unknown form";
inline const char* const kReaderLargeAttrs =
    "the file holds a table whose attributes are larger than the program keeps (64 KiB)";
// 4,300 digits is also Python's default limit for converting an int to decimal text; beyond it
// str() raises ValueError.
inline const char* const kReaderLongNumber =
    "the file holds a number too long to show (more than 4,300 digits)";
inline const char* const kReaderNotACell =
    "the file holds a value that a cell or a label cannot hold";
inline const char* const kReaderBadCodePoint =
    "the file holds a text of a code point that is no character";
inline const char* const kReaderBadIndex = "the file holds a row or column index in an unknown form";

// An open that took longer, or grew the process by more, than any study within the bounds can;
// the limit is named between prefix and suffix.
inline const char* const kOpenTooLongPrefix = "opening it took longer than the ";
inline const char* const kOpenTooLongSuffix = " seconds an open may take";
inline const char* const kOpenTooLargePrefix = "opening it needed more than the ";
// The unit is in the fragment, so the number before it must already be in MiB: a limit of
// 1,073,741,824 bytes is written as 1024.
inline const char* const kOpenTooLargeSuffix = " MiB of memory an open may take";

// Options file.
inline const char* const kOptionsFileName = "app.p";
// What the pickle module says of a stream that ends before its first opcode: the warning about an
// empty options file quotes it.
inline const char* const kOptionsRanOut = "Ran out of input";
inline const char* const kLogOptionsSaveFailed = "Failed to save app options: ";
inline const char* const kLogOptionsLoadFailed =
    "Could not load app options file, resetting to default: ";

// Save prompts and per-sheet saves.
inline const char* const kCloseStudyTitle = "Close Study";
inline const char* const kSaveThisStudy = "Save this study?";
inline const char* const kSaveErrorTitle = "Save Error";
// Names no sheet and needs no suffix: the blank line is already here for the reason to follow. The
// log pair below is the one with a place for the sheet's name.
inline const char* const kCouldNotSaveSheet = "Could not save the sheet.\n\n";
inline const char* const kLogSaveFailedPrefix = "Failed to save sheet '";
inline const char* const kLogSaveFailedMiddle = "': ";
inline const char* const kExcelFileTitle = "Excel File";
inline const char* const kXlsSavedAsXlsx = "This .xls file was saved as an .xlsx file.";
inline const char* const kDocumentsFolder = "Documents";
inline const char* const kReplaceFileTitle = "Replace File";
// The leading space joins it to the file's name, and the question stands in its own paragraph.
inline const char* const kReplaceFileSuffix = " already exists.\n\nDo you want to replace it?";
inline const char* const kCouldNotSaveStudyPrefix = "Could not save the study file ";
inline const char* const kCouldNotSaveStudySuffix = ".\n\n";
inline const char* const kLogStudySaveFailedPrefix = "Failed to save study ";
inline const char* const kLogStudySaveFailedMiddle = ": ";
inline const char* const kWriteProtected = "The file is write-protected";

// Workbooks.
inline const char* const kCellTooLongCell = "The text in cell ";
// Opens a quote that kCellTooLongEnd closes. Without a sheet name both are left out and
// kCellTooLongUnnamedEnd follows the cell directly: "The text in cell B7 is longer than ...".
inline const char* const kCellTooLongSheet = " of sheet '";
// The bound is inclusive: a text of 32,767 characters fits, and 32,768 is the first length this
// describes.
inline const char* const kCellTooLongEnd =
    "' is longer than the 32,767 characters a workbook cell can hold.";
inline const char* const kCellTooLongUnnamedEnd =
    " is longer than the 32,767 characters a workbook cell can hold.";
inline const char* const kSheetSizeStart = "Sheet '";
// Has no closing quote, because a subject without a name opened none; kSheetSizeHas is the form
// that follows a quoted name.
inline const char* const kSheetSizeUnnamedHas = " has ";
inline const char* const kSheetSizeHas = "' has ";
inline const char* const kSheetTooWideEnd =
    " columns, more than the 16,384 columns a worksheet can hold.";
// The header takes one of the rows, so with a single header row 1,048,575 rows of data still fit
// and 1,048,576 do not.
inline const char* const kSheetTooLongEnd =
    " rows with its header row, more than the 1,048,576 rows a worksheet can hold.";

// A sheet, or the sheets of one workbook, that a reader would refuse to open again: the save stops
// before anything is written. The subject is "Sheet 'X'", "Sheets 'X', 'Y' and 'Z'" or, for a
// frame of no sheet, "The sheet".
inline const char* const kSheetNamed = "Sheet '";
inline const char* const kSheetsNamed = "Sheets '";
// Used between names except before the last, where kSheetNameLast stands. Two names need only the
// latter: "Sheets 'X' and 'Y'". kSheetNameEnd closes the final quote, so it does not belong after
// kTheSheet, which opens none.
inline const char* const kSheetNameBetween = "', '";
inline const char* const kSheetNameLast = "' and '";
inline const char* const kSheetNameEnd = "'";
inline const char* const kTheSheet = "The sheet";
// The verb has to agree with the subject: fragments ending in One go with a single sheet, and
// those ending in Set with several. Mixing them would give "Sheets 'X' and 'Y' has".
inline const char* const kReadBackHas = " has ";
inline const char* const kReadBackHave = " have ";
inline const char* const kReadBackCellsOne = " cells with its header row, more than the ";
inline const char* const kReadBackCellsSet = " cells with their header rows, more than the ";
inline const char* const kReadBackCellsEnd = " cells Morvane can open again.";
// Brings its own verb, so kReadBackHas does not go before it. Only the limit is named, not how
// much text the sheet holds.
inline const char* const kReadBackTextOne = " holds more than the ";
inline const char* const kReadBackTextSet = " hold more than the ";
inline const char* const kReadBackTextEnd =
    " characters of cell text Morvane can open again from a workbook.";
inline const char* const kReadBackTextCsvEnd =
    " characters of cell text Morvane can open again from a CSV file.";
inline const char* const kReadBackCsvNoColumns =
    " has no columns: a CSV file of it would hold no table to open again.";
// Stops where a byte count belongs. kReadBackCsvMiddle and kReadBackCsvEnd mention no kind of
// file, so their wording completes the workbook sentences as well as the CSV one.
inline const char* const kReadBackWorkbookMakesOne = " makes a workbook that unpacks to ";
inline const char* const kReadBackWorkbookMakeSet = " make a workbook that unpacks to ";
inline const char* const kReadBackWorkbookHeldOne =
    " makes a workbook whose parts other than its worksheets unpack to ";
inline const char* const kReadBackWorkbookHeldSet =
    " make a workbook whose parts other than its worksheets unpack to ";
inline const char* const kReadBackCsvMakes = " makes a CSV file of ";
inline const char* const kReadBackCsvMiddle = " bytes, more than the ";
inline const char* const kReadBackCsvEnd = " bytes Morvane can open again.";

// Save As file types, in their fixed order.
inline const char* const kMorvaneLabel = "Morvane";
inline const char* const kCsvLabel = "CSV";
inline const char* const kCsvPattern = "*.csv";
inline const char* const kExcelLabel = "Excel";
inline const char* const kXlsxPattern = "*.xlsx";

// A file read whole (a CSV file, an older workbook) past the bound on its bytes.
inline const char* const kFileTooLargePrefix = "the file ";
// The number after this is the bound, not the file's own size; a file of exactly that many bytes
// is not larger than it.
inline const char* const kFileTooLargeMiddle = " is larger than ";
inline const char* const kFileTooLargeEnd = " bytes, more than the program reads";

// A path that is no regular file, which no reader opens: the path, then what it is.
inline const char* const kNotAFileFolder = " is a folder, not a file";
// Opening a named pipe for reading can block until something opens it for writing, so this kind
// has to be recognised before the open.
inline const char* const kNotAFilePipe = " is a named pipe, not a file";
inline const char* const kNotAFileDevice = " is a device, not a file";
inline const char* const kNotAFileSocket = " is a socket, not a file";
inline const char* const kNotAFileOther = " is not a regular file";

// CSV reader.
inline const char* const kCsvNoColumns = "No columns to parse from file";
// The count is of the finished rectangular table, not of the fields in the file: rows of 1, 1 and
// 5 fields make 15 cells, not 7.
inline const char* const kCsvTooManyCellsPrefix = "the table would have more than ";
inline const char* const kCsvTooManyCellsMiddle =
    " cells (empty cells of rows shorter than the longest counted too); the limit is passed at line ";
inline const char* const kCsvTooMuchTextPrefix = "the table's cells would hold more than ";
inline const char* const kCsvTooMuchTextMiddle =
    " characters of text (the labels' counted too); the limit is passed at line ";

// Excel reader.
inline const char* const kXlsDamaged = "the .xls file is damaged: ";
inline const char* const kUnreadableCellKind = "a cell holds a value of a kind that cannot be read: ";
// An .xlsx file is a zip archive, so a small file can unpack to a great deal; the bound named here
// is on the unpacked bytes.
inline const char* const kWorkbookUnpacksPrefix = "the workbook unpacks to more than ";
inline const char* const kWorkbookUnpacksEnd = " bytes";
// Counts what would be read rather than what is stored: one part of 10 MB named by three
// worksheets counts as 30 MB.
inline const char* const kWorksheetBytesPrefix = "the workbook's worksheets would have more than ";
inline const char* const kWorksheetBytesEnd =
    " bytes to read (a part that several worksheets name counted for each)";
inline const char* const kWorkbookHeldPartsPrefix =
    "the workbook's parts other than its worksheets unpack to more than ";
inline const char* const kWorksheetRunTooLongPrefix = "worksheet ";
inline const char* const kWorksheetRunTooLongMiddle = " holds a text of more than ";
inline const char* const kWorksheetRunTooLongEnd = " bytes";
inline const char* const kWorkbookTooManyCellsPrefix =
    "the workbook's worksheets would make tables of more than ";
// Two values can be enough to pass the bound: one in the first cell and one in the last of a
// full-size worksheet span 16,384 by 1,048,576, or 17,179,869,184 cells. The worksheet's name
// follows, then kWorkbookTooManyCellsReaches and the cell.
inline const char* const kWorkbookTooManyCellsMiddle =
    " cells (the empty cells of their used areas and the cells under merged ranges counted too): "
    "worksheet ";
inline const char* const kWorkbookTooManyCellsReaches = " reaches cell ";
inline const char* const kWorkbookTooManyCellsEnd = "";
inline const char* const kWorkbookTooMuchTextPrefix = "the workbook's cells would hold more than ";
inline const char* const kWorkbookTooMuchTextMiddle = " characters of text, reached in worksheet ";
inline const char* const kWorkbookTooMuchTextEnd = "";
inline const char* const kWorksheetTooDeepPrefix = "worksheet ";
inline const char* const kWorksheetTooDeepMiddle = " nests its XML more than ";
inline const char* const kWorksheetTooDeepEnd = " levels deep";
inline const char* const kWorksheetRowTooLargePrefix = "a row of worksheet ";
inline const char* const kWorksheetRowTooLargeMiddle = " holds more than ";
inline const char* const kWorksheetRowTooLargeEnd = " XML elements";
// A worksheet gives its used area in a dimension element that stands ahead of the row data, so
// this count is separate from the one for a single row.
inline const char* const kWorksheetSizeElementsPrefix = "worksheet ";
inline const char* const kWorksheetSizeElementsMiddle = " holds more than ";
inline const char* const kWorksheetSizeElementsEnd = " XML elements before it gives its size";
inline const char* const kWorksheetBadMergePrefix = "a merged range of worksheet ";
inline const char* const kWorksheetBadMergeEnd = " is not a range of cells";
// Rows and columns of a worksheet are numbered from 1, so a reference such as A0 points outside
// it.
inline const char* const kWorksheetBadCellPrefix = "worksheet ";
inline const char* const kWorksheetBadCellEnd = " places a cell before its first row or column";
// The parts the workbook library reads whole, counted before it sees them. A list of the styles
// is named after the bound: "... more than 65,536 fonts".
inline const char* const kPartNoun = "part ";
inline const char* const kStylesHoldPrefix = "the workbook's styles hold more than ";
inline const char* const kStylesNumberFormats = " number formats";
inline const char* const kStylesFonts = " fonts";
inline const char* const kStylesFills = " fills";
inline const char* const kStylesBorders = " borders";
inline const char* const kStylesCellStyleFormats = " cell style formats";
inline const char* const kStylesCellFormats = " cell formats";
inline const char* const kStylesCellStyles = " cell styles";
inline const char* const kStylesDifferentialFormats = " differential formats";
inline const char* const kStylesTableStyles = " table styles";
inline const char* const kStylesColours = " colours";
inline const char* const kStylesElements = " XML elements";
inline const char* const kNumberFormatTooLongPrefix =
    "a number format of the workbook's styles is longer than ";
inline const char* const kNumberFormatTooLongEnd = " characters";
// Cells refer to shared texts by index, so a text that many cells show can be stored once and
// count once here.
inline const char* const kSharedTextsPrefix = "the workbook holds more than ";
inline const char* const kSharedTextsEnd = " shared texts";
// A text of mixed formatting is stored as runs, one for each stretch, so a short text can still
// have many.
inline const char* const kSharedTextRunsPrefix = "a shared text of the workbook has more than ";
inline const char* const kSharedTextRunsEnd = " runs";
inline const char* const kSharedTextsHoldPrefix = "the workbook's shared texts hold more than ";
inline const char* const kSharedTextElementsEnd = " XML elements";
inline const char* const kWorkbookSheetsPrefix = "the workbook names more than ";
inline const char* const kWorkbookSheetsEnd = " sheets";
inline const char* const kWorkbookNamesPrefix = "the workbook defines more than ";
inline const char* const kWorkbookNamesEnd = " names";
inline const char* const kOtherPartsPrefix =
    "the workbook's parts read whole besides its styles and shared texts hold more than ";
// A part of 1,000 elements that is read twice adds 2,000 to the count.
inline const char* const kOtherPartsMiddle =
    " XML elements (a part counted at each reading), passed in part ";
// Counted by use, not by file: a picture of 2 MB shown in four places adds 8 MB.
inline const char* const kPicturesPrefix = "the workbook's chart sheets would read more than ";
inline const char* const kPicturesEnd = " bytes of pictures (a picture counted at each place it shows)";

// OECD TG 210 and TG 211 sets.
inline const char* const kCsvFileTitle = "CSV File";
// The number of sheets is written into the sentence, three here and two in the TG 211 text, so it
// must change with the set.
inline const char* const kOecd210CsvLimit =
    "A CSV file stores one sheet.\n\nThe three OECD TG 210 sheets are not saved together, and "
    "they do not open together from a CSV file.";
inline const char* const kOecd211CsvLimit =
    "A CSV file stores one sheet.\n\nThe two OECD TG 211 sheets are not saved together, and "
    "they do not open together from a CSV file.";
// Opening the set a maker handed back.
inline const char* const kLogOecd210SheetMissing = "OECD TG 210 sheet was not found: %s";
// This text, the one above and the two below hold a %s instead of being split, so they need a
// formatting call with the sheet as its argument. Joined with + they would show the %s itself.
inline const char* const kLogOecd211SheetMissing = "OECD TG 211 sheet was not found: %s";
inline const char* const kLogOecd210SheetUnreadable = "OECD TG 210 sheet could not be read: %s";
inline const char* const kLogOecd211SheetUnreadable = "OECD TG 211 sheet could not be read: %s";

}  // namespace wm::files::texts
