"""Shared page layout of the validation-kit documents: text drawn on A4 pages
with Pillow and saved as a PDF.  Pillow is imported when a document is written,
so the writers load without it."""

import datetime
from functools import lru_cache

DPI = 100
PAGE = (827, 1169)  # A4 at 100 dots per inch
MARGIN = 72
ACCENT = "#062F62"


@lru_cache(maxsize=None)
def _font(size, bold=False):
    from PIL import ImageFont
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    try:
        return ImageFont.truetype(name, size)
    except OSError:
        return ImageFont.load_default()


def _version():
    try:
        import upgrade_manager
        return upgrade_manager.__version__
    except ImportError:
        return "unknown"


class _Pages:
    def __init__(self, title):
        self.title = title
        self.pages = []
        self._new_page()

    def _new_page(self):
        from PIL import Image, ImageDraw
        self.page = Image.new("RGB", PAGE, "white")
        self.draw = ImageDraw.Draw(self.page)
        self.y = MARGIN
        self.pages.append(self.page)

    def _room(self, height):
        if self.y + height > PAGE[1] - MARGIN - 30:
            self._new_page()

    def line(self, text, size=12, bold=False, colour="black", gap=6):
        font = _font(size, bold)
        height = size + gap
        self._room(height)
        self.draw.text((MARGIN, self.y), text, font=font, fill=colour)
        self.y += height

    def paragraph(self, text, size=12):
        """Lines broken between words at the text width of the page."""
        font, width = _font(size), PAGE[0] - 2 * MARGIN
        line = ""
        for word in text.split(" "):
            candidate = f"{line} {word}" if line else word
            if line and self.draw.textlength(candidate, font=font) > width:
                self.line(line, size=size)
                line = word
            else:
                line = candidate
        self.line(line, size=size)
        self.y += 6

    def footers(self):
        from PIL import ImageDraw
        for number, page in enumerate(self.pages, start=1):
            draw = ImageDraw.Draw(page)
            text = f"Morvane {_version()}  \u2022  {self.title}  \u2022  page {number} of {len(self.pages)}"
            draw.line((MARGIN, PAGE[1] - MARGIN, PAGE[0] - MARGIN, PAGE[1] - MARGIN), fill="#C8C8C8")
            draw.text((MARGIN, PAGE[1] - MARGIN + 8), text, font=_font(9), fill="#666666")


def write_document(path, title, purpose, sections):
    """Write a PDF: the title, a purpose line, then (heading, [paragraphs]) sections."""
    pages = _Pages(title)
    pages.line("Morvane", size=14, bold=True, colour=ACCENT, gap=4)
    pages.line(title, size=22, bold=True, colour=ACCENT, gap=10)
    pages.line(f"Software version {_version()}  \u2022  issued {datetime.date.today().isoformat()}",
               size=11, colour="#555555", gap=18)
    pages.paragraph(purpose)
    for heading, paragraphs in sections:
        pages.y += 8
        pages.line(heading, size=14, bold=True, colour=ACCENT, gap=8)
        for text in paragraphs:
            pages.paragraph(text)
    pages.footers()
    first, rest = pages.pages[0], pages.pages[1:]
    first.save(path, "PDF", resolution=DPI, save_all=True, append_images=rest, title=title,
               author="Morvane", producer="Morvane")
    return True
