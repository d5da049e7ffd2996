// Every user-visible text and log line of the application shell.
#pragma once

namespace wm::shell::texts {

inline const char* const kReportModulesWarning = "Some report modules could not be imported: ";
inline const char* const kRequiredModulesMissing = "Required modules missing: ";
inline const char* const kDependencyErrorTitle = "Dependency Error";
inline const char* const kPillowMissing =
    "Pillow library is not installed. Please install the Pillow package (pip install Pillow) "
    "to show images.";
inline const char* const kDefaultSupportEmail = "support@morvane.example";
inline const char* const kConfigFolderName = ".drav";
inline const char* const kAppTitle = "Morvane";
inline const char* const kFirstPaintFailed = "Could not paint the main window before it was shown";

}  // namespace wm::shell::texts
