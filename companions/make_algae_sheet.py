"""Maker of the OECD TG 201 sheet (alga growth inhibition): cell densities per replicate and time."""

from _maker_base import MakerWindow, per_replicate_rows


class CreateAlgaeData(MakerWindow):
    title = "OECD TG 201: Alga Growth Inhibition"
    description = "Cell densities measured at 0, 24, 48 and 72 hours."
    file_name = "algae_initial_data.csv"
    replicates_default = "3"

    def sheet(self, parsed):
        columns = ["Dose", "Replicate", "0 h", "24 h", "48 h", "72 h"]
        return columns, per_replicate_rows(parsed["doses"], parsed["replicates"], "", "", "", "")
