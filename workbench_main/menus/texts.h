// Texts of the menu system: tab names, start-up progress captions and log lines.
#pragma once

namespace wm::menus::texts {

// Holds the wording of the menu system in one place. The tab names are more than labels:
// create_tab uses them as page texts and dictionary keys, and on_tab_changed finds the selected
// button by them, so two tabs must not share a name.
inline constexpr const char* kTabFile = "File";
inline constexpr const char* kTabCreateDataSheet = "Create Data Sheet";
inline constexpr const char* kTabDataSheetUtility = "Data Sheet Utility";
inline constexpr const char* kTabEndpointAnalysis = "Endpoint Analysis";
inline constexpr const char* kTabStatisticalAnalysis = "Statistical Analysis";
inline constexpr const char* kTabGlpValidation = "GLP Validation";
inline constexpr const char* kTabHelp = "Help";

inline constexpr const char* kProgressBasicMenus = "Loading Basic Menus...";
inline constexpr const char* kProgressAnalysisMenus = "Loading Analysis Menus...";
inline constexpr const char* kProgressHelpMenu = "Configuring Help Menu...";

inline constexpr const char* kTabColorError = "Error updating tab color: ";
inline constexpr const char* kPulldownBuildFailed = "Pulldown menu could not be built";

}  // namespace wm::menus::texts
