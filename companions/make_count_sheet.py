"""Maker of the count-data sheet (for example revertant colonies per plate)."""

from _maker_base import MakerWindow, per_replicate_rows


class CreateCountData(MakerWindow):
    title = "Count Data"
    description = "One row per dose and plate or replicate; enter the counts afterwards."
    file_name = "count_initial_data.csv"
    replicate_label = "Plates or replicates per dose"
    replicates_default = "3"

    def sheet(self, parsed):
        return ["Dose", "Replicate", "Count"], per_replicate_rows(parsed["doses"], parsed["replicates"], "")
