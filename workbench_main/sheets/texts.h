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

// Painted tabs.
inline const char* const kTabFillSelected = "#FFFFFF";
inline const char* const kTabFillOther = "#E8E8E8";
inline const char* const kTabTextOther = "black";
inline const char* const kTabHover = "#B0B0B0";

}  // namespace wm::sheets::texts
