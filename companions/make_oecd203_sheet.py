"""Maker of the OECD TG 203 sheet: one row per dose and replicate with the
number exposed and empty counts per observation time."""

from _maker_base import MakerWindow, per_replicate_rows

OBSERVATIONS = ["Dead 24 h", "Dead 48 h", "Dead 72 h", "Dead 96 h"]


class CreateOecd203Data(MakerWindow):
    title = "OECD TG 203: Fish Acute Toxicity"
    description = "Fish dead after 24, 48, 72 and 96 hours."
    file_name = "oecd203_initial_data.csv"
    replicates_default = "1"
    organisms_label = "Fish per replicate"
    organisms_default = "7"

    def sheet(self, parsed):
        rows = per_replicate_rows(parsed["doses"], parsed["replicates"], parsed["organisms"],
                                  *[""] * len(OBSERVATIONS))
        return ["Dose", "Replicate", "Exposed"] + OBSERVATIONS, rows
