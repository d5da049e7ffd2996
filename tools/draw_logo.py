"""Draws the Morvane logo (resources/drav/resources/logo_1.png).

An Erlenmeyer flask whose liquid carries a rising dose-response curve, beside
the word mark.  The artwork keeps to the middle 352 pixels of the 480-pixel
canvas, because the splash window shows only the middle 358 columns.
Run: python tools/draw_logo.py
"""

import math
import os

from PIL import Image, ImageDraw, ImageFont

W, H, S = 480, 160, 4
SHIFT = 6  # centres the artwork horizontally
NAVY = (6, 47, 98, 255)
BLUE = (33, 102, 168, 255)
TEAL = (19, 128, 122, 255)
GREY = (96, 108, 122, 255)


def font(name, size):
    return ImageFont.truetype(name, size * S)


def draw():
    img = Image.new("RGBA", (W * S, H * S), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)

    def p(x, y):
        return (x * S, y * S)

    # flask: neck 88..108, body widening to 66..130, base at y=130
    neck_l, neck_r, top, shoulder, base = 89, 107, 26, 62, 130
    outline = [p(neck_l, top), p(neck_l, shoulder), p(68, base - 8), p(72, base), p(124, base),
               p(128, base - 8), p(neck_r, shoulder), p(neck_r, top)]
    # liquid: the part of the body below y=92
    level = 92
    def x_at(y, left=True):
        t = (y - shoulder) / (base - 8 - shoulder)
        return (neck_l + (68 - neck_l) * t) if left else (neck_r + (128 - neck_r) * t)
    liquid = [p(x_at(level), level), p(68, base - 8), p(72, base), p(124, base), p(128, base - 8),
              p(x_at(level, False), level)]
    d.polygon(liquid, fill=(33, 102, 168, 70))
    d.line(outline, fill=NAVY, width=4 * S, joint="curve")
    d.line([p(84, top), p(112, top)], fill=NAVY, width=4 * S)

    # dose-response curve through the flask, with observed points
    pts = []
    for i in range(0, 101):
        x = 60 + i * 0.76
        y = 122 - 56 / (1 + math.exp(-(x - 98) / 6.5))
        pts.append(p(x, y))
    d.line(pts, fill=TEAL, width=3 * S, joint="curve")
    for x in (66, 82, 98, 114, 130):
        y = 122 - 56 / (1 + math.exp(-(x - 98) / 6.5))
        r = 3.6
        d.ellipse([p(x - r, y - r), p(x + r, y + r)], fill=(255, 255, 255, 255), outline=TEAL, width=2 * S)

    # word mark
    d.text(p(146, 40), "Morvane", font=font("DejaVuSans-Bold.ttf", 46), fill=NAVY)
    d.text(p(149, 98), "toxicology statistics workbench", font=font("DejaVuSans.ttf", 12), fill=GREY)
    d.line([p(149, 92), p(408, 92)], fill=BLUE, width=2 * S)
    centred = Image.new("RGBA", img.size, (0, 0, 0, 0))
    centred.paste(img, (SHIFT * S, 0))
    return centred.resize((W, H), Image.Resampling.LANCZOS)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, os.pardir, "resources", "drav", "resources", "logo_1.png")
    draw().save(os.path.abspath(target))
    print(os.path.abspath(target))
