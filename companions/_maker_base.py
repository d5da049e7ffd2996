"""Shared window of the data-sheet makers.

A maker window asks for the dose levels and the replicate layout of a study,
and on Save writes a data-entry template as a CSV file (column labels on line
1, one row per replicate, animal or observation with the dose filled in and
the data cells empty) into the resource folder ``drav/app_support``, where the
main window reads it.  ``save()`` and ``cancel()`` are what the buttons run.
"""

import csv
import os
import tkinter as tk
from tkinter import ttk

DEFAULT_DOSES = "0, 1, 3.2, 10, 32, 100"


def app_support_path(filename):
    import gui_toolbox
    return gui_toolbox.resource_path(os.path.join("drav", "app_support", filename))


def write_sheet(filename, columns, rows):
    """Write one sheet into drav/app_support; returns the path."""
    path = app_support_path(filename)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="", encoding="utf-8") as handle:
        writer = csv.writer(handle)
        writer.writerow(columns)
        writer.writerows(rows)
    return path


def role_from_labels(columns, markers):
    """The role of the first label (stripped, case-insensitive) that is a marker, else ''."""
    if columns is None:
        return ""
    for label in list(columns):
        role = markers.get(str(label).strip().lower())
        if role:
            return role
    return ""


def parse_doses(text):
    doses = [part.strip() for part in str(text).split(",") if part.strip()]
    if not doses:
        raise ValueError("Enter at least one dose level.")
    for dose in doses:
        try:
            value = float(dose)
        except ValueError:
            raise ValueError(f"'{dose}' is not a dose level; use numbers separated by commas.") from None
        if value < 0:
            raise ValueError("Dose levels cannot be negative.")
    return doses


def parse_count(text, label, low=1, high=1000):
    try:
        value = int(str(text).strip())
    except ValueError:
        raise ValueError(f"{label}: enter a whole number.") from None
    if not low <= value <= high:
        raise ValueError(f"{label}: enter a number from {low} to {high}.")
    return value


def per_replicate_rows(doses, replicates, *cells):
    """One row per dose and replicate: dose, replicate number, then ``cells``."""
    return [[dose, str(rep)] + [str(c) for c in cells] for dose in doses for rep in range(1, replicates + 1)]


class MakerWindow:
    """Base of the maker windows; subclasses name their file and lay out their sheet."""

    title = "Create Data Sheet"
    description = ""
    file_name = None
    replicate_label = "Replicates per dose"
    replicates_default = "4"
    organisms_label = None          # a per-replicate count field when set
    organisms_default = "10"
    modes = None                    # [(mode number, label)] for a layout choice

    def __init__(self, drav):
        self.drav = drav
        self.saved = False
        self.written = []
        parent = getattr(drav, "main", None)
        self.main = tk.Toplevel(parent)
        self.main.title(self.title)
        self.main.resizable(False, False)
        self.main.protocol("WM_DELETE_WINDOW", self.cancel)
        try:
            if parent is not None and parent.winfo_viewable():
                self.main.transient(parent)
        except tk.TclError:
            pass
        self.vars = {}
        self._build()
        self.main.bind("<Map>", self._grab_on_map, add="+")
        self.main.bind("<Escape>", lambda e: self.cancel())

    # -- the window
    def fields(self):
        """(key, label, default) of the entry fields, top to bottom."""
        fields = [("doses", "Dose levels (comma separated)", DEFAULT_DOSES),
                  ("replicates", self.replicate_label, self.replicates_default)]
        if self.organisms_label:
            fields.append(("organisms", self.organisms_label, self.organisms_default))
        return fields

    def _build(self):
        body = ttk.Frame(self.main, padding=16)
        body.pack(fill="both", expand=True)
        ttk.Label(body, text=self.title, font=("DejaVu Sans", 13, "bold")).grid(
            row=0, column=0, columnspan=2, sticky="w")
        if self.description:
            ttk.Label(body, text=self.description, wraplength=380, foreground="#444444").grid(
                row=1, column=0, columnspan=2, sticky="w", pady=(2, 10))
        row = 2
        for key, label, default in self.fields():
            ttk.Label(body, text=label).grid(row=row, column=0, sticky="w", padx=(0, 10), pady=3)
            var = tk.StringVar(self.main, value=default)
            ttk.Entry(body, textvariable=var, width=30).grid(row=row, column=1, sticky="ew", pady=3)
            self.vars[key] = var
            row += 1
        if self.modes:
            self.mode_var = tk.IntVar(self.main, value=self.modes[0][0])
            box = ttk.LabelFrame(body, text="Layout", padding=6)
            box.grid(row=row, column=0, columnspan=2, sticky="ew", pady=(8, 0))
            for number, label in self.modes:
                ttk.Radiobutton(box, text=label, value=number, variable=self.mode_var).pack(anchor="w")
            row += 1
        self.error = ttk.Label(body, text="", foreground="#B00020", wraplength=380)
        self.error.grid(row=row, column=0, columnspan=2, sticky="w", pady=(8, 0))
        buttons = ttk.Frame(body)
        buttons.grid(row=row + 1, column=0, columnspan=2, sticky="e", pady=(10, 0))
        ttk.Button(buttons, text="Cancel", command=self.cancel).pack(side="right")
        ttk.Button(buttons, text="Save", command=self.save).pack(side="right", padx=(0, 6))

    def _grab_on_map(self, event):
        if event.widget is self.main:
            try:
                self.main.grab_set()
            except tk.TclError:
                pass

    def set_field(self, key, value):
        self.vars[key].set(str(value))

    # -- reading the fields
    def parse(self):
        values = {key: var.get() for key, var in self.vars.items()}
        parsed = {"doses": parse_doses(values["doses"]),
                  "replicates": parse_count(values["replicates"], self.replicate_label, 1, 100)}
        if self.organisms_label:
            parsed["organisms"] = parse_count(values["organisms"], self.organisms_label, 1, 1000)
        return parsed

    # -- the sheet
    def sheet(self, parsed):
        """(column labels, rows) of the sheet to write."""
        raise NotImplementedError

    def output_file(self):
        return self.file_name

    def write(self, parsed):
        columns, rows = self.sheet(parsed)
        self.written.append(write_sheet(self.output_file(), columns, rows))

    # -- the buttons
    def save(self):
        """Write the sheet and close; False (window stays open) when a field is wrong."""
        try:
            parsed = self.parse()
        except ValueError as error:
            self.error.configure(text=str(error))
            return False
        self.write(parsed)
        self.saved = True
        self._close()
        return True

    def cancel(self):
        self.saved = False
        self._close()

    def _close(self):
        try:
            self.main.grab_release()
        except tk.TclError:
            pass
        self.main.destroy()


class ExposedPerReplicateMaker(MakerWindow):
    """A maker whose sheet has one row per dose and replicate: the number exposed, then an empty
    count for each of its ``observations``."""

    observations = []

    def sheet(self, parsed):
        rows = per_replicate_rows(parsed["doses"], parsed["replicates"], parsed["organisms"],
                                  *[""] * len(self.observations))
        return ["Dose", "Replicate", "Exposed"] + self.observations, rows
