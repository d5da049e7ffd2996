"""Maker of the OECD TG 213 sheet: one row per dose and replicate with the
number exposed and empty counts per observation time."""

from _maker_base import ExposedPerReplicateMaker

OBSERVATIONS = ["Dead 24 h", "Dead 48 h"]


class CreateOecd213Data(ExposedPerReplicateMaker):
    title = "OECD TG 213: Honeybee Acute Oral Toxicity"
    description = "Bees dead 24 and 48 hours after oral dosing."
    file_name = "oecd213_initial_data.csv"
    replicates_default = "3"
    organisms_label = "Bees per replicate"
    organisms_default = "10"
    observations = OBSERVATIONS
