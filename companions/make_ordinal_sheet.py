"""Maker of the ordinal-data sheet: one row per animal with an empty severity grade."""

from _maker_base import MakerWindow, parse_count


class CreateOrdinalData(MakerWindow):
    title = "Ordinal Data"
    description = "Graded findings such as histopathology severity or clinical signs."
    file_name = "ordinal_initial_data.csv"
    replicate_label = "Animals per dose"
    replicates_default = "10"

    def fields(self):
        return super().fields() + [("max_grade", "Highest grade", "5")]

    def parse(self):
        parsed = super().parse()
        parsed["max_grade"] = parse_count(self.vars["max_grade"].get(), "Highest grade", 1, 20)
        return parsed

    def sheet(self, parsed):
        label = f"Grade (0-{parsed['max_grade']})"
        rows = [[dose, f"{d + 1}-{k:02d}", ""]
                for d, dose in enumerate(parsed["doses"]) for k in range(1, parsed["replicates"] + 1)]
        return ["Dose", "Animal", label], rows
