// Start-up rules that need no interpreter: splash sizes, the choice of the first content and the
// maker warm-up list.
#pragma once

#include <array>
#include <optional>

namespace wm::shell {

// The splash is 360 pixels wide; its white body, inside a 1-pixel border, is 358.
constexpr int kSplashWidth = 360;
constexpr int kSplashBodyWidth = kSplashWidth - 2;
constexpr int kSplashChromeHeight = 72;
// The height the product name stands in for when the logo can't be shown.
constexpr int kSplashFallbackLogoHeight = 200;

struct ColumnSpan {
    int left;
    int right;
};

// The middle columns of a logo wider than the body; nothing for one that fits.
inline std::optional<ColumnSpan> splash_logo_crop(int logo_width) {
    if (logo_width <= kSplashBodyWidth) return std::nullopt;
    const int left = (logo_width - kSplashBodyWidth) / 2;
    return ColumnSpan{left, left + kSplashBodyWidth};
}

inline int splash_height(int logo_height) { return logo_height + kSplashChromeHeight; }

// What the start-up opens first: the first start-up path that is given wins.
enum class FirstContent { Study, Workbook, Csv, NewStudy };

inline FirstContent choose_first_content(bool has_study, bool has_workbook, bool has_csv) {
    if (has_study) return FirstContent::Study;
    if (has_workbook) return FirstContent::Workbook;
    if (has_csv) return FirstContent::Csv;
    return FirstContent::NewStudy;
}

struct CompanionClass {
    const char* module;
    const char* cls;
};

// Loaded ahead of first use, in this order. The count and ordinal makers are left to their first use.
constexpr std::array<CompanionClass, 12> kWarmupMainGroup{{
    {"make_algae_sheet", "CreateAlgaeData"},
    {"make_oecd202_sheet", "CreateOecd202Data"},
    {"make_oecd203_sheet", "CreateOecd203Data"},
    {"make_oecd213_sheet", "CreateOecd213Data"},
    {"make_oecd214_sheet", "CreateOecd214Data"},
    {"make_oecd207_sheet", "CreateOecd207Data"},
    {"make_oecd210_sheet", "CreateOecd210Data"},
    {"make_oecd211_sheet", "CreateOecd211Data"},
    {"make_quantal_sheet", "CreateQuantalData"},
    {"make_quantitative_sheet", "CreateQuantitativeData"},
    {"make_range_finding_sheet", "CreateRangeData"},
    {"morvane_layout_converter", "ConvertMorvaneData"},
}};
constexpr CompanionClass kWarmupHistoricalData{"make_historical_data_sheet", "CreateHcdData"};

}  // namespace wm::shell
