/*
 * Sizes a window to two thirds of the screen, centres it in the work area and writes the result as
 * a Tk geometry string.
 */
#include "shell/geometry.h"

#include <algorithm>
#include <cmath>

namespace wm::shell {
namespace {

// Python's floor division of a real number by 2.
double half_floor(double v) { return std::floor(v / 2.0); }

}  // namespace

WindowPlacement best_window_placement(double screen_w, double screen_h, const WorkAreaLimits& area,
                                      const OuterChrome& chrome) {
    double w = std::trunc(screen_w * 2.0 / 3.0);
    w = std::max(w, 800.0);
    // The cap comes after the 800 minimum, so a narrower work area wins over it: a screen 1024
    // wide gives 682, then 800, then at most area.max_w.
    w = std::min(w, std::floor(area.max_w));
    double h = std::trunc(screen_h * 2.0 / 3.0);
    h = std::max(h, 600.0);
    h = std::min(h, std::floor(area.max_h));

    const double x = area.origin_x + std::max(0.0, half_floor(area.work_w - w - chrome.x));
    const double y =
        area.origin_y + std::max(0.0, half_floor(area.work_h - h - chrome.top - chrome.bottom));

    WindowPlacement p;
    p.w = static_cast<long long>(w);
    p.h = static_cast<long long>(h);
    p.x = static_cast<long long>(std::trunc(x));
    p.y = static_cast<long long>(std::trunc(y));
    return p;
}

std::string geometry_text(const WindowPlacement& p) {
    // A negative x of -8 gives "+-8", which Tk reads as 8 pixels left of the origin, not as an
    // offset from the right edge.
    return std::to_string(p.w) + "x" + std::to_string(p.h) + "+" + std::to_string(p.x) + "+" +
           std::to_string(p.y);
}

}  // namespace wm::shell
