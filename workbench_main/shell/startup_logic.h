// Start-up rules that need no interpreter: splash sizes and the choice of the first content.
#pragma once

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

}  // namespace wm::shell
