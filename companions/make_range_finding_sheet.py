"""Maker of the range-finding test sheet: one row per dose and replicate with
the number of organisms exposed and an empty count of dead."""

from _maker_base import MakerWindow, per_replicate_rows


class CreateRangeData(MakerWindow):
    title = "Range-Finding Test Data"
    description = "A wide spacing of doses with few organisms each, to bracket the toxic range."
    file_name = "range_initial_data.csv"
    replicates_default = "1"
    organisms_label = "Organisms per replicate"
    organisms_default = "3"

    def fields(self):
        fields = super().fields()
        fields[0] = ("doses", fields[0][1], "0, 1, 10, 100, 1000")
        return fields

    def sheet(self, parsed):
        rows = per_replicate_rows(parsed["doses"], parsed["replicates"], parsed["organisms"], "")
        return ["Dose", "Replicate", "N", "Dead"], rows
