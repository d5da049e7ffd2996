"""Spreadsheet grid of one data sheet.

``SpreadSheet`` keeps the sheet's pandas DataFrame in ``model.df`` and shows it
in a ttk Treeview, its cell widget ``sheet``, which holds only the rows and
columns in view: scrolling draws the next ones, so a table of a million rows or
of thousands of columns costs the window what a screenful does.  Cells are edited in place (a
double-click, Enter, F2 or typing opens the editor; the arrow keys keep the
typed value and move one cell), rows and columns are inserted and deleted, and
the clipboard works on the current cell or on the selected rows.  Every user
edit sets ``sheet_dirty`` on the grid object; loading a file does not.

The statistical analyses are operations of the grid in the product; here each
analysis name resolves to a stand-in that tells the user which component runs
it.  Only the names in ``ANALYSIS_NAMES`` resolve: any other missing attribute
raises AttributeError, so the main window's optional look-ups with a default
see nothing.
"""

import csv
import functools
import logging
import math
import tkinter as tk
from tkinter import filedialog, ttk
from tkinter import font as tkfont

import numpy as np
import pandas as pd

ANALYSIS_NAMES = frozenset({
    "definitiveEstimation", "pointEstimation", "HypothesisEstimation",
    "descriptive_statistics", "control_chart", "correlation_analysis", "regression_analysis",
    "two_group_comparison", "multi_group_comparison", "frequency_analysis", "trend_analysis",
    "trend_based_multiple_comparisons", "two_way_anova", "repeated_measures_anova",
    "algaeEstimation", "daphniaAcuteEstimation", "fishAcuteEstimation", "fishElsEstimation",
    "daphniaReproEstimation", "earthwormAcuteEstimation", "beeOralEstimation", "beeContactEstimation",
})

BLANK_COLUMNS = 6
BLANK_ROWS = 20
DEFAULT_COLUMN_WIDTH = 110
ROW_LABEL_WIDTH = 52
# What the cell widget is taken to show before it has a size of its own (a sheet made while the
# window is hidden): a tall screen's rows.
UNSIZED_ROWS = 60



def spreadsheet_label(position):
    """A, B, ..., Z, AA, AB, ... for positions 0, 1, 2, ..."""
    label = ""
    position += 1
    while position:
        position, rest = divmod(position - 1, 26)
        label = chr(ord("A") + rest) + label
    return label


def read_csv_cells(filename):
    """Every cell of a CSV file as text, and the header's fields as the labels, as written (empty
    and repeated ones too). A row longer than the header keeps its extra values in columns with
    empty labels (a trailing empty field in every row adds none), so no column becomes the row
    labels and no value moves."""
    with open(filename, newline="", encoding="utf-8-sig") as handle:
        rows = [row for row in csv.reader(handle) if row]
    if not rows:
        raise ValueError("No columns to parse from file")
    header, body = rows[0], rows[1:]
    width = max([len(header)] + [len(row) for row in body])
    while width > len(header) and all(len(row) < width or row[width - 1] == "" for row in body):
        width -= 1
    labels = header + [""] * (width - len(header))
    cells = [(row + [""] * width)[:width] for row in body]
    return pd.DataFrame(cells, columns=labels, dtype=object)


def blank_frame(columns=BLANK_COLUMNS, rows=BLANK_ROWS):
    labels = [spreadsheet_label(i) for i in range(columns)]
    return pd.DataFrame(np.full((rows, columns), "", dtype=object), columns=labels)


def cell_text(value):
    """What a cell shows: missing values show empty, and a lone surrogate (a text that came from
    bytes that were not UTF-8) shows as U+FFFD, since Tk takes only whole characters."""
    kind = type(value)
    if kind is str and value.isascii():  # what a sheet's cells are, as the program keeps them
        return value
    if kind is float:
        return "" if value != value else repr(value)
    if value is None:
        return ""
    if isinstance(value, float) and math.isnan(value):
        return ""
    try:
        if pd.isna(value) is True:
            return ""
    except (TypeError, ValueError, ArithmeticError):
        pass
    text = str(value)
    if text.isascii():
        return text
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return "".join("\ufffd" if "\ud800" <= c <= "\udfff" else c for c in text)
    return text


# A cell is a few hundred pixels wide at most: the grid draws no more of a long text than this,
# so that a cell holding a whole book does not stall the window. The cell bar shows it all.
SHOWN_CHARACTERS = 1000


def shown_in_cell(text):
    return text if len(text) <= SHOWN_CHARACTERS else text[:SHOWN_CHARACTERS] + "\u2026"


def _texts(df, rows, cols):
    """The display texts of the top-left ``rows`` x ``cols`` cells as an array."""
    part = df.iloc[:rows, :cols].astype(object)
    return part.where(part.notna(), "").astype(str).to_numpy()


def _rebuilt(df, values, columns=None):
    """A new all-text frame of ``values`` that keeps ``df``'s labels and attrs."""
    new = pd.DataFrame(values, columns=df.columns if columns is None else columns, dtype=object)
    new.attrs = dict(df.attrs)
    return new


class TableModel:
    """Holds the sheet's frame; the main window reads and replaces ``df``."""

    def __init__(self, df):
        self.df = df


class _InPlaceEdit:
    """One open in-place editor: its entry, the frame it edits, and the value and change flag from
    before. What is typed is in the frame at once, so a save, an export or the save prompt at exit
    sees it before the edit is confirmed; typing the old text back, or Escape, puts the old value
    back. Subclasses say what is edited."""

    def __init__(self, sheet, entry, var, frame, original):
        self.sheet, self.entry, self.var = sheet, entry, var
        self.frame, self.original = frame, original
        self.was_dirty = bool(getattr(sheet.table, "sheet_dirty", False))
        self.written = False
        self.open = True
        self.trace = var.trace_add("write", lambda *args: self.keep_typed())

    def keep_typed(self):
        if not self.open or self.sheet.table.model.df is not self.frame:
            return
        text = self.typed_text()
        if text is None or text == cell_text(self.original):
            self.put_back()
        elif self.write(text):
            self.written = True

    def put_back(self):
        table = self.sheet.table
        if not self.written or table.model.df is not self.frame:
            return
        self.written = False
        self.restore()
        # Still set: the typed text was the only change, so the old flag holds. Cleared: the typed
        # text was saved meanwhile, and the value put back is a change of its own.
        table.sheet_dirty = self.was_dirty if getattr(table, "sheet_dirty", False) else True
        table.update_cell_bar()

    def close(self, commit):
        if commit:
            self.keep_typed()
        else:
            self.put_back()
        self.open = False
        self.var.trace_remove("write", self.trace)
        self.entry.destroy()


class _CellEdit(_InPlaceEdit):
    def __init__(self, sheet, entry, var, row, col, frame):
        self.row, self.col = row, col
        super().__init__(sheet, entry, var, frame, frame.iat[row, col])

    def typed_text(self):
        return self.var.get()

    def write(self, text):
        return self.sheet.table.set_cell(self.row, self.col, text)

    def restore(self):
        self.frame.iat[self.row, self.col] = self.original
        self.sheet.draw_cell(self.row, self.col, cell_text(self.original))


class _HeadingEdit(_InPlaceEdit):
    """A column label: blanks at its ends are not kept, and a blank label is none (the old one
    stays)."""

    def __init__(self, sheet, entry, var, col, frame):
        self.col = col
        super().__init__(sheet, entry, var, frame, frame.columns[col])

    def typed_text(self):
        return self.var.get().strip() or None

    def write(self, text):
        self.sheet.table.renameColumn(self.col, text)
        return True

    def restore(self):
        labels = list(self.frame.columns)
        labels[self.col] = self.original
        self.frame.columns = labels
        self.sheet.draw_heading(self.col, cell_text(self.original))


def _clamped(value, low, high):
    return max(low, min(int(value), high))


def _span(start, shown, count):
    """The part of `count` rows or columns that `shown` of them from `start` on are, as a scroll
    bar takes it."""
    return (start / count, min(1.0, (start + shown) / count)) if count else (0.0, 1.0)


def _scrolled_to(args, start, shown, count):
    """Where a scroll bar's command, ("moveto", fraction) or ("scroll", n, "units" | "pages"),
    puts the first shown of `count` rows or columns (now `start`, `shown` of them whole); None for
    anything else."""
    if len(args) >= 2 and args[0] == "moveto":
        return round(float(args[1]) * count)
    if len(args) >= 3 and args[0] == "scroll":
        step = shown if str(args[2]).startswith("page") else 1
        return start + int(args[1]) * max(1, step)
    return None


class CellSheet(ttk.Treeview):
    """The cell widget: shows ``model.df`` and edits its cells.

    The tree holds the rows and columns in view only, from ``top`` and ``left`` on; its item ids
    are row positions and its column ids "c" and a column position, as for the whole table. The
    scroll bars and the mouse wheel move that view; the tree itself never scrolls. A selection is
    of rows in view."""

    def __init__(self, table, master):
        super().__init__(master, show="tree headings", selectmode="extended", style=table.style_name)
        self.table = table
        self.editor = None
        self.heading_editor = None
        self.top = 0
        self.left = 0
        self.label_width = ROW_LABEL_WIDTH
        self.shown_rows = range(0)
        self.shown_columns = range(0)
        self._drawn_fit = None
        self.bind("<Button-1>", self._on_click, add="+")
        self.bind("<Double-1>", self._on_double_click)
        self.bind("<Return>", lambda e: self.open_cell() and "break")
        self.bind("<F2>", lambda e: self.open_cell() and "break")
        self.bind("<Up>", lambda e: self.move(-1, 0))
        self.bind("<Down>", lambda e: self.move(1, 0))
        self.bind("<Left>", lambda e: self.move(0, -1))
        self.bind("<Right>", lambda e: self.move(0, 1))
        self.bind("<Tab>", lambda e: self.move(0, 1))
        self.bind("<Delete>", lambda e: self.delete() or "break")
        self.bind("<Control-c>", lambda e: self.copy() or "break")
        self.bind("<Control-x>", lambda e: self.cut() or "break")
        self.bind("<Control-v>", lambda e: self.paste() or "break")
        self.bind("<KeyPress>", self._on_key)
        self.bind("<ButtonRelease-1>", self._record_dragged_widths, add="+")
        self.bind("<Configure>", self._on_resize, add="+")
        for sequence, rows, cols in (("<Button-4>", -3, 0), ("<Button-5>", 3, 0),
                                     ("<Shift-Button-4>", 0, -1), ("<Shift-Button-5>", 0, 1)):
            self.bind(sequence, lambda e, r=rows, c=cols: self.scroll_by(r, c))
        self.bind("<MouseWheel>", lambda e: self.scroll_by(-3 if e.delta > 0 else 3, 0))
        self.bind("<Shift-MouseWheel>", lambda e: self.scroll_by(0, -1 if e.delta > 0 else 1))

    # -- drawing
    def _frame(self):
        df = self.table.model.df
        return df if df is not None else blank_frame(0, 0)

    @staticmethod
    def _colid(col):
        return f"c{col}"

    def _width_of(self, col):
        return int(self.table.columnwidths.get(col, DEFAULT_COLUMN_WIDTH))

    def _room(self):
        """The cell area's width and height in pixels; a screen's when the widget has no size yet."""
        width, height = self.winfo_width(), self.winfo_height()
        if width <= 1 or height <= 1:
            return self.winfo_screenwidth(), None
        return width - self.label_width, height

    def _rows_fitting(self):
        """How many rows the widget shows whole, and how many it shows at least in part."""
        _, height = self._room()
        if height is None:
            return UNSIZED_ROWS, UNSIZED_ROWS
        rowheight = max(1, int(self.table.rowheight))
        children = self.get_children()
        box = self.bbox(children[0]) if children else None
        heading = box[1] if box else rowheight
        whole = max(1, (height - heading) // rowheight)
        return whole, whole + 1

    def _columns_fitting(self, left, count):
        """How many columns from `left` on the widget shows whole, and at least in part."""
        width, _ = self._room()
        whole, used, col = 0, 0, left
        while col < count and used < width:
            used += self._width_of(col)
            if used <= width:
                whole += 1
            col += 1
        return max(1, whole), col - left

    def _last_left(self, count):
        """The last first column: the one from which the table's last columns fill the view."""
        width, _ = self._room()
        used, col = 0, count
        while col > 0 and used + self._width_of(col - 1) <= width:
            col -= 1
            used += self._width_of(col)
        return min(col, count - 1) if count else 0

    def _row_labels(self, df, rows):
        """The labels of `rows` as shown, and the widest text a label of the table may take while
        the view moves (for row numbers, the last row's; else the widest in view)."""
        index = df.index
        if isinstance(index, pd.RangeIndex) and index.start == 0 and index.step == 1:
            return [f"{pos + 1}  " for pos in rows], f"{len(index)}  "
        labels = []
        for label in index[rows.start:rows.stop]:
            if isinstance(label, tuple):
                label = " / ".join(cell_text(part) for part in label)
            else:
                label = cell_text(label)
            labels.append(shown_in_cell(label) + "  ")
        return labels, max(labels, key=len, default="")

    def _fit_labels(self, widest):
        """The row labels' column as wide as the widest label takes."""
        needed = int(self.tk.call("font", "measure", self.table.font_tuple(), widest)) + 12
        self.label_width = max(ROW_LABEL_WIDTH, needed)

    def _clamped_view(self, top, left):
        """The view from `top` and `left` held inside the table: its last page shows full."""
        count_rows, count_cols = self._frame().shape
        whole_rows, _ = self._rows_fitting()
        return (_clamped(top, 0, max(0, count_rows - whole_rows)),
                _clamped(left, 0, self._last_left(count_cols)))

    def _fit(self):
        return self._room(), self._rows_fitting()[0]

    def _draw(self):
        """Put the rows and columns in view from ``top`` and ``left`` into the tree."""
        df = self._frame()
        count_rows, count_cols = df.shape
        whole_rows, part_rows = self._rows_fitting()
        self.top = self._clamped_view(self.top, self.left)[0]
        rows = range(self.top, min(count_rows, self.top + part_rows))
        labels, widest = self._row_labels(df, rows)
        self._fit_labels(widest)
        self.left = self._clamped_view(self.top, self.left)[1]
        whole_cols, part_cols = self._columns_fitting(self.left, count_cols)
        cols = range(self.left, min(count_cols, self.left + part_cols))
        selected = {int(i) for i in self.selection()}
        self.delete_items()
        self["columns"] = [self._colid(c) for c in cols]
        self.heading("#0", text="")
        self.column("#0", width=self.label_width, minwidth=30, stretch=False, anchor="e")
        for col, label in zip(cols, df.columns[cols.start:cols.stop]):
            cid = self._colid(col)
            self.heading(cid, text=shown_in_cell(cell_text(label)), anchor="w")
            self.column(cid, width=self._width_of(col), minwidth=30, stretch=False, anchor="w")
        cells = df.iloc[rows.start:rows.stop, cols.start:cols.stop].to_numpy(dtype=object)
        for pos, label, values in zip(rows, labels, cells):
            self.insert("", "end", iid=str(pos), text=label,
                        values=[shown_in_cell(cell_text(v)) for v in values])
        self.shown_rows, self.shown_columns = rows, cols
        ttk.Treeview.yview(self, "moveto", 0)  # the tree's own view starts at its first row
        kept = [str(r) for r in sorted(selected) if r in rows]
        if kept:
            self.selection_set(kept)
        self._drawn_fit = self._fit()
        self._set_bars(count_rows, whole_rows, count_cols, whole_cols)

    def _set_bars(self, count_rows, whole_rows, count_cols, whole_cols):
        for bar, (first, last) in ((getattr(self.table, "vscroll", None), _span(self.top, whole_rows, count_rows)),
                                   (getattr(self.table, "hscroll", None), _span(self.left, whole_cols, count_cols))):
            if bar is not None:
                bar.set(first, last)

    def refresh(self):
        """Redraw the rows and columns in view from ``model.df``."""
        self.close_editor(commit=True)
        self.close_heading(commit=True)
        self._draw()
        self.table.clamp_current()
        self._show_current()

    def delete_items(self):
        children = self.get_children()
        if children:
            ttk.Treeview.delete(self, *children)

    def _view_to(self, top, left):
        """Show the view from row `top` and column `left`, drawn again only when it moves."""
        top, left = self._clamped_view(top, left)
        if (top, left) == (self.top, self.left) and self._drawn_fit is not None:
            return
        self.close_editor(commit=True)
        self.close_heading(commit=True)
        self.top, self.left = top, left
        self._draw()

    def _bring_into_view(self, row, col):
        """Move the view as little as it takes to show the cell at `row`, `col` whole."""
        df = self._frame()
        whole_rows, _ = self._rows_fitting()
        top = self.top
        if row < top:
            top = row
        elif row >= top + whole_rows:
            top = row - whole_rows + 1
        left = self.left
        if col < left:
            left = col
        else:
            while left < col and col >= left + self._columns_fitting(left, df.shape[1])[0]:
                left += 1
        self._view_to(top, left)

    def scroll_by(self, rows, cols):
        self._view_to(self.top + rows, self.left + cols)
        self._after_scroll()
        return "break"

    def _after_scroll(self):
        iid = str(self.table.currentrow)
        if self.exists(iid):
            self.focus(iid)

    def yview(self, *args):
        """The vertical scroll bar's commands, in rows; without them the span shown."""
        count = self._frame().shape[0]
        whole, _ = self._rows_fitting()
        to = _scrolled_to(args, self.top, whole, count)
        if to is None:
            return _span(self.top, whole, count)
        return self.scroll_by(to - self.top, 0) and None

    def xview(self, *args):
        """The horizontal scroll bar's commands, in columns; without them the span shown."""
        count = self._frame().shape[1]
        whole, _ = self._columns_fitting(self.left, count)
        to = _scrolled_to(args, self.left, whole, count)
        if to is None:
            return _span(self.left, whole, count)
        return self.scroll_by(0, to - self.left) and None

    def _on_resize(self, event=None):
        """A new size shows more or fewer rows and columns: they are drawn."""
        if self._drawn_fit is not None and self._drawn_fit != self._fit():
            self.close_editor(commit=True)
            self.close_heading(commit=True)
            self._draw()

    def draw_cell(self, row, col, text):
        """Show `text` in the cell at `row`, `col` when it is in view."""
        if row in self.shown_rows and col in self.shown_columns and self.exists(str(row)):
            self.set(str(row), self._colid(col), shown_in_cell(text))

    def draw_heading(self, col, text):
        if col in self.shown_columns:
            self.heading(self._colid(col), text=shown_in_cell(text))

    def _show_current(self):
        table = self.table
        df = self._frame()
        if df.shape[0] and df.shape[1]:
            self._bring_into_view(table.currentrow, table.currentcol)
        iid = str(table.currentrow)
        if self.exists(iid):
            if iid not in self.selection():
                self.selection_set(iid)
            self.focus(iid)
        table.update_cell_bar()

    def column_width(self, column=0, width="text", only_set_if_too_small=False, redraw=True):
        """Set a column's width in pixels, or to what its text needs with ``width="text"``."""
        df = self._frame()
        column = int(column)
        if not 0 <= column < df.shape[1]:
            raise IndexError(f"no column at position {column}")
        if width == "text":
            measure = tkfont.Font(font=self.table.font_tuple()).measure
            texts = {cell_text(df.columns[column])} | {cell_text(v) for v in df.iloc[:, column]}
            needed = max(measure(t) for t in texts) + 24
        else:
            needed = int(width)
        current = self._width_of(column)
        if only_set_if_too_small and current >= needed:
            return current
        self.table.columnwidths[column] = needed
        if column in self.shown_columns:
            self.column(self._colid(column), width=needed)
        if redraw:
            self._draw()
            self.update_idletasks()
        return needed

    def _record_dragged_widths(self, event=None):
        """Keep the widths the user set by dragging column borders in the display settings."""
        widths = self.table.columnwidths
        for col in self.shown_columns:
            width = int(self.column(self._colid(col), "width"))
            if width != widths.get(col, DEFAULT_COLUMN_WIDTH):
                widths[col] = width

    # -- the current cell
    def _on_click(self, event):
        self.close_editor(commit=True)
        region = self.identify_region(event.x, event.y)
        if region in ("cell", "tree"):
            iid = self.identify_row(event.y)
            if iid:
                self.table.currentrow = int(iid)
            col = self._column_at(event.x)
            if col is not None:
                self.table.currentcol = col
            self.table.update_cell_bar()
        self.focus_set()

    def _on_double_click(self, event):
        region = self.identify_region(event.x, event.y)
        if region == "heading":
            col = self._column_at(event.x)
            if col is not None:
                self.open_heading(col)
            return "break"
        if region == "cell":
            self.open_cell()
            return "break"
        return None

    def _column_at(self, x):
        """The position of the table's column under `x`, or None (the row labels, no column)."""
        shown = self.identify_column(x)
        if shown in ("", "#0"):
            return None
        col = self.shown_columns.start + int(shown[1:]) - 1
        return col if col in self.shown_columns else None

    def _on_key(self, event):
        if event.char and event.char.isprintable() and not (event.state & 0x4):
            self.open_cell(initial=event.char)
            return "break"
        return None

    def move(self, drow, dcol):
        self.close_editor(commit=True)
        table = self.table
        table.currentrow += drow
        table.currentcol += dcol
        table.clamp_current()
        self._bring_into_view(table.currentrow, table.currentcol)
        iid = str(table.currentrow)
        if self.exists(iid):
            self.selection_set(iid)
        self._show_current()
        return "break"

    # -- the in-place editor
    def open_cell(self, initial=None):
        """Open the editor on the current cell; returns the editor or None."""
        df = self._frame()
        if df.shape[0] == 0 or df.shape[1] == 0:
            return None
        self.close_editor(commit=True)
        table = self.table
        table.clamp_current()
        row, col = table.currentrow, table.currentcol
        self._bring_into_view(row, col)
        # A tree that is not on screen lays its rows out only for a row it is asked to show.
        self.see(str(row))
        self.update_idletasks()
        bbox = self.bbox(str(row), self._colid(col))
        if not bbox:
            return None
        text = cell_text(df.iat[row, col]) if initial is None else initial
        var = tk.StringVar(self, value=text)
        entry = tk.Entry(self, textvariable=var, font=table.font_tuple(), relief="solid", bd=1)
        x, y, w, h = bbox
        entry.place(x=x, y=y, width=w, height=h)
        entry.focus_set()
        entry.icursor("end")
        self.editor = _CellEdit(self, entry, var, row, col, df)
        self.editor.keep_typed()
        entry.bind("<Return>", lambda e: self._commit_and_move(1, 0))
        entry.bind("<Tab>", lambda e: self._commit_and_move(0, 1))
        for key, step in (("<Up>", (-1, 0)), ("<Down>", (1, 0)), ("<Left>", (0, -1)), ("<Right>", (0, 1))):
            entry.bind(key, lambda e, s=step: self._commit_and_move(*s))
        entry.bind("<Escape>", lambda e: (self.close_editor(commit=False), self.focus_set(), "break")[-1])
        entry.bind("<FocusOut>", lambda e: self.close_editor(commit=True))
        return entry

    def _commit_and_move(self, drow, dcol):
        self.close_editor(commit=True)
        self.move(drow, dcol)
        self.focus_set()
        return "break"

    def close_editor(self, commit=True):
        edit, self.editor = self.editor, None
        if edit is not None:
            edit.close(commit)

    def open_heading(self, col):
        """Edit a column label in place; what is typed is the label at once, as in the cell editor."""
        df = self._frame()
        self.close_editor(commit=True)
        self.close_heading(commit=True)
        self._bring_into_view(self.top, col)
        x = sum(int(self.column(c, "width")) for c in ["#0"] + [self._colid(i) for i in range(self.left, col)])
        w = int(self.column(self._colid(col), "width"))
        var = tk.StringVar(self, value=cell_text(df.columns[col]))
        entry = tk.Entry(self, textvariable=var, font=self.table.font_tuple(True), relief="solid", bd=1)
        entry.place(x=x, y=0, width=w, height=24)
        entry.focus_set()
        self.heading_editor = _HeadingEdit(self, entry, var, col, df)
        entry.bind("<Return>", lambda e: self.close_heading(commit=True))
        entry.bind("<Escape>", lambda e: (self.close_heading(commit=False), self.focus_set(), "break")[-1])
        entry.bind("<FocusOut>", lambda e: self.close_heading(commit=True))
        return entry

    def close_heading(self, commit=True):
        edit, self.heading_editor = self.heading_editor, None
        if edit is not None:
            edit.close(commit)

    # -- clipboard
    def _selected_rows(self):
        return sorted(int(i) for i in self.selection())

    def copy(self):
        """Copy the current cell, or the selected rows as tab-separated lines."""
        df = self._frame()
        if df.shape[0] == 0 or df.shape[1] == 0:
            return None
        rows = self._selected_rows()
        if len(rows) > 1:
            text = "\n".join("\t".join(cell_text(v) for v in df.iloc[r]) for r in rows)
        else:
            self.table.clamp_current()
            text = cell_text(df.iat[self.table.currentrow, self.table.currentcol])
        self.clipboard_clear()
        self.clipboard_append(text)
        return text

    def delete(self, *items):
        """Clear the current cell, or every cell of the selected rows."""
        if items:  # the Treeview's own item deletion
            return ttk.Treeview.delete(self, *items)
        df = self._frame()
        if df.shape[0] == 0 or df.shape[1] == 0:
            return None
        rows = self._selected_rows()
        table = self.table
        if len(rows) > 1:
            for r in rows:
                for c in range(df.shape[1]):
                    table.set_cell(r, c, "")
        else:
            table.clamp_current()
            table.set_cell(table.currentrow, table.currentcol, "")
        return None

    def cut(self):
        text = self.copy()
        self.delete()
        return text

    def paste(self):
        """Paste tab-separated text from the current cell on; rows are added as needed."""
        try:
            text = self.clipboard_get()
        except tk.TclError:
            return None
        lines = text.replace("\r\n", "\n").rstrip("\n").split("\n")
        block = [line.split("\t") for line in lines]
        table = self.table
        table.clamp_current()
        df = self._frame()
        if df.shape[1] == 0:
            return None
        top, left = table.currentrow, table.currentcol
        missing = top + len(block) - df.shape[0]
        if missing > 0:
            table.addRows(missing, at=df.shape[0])
            table.currentrow, table.currentcol = top, left
        width = table.model.df.shape[1]
        for i, values in enumerate(block):
            for j, value in enumerate(values[:max(0, width - left)]):
                table.set_cell(top + i, left + j, value)
        self._show_current()
        return block


class SpreadSheet:
    """The grid object of one sheet; the main window adds attributes of its own."""

    def __init__(self, parent, dataframe=None, showtoolbar=1, original_entry=False, **kwargs):
        import gui_toolbox
        self.parentframe = parent
        self.model = TableModel(dataframe if dataframe is not None else blank_frame())
        self.showtoolbar = bool(showtoolbar)
        self.original_entry = bool(original_entry)
        self.currentrow = 0
        self.currentcol = 0
        self.columnwidths = {}
        self.fontsize = 11
        self.thefont = (gui_toolbox.GUI_FONT_FAMILY, self.fontsize)
        self.fontstyle = ""
        self.rowheight = 24
        self.style_name = "Treeview"  # until setFont gives the grid the style of its font
        self._snapshot = None
        self._shown = False

        self.frame = ttk.Frame(parent)
        self.cell_bar = None
        if self.showtoolbar:
            self._build_cell_bar()
        self.sheet = CellSheet(self, self.frame)
        # The bars move the cell widget's view of the table; the widget sets them as it draws.
        self.vscroll = ttk.Scrollbar(self.frame, orient="vertical", command=self.sheet.yview)
        self.hscroll = ttk.Scrollbar(self.frame, orient="horizontal", command=self.sheet.xview)
        self.setFont()

    def __getattr__(self, name):
        if name in ANALYSIS_NAMES:
            return functools.partial(self._announce_analysis, name)
        raise AttributeError(f"'{type(self).__name__}' object has no attribute '{name}'")

    def _announce_analysis(self, name, **kwargs):
        import gui_toolbox
        self.last_analysis = name
        return gui_toolbox._show_passing_notice(
            self.frame.winfo_toplevel(), "Analysis",
            f"Analysis '{name}' is performed by the analysis component.")

    # -- layout
    def _build_cell_bar(self):
        bar = ttk.Frame(self.frame)
        self.cell_label = ttk.Label(bar, width=18, anchor="w")
        self.cell_label.pack(side="left", padx=(2, 6))
        self.cell_text = tk.StringVar(bar)
        entry = ttk.Entry(bar, textvariable=self.cell_text)
        entry.pack(side="left", fill="x", expand=True, padx=(0, 2), pady=2)
        entry.bind("<Return>", self._commit_cell_bar)
        self.cell_entry = entry
        trace = self.cell_text.trace_add("write", self._keep_cell_bar_text)
        # The trace is Tk's, and holds this grid: it goes with the bar, so that a closed sheet's
        # grid and frame are let go.
        bar.bind("<Destroy>", lambda event: self.cell_text.trace_remove("write", trace), add="+")
        self.cell_bar = bar

    def _keep_cell_bar_text(self, *args):
        """Text typed into the cell bar is the cell's value at once, as in the in-place editor."""
        try:
            typing = self.cell_entry.focus_get() is self.cell_entry
        except (KeyError, tk.TclError):
            typing = False
        if typing:
            self._commit_cell_bar()

    def _commit_cell_bar(self, event=None):
        df = self.model.df
        if df is not None and df.shape[0] and df.shape[1]:
            self.clamp_current()
            self.set_cell(self.currentrow, self.currentcol, self.cell_text.get())
        if event is not None:
            self.sheet.focus_set()
        return "break"

    def update_cell_bar(self):
        if self.cell_bar is None:
            return
        df = self.model.df
        if df is None or df.shape[0] == 0 or df.shape[1] == 0:
            self.cell_label.configure(text="")
            self.cell_text.set("")
            return
        label = cell_text(df.columns[self.currentcol])
        self.cell_label.configure(text=f"{label} : row {self.currentrow + 1}")
        self.cell_text.set(cell_text(df.iat[self.currentrow, self.currentcol]))

    def show(self):
        """Lay the grid out in its parent frame and draw it."""
        if not self._shown:
            self.frame.pack(fill="both", expand=True)
            if self.cell_bar is not None:
                self.cell_bar.grid(row=0, column=0, columnspan=2, sticky="ew")
            self.sheet.grid(row=1, column=0, sticky="nsew")
            self.vscroll.grid(row=1, column=1, sticky="ns")
            self.hscroll.grid(row=2, column=0, sticky="ew")
            self.frame.rowconfigure(1, weight=1)
            self.frame.columnconfigure(0, weight=1)
            self._shown = True
        self.sheet.refresh()

    def redraw(self):
        self.sheet.refresh()

    def font_tuple(self, heading=False):
        family, size = self.thefont[0], int(self.thefont[1])
        style = "bold" if heading else (self.fontstyle or "normal")
        return (family, size, style)

    def setFont(self):
        """Apply ``thefont`` and ``fontstyle`` to the cells and headings.

        Grids of one font share one ttk style. Configuring a style makes ttk tell every widget of
        the program that the theme changed, a walk over all of them: done for every grid, opening
        a sheet would cost more the more sheets are open.
        """
        font = self.font_tuple()
        self.fontsize = int(font[1])
        style = ttk.Style(self.frame)
        styles = self.frame._root().__dict__.setdefault("_grid_font_styles", {})
        key = (style.theme_use(), font)
        if key not in styles:
            name = f"Grid{len(styles) + 1}.Treeview"
            rowheight = tkfont.Font(root=self.frame, font=font).metrics("linespace") + 8
            style.configure(name, font=font, rowheight=rowheight)
            style.configure(name + ".Heading", font=self.font_tuple(True))
            styles[key] = (name, rowheight)
        self.style_name, self.rowheight = styles[key]
        self.sheet.configure(style=self.style_name)

    # -- cells
    def clamp_current(self):
        df = self.model.df
        rows, cols = (0, 0) if df is None else df.shape
        self.currentrow = min(max(0, int(self.currentrow)), max(0, rows - 1))
        self.currentcol = min(max(0, int(self.currentcol)), max(0, cols - 1))

    def set_cell(self, row, col, text):
        """Write one cell from the user; True when its text changed."""
        df = self.model.df
        if cell_text(df.iat[row, col]) == text:
            return False
        if df.dtypes.iloc[col] != object:
            df.isetitem(col, df.iloc[:, col].astype(object))
        df.iat[row, col] = text
        self.sheet_dirty = True
        self.sheet.draw_cell(row, col, text)
        self.update_cell_bar()
        return True

    def _replace_frame(self, new):
        self.model.df = new
        self.sheet_dirty = True
        self.sheet.refresh()

    # -- rows and columns
    def addRows(self, num=1, at=None):
        """Insert ``num`` empty rows below the current row (or at position ``at``)."""
        df = self.model.df
        num = int(num)
        if df is None or num < 1:
            return
        pos = self.currentrow + 1 if at is None else int(at)
        pos = min(max(0, pos), df.shape[0])
        if df.shape[0] == 0:
            pos = 0
        values = np.insert(df.to_numpy(dtype=object), [pos] * num, "", axis=0) if df.shape[1] else \
            np.empty((df.shape[0] + num, 0), dtype=object)
        self.currentrow = pos
        self._replace_frame(_rebuilt(df, values))

    def deleteRow(self, rows=None):
        """Delete the selected rows (or the current row)."""
        df = self.model.df
        if df is None or df.shape[0] == 0:
            return
        if rows is None:
            rows = [int(i) for i in self.sheet.selection()] or [self.currentrow]
        values = np.delete(df.to_numpy(dtype=object), sorted(set(rows)), axis=0)
        self._replace_frame(_rebuilt(df, values))

    def addColumn(self, newname=None, at=None):
        """Insert an empty column right of the current one, named with the first free letter label."""
        df = self.model.df
        if df is None:
            return
        taken = {cell_text(c) for c in df.columns}
        if newname is None:
            i = 0
            while spreadsheet_label(i) in taken:
                i += 1
            newname = spreadsheet_label(i)
        pos = self.currentcol + 1 if at is None else int(at)
        pos = min(max(0, pos), df.shape[1])
        values = np.insert(df.to_numpy(dtype=object), pos, "", axis=1)
        labels = list(df.columns)
        labels.insert(pos, newname)
        widths = {(k + 1 if k >= pos else k): v for k, v in self.columnwidths.items()}
        self.columnwidths = widths
        self.currentcol = pos
        self._replace_frame(_rebuilt(df, values, columns=labels))

    def deleteColumn(self, col=None):
        """Delete the current column (or the one at position ``col``)."""
        df = self.model.df
        if df is None or df.shape[1] == 0:
            return
        col = self.currentcol if col is None else int(col)
        values = np.delete(df.to_numpy(dtype=object), col, axis=1)
        labels = [c for i, c in enumerate(df.columns) if i != col]
        self.columnwidths = {(k - 1 if k > col else k): v for k, v in self.columnwidths.items() if k != col}
        self._replace_frame(_rebuilt(df, values, columns=labels))

    def renameColumn(self, col, name):
        df = self.model.df
        labels = list(df.columns)
        if labels[col] == name:
            return
        labels[col] = name
        df.columns = labels
        self.sheet_dirty = True
        self.sheet.draw_heading(col, cell_text(name))
        self.update_cell_bar()

    # -- files
    def importCSV(self, filename=None):
        """Read a CSV file, every cell as text, into this sheet."""
        if filename is None:
            filename = filedialog.askopenfilename(
                parent=self.frame, filetypes=[("csv", "*.csv"), ("txt", "*.txt"), ("All files", "*.*")])
            if not filename:
                return False
        self.model.df = read_csv_cells(filename)
        self.currentrow = self.currentcol = 0
        self.columnwidths = {}
        self.sheet.refresh()
        return True

    def doExport(self):
        """Ask for a file and write the frame held now as CSV; the path, or None."""
        path = filedialog.asksaveasfilename(
            parent=self.frame, title="Export CSV", defaultextension=".csv",
            filetypes=[("csv", "*.csv"), ("All files", "*.*")])
        if not path:
            return None
        df = self.model.df if self.model.df is not None else blank_frame(0, 0)
        app = getattr(self, "sheet_app", None)
        if app is not None:
            # The main window's writer replaces the file only once the new one is complete.
            app._write_csv_values(df, path)
        else:
            df.to_csv(path, index=False, na_rep="")
        return path

    # -- original entry
    def mark_original_entry(self):
        self.original_entry = True

    def begin_original_entry(self):
        """Remember the cells as generated, to tell amendments from original entries."""
        df = self.model.df
        self._snapshot = None if df is None else df.copy(deep=True)

    def publish_sheet_amendments(self):
        """Log and return the cells changed since ``begin_original_entry``: (row, col, old, new)."""
        before, now = self._snapshot, self.model.df
        if before is None or now is None:
            return []
        rows = min(before.shape[0], now.shape[0])
        cols = min(before.shape[1], now.shape[1])
        old, new = _texts(before, rows, cols), _texts(now, rows, cols)
        changes = [(int(r), int(c), old[r, c], new[r, c]) for r, c in np.argwhere(old != new)]
        if changes:
            logging.getLogger(__name__).info("%d cell(s) amended after original entry", len(changes))
        return changes
