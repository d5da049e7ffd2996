"""Maker of the OECD TG 207 sheet: one row per dose and replicate with the
number exposed and empty counts per observation time."""

from _maker_base import ExposedPerReplicateMaker

OBSERVATIONS = ["Dead 7 d", "Dead 14 d"]


class CreateOecd207Data(ExposedPerReplicateMaker):
    title = "OECD TG 207: Earthworm Acute Toxicity"
    description = "Worms dead after 7 and 14 days."
    file_name = "oecd207_initial_data.csv"
    replicates_default = "4"
    organisms_label = "Worms per replicate"
    organisms_default = "10"
    observations = OBSERVATIONS
