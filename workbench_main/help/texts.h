// Every user-visible text, title and log line of help, support and updates.
#pragma once

namespace wm::help::texts {

// Update check and installation.
inline const char* const kUpdateModuleNotFound = "Update module not found.";
inline const char* const kInProgressTitle = "In Progress";
// Shown by install_updates in place of starting a second check while one is running.
inline const char* const kInProgressText = "An update check is already in progress.";
inline const char* const kUpdateAvailableTitle = "Update Available";
// The version goes between prefix and suffix, brackets included: "2.1" gives "A new version (2.1)
// of Morvane is ready."
inline const char* const kUpdateAvailablePrefix = "A new version (";
inline const char* const kUpdateAvailableSuffix =
    ") of Morvane is ready.\n\nThe application will close to install the update and then "
    "restart.\nWould you like to install it now?";
inline const char* const kUpdateTitle = "Update";
// Shown when a restart is requested but _is_update_ready is false; nothing is installed then.
inline const char* const kUpdateNotReady = "The update file is not ready yet.";
inline const char* const kInstallUpdateTitle = "Install Update";
// Asked after the open sheets have passed the save check, and only with confirm_close true. The
// install prompt passes false, as its own question already says the application will close.
inline const char* const kInstallUpdateText =
    "Morvane will close to install the update and then restart.";
inline const char* const kLogNoUpdate = "Callback: No update available.";
inline const char* const kUpToDateTitle = "Up to Date";
// Shown only when the user asked for the check; otherwise the result is just logged.
inline const char* const kUpToDateText = "You are using the latest version of Morvane.";
inline const char* const kLogUpdateError = "Callback: Update error: ";
// For an exception while the updater is created or started. Errors the updater reports through its
// callback are logged with kLogUpdateError.
inline const char* const kLogUpdateCheckNotStarted = "Update check could not be started: ";
// Set in the strip just before the failure notice and cleared again after it, for checks the user
// asked for.
inline const char* const kUpdateCheckFailedLabel = "Update check failed.";
inline const char* const kUpdateCheckFailedTitle = "Update Check Failed";
inline const char* const kUpdateCheckFailedPrefix =
    "An error occurred while checking for updates:\n\n";
// A lookup key, not a shown text: it must equal the key in the updater's mapping, or
// latest_version returns "" and the messages lose their version.
inline const char* const kLatestVersionKey = "latest_version";

// Status strip.
inline const char* const kCheckingForUpdates = "Checking for updates";
// The spaces next to the version belong to these two texts: "2.1" gives "Version 2.1 is ready.
// Restart to Update".
inline const char* const kReadyPrefix = "Version ";
inline const char* const kReadySuffix = " is ready. Restart to Update";

// Web pages, support mail, user manual, watermark set-up.
inline const char* const kBugKind = "bug";
inline const char* const kBugTitle = "Report a Bug";
inline const char* const kSuggestionTitle = "Suggest an Improvement";
// The version follows directly, so the trailing space is needed: "[Bug] Morvane 2.1".
inline const char* const kBugSubjectPrefix = "[Bug] Morvane ";
inline const char* const kSuggestionSubjectPrefix = "[Suggestion] Morvane ";
inline const char* const kBugAttachNote =
    "Please attach a screenshot of the problem. Do not include study data in the message or "
    "the image.";
inline const char* const kSuggestionAttachNote =
    "You may attach a screenshot if it helps explain the request. Do not include study data "
    "in the message or the image.";
// The body is joined as head, version, kBodySystem, system and tail. The head therefore has to end
// with the version label, without a line break.
inline const char* const kBugBodyHead =
    "Please describe what you were doing and what went wrong.\nPlease attach a screenshot.\n\n"
    "Do not include study data, animal IDs, or confidential results.\n\nMorvane version: ";
inline const char* const kSuggestionBodyHead =
    "Please describe the screen that is inconvenient, or the function you would like to "
    "add.\n\nDo not include study data, animal IDs, or confidential results.\n\nMorvane "
    "version: ";
// The leading line break ends the version line that comes before it in both kinds of mail.
inline const char* const kBodySystem = "\nOperating system: ";
// The blank lines after each heading leave the sender room to write.
inline const char* const kBugBodyTail = "\n\nWhat happened:\n\nWhat you expected:\n\n";
inline const char* const kSuggestionBodyTail = "\n\nYour suggestion:\n\n";
inline const char* const kLogManualOpened = "Opened online user manual: ";
inline const char* const kLogManualFailed = "Failed to open user manual: ";
inline const char* const kNoBrowser = "no web browser could be started";
inline const char* const kConnectionErrorTitle = "Connection Error";
inline const char* const kConnectionErrorText =
    "Could not open the user manual. Please check your internet connection.";
inline const char* const kLogWatermarkFailed = "Failed to open watermark setup: ";
inline const char* const kWatermarkTitle = "Watermark Setup";
inline const char* const kWatermarkFailedPrefix =
    "The Watermark Setup window could not be opened.\n\n";
// The setting's name goes between this and the reason, as in "Ignoring the web address setting
// HOME_PAGE_URL: not an http or https address". The refused value itself is not logged.
inline const char* const kLogBadAddressSetting = "Ignoring the web address setting ";
inline const char* const kLogBadAddressReason = ": not an http or https address";

// About box.
inline const char* const kAboutTitle = "About Morvane";
inline const char* const kProductName = "Morvane";
inline const char* const kVersionPrefix = "Version: ";
inline const char* const kCheckForUpdates = "Check for Updates...";
inline const char* const kOk = "OK";
inline const char* const kLogoResource = "drav/resources/logo_1.png";
inline const char* const kLogLogoFailed = "Logo resizing failed in About: ";

// Validation-kit documents.
inline const char* const kKitTitle = "Validation Kit";
// kit_failure_text adds one "- title" line per document; the blank line at the end sets the list
// apart from this sentence.
inline const char* const kKitNotCreated = "The following documents were not created:\n\n";
inline const char* const kErrorTitle = "Error";
inline const char* const kUnexpectedError = "An unexpected error occurred:\n";
// Ends in a line break so that details appended to it start on their own line.
inline const char* const kUnexpectedBatchError =
    "An unexpected error occurred during batch generation:\n";

}  // namespace wm::help::texts
