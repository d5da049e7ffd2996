/*
 * Turns an icon kind into a list of coloured shapes and works out how far the finished drawing
 * must be resized. Small builder functions fill in the shape records, and two bar helpers and a
 * badge helper cover the parts that the row and column icons share. Nothing is painted here: the
 * caller draws the shapes in list order, measures the painted extent, and only then asks for the
 * fit. Order in the lists therefore matters, because a later shape covers an earlier one.
 */
#include "sheets/icon_shapes.h"

#include <algorithm>
#include <cmath>

namespace wm::sheets {
namespace {

constexpr Rgb kBlue{42, 117, 211};
constexpr Rgb kBlueSoft{214, 230, 248};
constexpr Rgb kNavy{6, 47, 98};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kPaper{255, 250, 242};
constexpr Rgb kSteel{122, 134, 148};
constexpr Rgb kSteelDark{70, 80, 94};
constexpr Rgb kRed{198, 54, 54};
constexpr Rgb kGreen{36, 140, 82};
constexpr Rgb kWood{214, 164, 72};
constexpr Rgb kLead{55, 58, 64};

Shape polygon(std::vector<int> points, Rgb fill) {
    return {ShapeKind::Polygon, std::move(points), fill, std::nullopt, 0, 0};
}
// A line keeps its colour in the fill field, since that is the argument its drawing call takes;
// the outline stays empty.
Shape line(int x1, int y1, int x2, int y2, Rgb color, int width) {
    return {ShapeKind::Line, {x1, y1, x2, y2}, color, std::nullopt, width, 0};
}
// With no fill only the ring is drawn and the inside stays transparent, as the scissor handles
// need.
Shape ellipse(std::vector<int> box, std::optional<Rgb> fill, std::optional<Rgb> outline = {},
              int width = 0) {
    return {ShapeKind::Ellipse, std::move(box), fill, outline, width, 0};
}
Shape rectangle(std::vector<int> box, Rgb fill) {
    return {ShapeKind::Rectangle, std::move(box), fill, std::nullopt, 0, 0};
}
Shape rounded(std::vector<int> box, int radius, Rgb fill, std::optional<Rgb> outline = {},
              int width = 0) {
    return {ShapeKind::RoundedRectangle, std::move(box), fill, outline, width, radius};
}

// A plus or minus sign on a disc.
void badge(std::vector<Shape>& out, int cx, int cy, Rgb color, bool minus) {
    // The disc reaches 24 pixels each way from its centre: a badge at (28, 60) covers x 4 to 52
    // and so stays clear of the row bars, which start at 58. The sign goes on after the disc, or
    // the disc would hide it.
    out.push_back(ellipse({cx - 24, cy - 24, cx + 24, cy + 24}, color));
    out.push_back(line(cx - 12, cy, cx + 12, cy, kWhite, 8));
    if (!minus) out.push_back(line(cx, cy - 12, cx, cy + 12, kWhite, 8));
}

void row_bars(std::vector<Shape>& out) {
    out.push_back(rounded({58, 14, 112, 30}, 4, kBlue));
    out.push_back(rounded({58, 52, 112, 68}, 4, kNavy));
    out.push_back(rounded({58, 90, 112, 106}, 4, kBlue));
}

// The row bars with x and y exchanged, so the free strip for the badge is at the top instead of at
// the left.
void column_bars(std::vector<Shape>& out) {
    out.push_back(rounded({14, 58, 30, 112}, 4, kBlue));
    out.push_back(rounded({52, 58, 68, 112}, 4, kNavy));
    out.push_back(rounded({90, 58, 106, 112}, 4, kBlue));
}

}  // namespace

std::vector<Shape> sheet_edit_icon_shapes(const std::string& kind) {
    std::vector<Shape> s;
    if (kind == "edit") {
        // Neighbouring pieces of the pencil share both corner points of their common edge, for
        // example (72, 24) and (96, 48), so no gap shows between them. Move such a point in both
        // polygons.
        s.push_back(polygon({18, 78, 42, 102, 96, 48, 72, 24}, kBlue));
        s.push_back(polygon({72, 24, 96, 48, 108, 36, 84, 12}, kWood));
        s.push_back(polygon({84, 12, 108, 36, 116, 28, 92, 4}, kLead));
        s.push_back(polygon({18, 78, 42, 102, 30, 114, 6, 90}, kSteel));
        s.push_back(line(36, 64, 78, 22, kWhite, 6));
    } else if (kind == "cut") {
        s.push_back(ellipse({8, 64, 56, 112}, std::nullopt, kSteelDark, 10));
        s.push_back(ellipse({64, 64, 112, 112}, std::nullopt, kSteelDark, 10));
        // The blades start at y 70, inside the 10-pixel stroke of the rings whose top is at 64, so
        // blade and handle join.
        s.push_back(line(32, 70, 58, 14, kSteel, 10));
        s.push_back(line(88, 70, 62, 14, kSteelDark, 10));
        s.push_back(ellipse({50, 36, 70, 56}, kSteelDark));
    } else if (kind == "copy") {
        s.push_back(rounded({8, 36, 78, 112}, 10, kBlueSoft, kBlue, 6));
        // The front page comes second: its white fill hides the corner of the page behind it.
        s.push_back(rounded({42, 8, 112, 84}, 10, kWhite, kBlue, 6));
        s.push_back(line(58, 36, 96, 36, kBlue, 6));
        s.push_back(line(58, 52, 88, 52, kBlue, 6));
    } else if (kind == "paste") {
        s.push_back(rounded({22, 28, 98, 112}, 8, kPaper, kBlue, 6));
        s.push_back(rounded({40, 8, 80, 40}, 6, kBlue));
        s.push_back(line(38, 58, 82, 58, kNavy, 6));
        s.push_back(line(38, 76, 70, 76, kNavy, 6));
        s.push_back(line(38, 94, 78, 94, kBlue, 6));
    } else if (kind == "delete") {
        s.push_back(rounded({8, 8, 112, 112}, 18, kRed));
        s.push_back(line(36, 36, 84, 84, kWhite, 10));
        s.push_back(line(84, 36, 36, 84, kWhite, 10));
    } else if (kind == "insert_rows" || kind == "delete_rows") {
        row_bars(s);
        const bool insert = kind == "insert_rows";
        badge(s, 28, 60, insert ? kGreen : kRed, !insert);
    } else if (kind == "insert_columns" || kind == "delete_columns") {
        column_bars(s);
        const bool insert = kind == "insert_columns";
        badge(s, 60, 28, insert ? kGreen : kRed, !insert);
    } else if (kind == "arrows") {
        s.push_back(polygon({60, 4, 38, 28, 82, 28}, kBlue));
        // Each shaft runs two pixels into its arrow head (26 against the head's base at 28), which
        // leaves no seam.
        s.push_back(rectangle({50, 26, 70, 46}, kBlue));
        s.push_back(polygon({60, 116, 38, 92, 82, 92}, kGreen));
        s.push_back(rectangle({50, 74, 70, 94}, kGreen));
        s.push_back(polygon({4, 60, 28, 38, 28, 82}, kWood));
        s.push_back(rectangle({26, 50, 46, 70}, kWood));
        s.push_back(polygon({116, 60, 92, 38, 92, 82}, kRed));
        s.push_back(rectangle({74, 50, 94, 70}, kRed));
        s.push_back(rounded({46, 46, 74, 74}, 6, kPaper, kNavy, 5));
    }
    return s;
}

// The result follows from side * target / ink. With side 120 the target is 96, so an ink of 112
// gives 103 and offset 8, while an ink of 80 enlarges the canvas to 144 with offset -12. The ink
// must be above zero, as it is the divisor.
IconFit fit_icon_drawing(int ink, int side) {
    const int target = side * 24 / kIconDisplay;
    const int scaled =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(side) * target / ink)));
    // Rounded down also when the resized canvas is larger than the original one.
    const int offset = static_cast<int>(std::floor((side - scaled) / 2.0));
    return {scaled, offset};
}

}  // namespace wm::sheets
