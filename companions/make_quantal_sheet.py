"""Maker of the quantal-data sheet.

Two layouts: mode 0 (ecotoxicology) has one row per replicate with the number
exposed and affected; mode 1 (statistical) one row per animal with a 0/1
response.  ``analysis_mode`` holds the chosen mode.
"""

from _maker_base import MakerWindow, per_replicate_rows

ECOTOX_FILE = "ecotox_quantal_initial_data.csv"
STATISTIC_FILE = "statistic_quantal_initial_data.csv"


class CreateQuantalData(MakerWindow):
    title = "Quantal Data"
    description = "Responses that either occur or not (dead/alive, affected/unaffected)."
    replicate_label = "Replicates (mode 0) or animals (mode 1) per dose"
    organisms_label = "Organisms per replicate (mode 0)"
    modes = [(0, "Ecotoxicology: number affected per replicate"),
             (1, "Statistical: one row per animal (0 = no, 1 = yes)")]

    def __init__(self, drav):
        super().__init__(drav)
        self.analysis_mode = self.mode_var

    def output_file(self):
        return ECOTOX_FILE if self.analysis_mode.get() == 0 else STATISTIC_FILE

    def sheet(self, parsed):
        doses, count = parsed["doses"], parsed["replicates"]
        if self.analysis_mode.get() == 0:
            return ["Dose", "Replicate", "N", "Affected"], per_replicate_rows(doses, count, parsed["organisms"], "")
        rows = [[dose, f"{d + 1}-{k:02d}", ""] for d, dose in enumerate(doses) for k in range(1, count + 1)]
        return ["Dose", "Animal", "Response"], rows
