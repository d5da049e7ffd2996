"""Maker of the historical control data sheet: one row per control group of a past study."""

from _maker_base import MakerWindow, parse_count


class CreateHcdData(MakerWindow):
    title = "Historical Data"
    description = "Control-group results of earlier studies, for control charts and ranges."
    file_name = "hcd_initial_data.csv"

    def fields(self):
        return [("studies", "Number of studies", "10"), ("group_size", "Animals or plates per control", "5")]

    def parse(self):
        return {"studies": parse_count(self.vars["studies"].get(), "Number of studies", 1, 500),
                "group_size": parse_count(self.vars["group_size"].get(), "Animals or plates per control", 1, 1000)}

    def sheet(self, parsed):
        rows = [[f"HC-{i:03d}", "", str(parsed["group_size"]), "", ""] for i in range(1, parsed["studies"] + 1)]
        return ["Study ID", "Study Date", "N", "Mean", "SD"], rows
