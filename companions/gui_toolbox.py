"""Shared interface services of the Morvane workbench.

Notices and choices, the sheet-text check, resource paths, window services
(icon, styles, title-bar colour, centring, hidden toplevels, drawn dialogs,
cloaked first paint, work-area limits), logo flattening, the logger set-up,
look constants and fonts, grid display-settings records, the converted mark,
the analysis bracket, report folders and the opening of written documents.

Pillow is imported where an image is made, so this module loads without it.

Dialog functions are plain module-level functions that the other modules look
up at call time, so a test can replace one of them to answer a dialog.

The sheet-text rule (``sheet_text_is_english``): a text may be opened when each
of its characters is either a Latin-1 character (code point below U+0100) or
not a letter at all (digits, punctuation, symbols such as "≥" or "±").  A
letter outside Latin-1 (Greek, Cyrillic, CJK, ...) in a column label or a cell
refuses the sheet; ``row_offset`` is the spreadsheet row number of the frame's
first data row, used only to name the offending cell in the notice.
"""

import bisect
import itertools
import logging
import os
import re
import shutil
import subprocess
import sys
import tempfile
import tkinter as tk
import unicodedata
from tkinter import filedialog, ttk


GUI_ACCENT_COLOR = "#2166A8"
GUI_ACCENT_TEXT_COLOR = "#FFFFFF"
GUI_FONT_FAMILY = "DejaVu Sans"
GUI_CTK_SIZE = 13
GUI_BACKGROUND = "#F4F5F7"

# X11 frames differ between window managers and Tk cannot measure one before a
# window is mapped; these are the sizes of a common decorated frame.
_X11_CHROME = (8, 30, 8)

_LOGO = "drav/resources/logo_1.png"

_analysis_depth = 0


def gui_font(size, weight="normal"):
    """A Tk font description that ttk styles, Tk labels and menus accept."""
    return (GUI_FONT_FAMILY, int(size), weight)


# ---------------------------------------------------------------- resources

def resource_path(relative):
    """Absolute path of a resource file.

    The root is $MORVANE_RESOURCE_ROOT when set, else the ``morvane/resources``
    folder beside this module (installed layout), else ``../resources`` (the
    source tree).
    """
    root = os.environ.get("MORVANE_RESOURCE_ROOT")
    if not root:
        here = os.path.dirname(os.path.abspath(__file__))
        installed = os.path.join(here, "morvane", "resources")
        root = installed if os.path.isdir(installed) else os.path.join(here, os.pardir, "resources")
    return os.path.abspath(os.path.join(root, relative))


def _log_dir():
    """~/.drav when it can be written, else the temporary folder."""
    override = os.environ.get("MORVANE_LOG_DIR")
    candidates = [override] if override else []
    candidates += [os.path.join(os.path.expanduser("~"), ".drav"), tempfile.gettempdir()]
    for folder in candidates:
        try:
            os.makedirs(folder, exist_ok=True)
            if os.access(folder, os.W_OK):
                return folder
        except OSError:
            continue
    return tempfile.gettempdir()


def setup_module_logger(name, filename):
    """Send the process's log records to ``filename`` in the user's log folder.

    The main window logs through the process-wide logging functions, so the
    file handler goes on the root logger; records of the named logger reach it
    by ordinary propagation.  Calling it twice adds no second handler.
    """
    path = os.path.abspath(os.path.join(_log_dir(), filename))
    root = logging.getLogger()
    if not any(getattr(h, "baseFilename", None) == path for h in root.handlers):
        handler = logging.FileHandler(path, encoding="utf-8", delay=True)
        handler.setFormatter(logging.Formatter("%(asctime)s %(levelname)s %(name)s: %(message)s"))
        root.addHandler(handler)
    if root.level == logging.NOTSET or root.level > logging.INFO:
        root.setLevel(logging.INFO)
    logger = logging.getLogger(name)
    logger.propagate = True
    return logger


# ----------------------------------------------------------------- windows

def _default_parent(parent):
    return parent if parent is not None else tk._default_root


def _viewable(widget):
    try:
        return bool(widget.winfo_viewable())
    except (tk.TclError, AttributeError):
        return False


def _grab_when_mapped(window):
    """Make the window modal once it is on screen (a grab fails before)."""
    def on_map(event):
        if event.widget is window:
            try:
                window.grab_set()
                window.focus_force()
            except tk.TclError:
                pass
    window.bind("<Map>", on_map, add="+")


def _place_near(window, parent):
    window.update_idletasks()
    w, h = window.winfo_reqwidth(), window.winfo_reqheight()
    if parent is not None and _viewable(parent):
        x = parent.winfo_rootx() + (parent.winfo_width() - w) // 2
        y = parent.winfo_rooty() + (parent.winfo_height() - h) // 3
    else:
        x = (window.winfo_screenwidth() - w) // 2
        y = (window.winfo_screenheight() - h) // 3
    window.geometry(f"+{max(0, x)}+{max(0, y)}")


def show_over(window, parent):
    """Shows a window that was built hidden over ``parent``, as the notices are placed."""
    _place_near(window, parent)
    window.deiconify()


def _run_modal(build, title, parent, dismissed=None):
    """Build a dialog with ``build(window, close)`` and wait until it closes.

    Without any Tk root (a notice during module load) a temporary root is made
    and destroyed again; without a display the message goes to the log.
    Returns the value handed to ``close``; closing the window gives ``dismissed``.
    """
    parent = _default_parent(parent)
    temp_root = None
    if parent is None:
        try:
            temp_root = tk.Tk()
            temp_root.withdraw()
        except tk.TclError:
            logging.warning("%s (no display to show it)", title)
            return None
        parent = temp_root
    answer = {"value": None}
    window = tk.Toplevel(parent)
    window.withdraw()
    window.title(title)
    window.configure(bg="#FFFFFF")
    window.resizable(False, False)
    if _viewable(parent):
        window.transient(parent)

    def close(value=None):
        answer["value"] = value
        try:
            window.grab_release()
        except tk.TclError:
            pass
        window.destroy()

    window.protocol("WM_DELETE_WINDOW", lambda: close(dismissed))
    build(window, close)
    _grab_when_mapped(window)
    _place_near(window, parent if temp_root is None else None)
    window.deiconify()
    window.wait_window(window)
    if temp_root is not None:
        temp_root.destroy()
    return answer["value"]


def _message_body(window, text, heading=None):
    body = tk.Frame(window, bg="#FFFFFF", padx=22, pady=16)
    body.pack(fill="both", expand=True)
    if heading:
        tk.Label(body, text=heading, bg="#FFFFFF", fg="#062F62", font=gui_font(13, "bold"),
                 anchor="w", justify="left").pack(fill="x", pady=(0, 8))
    tk.Label(body, text=text, bg="#FFFFFF", font=gui_font(11), justify="left",
             anchor="w", wraplength=460).pack(fill="x")
    row = tk.Frame(window, bg="#FFFFFF", padx=16, pady=12)
    row.pack(fill="x")
    return row


def _button(row, text, command, accent=False):
    button = tk.Button(row, text=text, command=command, width=10, relief="flat", bd=0,
                       font=gui_font(10), padx=8, pady=4,
                       bg=GUI_ACCENT_COLOR if accent else "#E4E6EA",
                       fg=GUI_ACCENT_TEXT_COLOR if accent else "#000000",
                       activebackground="#B0B0B0")
    button.pack(side="right", padx=(6, 0))
    return button


def show_plain_notice(title, text, parent=None):
    """A modal message with one OK button; returns when it is closed."""
    def build(window, close):
        row = _message_body(window, text)
        ok = _button(row, "OK", close, accent=True)
        window.bind("<Return>", lambda e: close())
        window.bind("<Escape>", lambda e: close())
        ok.focus_set()
    _run_modal(build, title, parent)


def show_plain_choice(title, text, parent=None, buttons=None, steady=True):
    """Ask a question; True for save/yes, False for don't save/no, None for cancel.

    ``buttons="yesno"`` asks a two-answer question (closing the window is no).
    ``steady`` is accepted for the callers' sake: the dialog is always laid
    out completely before it is shown.
    """
    if buttons == "yesno":
        choices = [("No", False), ("Yes", True)]
        dismissed = False
    else:
        choices = [("Cancel", None), ("Don't Save", False), ("Save", True)]
        dismissed = None

    def build(window, close):
        row = _message_body(window, text)
        for label, value in choices:
            _button(row, label, lambda v=value: close(v), accent=value is True)
        window.bind("<Escape>", lambda e: close(dismissed))
        window.bind("<Return>", lambda e: close(True))
    return _run_modal(build, title, parent, dismissed)


def show_module_notice(parent, title, text, tight=True):
    """A notice about a module; ``tight`` keeps the text block narrow."""
    def build(window, close):
        row = _message_body(window, text, heading=title)
        if tight:
            for label in window.winfo_children()[0].winfo_children():
                label.configure(wraplength=340)
        _button(row, "OK", close, accent=True)
        window.bind("<Escape>", lambda e: close())
    _run_modal(build, title, parent)


def show_card_info_notice(parent, cards, wait=True, title="Information", heading=None, drawn_once=True):
    """A notice of cards: each card is (heading text, {"bullets": [lines]}).

    With ``wait`` it is modal and returns when closed; otherwise it returns the
    window at once.
    """
    def build(window, close):
        body = tk.Frame(window, bg="#FFFFFF", padx=22, pady=16)
        body.pack(fill="both", expand=True)
        if heading:
            tk.Label(body, text=heading, bg="#FFFFFF", fg="#062F62", font=gui_font(14, "bold"),
                     anchor="w").pack(fill="x", pady=(0, 10))
        for card_heading, card in cards or []:
            if card_heading:
                tk.Label(body, text=card_heading, bg="#FFFFFF", font=gui_font(11, "bold"),
                         anchor="w").pack(fill="x", pady=(6, 2))
            for line in (card or {}).get("bullets", []):
                tk.Label(body, text="\u2022 " + str(line), bg="#FFFFFF", font=gui_font(11),
                         anchor="w", justify="left", wraplength=440).pack(fill="x", pady=1)
        row = tk.Frame(window, bg="#FFFFFF", padx=16, pady=12)
        row.pack(fill="x")
        _button(row, "OK", close, accent=True)
        window.bind("<Escape>", lambda e: close())
    if wait:
        _run_modal(build, title, parent)
        return None
    window = tk.Toplevel(_default_parent(parent))
    window.title(title)
    window.configure(bg="#FFFFFF")
    build(window, lambda value=None: window.destroy())
    return window


def show_non_english_data_notice(parent, source=None):
    name = source or "this file"
    show_plain_notice(
        "Non-English Data",
        f"'{name}' contains text that cannot be read as English.\n\n"
        "Please use English labels and values (Latin letters, digits and symbols) and open it again.",
        parent=parent)


def show_cell_navigation_notice(parent):
    show_plain_notice(
        "Cell Navigation",
        "Click a cell to select it; double-click it, press Enter or start typing to edit it.\n\n"
        "While editing, the arrow keys keep the typed value and move one cell; "
        "Tab moves right, Enter keeps the value, Escape drops it.",
        parent=parent)


def _show_passing_notice(parent, title, text):
    """A notice that does not wait; used where the caller must go on at once."""
    parent = _default_parent(parent)
    if parent is None:
        logging.warning("%s: %s", title, text)
        return None
    window = tk.Toplevel(parent)
    window.title(title)
    window.configure(bg="#FFFFFF")
    row = _message_body(window, text)
    _button(row, "OK", window.destroy, accent=True)
    return window


# ----------------------------------------------------------- window chores

def _use_program_theme(widget):
    """Choose the program's ttk theme for ``widget``'s interpreter, once.

    ttk keeps style settings per theme, so a theme chosen after the menus have
    configured their styles would drop them.  Every service that receives the
    main window before the menus are built (``set_icon``, ``applyStyles``)
    chooses the theme first.
    """
    style = ttk.Style(widget)
    if style.theme_use() == "default":
        style.theme_use("clam")
    return style


def set_icon(window):
    """Use the logo's emblem as the window icon; a missing logo changes nothing."""
    _use_program_theme(window)
    try:
        from PIL import Image, ImageTk
        path = resource_path(_LOGO)
        if not os.path.exists(path):
            return
        with Image.open(path) as logo:
            emblem = flatten_logo_on_white(logo)
        side = min(emblem.width, emblem.height)
        bbox = emblem.convert("L").point(lambda v: 255 if v < 250 else 0).getbbox()
        left = bbox[0] if bbox else 0
        icon = emblem.crop((left, 0, left + side, side)).resize((64, 64), Image.Resampling.LANCZOS)
        photo = ImageTk.PhotoImage(icon, master=window)
        window.iconphoto(False, photo)
        window._mv_icon = photo
    except Exception:
        logging.getLogger(__name__).debug("Window icon not set", exc_info=True)


def applyStyles(widget):
    """Apply the shared ttk styles through ``widget``'s interpreter; returns the background colour."""
    style = _use_program_theme(widget)
    style.configure("Treeview", font=gui_font(11), rowheight=24, background="#FFFFFF",
                    fieldbackground="#FFFFFF")
    style.configure("Treeview.Heading", font=gui_font(11, "bold"))
    style.map("Treeview", background=[("selected", GUI_ACCENT_COLOR)],
              foreground=[("selected", GUI_ACCENT_TEXT_COLOR)])
    style.configure("TLabel", font=gui_font(11))
    style.configure("TButton", font=gui_font(11))
    return GUI_BACKGROUND


def _sync_title_bar_safely(window, color=GUI_ACCENT_COLOR):
    """Title-bar colouring is a Windows service; on other systems nothing happens."""
    try:
        if sys.platform == "win32":
            window.update_idletasks()
    except Exception:
        pass


def center_window(window, width, height):
    width, height = int(width), int(height)
    x = max(0, (window.winfo_screenwidth() - width) // 2)
    y = max(0, (window.winfo_screenheight() - height) // 2)
    window.geometry(f"{width}x{height}+{x}+{y}")


def flatten_logo_on_white(image):
    """The image composed on an opaque white background (RGB, same size)."""
    from PIL import Image
    rgba = image.convert("RGBA")
    page = Image.new("RGBA", rgba.size, (255, 255, 255, 255))
    page.alpha_composite(rgba)
    return page.convert("RGB")


def _window_outer_chrome():
    """(frame width left+right, height above the client area, height below)."""
    return _X11_CHROME


def dialog_client_limits(main):
    """(max_w, max_h, origin_x, origin_y, work_w, work_h) in pixels.

    The work area is taken as the whole screen (Tk reports no panels), and the
    largest client size leaves room for the window frame.
    """
    work_w = int(main.winfo_screenwidth())
    work_h = int(main.winfo_screenheight())
    chrome_x, chrome_top, chrome_bottom = _window_outer_chrome()
    max_w = max(1, work_w - int(chrome_x))
    max_h = max(1, work_h - int(chrome_top) - int(chrome_bottom))
    return (max_w, max_h, 0, 0, work_w, work_h)


def _set_window_cloak(window, cloaked):
    """Hide or show a mapped window by its opacity (needs a compositing desktop)."""
    window.attributes("-alpha", 0.0 if cloaked else 1.0)
    window._mv_cloaked = bool(cloaked)


def _begin_cloaked_map(window):
    """Map the window fully transparent so it can be painted before it is seen."""
    try:
        _set_window_cloak(window, True)
        window.deiconify()
        return True
    except tk.TclError:
        return False


def _paint_cloaked_window(window):
    window.update_idletasks()


def _uncloak_finished_window(window):
    _set_window_cloak(window, False)


def open_hidden_toplevel(master):
    window = tk.Toplevel(master)
    window.withdraw()
    return window


def show_dialog_drawn(window, frame, extra=40):
    """Size a hidden window to its content and ``_mv_pref_w``, then show it.

    Width: ``window._mv_pref_w`` when set, else the frame's requested width plus
    ``extra``; height: the frame's requested height plus ``extra``.  The window
    is centred over its master when that is visible, else on the screen.
    Returns without waiting.
    """
    window.update_idletasks()
    width = int(getattr(window, "_mv_pref_w", 0) or frame.winfo_reqwidth() + extra)
    height = int(frame.winfo_reqheight() + extra)
    master = window.master
    if master is not None and _viewable(master):
        x = master.winfo_rootx() + (master.winfo_width() - width) // 2
        y = master.winfo_rooty() + (master.winfo_height() - height) // 3
    else:
        x = (window.winfo_screenwidth() - width) // 2
        y = (window.winfo_screenheight() - height) // 3
    window.geometry(f"{width}x{height}+{max(0, x)}+{max(0, y)}")
    window.deiconify()
    window.lift()
    window.update_idletasks()
    return window


# ------------------------------------------------------------ grid records

_RECORD_KEYS = ("fontsize", "font", "fontstyle", "rowheight", "columnwidths")


def getAttributes(grid):
    """The grid's display settings as a record of builtin values only.

    {"font": str, "fontsize": int, "fontstyle": str, "rowheight": int,
     "columnwidths": {column position: width in pixels}}
    """
    font = getattr(grid, "thefont", (GUI_FONT_FAMILY, 11))
    record = {
        "font": str(font[0]),
        "fontsize": int(getattr(grid, "fontsize", font[1])),
        "fontstyle": str(getattr(grid, "fontstyle", "") or ""),
        "rowheight": int(getattr(grid, "rowheight", 24)),
        "columnwidths": {int(k): int(v) for k, v in dict(getattr(grid, "columnwidths", {}) or {}).items()},
    }
    return record


def setAttributes(grid, record):
    """Apply a record made by ``getAttributes``; unknown keys are ignored."""
    if not isinstance(record, dict):
        raise TypeError("a display-settings record must be a dict")
    size = int(record.get("fontsize", getattr(grid, "fontsize", 11)))
    grid.fontsize = size
    grid.thefont = (str(record.get("font", GUI_FONT_FAMILY)), size)
    grid.fontstyle = str(record.get("fontstyle", "") or "")
    grid.rowheight = int(record.get("rowheight", getattr(grid, "rowheight", 24)))
    grid.columnwidths = {int(k): int(v) for k, v in dict(record.get("columnwidths", {})).items()}


def mark_spreadsheet_morvane_converted(grid, name=None):
    """The converted mark follows the frame: set when its attrs carry it, else cleared."""
    df = getattr(getattr(grid, "model", None), "df", None)
    converted = bool(df is not None and df.attrs.get("morvane_converted", False))
    grid.morvane_converted = converted
    return converted


# ------------------------------------------------------- sheet text check

# Only a letter beyond Latin-1 refuses a text. The expression finds word characters there that
# are no digits (letters, and a few numerals such as "Ⅻ"), each then asked whether it is a letter:
# symbols such as "≥" are passed over at the expression's own speed.
_LETTER_BEYOND_LATIN1 = re.compile(r"(?=[^\x00-\xff])[^\W\d_]")
# Cells are looked at this many at a time, so that the text they are joined into stays small.
_CELLS_AT_ONCE = 1 << 16
# What pandas finds in an object array that holds no text at all.
_NO_TEXT_KINDS = frozenset({
    "empty", "floating", "integer", "mixed-integer-float", "boolean", "decimal", "complex",
    "datetime64", "datetime", "date", "timedelta64", "timedelta", "time", "period", "interval",
    "bytes"})
# Column types whose cells are never texts (numbers, truth values, dates and durations).
_NO_TEXT_DTYPE_KINDS = frozenset("biufcmM")


def _refused_at(text):
    """Where the first letter beyond Latin-1 stands in `text`, or None."""
    for found in _LETTER_BEYOND_LATIN1.finditer(text):
        if unicodedata.category(found.group()).startswith("L"):
            return found.start()
    return None


def _first_refused(texts):
    """The position in the list `texts` of the first text holding a refused letter, or None. The
    texts are looked at as one: a table of plain ASCII costs one pass of the interpreter's own."""
    joined = "".join(texts)
    if joined.isascii():
        return None
    at = _refused_at(joined)
    if at is None:
        return None
    return bisect.bisect_right(list(itertools.accumulate(len(t) for t in texts)), at)


def _text_cells(df):
    """The cells of `df` that may hold texts, as a table of objects, and the positions of their
    columns. Taken from the table in one piece, not column by column."""
    import numpy as np  # where a frame is checked, so that this module loads without them
    types = df.dtypes
    if bool((types == object).all()):  # a sheet's frame, as the program shows it
        may_hold_text = np.ones(df.shape[1], dtype=bool)
    else:
        may_hold_text = np.fromiter((getattr(t, "kind", "O") not in _NO_TEXT_DTYPE_KINDS for t in types),
                                    dtype=bool, count=df.shape[1])
    columns = np.flatnonzero(may_hold_text)
    part = df if len(columns) == df.shape[1] else df.iloc[:, columns]
    return part.to_numpy(dtype=object), columns


def _first_refused_cell(cells):
    """The position in the object array `cells`, taken flat, of the first text holding a refused
    letter, or None."""
    from pandas.api.types import infer_dtype
    kind = infer_dtype(cells, skipna=False) if len(cells) else "empty"
    if kind in _NO_TEXT_KINDS:
        return None
    for start in range(0, len(cells), _CELLS_AT_ONCE):
        chunk = cells[start:start + _CELLS_AT_ONCE].tolist()
        if kind == "string":
            found = _first_refused(chunk)
        else:
            at = [i for i, value in enumerate(chunk) if isinstance(value, str)]
            found = _first_refused([chunk[i] for i in at])
            found = None if found is None else at[found]
        if found is not None:
            return start + found
    return None


def sheet_text_is_english(parent, df, name=None, row_offset=1):
    """True when the frame's labels and cells pass the rule in the module docstring.

    A refusal shows a modal notice naming the first offending cell.  Its words
    hold for every caller: the importers then add nothing, while a study's
    sheets have already been opened and stay open.  A frame of None passes.
    """
    if df is None:
        return True
    from pandas.api.types import infer_dtype
    where = None
    # Labels of numbers or dates show no letters.
    no_text = infer_dtype(df.columns, skipna=False) in _NO_TEXT_KINDS
    labels = [] if no_text else [str(label) for label in df.columns]
    col = _first_refused(labels)
    if col is not None:
        where = f"column label {col + 1} ('{labels[col]}')"
    else:
        cells, columns = _text_cells(df)
        # Whether any cell is refused is asked of the cells in the order they are kept; only then
        # is the first of them, row after row, looked for.
        if _first_refused_cell(cells.ravel(order="K")) is not None:
            cells = cells.ravel()
            at = _first_refused_cell(cells)
            row_pos, col = divmod(at, len(columns))
            where = f"row {row_pos + int(row_offset)}, column {columns[col] + 1} ('{cells[at]}')"
    if where is None:
        return True
    show_plain_notice(
        "Non-English Data",
        _text_tk_shows(
            f"In '{name}', {where} holds letters that are not English.\n\n"
            "A workbook or CSV file with such text is not imported; a study's sheet stays open "
            "so that its text can be corrected."),
        parent=parent)
    return False


_LONE_SURROGATE = re.compile("[\ud800-\udfff]")


def _text_tk_shows(text):
    """``text`` with each lone surrogate (a name that came from bytes that were not UTF-8) as
    "\ufffd": Tk refuses a text that holds one."""
    return _LONE_SURROGATE.sub("\ufffd", text)


def begin_analysis_open(df=None):
    """Open the analysis bracket; returns the new nesting depth."""
    global _analysis_depth
    _analysis_depth += 1
    return _analysis_depth


def end_analysis_open():
    """Close the analysis bracket; returns the remaining depth."""
    global _analysis_depth
    _analysis_depth = max(0, _analysis_depth - 1)
    return _analysis_depth


def analysis_open_depth():
    return _analysis_depth


# ----------------------------------------------------------------- reports

def select_report_save_directory(parent=None, report_count=1):
    """Ask for the folder of ``report_count`` documents; '' when cancelled."""
    what = "the validation document" if int(report_count) == 1 else f"the {int(report_count)} validation documents"
    folder = filedialog.askdirectory(parent=parent, title=f"Choose a folder for {what}", mustexist=True)
    return folder or ""


def _opener_command(path):
    if sys.platform == "darwin":
        tool = shutil.which("open")
    else:
        tool = shutil.which("xdg-open")
    return [tool, path] if tool else None


def open_report_file(report_path, parent=None, show_message=True):
    """Open a written document with the desktop's viewer; True when started."""
    if not report_path or not os.path.isfile(report_path):
        if show_message:
            show_plain_notice("Open Document", f"The document was not found:\n{report_path}", parent=parent)
        return False
    if sys.platform == "win32":
        os.startfile(report_path)
        return True
    command = _opener_command(report_path)
    if command is None:
        logging.info("No document viewer found to open %s", report_path)
        if show_message:
            show_plain_notice("Open Document", f"The document was written to:\n{report_path}", parent=parent)
        return False
    subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, start_new_session=True)
    return True
