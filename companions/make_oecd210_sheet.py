"""Maker of the OECD TG 210 sheet set (fish early-life stage test), and the
rules that tell a TG 210 sheet's role and set.

Role rule: walk a sheet's column labels in order; compare each label, as text
with surrounding white space removed and case ignored, with the marker labels
    "Hatched Embryos"    -> "embryo"
    "Surviving Larvae"   -> "larva"
    "Total Length (mm)"  -> "fish"
The first label that is a marker gives the role; a sheet without a marker has
the role "" (no TG 210 member).  The sheets this maker writes carry exactly one
marker each.

Token rule: a sheet's token is its raw ``oecd210_set`` value as text with
surrounding white space removed (None counts as empty).  A sheet whose token
is empty gets a new random token (32 lower-case hexadecimal digits) from
``oecd210_set_token``, so it forms a set of its own until it is stamped with
another one.  ``oecd210_calculation_group`` files every sheet that has a
non-empty token, a TG 210 role and a frame under that token; for each role of
a token the first such sheet in the given order is taken.
"""

import uuid

from _maker_base import MakerWindow, parse_count, per_replicate_rows, role_from_labels, write_sheet

OECD210_ROLES = ("embryo", "larva", "fish")
ROLE_MARKERS = {"hatched embryos": "embryo", "surviving larvae": "larva", "total length (mm)": "fish"}

SHEET_FILES = (
    ("OECD210 Embryo", "oecd210_embryo_data.csv"),
    ("OECD210 Larva", "oecd210_larva_data.csv"),
    ("OECD210 Fish", "oecd210_fish_data.csv"),
)


def oecd210_sheet_role(columns):
    return role_from_labels(columns, ROLE_MARKERS)


def _normal_token(raw):
    return "" if raw is None else str(raw).strip()


def oecd210_set_token(name, raw_token):
    """The token of the named sheet's set; a new one for a sheet without a token."""
    token = _normal_token(raw_token)
    return token if token else uuid.uuid4().hex


def oecd210_calculation_group(items):
    """{token: {role: frame}} from [(name, raw token, role, frame or None), ...]."""
    groups = {}
    for _name, raw_token, role, frame in items:
        token = _normal_token(raw_token)
        if not token or role not in OECD210_ROLES or frame is None:
            continue
        groups.setdefault(token, {}).setdefault(role, frame)
    return groups


class CreateOecd210Data(MakerWindow):
    title = "OECD TG 210: Fish Early-life Stage Toxicity"
    description = ("Writes three sheets: hatching of the embryos, survival of the larvae, "
                   "and length and weight of the surviving fish.")
    organisms_label = "Eggs per replicate"
    organisms_default = "20"

    def __init__(self, drav):
        self.created_sheets = []
        super().__init__(drav)

    def fields(self):
        return super().fields() + [("fish", "Fish measured per replicate", "5")]

    def parse(self):
        parsed = super().parse()
        parsed["fish"] = parse_count(self.vars["fish"].get(), "Fish measured per replicate", 1, 100)
        return parsed

    def sheets(self, parsed):
        doses, reps = parsed["doses"], parsed["replicates"]
        embryo = (["Dose", "Replicate", "Eggs", "Hatched Embryos"],
                  per_replicate_rows(doses, reps, parsed["organisms"], ""))
        larva = (["Dose", "Replicate", "Larvae Start", "Surviving Larvae"],
                 per_replicate_rows(doses, reps, "", ""))
        fish = (["Dose", "Replicate", "Fish", "Total Length (mm)", "Wet Weight (mg)"],
                [[dose, str(rep), str(k), "", ""] for dose in doses for rep in range(1, reps + 1)
                 for k in range(1, parsed["fish"] + 1)])
        return [embryo, larva, fish]

    def write(self, parsed):
        self.created_sheets = []
        for (sheet_name, file_name), (columns, rows) in zip(SHEET_FILES, self.sheets(parsed)):
            self.written.append(write_sheet(file_name, columns, rows))
            self.created_sheets.append((sheet_name, file_name))
