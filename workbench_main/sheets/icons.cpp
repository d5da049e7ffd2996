// The sheet edit icons, drawn with Pillow from their shapes and fitted to toolbar size.
#include "sheets/icon_shapes.h"
#include "sheets/sheets.h"

namespace wm::sheets {
namespace {

using namespace pybind11::literals;

// An absent colour becomes None, which tells Pillow to leave that part undrawn; a present one gets
// full opacity for the RGBA canvas.
py::object colour(const std::optional<Rgb>& c) {
    if (!c) return py::none();
    return py::make_tuple(c->r, c->g, c->b, 255);
}

py::list points_of(const std::vector<int>& coords) {
    py::list points;
    for (size_t i = 0; i + 1 < coords.size(); i += 2)
        points.append(py::make_tuple(coords[i], coords[i + 1]));
    return points;
}

// Reads four entries without checking, so it may be used only for shapes whose coordinates are a
// box.
py::tuple box_of(const std::vector<int>& c) { return py::make_tuple(c[0], c[1], c[2], c[3]); }

void draw_shape(const py::object& draw, const Shape& s) {
    switch (s.kind) {
        case ShapeKind::Polygon:
            draw.attr("polygon")(points_of(s.coords), "fill"_a = colour(s.fill));
            break;
        case ShapeKind::Line:
            draw.attr("line")(points_of(s.coords), "fill"_a = colour(s.fill), "width"_a = s.width);
            break;
        case ShapeKind::Ellipse:
            // Without an outline the shape's own width may be 0, its default, so 1 is passed
            // instead.
            draw.attr("ellipse")(box_of(s.coords), "fill"_a = colour(s.fill),
                                 "outline"_a = colour(s.outline), "width"_a = s.outline ? s.width : 1);
            break;
        case ShapeKind::Rectangle:
            draw.attr("rectangle")(box_of(s.coords), "fill"_a = colour(s.fill));
            break;
        case ShapeKind::RoundedRectangle:
            draw.attr("rounded_rectangle")(box_of(s.coords), "radius"_a = s.radius,
                                           "fill"_a = colour(s.fill),
                                           "outline"_a = colour(s.outline),
                                           "width"_a = s.outline ? s.width : 1);
            break;
    }
}

py::object sheet_edit_icon(py::object, py::object kind) {
    py::object image_mod = mod("Image");
    const auto transparent = py::make_tuple(0, 0, 0, 0);
    py::object picture =
        image_mod.attr("new")("RGBA", py::make_tuple(kIconCanvas, kIconCanvas), transparent);
    py::object draw = mod("ImageDraw").attr("Draw")(picture);
    // A kind that is not a string becomes an empty name, which matches no icon and ends as a blank
    // picture rather than an error.
    const std::string name = py::isinstance<py::str>(kind) ? kind.cast<std::string>() : std::string();
    for (const Shape& shape : sheet_edit_icon_shapes(name)) draw_shape(draw, shape);

    py::object box = picture.attr("getbbox")();
    // The box is None when nothing was painted. Skipping the fit then also keeps a zero ink away
    // from the division.
    if (!box.is_none()) {
        py::tuple b = box;
        // The larger of width and height decides, so one factor serves both directions and the
        // proportions stay.
        const int ink = std::max(b[2].cast<int>() - b[0].cast<int>(), b[3].cast<int>() - b[1].cast<int>());
        const IconFit fit = fit_icon_drawing(ink);
        py::object reduced = picture.attr("resize")(
            py::make_tuple(fit.scaled, fit.scaled),
            image_mod.attr("Resampling").attr("LANCZOS"));
        py::object fitted =
            image_mod.attr("new")("RGBA", py::make_tuple(kIconCanvas, kIconCanvas), transparent);
        // The picture serves as its own mask, so its transparent pixels leave the new canvas
        // untouched. With a negative offset the margin that falls outside the canvas is cropped.
        fitted.attr("paste")(reduced, py::make_tuple(fit.offset, fit.offset), reduced);
        picture = fitted;
    }
    // The picture keeps its 120 pixels and is only shown at 30, which leaves detail for scaled
    // displays.
    return mod("ctk").attr("CTkImage")("light_image"_a = picture,
                                       "size"_a = py::make_tuple(kIconDisplay, kIconDisplay));
}

}  // namespace

void register_icons(py::object cls) { def(cls, "_sheet_edit_icon", &sheet_edit_icon, py::arg("kind")); }

}  // namespace wm::sheets
