// Every user-visible text and log line of help, support and updates.
#pragma once

namespace wm::help::texts {

inline const char* const kUpdateModuleMissing = "Update module not found.";
inline const char* const kCheckingForUpdates = "Checking for updates";
inline const char* const kNoUpdateLog = "Callback: No update available.";
inline const char* const kUpToDateTitle = "Up to Date";
inline const char* const kUpToDateText = "You are using the latest version of Morvane.";
inline const char* const kUpdateErrorLog = "Callback: Update error: ";
inline const char* const kUpdateCheckFailedLabel = "Update check failed.";
inline const char* const kUpdateCheckFailedTitle = "Update Check Failed";
inline const char* const kUpdateCheckFailedText = "An error occurred while checking for updates:\n\n";
inline const char* const kInstallUpdateTitle = "Install Update";
inline const char* const kInstallUpdateText =
    "Morvane will close to install the update and then restart.";
inline const char* const kReadyHead = "Version ";
inline const char* const kReadyTail = " is ready. Restart to Update";

}  // namespace wm::help::texts
