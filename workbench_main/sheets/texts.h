// Every user-visible text, log line and look value of the sheet area.
#pragma once

namespace wm::sheets::texts {

// Adding a sheet.
inline const char* const kNewSheetTitle = "New Sheet Name?";
inline const char* const kNewSheetLabel = "Enter Sheet Name:";
inline const char* const kSheetNameStem = "Sheet";
inline const char* const kNameExistsTitle = "Name exists";
inline const char* const kNameExistsText = "Sheet name already exists!";
inline const char* const kOffScreenLayoutFailed =
    "Could not lay out the new sheet before it was shown";
inline const char* const kNoSheetAreaForFrame =
    "The data frame was not shown: the sheet area is not built yet";

// Analysis launcher.
inline const char* const kNonEnglishAnalysis = "Analysis not opened. Non-English text in sheet: ";

// Renaming a sheet.
inline const char* const kRenameSheetTitle = "New sheet name?";
inline const char* const kRenameSheetLabel = "Enter new sheet name:";

// Sheet edit row.
inline const char* const kTipCellNavigation = "Cell Navigation";
inline const char* const kCellNavigationHint =
    "\u2191 \u2193 \u2190 \u2192   keeps the typed value and moves one cell";
// What the hint keeps of itself where the row is too narrow for all of it.
inline const char* const kCellNavigationArrows = "\u2191 \u2193 \u2190 \u2192";
inline const char* const kTipEditCell = "Edit cell";
inline const char* const kTipCut = "Cut";
inline const char* const kTipCopy = "Copy";
inline const char* const kTipPaste = "Paste";
inline const char* const kTipDelete = "Delete";
inline const char* const kTipInsertRows = "Insert Row(s)...";
inline const char* const kTipDeleteRows = "Delete Row(s)";
inline const char* const kTipInsertColumns = "Insert Column...";
inline const char* const kTipDeleteColumns = "Delete Column(s)";
inline const char* const kToolbarActionFailed = "Sheet toolbar action '";
inline const char* const kToolbarActionFailedMid = "' failed: ";

// Painted tabs.
inline const char* const kTabFillSelected = "#FFFFFF";
inline const char* const kTabFillOther = "#E8E8E8";
inline const char* const kTabTextOther = "black";
inline const char* const kTabHover = "#B0B0B0";
// The last tab of a bar too narrow for all tabs: it lists the sheets whose tabs are not shown.
inline const char* const kTabOverflow = "\u2026";

// Sheet tab pop-up menu.
inline const char* const kMenuSaveAs = "Save As";
inline const char* const kMenuDelete = "Delete";
inline const char* const kMenuAddSheet = "Add Data Sheet";
inline const char* const kMenuCopySheet = "Copy Data Sheet";
inline const char* const kMenuRenameSheet = "Rename Data Sheet";
inline const char* const kMenuConvertSheet = "Convert to Morvane Data";
inline const char* const kSaveAsTitle = "Save As";
inline const char* const kSaveAsQuestion = "Save this sheet under a new name?";
inline const char* const kCloseStudyTitle = "Close Study";
inline const char* const kSaveThisStudy = "Save this study?";
inline const char* const kMenuIconFailed = "Sheet tab menu icon could not be made: %s";
inline const char* const kMenuCommandFailed = "Sheet tab menu command failed";

}  // namespace wm::sheets::texts
