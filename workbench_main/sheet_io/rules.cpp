#include "sheet_io/rules.h"

namespace wm::sheet_io::rules {

const std::vector<Maker>& makers() {
    static const std::vector<Maker> table{
        {"range_finding", "make_range_finding_sheet", "CreateRangeData"},
        {"count", "make_count_sheet", "CreateCountData"},
        {"quantal", "make_quantal_sheet", "CreateQuantalData"},
        {"quantitative", "make_quantitative_sheet", "CreateQuantitativeData"},
        {"ordinal", "make_ordinal_sheet", "CreateOrdinalData"},
        {"hcd", "make_historical_data_sheet", "CreateHcdData"},
        {"algae", "make_algae_sheet", "CreateAlgaeData"},
        {"oecd202", "make_oecd202_sheet", "CreateOecd202Data"},
        {"oecd203", "make_oecd203_sheet", "CreateOecd203Data"},
        {"oecd213", "make_oecd213_sheet", "CreateOecd213Data"},
        {"oecd214", "make_oecd214_sheet", "CreateOecd214Data"},
        {"oecd207", "make_oecd207_sheet", "CreateOecd207Data"},
        {"oecd210", "make_oecd210_sheet", "CreateOecd210Data"},
        {"oecd211", "make_oecd211_sheet", "CreateOecd211Data"},
    };
    return table;
}

const Maker* find_maker(const std::string& key) {
    for (const Maker& m : makers())
        if (key == m.key) return &m;
    return nullptr;
}

CreatedSource created_sheet_source(const std::string& key, bool quantal_mode_zero,
                                   bool quantitative_statistical) {
    if (key == "quantal")
        return {quantal_mode_zero ? "ecotox_quantal_initial_data.csv"
                                  : "statistic_quantal_initial_data.csv",
                false};
    if (key == "count") return {"count_initial_data.csv", false};
    if (key == "quantitative")
        return quantitative_statistical
                   ? CreatedSource{"statistical_quantitative_initial_data.csv", false}
                   : CreatedSource{"quantitative_initial_data.csv", true};
    if (key == "ordinal") return {"ordinal_initial_data.csv", false};
    if (key == "hcd") return {"hcd_initial_data.csv", false};
    if (key == "range_finding") return {"range_initial_data.csv", true};
    if (key == "algae") return {"algae_initial_data.csv", true};
    for (const char* plain : {"oecd202", "oecd203", "oecd213", "oecd214", "oecd207", "oecd210"})
        if (key == plain) return {std::string(plain) + "_initial_data.csv", false};
    return {std::nullopt, false};
}

DoseWidening dose_widening(const std::string& key) {
    if (key == "oecd202") return DoseWidening::ToText;
    for (const char* k : {"oecd203", "oecd213", "oecd214", "oecd207", "oecd210"})
        if (key == k) return DoseWidening::OnlyWhenTooNarrow;
    return DoseWidening::None;
}

EmptySheetFill empty_sheet_fill(const std::string& key, bool quantitative_statistical) {
    using Kind = EmptySheetFill::Kind;
    if (key == "range_finding") return {Kind::GridLoader, "load_range"};
    if (key == "algae") return {Kind::GridLoader, "load_algae_data"};
    if (key == "count") return {Kind::GeneratedCsv, "load_count"};
    if (key == "quantal") return {Kind::GeneratedCsv, "load_quantal"};
    if (key == "hcd") return {Kind::GeneratedCsv, "load_hcd"};
    if (key == "quantitative")
        return quantitative_statistical ? EmptySheetFill{Kind::GeneratedCsv, "load_quantitative"}
                                        : EmptySheetFill{Kind::GridLoader, "load_quantitative"};
    if (key == "ordinal" || dose_widening(key) != DoseWidening::None)
        return {Kind::GeneratedCsv, nullptr};
    return {Kind::Nothing, nullptr};
}

bool is_plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

int role_sort_key(const std::vector<std::string>& set_roles, const std::string& role) {
    for (std::size_t i = 0; i < set_roles.size(); ++i)
        if (role == set_roles[i]) return static_cast<int>(i);
    return 9;
}

}  // namespace wm::sheet_io::rules
