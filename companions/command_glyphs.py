"""Command icons of the Morvane workbench, drawn with Pillow.

Each icon is a rounded square in the colour of its command group carrying a
short mark of one to three letters.  ``menu_toolbar_icon`` gives the 30 x 30
toolbar icon, ``menu_toolbar_icon_disabled`` its greyed copy and
``menu_popup_icon`` a 16 x 16 one for pop-up menus.  An unknown name raises
KeyError.  Pillow is imported when the first icon is drawn, so the module
loads without it.
"""

from functools import lru_cache

TOOLBAR_SIZE = 30
POPUP_SIZE = 16
_SUPERSAMPLE = 4

_GROUP_COLOURS = {
    "file": "#2F6DB5",
    "create": "#2E8B57",
    "oecd": "#13807A",
    "sheet": "#D9822B",
    "endpoint": "#7B4FA6",
    "stats": "#3F51B5",
    "glp": "#A23B3B",
    "help": "#5A6B7D",
}

# name -> (group, mark)
_ICONS = {
    "open_qvx": ("file", "MV"), "open_excel": ("file", "XL"), "open_csv": ("file", "CSV"),
    "save_qvx": ("file", "MV"), "save_excel": ("file", "XL"), "save_csv": ("file", "CSV"),
    "create_hcd": ("create", "HCD"), "create_range_finding": ("create", "RF"),
    "create_count": ("create", "N"), "create_quantal": ("create", "Q"),
    "create_quantitative": ("create", "QT"), "create_ordinal": ("create", "ORD"),
    "create_algae": ("oecd", "201"), "create_daphnia_202": ("oecd", "202"),
    "create_fish_203": ("oecd", "203"), "create_fish_210": ("oecd", "210"),
    "create_daphnia_211": ("oecd", "211"), "create_lemna_221": ("oecd", "221"),
    "create_chironomid_218": ("oecd", "218"), "create_chironomid_219": ("oecd", "219"),
    "create_earthworm_207": ("oecd", "207"), "create_bee_213": ("oecd", "213"),
    "create_bee_214": ("oecd", "214"), "create_bee_larva_237": ("oecd", "237"),
    "create_bee_larva_239": ("oecd", "239"), "create_bee_245": ("oecd", "245"),
    "create_sludge_209": ("oecd", "209"),
    "add_sheet": ("sheet", "+"), "remove_sheet": ("sheet", "\u2212"), "copy_sheet": ("sheet", "CP"),
    "rename_sheet": ("sheet", "AB"), "convert_morvane": ("sheet", "\u21c4"),
    "definitive_test": ("endpoint", "DEF"), "point": ("endpoint", "ECx"),
    "hypothesis": ("endpoint", "NO"), "benchmark_dose": ("endpoint", "BMD"),
    "descriptive": ("stats", "\u03a3"), "control_chart": ("stats", "CC"),
    "correlation": ("stats", "r"), "regression": ("stats", "y~x"),
    "two_group": ("stats", "t"), "multi_group": ("stats", "F"), "freq_comp": ("stats", "\u03c7\u00b2"),
    "trend": ("stats", "TR"), "trend_based": ("stats", "WT"),
    "two_way_anova": ("stats", "2W"), "repeated_anova": ("stats", "RM"),
    "glp_batch": ("glp", "ALL"), "glp_doc": ("glp", "DoC"), "glp_part11": ("glp", "P11"),
    "glp_iq": ("glp", "IQ"), "glp_oq": ("glp", "OQ"),
    "homepage": ("help", "Web"), "technical_supports": ("help", "?"), "report_bug": ("help", "!"),
    "suggest_improvement": ("help", "\u2605"), "user_manual": ("help", "PDF"),
    "updates": ("help", "\u21bb"), "watermark": ("help", "WM"), "about": ("help", "i"),
}

_SAVE_NAMES = {"save_qvx", "save_excel", "save_csv"}


def menu_toolbar_icon_names():
    return list(_ICONS)


@lru_cache(maxsize=None)
def _font(size):
    from PIL import ImageFont
    for name in ("DejaVuSans-Bold.ttf", "DejaVuSans.ttf"):
        try:
            return ImageFont.truetype(name, size)
        except OSError:
            continue
    return ImageFont.load_default()


def _draw(name, size):
    from PIL import Image, ImageDraw
    group, mark = _ICONS[name]
    big = size * _SUPERSAMPLE
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    inset = big // 16
    draw.rounded_rectangle((inset, inset, big - inset - 1, big - inset - 1),
                           radius=big // 5, fill=_GROUP_COLOURS[group])
    if name in _SAVE_NAMES:  # a white bar marks the save commands apart from the open ones
        draw.rectangle((big // 4, big - big // 4, big - big // 4, big - big // 5), fill="white")
    size_px = int(big * (0.62 if len(mark) <= 1 else 0.50))
    while True:  # the mark keeps clear of the rounded corners
        font = _font(size_px)
        left, top, right, bottom = draw.textbbox((0, 0), mark, font=font)
        if right - left <= big * 0.76 or size_px <= 8:
            break
        size_px -= 2
    x = (big - (right - left)) / 2 - left
    y = (big - (bottom - top)) / 2 - top - (big // 14 if name in _SAVE_NAMES else 0)
    draw.text((x, y), mark, font=font, fill="white")
    return image.resize((size, size), Image.Resampling.LANCZOS)


def menu_toolbar_icon(name):
    return _draw(name, TOOLBAR_SIZE)


def menu_toolbar_icon_disabled(name):
    """The toolbar icon in light grey, its transparency kept."""
    from PIL import Image
    icon = menu_toolbar_icon(name)
    grey = icon.convert("L").point(lambda v: 110 + v * 140 // 255)
    return Image.merge("RGBA", (grey, grey, grey, icon.getchannel("A")))


def menu_popup_icon(name):
    return _draw(name, POPUP_SIZE)
