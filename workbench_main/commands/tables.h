// The fixed rows of the seven tabs' menu and toolbar tables, as plain data.
#pragma once

namespace wm::commands {

// What an entry's command does when it runs.
enum class Does {
    // Both table builders handle this kind before entry_command is reached, so target, icon and
    // tooltip stay null.
    Separator,        // a rule: {} in a menu, None in a toolbar
    // The target is looked up on the window while the table is built, so it must name an existing
    // attribute even if the entry is never used.
    Operation,        // the named operation of the main window itself
    Analysis,         // calls _call with the analysis name
    // Needs no target, since entry_command binds a fixed function for it.
    OpenStudyAsking,  // calls loadStudy(asksave=True)
    // The builders choose command, state and notice themselves here, so target and state_normal
    // are not read.
    BenchmarkDose,    // nothing yet; greyed with its notice unless BMD_COMPLETE
};

// The helpers below fill this struct by position. Four of its fields are const char*, so swapping
// two of them would still compile and put texts in the wrong place. The row owns none of its
// texts: they must outlive it, as string literals do, and rows made at run time need their strings
// kept somewhere that does not move them.
struct TableRow {
    // Becomes the key of the Python dict, so it must not be null and must be unique within its
    // table, separators included.
    const char* key;
    Does does;
    // Must be set for Operation and Analysis, the two kinds for which entry_command reads it.
    const char* target = nullptr;   // operation or analysis name
    // menu_table reads neither this nor the tooltip. In a toolbar each row other than a separator
    // needs both.
    const char* icon = nullptr;     // toolbar rows only
    const char* tooltip = nullptr;  // toolbar rows only
    // False leaves the "state" key out of the entry altogether; it does not mean disabled.
    bool state_normal = false;      // the entry carries "state": "normal"
};

// Like the helpers after it, this is constexpr, so the tables are built at compile time and can be
// read during start-up without regard to initialisation order.
inline constexpr TableRow kSep(const char* key) { return {key, Does::Separator}; }
// Makes a menu row for an operation of the window. The two nullptrs skip icon and tooltip to reach
// state_normal.
inline constexpr TableRow kOp(const char* key, const char* op, bool normal = false) {
    return {key, Does::Operation, op, nullptr, nullptr, normal};
}
// Makes a menu row for an analysis. It offers no way to set state_normal, so these entries carry
// no "state".
inline constexpr TableRow kRun(const char* key, const char* analysis) {
    return {key, Does::Analysis, analysis};
}
// The general toolbar row, used directly where the kind is neither Operation nor Analysis, as for
// the benchmark-dose button.
inline constexpr TableRow kTool(const char* key, Does does, const char* target, const char* icon,
                                const char* tooltip, bool normal = false) {
    return {key, does, target, icon, tooltip, normal};
}
// The operation comes before the icon, and both are plain strings: in the "Open CSV" row
// "importCSV" is the target and "open_csv" the icon.
inline constexpr TableRow kToolOp(const char* key, const char* op, const char* icon,
                                  const char* tooltip, bool normal = false) {
    return kTool(key, Does::Operation, op, icon, tooltip, normal);
}
inline constexpr TableRow kToolRun(const char* key, const char* analysis, const char* icon,
                                   const char* tooltip) {
    return kTool(key, Does::Analysis, analysis, icon, tooltip);
}

// ---- File
inline constexpr TableRow kFileMenu[] = {
    {"01Open Morvane Data", Does::OpenStudyAsking},
    kOp("02Save As Morvane Data", "saveasStudy"),
    kSep("03sep"),
    kOp("04Open Excel Data", "importExcel"),
    kOp("05Save As Excel Data", "exportExcel"),
    kSep("06sep"),
    kOp("07Open CSV Data", "importCSV"),
    kOp("08Save As CSV Data", "exportCSV"),
    kSep("09sep"),
    kOp("10Exit", "quit"),
};
// The button that opens a study binds loadStudy itself, while the menu's first entry goes through
// load_study_asking. The number of rows is taken from the array type, so a row can be added to a
// table without a count to keep in step.
inline constexpr TableRow kFileToolbar[] = {
    kToolOp("Open Morvane", "loadStudy", "open_qvx", "Open Morvane Data"),
    kToolOp("Open Excel", "importExcel", "open_excel", "Open Excel Data"),
    kToolOp("Open CSV", "importCSV", "open_csv", "Open CSV Data"),
    kSep("sep1"),
    kToolOp("Save As Morvane", "saveasStudy", "save_qvx", "Save as Morvane"),
    kToolOp("Save As Excel", "exportExcel", "save_excel", "Save As Excel"),
    kToolOp("Save As CSV", "exportCSV", "save_csv", "Save As CSV"),
};

// ---- Create Data Sheet: one row per data type, from the table of sheet kinds, then the
// catalogue's entries.

// ---- Data Sheet Utility
inline constexpr TableRow kSheetMenu[] = {
    kOp("01Add Data Sheet", "addSheet"),
    kSep("02sep"),
    kOp("03Remove Data Sheet", "deleteSheet"),
    kSep("04sep"),
    kOp("05Copy Data Sheet", "copySheet"),
    kSep("06sep"),
    kOp("07Rename Data Sheet", "renameSheet"),
    kSep("08sep"),
    kOp("09Convert to Morvane Data", "convert_to_morvane_data"),
};
// Toolbar keys carry no running number, so each separator needs a name of its own: a second one
// with the same name would merge with the first and a rule would be missing.
inline constexpr TableRow kSheetToolbar[] = {
    kToolOp("Add Sheet", "addSheet", "add_sheet", "Add Data Sheet"),
    kSep("sep_add"),
    kToolOp("Remove Sheet", "deleteSheet", "remove_sheet", "Remove Data Sheet"),
    kSep("sep_remove"),
    kToolOp("Copy Sheet", "copySheet", "copy_sheet", "Copy Data Sheet"),
    kSep("sep_copy"),
    kToolOp("Rename Sheet", "renameSheet", "rename_sheet", "Rename Data Sheet"),
    kSep("sep_rename"),
    kToolOp("Convert to Morvane Data", "convert_to_morvane_data", "convert_morvane",
            "Convert to Morvane Data"),
};

// ---- Endpoint Analysis (the catalogue's entries follow these)
inline constexpr TableRow kEndpointMenu[] = {
    kRun("01Definitive Test Concentration Selection", "definitiveEstimation"),
    kSep("02sep"),
    kRun("03Point Estimates (LCx, ECx, LDx, ICx)", "pointEstimation"),
    kSep("04sep"),
    kRun("05Hypothesis Tests (NOEC, LOEC)", "HypothesisEstimation"),
    kSep("06sep"),
    {"07Benchmark Dose (BMD, BMDL)", Does::BenchmarkDose},
    kSep("08sep"),
};
// Must stay one above the last number in kEndpointMenu, which ends with "08sep". The catalogue
// goes on from here: test 201 gets 09, GD 239 gets 23, and test 209, the last, gets 26. A row
// added to the menu above moves this value too.
inline constexpr long kEndpointOecdStart = 9;
// The closing "sep_bmd" divides the fixed buttons from the catalogue, which adds no separator
// before its first category. The catalogue's own separators are "sep_" and a category, so a fixed
// one must not be called "sep_benthic", "sep_terrestrial" or "sep_sewage": updating the dict would
// then replace its value and leave it in the earlier place.
inline constexpr TableRow kEndpointToolbar[] = {
    kToolRun("Definitive Test", "definitiveEstimation", "definitive_test",
             "Definitive Conc. Setting"),
    kSep("sep_def"),
    kToolRun("Point Estimates", "pointEstimation", "point", "Point Estimation"),
    kSep("sep_point"),
    kToolRun("Hypothesis Tests", "HypothesisEstimation", "hypothesis", "Hypothesis Tests"),
    kSep("sep_hyp"),
    kTool("Benchmark Dose", Does::BenchmarkDose, nullptr, "benchmark_dose",
          "Benchmark Dose (BMD, BMDL)"),
    kSep("sep_bmd"),
};

// ---- Statistical Analysis
inline constexpr TableRow kStatisticsMenu[] = {
    kRun("01Descriptive Statistics (Basic summaries by dose group)", "descriptive_statistics"),
    kSep("02sep"),
    kRun("03Control Chart (Historical Data)", "control_chart"),
    kSep("04sep"),
    kRun("05Correlation (Pearson, Spearman, Kendall tau-b)", "correlation_analysis"),
    kRun("06Regression (Linear and nonlinear models)", "regression_analysis"),
    kSep("07sep"),
    kRun("08Two Group Comparisons (Student's t-test, Mann-Whitney U Test)",
         "two_group_comparison"),
    kRun("09Multiple Group Comparisons (One-Way ANOVA, Kruskal-Wallis, etc.)",
         "multi_group_comparison"),
    kRun("10Frequency Analysis (Fisher's Exact/Chi-square)", "frequency_analysis"),
    kSep("11sep"),
    kRun("12Dose-Response Trend Analysis (CA, Rao-Scott CA, JT, Linear Contrast F-test)",
         "trend_analysis"),
    kRun("13Trend-based Multiple Group Comparisons (Williams' test, Shirley' test)",
         "trend_based_multiple_comparisons"),
    kSep("14sep"),
    kRun("15Two-Way ANOVA (Dose and one other factor, Type III, Dunnett, Steel)", "two_way_anova"),
    kRun("16Repeated Measures ANOVA (Dunnett, Steel, Student's t-test, Mann-Whitney)",
         "repeated_measures_anova"),
};
// The analysis names and their grouping follow kStatisticsMenu, so a new analysis needs a row in
// both tables. Only the target has to agree; keys and tooltips may differ, as "Descriptive
// Statistics" does with its tooltip "Basic summaries by dose group".
inline constexpr TableRow kStatisticsToolbar[] = {
    kToolRun("Descriptive Statistics", "descriptive_statistics", "descriptive",
             "Basic summaries by dose group"),
    kSep("sep0"),
    kToolRun("Control Chart", "control_chart", "control_chart", "Control Chart (Historical Data)"),
    kSep("sep1"),
    kToolRun("Correlation", "correlation_analysis", "correlation",
             "Correlation (Pearson, Spearman, Kendall tau-b)"),
    kToolRun("Regression", "regression_analysis", "regression",
             "Regression (Linear and nonlinear models)"),
    kSep("sep2"),
    kToolRun("Two Group Comparisons", "two_group_comparison", "two_group",
             "Two Group Comparisons (Student's t-test, Mann-Whitney U Test)"),
    kToolRun("Multiple Group Comparisons", "multi_group_comparison", "multi_group",
             "Multiple Group Comparisons (One-Way ANOVA, Kruskal-Wallis, etc.)"),
    kToolRun("Frequency Analysis", "frequency_analysis", "freq_comp",
             "Frequency Analysis (Fisher's Exact/Chi-square)"),
    kSep("sep3"),
    kToolRun("Dose-Response Trend Analysis", "trend_analysis", "trend",
             "Dose-Response Trend Analysis (CA, Rao-Scott CA, JT, Linear Contrast F-test)"),
    kToolRun("Trend-based Multiple Group Comparisons", "trend_based_multiple_comparisons",
             "trend_based",
             "Trend-based Multiple Group Comparisons (Williams' test, Shirley' test)"),
    kSep("sep4"),
    kToolRun("Two-Way ANOVA", "two_way_anova", "two_way_anova",
             "Two-Way ANOVA (Dose and one other factor, Type III, Dunnett, Steel)"),
    kToolRun("Repeated Measures ANOVA", "repeated_measures_anova", "repeated_anova",
             "Repeated Measures ANOVA (Dunnett, Steel, Student's t-test, Mann-Whitney)"),
};

// ---- GLP Validation
inline constexpr TableRow kGlpMenu[] = {
    kOp("01Generate All Validation Kits (Batch)", "generate_all_validation_kits", true),
    kSep("02sep"),
    kOp("031. Declaration of Conformity (PDF)", "generate_doc_conformity_pdf", true),
    kSep("032sep"),
    kOp("042. Part 11 & Data Integrity Whitepaper (PDF)", "generate_part11_whitepaper_pdf", true),
    kSep("043sep"),
    kOp("053. IQ (Installation Qualification) Protocol (PDF)", "generate_iq_protocol_pdf", true),
    kSep("054sep"),
    kOp("064. OQ (Operational Qualification) Protocol (PDF)", "generate_oq_protocol_pdf", true),
};
// Runs the same five operations as kGlpMenu in the same order. Each button passes true, so its
// entry carries "state": "normal", as its menu row does.
inline constexpr TableRow kGlpToolbar[] = {
    kToolOp("Generate All Kits", "generate_all_validation_kits", "glp_batch",
            "Generate All Validation Kits (Batch)", true),
    kSep("sep_batch"),
    kToolOp("Declaration", "generate_doc_conformity_pdf", "glp_doc",
            "1. Declaration of Conformity", true),
    kSep("sep_doc"),
    kToolOp("Part 11", "generate_part11_whitepaper_pdf", "glp_part11", "2. Part 11 Whitepaper",
            true),
    kSep("sep_part11"),
    kToolOp("IQ Protocol", "generate_iq_protocol_pdf", "glp_iq", "3. IQ Protocol", true),
    kSep("sep_iq"),
    kToolOp("OQ Protocol", "generate_oq_protocol_pdf", "glp_oq", "4. OQ Protocol", true),
};

// ---- Help
inline constexpr TableRow kHelpMenu[] = {
    kOp("01Visit Homepage", "online_documentation"),
    kSep("02sep"),
    kOp("03Morvane Technical Supports", "online_technical_supports"),
    kSep("04sep"),
    kOp("05Report a Bug", "report_a_bug"),
    kSep("06sep"),
    kOp("07Suggest an Improvement", "suggest_an_improvement"),
    kSep("08sep"),
    kOp("09Morvane User Manual (PDF)", "open_user_manual"),
    kSep("10sep"),
    kOp("15Check for Updates..", "install_updates"),
    kSep("16sep"),
    kOp("17Watermark Setup", "open_watermark_setup", true),
    kSep("18sep"),
    kOp("19About", "about"),
};
// Of these buttons only Watermark Setup carries a "state", as in kHelpMenu. The targets match that
// menu row for row, so renaming an operation of the window means changing both tables.
inline constexpr TableRow kHelpToolbar[] = {
    kToolOp("Homepage", "online_documentation", "homepage", "Visit Homepage"),
    kSep("sep_home"),
    kToolOp("Technical Supports", "online_technical_supports", "technical_supports",
            "Morvane Technical Supports"),
    kSep("sep_support"),
    kToolOp("Report a Bug", "report_a_bug", "report_bug", "Report a Bug"),
    kSep("sep_bug"),
    kToolOp("Suggest an Improvement", "suggest_an_improvement", "suggest_improvement",
            "Suggest an Improvement"),
    kSep("sep_suggest"),
    kToolOp("User Manual", "open_user_manual", "user_manual", "Read Morvane User Manual (PDF)"),
    kSep("sep_manual"),
    kToolOp("Check for Updates", "install_updates", "updates", "Check for Updates..."),
    kSep("sep_updates"),
    kToolOp("Watermark Setup", "open_watermark_setup", "watermark", "Watermark Setup", true),
    kSep("sep_watermark"),
    kToolOp("About", "about", "about", "About"),
};

}  // namespace wm::commands
