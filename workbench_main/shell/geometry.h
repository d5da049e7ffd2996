// Where the main window opens: the arithmetic of its size and position, free of Python.
#pragma once

#include <string>

namespace wm::shell {

// What the interface toolbox reports about the work area the window opens on.
struct WorkAreaLimits {
    double max_w = 0, max_h = 0;        // largest client size a window may have
    double origin_x = 0, origin_y = 0;  // top left corner of the work area
    double work_w = 0, work_h = 0;      // size of the work area
};

// What the window frame adds around the client area.
struct OuterChrome {
    double x = 16;       // left and right borders together
    double top = 31;     // title bar and top border
    double bottom = 8;   // bottom border
};

// Client size and outer top-left position, in whole pixels.
struct WindowPlacement {
    long long w = 0, h = 0, x = 0, y = 0;
};

// Two thirds of the screen, at least 800x600, at most the work area's client limits (the limit
// wins over the minimum), centred in the work area but never left of or above its origin.
// Limits may arrive as fractions: a size limit is rounded down so the window never exceeds it.
WindowPlacement best_window_placement(double screen_w, double screen_h, const WorkAreaLimits& area,
                                      const OuterChrome& chrome);

// Tk's geometry text, e.g. "1280x720+312+140"; a negative offset reads "+-8".
std::string geometry_text(const WindowPlacement& p);

}  // namespace wm::shell
