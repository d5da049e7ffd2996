"""Maker of the OECD TG 211 sheet pair (Daphnia magna reproduction test), and
the rule that tells a TG 211 sheet's role.

Role rule: walk a sheet's column labels in order; compare each label, as text
with surrounding white space removed and case ignored, with the marker labels
    "Living Offspring"  -> "offspring"
    "Parent Alive"      -> "parent"
The first label that is a marker gives the role; a sheet without a marker has
the role "".  The sheets this maker writes carry exactly one marker each, and
no TG 211 marker is a TG 210 marker.
"""

from _maker_base import MakerWindow, per_replicate_rows, role_from_labels, write_sheet

OECD211_ROLES = ("offspring", "parent")
ROLE_MARKERS = {"living offspring": "offspring", "parent alive": "parent"}

SHEET_FILES = (
    ("OECD211 Offspring", "oecd211_offspring_data.csv"),
    ("OECD211 Parent", "oecd211_parent_data.csv"),
)


def oecd211_sheet_role(columns):
    return role_from_labels(columns, ROLE_MARKERS)


class CreateOecd211Data(MakerWindow):
    title = "OECD TG 211: Daphnia magna Reproduction"
    description = ("Writes two sheets: the living offspring of each parent animal, "
                   "and the survival of the parent animals.")
    replicate_label = "Parent animals per dose"
    replicates_default = "10"

    def __init__(self, drav):
        self.created_sheets = []
        super().__init__(drav)

    def sheets(self, parsed):
        doses, reps = parsed["doses"], parsed["replicates"]
        offspring = (["Dose", "Replicate", "Living Offspring", "Dead Offspring"],
                     per_replicate_rows(doses, reps, "", ""))
        parent = (["Dose", "Replicate", "Parent Alive", "Day of Death"],
                  per_replicate_rows(doses, reps, "", ""))
        return [offspring, parent]

    def write(self, parsed):
        self.created_sheets = []
        for (sheet_name, file_name), (columns, rows) in zip(SHEET_FILES, self.sheets(parsed)):
            self.written.append(write_sheet(file_name, columns, rows))
            self.created_sheets.append((sheet_name, file_name))
