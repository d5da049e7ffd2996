"""Writes the Installation Qualification (IQ) protocol of the validation kit."""

from _report_pdf import write_document

TITLE = "Installation Qualification (IQ) Protocol"


def create_iq_protocol_pdf(path, parent=None):
    """Write the IQ protocol to ``path`` as a PDF; True when written."""
    return write_document(path, TITLE, (
        "This protocol verifies that Morvane is installed completely and correctly on the "
        "workstation named below."), [
        ("Workstation", ["Computer name: ______________________    Operating system: ______________________"]),
        ("Checks", ["1. The installed version shown in Help > About matches the released version.  [ ] Pass  [ ] Fail",
                    "2. The program starts and shows its main window with the seven menu tabs.  [ ] Pass  [ ] Fail",
                    "3. The per-user folder .drav is created in the user's home folder.  [ ] Pass  [ ] Fail"]),
        ("Approval", ["Performed by: ______________________    Date: ____________",
                      "Reviewed by: ______________________    Date: ____________"]),
    ])
