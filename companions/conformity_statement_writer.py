"""Writes the Declaration of Conformity of the validation kit."""

from _report_pdf import write_document

TITLE = "Declaration of Conformity"


def create_doc_conformity_pdf(path, parent=None):
    """Write the declaration to ``path`` as a PDF; True when written."""
    return write_document(path, TITLE, (
        "This declaration states the conditions under which Morvane is developed and released "
        "for use in studies conducted under the principles of Good Laboratory Practice (GLP)."), [
        ("Scope", ["Morvane is a desktop workbench for the statistical evaluation of toxicology and "
                   "ecotoxicology studies: data-sheet creation, data import and export, and the "
                   "statistical analyses offered in its menus."]),
        ("Development and release", ["Each release is built from a controlled source tree, tested by an "
                                     "automated test suite and identified by its version number."]),
        ("User responsibilities", ["The test facility qualifies the installation (IQ), verifies its "
                                   "operation (OQ) and keeps the records that its quality system requires."]),
        ("Signatures", ["Released by: ______________________    Date: ____________",
                        "Quality assurance: ______________________    Date: ____________"]),
    ])
