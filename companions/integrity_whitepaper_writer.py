"""Writes the Part 11 and data-integrity whitepaper of the validation kit."""

from _report_pdf import write_document

TITLE = "Part 11 & Data Integrity Whitepaper"


def create_part11_whitepaper_pdf(path, parent=None):
    """Write the whitepaper to ``path`` as a PDF; True when written."""
    return write_document(path, TITLE, (
        "This paper describes how Morvane supports the expectations of 21 CFR Part 11 and the "
        "ALCOA+ principles for electronic records in the hands of a GLP test facility."), [
        ("Records", ["Studies are kept as study files holding every data sheet with its display "
                     "settings; CSV and Excel files are read as text so that values keep their written form."]),
        ("Original entries", ["Data sheets made by the data-sheet makers are marked for original entry; "
                              "cells changed afterwards are reported as amendments."]),
        ("Access and audit trail", ["Access control, electronic signatures and archiving are provided by "
                                    "the facility's systems around the workbench and its files."]),
        ("Limitations", ["The workbench is a desktop program; the facility's procedures govern where study "
                         "files are stored and who may change them."]),
    ])
