"""Conversion of a sheet to the Morvane data layout.

The Morvane layout is an all-text sheet whose column labels use the program's
names: a label is trimmed and its white space collapsed, and the usual
spellings of the key columns get their Morvane name (conc, dose level ... ->
"Dose"; rep, replicate ... -> "Replicate"; n, total, exposed ... -> "N";
dead, affected, responders ... -> "Affected"; value, result ... -> "Response").
Cell texts are trimmed; missing values become empty text.  The result is
verified cell by cell against the trimmed source text, and ``verify_report``
counts what was checked, normalised and found different.
"""

import datetime
import re
import tkinter as tk
from tkinter import ttk

import pandas as pd

LABEL_NAMES = {
    "Dose": ("dose", "doses", "conc", "concentration", "dose level", "dose group", "treatment"),
    "Replicate": ("rep", "replicate", "replicates", "vessel", "tank"),
    "N": ("n", "total", "exposed", "number exposed", "n exposed"),
    "Affected": ("dead", "affected", "responders", "responding", "immobile"),
    "Response": ("value", "result", "response", "measurement"),
}
_BY_SPELLING = {spelling: name for name, spellings in LABEL_NAMES.items() for spelling in spellings}


def morvane_label(label):
    text = re.sub(r"\s+", " ", "" if label is None else str(label)).strip()
    return _BY_SPELLING.get(text.lower(), text)


def _cell(value):
    if value is None or (not isinstance(value, str) and pd.isna(value)):
        return ""
    return str(value).strip()


def convert_frame(source):
    """(converted frame, report) for a source frame."""
    labels = [morvane_label(c) for c in source.columns]
    seen = {}
    for i, label in enumerate(labels):  # keep labels unique: a second "Dose" becomes "Dose 2"
        seen[label] = seen.get(label, 0) + 1
        if seen[label] > 1:
            labels[i] = f"{label} {seen[label]}"
    values = [[_cell(v) for v in row] for row in source.itertuples(index=False, name=None)]
    result = pd.DataFrame(values, columns=labels, dtype=object)
    mismatches = sum(1 for r in range(result.shape[0]) for c in range(result.shape[1])
                     if result.iat[r, c] != _cell(source.iat[r, c]))
    normalised = sum(1 for r in range(source.shape[0]) for c in range(source.shape[1])
                     if not (isinstance(source.iat[r, c], str) and source.iat[r, c] == _cell(source.iat[r, c])))
    renamed = {str(old): new for old, new in zip(source.columns, labels) if str(old) != new}
    report = {
        "rows_in": int(source.shape[0]), "rows_out": int(result.shape[0]),
        "columns_in": int(source.shape[1]), "columns_out": int(result.shape[1]),
        "cells_checked": int(result.size), "cells_normalised": normalised, "mismatches": mismatches,
        "renamed": renamed, "passed": mismatches == 0 and result.shape == source.shape,
    }
    return result, report


class ConvertMorvaneData:
    """The conversion window: shows the label mapping; Convert keeps the result and closes."""

    def __init__(self, drav, source_df=None, source_sheet_name=None):
        self.drav = drav
        self.source_df = source_df
        self.source_sheet_name = source_sheet_name
        self.saved = False
        self.result_df = None
        self.verify_report = None
        self.result_meta = None
        self.main = tk.Toplevel(getattr(drav, "main", None))
        self.main.title("Convert to Morvane Data")
        self.main.protocol("WM_DELETE_WINDOW", self.cancel)
        body = ttk.Frame(self.main, padding=16)
        body.pack(fill="both", expand=True)
        columns = [] if source_df is None else list(source_df.columns)
        ttk.Label(body, text=f"Sheet: {source_sheet_name}", font=("DejaVu Sans", 12, "bold")).pack(anchor="w")
        ttk.Label(body, text=f"{0 if source_df is None else source_df.shape[0]} rows, {len(columns)} columns"
                  ).pack(anchor="w", pady=(0, 8))
        mapping = ttk.Treeview(body, columns=("from", "to"), show="headings", height=min(10, max(3, len(columns))))
        mapping.heading("from", text="Column")
        mapping.heading("to", text="Morvane column")
        for label in columns:
            mapping.insert("", "end", values=(str(label), morvane_label(label)))
        mapping.pack(fill="both", expand=True)
        buttons = ttk.Frame(body)
        buttons.pack(anchor="e", pady=(10, 0))
        ttk.Button(buttons, text="Cancel", command=self.cancel).pack(side="right")
        ttk.Button(buttons, text="Convert", command=self.convert).pack(side="right", padx=(0, 6))

    def convert(self):
        if self.source_df is None:
            self.cancel()
            return False
        self.result_df, self.verify_report = convert_frame(self.source_df)
        self.result_meta = {
            "source_sheet": self.source_sheet_name,
            "layout": "morvane",
            "columns": [str(c) for c in self.result_df.columns],
            "converted_at": datetime.datetime.now().isoformat(timespec="seconds"),
        }
        self.saved = True
        self.main.destroy()
        return True

    def cancel(self):
        self.saved = False
        self.main.destroy()


def format_verification_message(source_name, new_name, verify_report, result_meta):
    """The text of the notice that reports a conversion."""
    report = verify_report if isinstance(verify_report, dict) else {}
    lines = [f"Sheet '{source_name}' was converted to the Morvane data layout as '{new_name}'."]
    if report:
        lines.append("")
        lines.append(f"Rows: {report.get('rows_in', '?')} -> {report.get('rows_out', '?')}")
        lines.append(f"Columns: {report.get('columns_in', '?')} -> {report.get('columns_out', '?')}")
        renamed = report.get("renamed") or {}
        if renamed:
            lines.append("Renamed: " + ", ".join(f"'{old}' -> '{new}'" for old, new in renamed.items()))
        lines.append(f"Cells checked: {report.get('cells_checked', 0)} "
                     f"({report.get('cells_normalised', 0)} trimmed or emptied)")
        lines.append("Verification passed." if report.get("passed") else "Verification found differences.")
    return "\n".join(lines)
