// The sheet edit icons as data: shapes on a 120-pixel canvas, and how a drawing is fitted.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace wm::sheets {

struct Rgb {
    int r, g, b;
};

enum class ShapeKind { Polygon, Line, Ellipse, Rectangle, RoundedRectangle };

// One drawing call: points are (x, y) pairs; a box is (left, top, right, bottom).
struct Shape {
    ShapeKind kind;
    std::vector<int> coords;
    std::optional<Rgb> fill;
    std::optional<Rgb> outline;
    int width = 0;   // outline width, or a line's width
    int radius = 0;  // corner radius of a rounded rectangle
};

inline constexpr int kIconCanvas = 120;
inline constexpr int kIconDisplay = 30;

// The shapes of one icon kind in drawing order; empty for a kind that is not an icon.
std::vector<Shape> sheet_edit_icon_shapes(const std::string& kind);

// How a drawing whose larger extent is `ink` pixels is fitted: the whole canvas is resized to
// `scaled` pixels square and pasted at (`offset`, `offset`), so the drawing spans 24 of 30.
struct IconFit {
    int scaled;
    int offset;
};
IconFit fit_icon_drawing(int ink, int side = kIconCanvas);

}  // namespace wm::sheets
