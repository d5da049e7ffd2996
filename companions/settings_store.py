"""Application preferences of the Morvane workbench.

The options live in ``preferences.json`` in the per-user folder (~/.drav, or
$MORVANE_CONFIG_DIR when set): the sheet font, its size and the watermark that
reports carry.  ``load_options`` reads them (defaults for a missing or damaged
file), ``apply_options`` applies them to one grid, ``PreferencesDialog`` is the
small strip in the sheet edit row that changes the font size, and
``open_watermark_popup`` edits the watermark.
"""

import json
import logging
import os
import tkinter as tk
from dataclasses import asdict, dataclass, replace
from tkinter import ttk

FONT_SIZES = tuple(range(8, 25))


@dataclass(frozen=True)
class Options:
    font: str = "DejaVu Sans"
    fontsize: int = 11
    watermark_enabled: bool = False
    watermark_text: str = "DRAFT"

    def __bool__(self):
        return True


def options_path():
    folder = os.environ.get("MORVANE_CONFIG_DIR") or os.path.join(os.path.expanduser("~"), ".drav")
    return os.path.join(folder, "preferences.json")


def load_options():
    """The stored options; defaults for what is missing or unreadable."""
    try:
        with open(options_path(), encoding="utf-8") as handle:
            stored = json.load(handle)
    except (OSError, ValueError):
        return Options()
    if not isinstance(stored, dict):
        return Options()
    defaults = asdict(Options())
    values = {k: type(defaults[k])(stored[k]) for k in defaults if k in stored}
    if values.get("fontsize") not in FONT_SIZES:
        values.pop("fontsize", None)
    return Options(**values)


def save_options(options):
    path = options_path()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(asdict(options), handle, indent=2)


def _as_options(options):
    if isinstance(options, Options):
        return options
    if isinstance(options, dict):
        return Options(**{k: v for k, v in options.items() if k in asdict(Options())})
    return Options()


def apply_options(options, grid):
    """Give one grid the options' font and redraw its cells."""
    options = _as_options(options)
    grid.fontsize = int(options.fontsize)
    grid.thefont = (options.font, int(options.fontsize))
    set_font = getattr(grid, "setFont", None)
    if callable(set_font):
        set_font()


def _background_of(widget):
    try:
        return widget.tk.call(widget._w, "cget", "-background")
    except (tk.TclError, AttributeError):
        return None


class PreferencesDialog(tk.Frame):
    """The preferences strip: a font-size choice that calls back with new options."""

    def __init__(self, parent=None, options=None, callback=None, **kwargs):
        bg = _background_of(parent) if parent is not None else None
        if bg:
            kwargs.setdefault("bg", bg)
        super().__init__(parent, **kwargs)
        self.options = _as_options(options)
        self.callback = callback
        tk.Label(self, text="Font size", bg=self["bg"]).pack(side="left", padx=(4, 4))
        self.size_var = tk.StringVar(self, value=str(self.options.fontsize))
        self.size_box = tk.Spinbox(self, from_=FONT_SIZES[0], to=FONT_SIZES[-1], width=3,
                                   textvariable=self.size_var, command=self._changed)
        self.size_box.pack(side="left", pady=2)
        self.size_box.bind("<Return>", lambda e: self._changed())
        self.size_box.bind("<FocusOut>", lambda e: self._changed())

    def _changed(self):
        try:
            size = int(self.size_var.get())
        except ValueError:
            size = self.options.fontsize
        self.set_font_size(size)

    def set_font_size(self, size):
        """Take a new font size; store it and call back when it changed."""
        size = min(max(int(size), FONT_SIZES[0]), FONT_SIZES[-1])
        self.size_var.set(str(size))
        if size == self.options.fontsize:
            return self.options
        self.options = replace(self.options, fontsize=size)
        try:
            save_options(self.options)
        except OSError:
            logging.getLogger(__name__).warning("Preferences could not be stored", exc_info=True)
        if callable(self.callback):
            self.callback(self.options)
        return self.options


def open_watermark_popup(main, options=None):
    """A small window that edits and stores the report watermark; returns it."""
    options = _as_options(options)
    window = tk.Toplevel(main)
    window.withdraw()
    window.title("Watermark Setup")
    window.resizable(False, False)
    body = ttk.Frame(window, padding=16)
    body.pack(fill="both", expand=True)
    enabled = tk.BooleanVar(window, value=options.watermark_enabled)
    text = tk.StringVar(window, value=options.watermark_text)
    ttk.Checkbutton(body, text="Print a watermark on reports", variable=enabled).grid(
        row=0, column=0, columnspan=2, sticky="w", pady=(0, 8))
    ttk.Label(body, text="Watermark text").grid(row=1, column=0, sticky="w", padx=(0, 8))
    ttk.Entry(body, textvariable=text, width=28).grid(row=1, column=1, sticky="ew")
    buttons = ttk.Frame(body)
    buttons.grid(row=2, column=0, columnspan=2, sticky="e", pady=(12, 0))

    def save():
        updated = replace(load_options(), watermark_enabled=bool(enabled.get()),
                          watermark_text=text.get().strip() or Options.watermark_text)
        save_options(updated)
        window.saved_options = updated
        window.destroy()

    ttk.Button(buttons, text="Cancel", command=window.destroy).pack(side="right")
    ttk.Button(buttons, text="Save", command=save).pack(side="right", padx=(0, 6))
    window.save = save
    window.watermark_enabled, window.watermark_text = enabled, text
    import gui_toolbox
    gui_toolbox.show_over(window, main)
    return window
