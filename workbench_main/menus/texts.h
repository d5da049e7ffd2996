// Every user-visible text and log line of the menu system.
#pragma once

namespace wm::menus::texts {

// Start-up progress captions reported while the menu tabs are built.
inline const char* const kProgressBasicMenus = "Loading Basic Menus...";
inline const char* const kProgressAnalysisMenus = "Loading Analysis Menus...";
inline const char* const kProgressHelpMenu = "Configuring Help Menu...";

}  // namespace wm::menus::texts
