"""Writes the Operational Qualification (OQ) protocol of the validation kit."""

from _report_pdf import write_document

TITLE = "Operational Qualification (OQ) Protocol"


def create_oq_protocol_pdf(path, parent=None):
    """Write the OQ protocol to ``path`` as a PDF; True when written."""
    return write_document(path, TITLE, (
        "This protocol verifies that the functions of Morvane used by the test facility operate "
        "as intended on the qualified workstation."), [
        ("Data handling", ["1. A data sheet created from the Create Data Sheet menu opens with its dose groups.  [ ] Pass  [ ] Fail",
                           "2. A study saved and opened again shows the same sheets and values.  [ ] Pass  [ ] Fail",
                           "3. A CSV file exported and imported again keeps every value as written.  [ ] Pass  [ ] Fail"]),
        ("Analyses", ["4. Each analysis used by the facility reproduces the results of its reference data set.  [ ] Pass  [ ] Fail"]),
        ("Approval", ["Performed by: ______________________    Date: ____________",
                      "Reviewed by: ______________________    Date: ____________"]),
    ])
