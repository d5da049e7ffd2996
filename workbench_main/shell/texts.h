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

// Splash and start-up progress.
inline const char* const kLogoResource = "drav/resources/logo_1.png";
inline const char* const kSplashName = "Morvane";
inline const char* const kSplashLogoFailed = "Failed to load splash image: ";
inline const char* const kLoading = "Loading...";

// Progress captions of the start-up sequence.
inline const char* const kProgressInitializing = "Initializing...";
inline const char* const kProgressImages = "Loading image resources...";
inline const char* const kProgressInterface = "Setting up user interface...";
inline const char* const kProgressData = "Loading data...";
inline const char* const kProgressFinalizing = "Finalizing...";
inline const char* const kProgressCompleted = "Completed!";

// Toolbar images and the maker warm-up.
inline const char* const kIconFailedHead = "Could not draw toolbar icon '";
inline const char* const kIconFailedMid = "': ";
inline const char* const kWarmupStarting = "Starting background module imports...";
inline const char* const kWarmupDone = "Background module imports completed successfully.";
inline const char* const kWarmupFailed = "Failed to import modules in background: ";
inline const char* const kModuleErrorTitle = "Module Error";
inline const char* const kModuleErrorText = "A required component could not be loaded: ";
// "Failed to import CreateHcdData in background: " for the historical-data maker.
inline const char* const kWarmupOwnStepFailedHead = "Failed to import ";
inline const char* const kWarmupOwnStepFailedTail = " in background: ";

// A start-up that cannot finish, or whose start-up file cannot be opened.
inline const char* const kStartupErrorTitle = "Start-up Error";
inline const char* const kStartupFailedLog = "Start-up failed: ";
inline const char* const kStartupFailedText = "Morvane could not start.\n\n";
inline const char* const kStartupFileFailedLog = "Could not open the start-up file ";
inline const char* const kStartupFileFailedText = "Could not open ";

}  // namespace wm::shell::texts
