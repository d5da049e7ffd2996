// Every user-visible text and log line of the command tables.
#pragma once

namespace wm::commands::texts {

// Coming-soon notice: "This " + module + kComingSoonTail.
inline const char* const kComingSoonHead = "This ";
inline const char* const kComingSoonTail =
    " is under development and will be available in a future update.";
inline const char* const kTestGuidelineModule = "test guideline module";
inline const char* const kAnalysisModule = "analysis module";
inline const char* const kComingSoonTooltip = " (Coming soon)";

// Benchmark-dose entries of the Endpoint Analysis tab.
inline const char* const kBenchmarkDoseTitle = "Benchmark Dose (BMD, BMDL)";
inline const char* const kBenchmarkDoseIcon = "benchmark_dose";

// Greyed toolbar icons: kGreyIconFailed + icon + "': " + error.
inline const char* const kGreyIconFailed = "Could not draw disabled toolbar icon '";
inline const char* const kGreyIconSuffix = "_disabled";

}  // namespace wm::commands::texts
