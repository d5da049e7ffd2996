"""Maker of the quantitative (continuous) data sheet.

Mode 0 (ecotoxicology) writes one row per replicate; mode 1 (statistical)
one row per animal.  ``saved_mode`` is the mode of the saved sheet (None
before a save).
"""

from _maker_base import MakerWindow, per_replicate_rows

ECOTOX_FILE = "quantitative_initial_data.csv"
STATISTIC_FILE = "statistical_quantitative_initial_data.csv"


class CreateQuantitativeData(MakerWindow):
    title = "Quantitative/Continuous Data"
    description = "Measured responses such as body weight, length or growth rate."
    replicate_label = "Replicates (mode 0) or animals (mode 1) per dose"
    modes = [(0, "Ecotoxicology: one value per replicate"),
             (1, "Statistical: one row per animal")]

    def __init__(self, drav):
        self.saved_mode = None
        super().__init__(drav)

    def fields(self):
        return super().fields() + [("endpoint", "Endpoint name", "Response")]

    def parse(self):
        parsed = super().parse()
        endpoint = self.vars["endpoint"].get().strip()
        if not endpoint or endpoint.lower() in ("dose", "replicate", "animal"):
            raise ValueError("Endpoint name: enter a name other than Dose, Replicate or Animal.")
        parsed["endpoint"] = endpoint
        return parsed

    def output_file(self):
        return ECOTOX_FILE if self.mode_var.get() == 0 else STATISTIC_FILE

    def sheet(self, parsed):
        doses, count, endpoint = parsed["doses"], parsed["replicates"], parsed["endpoint"]
        if self.mode_var.get() == 0:
            return ["Dose", "Replicate", endpoint], per_replicate_rows(doses, count, "")
        rows = [[dose, f"{d + 1}-{k:02d}", ""] for d, dose in enumerate(doses) for k in range(1, count + 1)]
        return ["Dose", "Animal", endpoint], rows

    def write(self, parsed):
        super().write(parsed)
        self.saved_mode = self.mode_var.get()
