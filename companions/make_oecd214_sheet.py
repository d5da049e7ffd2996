"""Maker of the OECD TG 214 sheet: one row per dose and replicate with the
number exposed and empty counts per observation time."""

from _maker_base import ExposedPerReplicateMaker

OBSERVATIONS = ["Dead 24 h", "Dead 48 h"]


class CreateOecd214Data(ExposedPerReplicateMaker):
    title = "OECD TG 214: Honeybee Acute Contact Toxicity"
    description = "Bees dead 24 and 48 hours after topical dosing."
    file_name = "oecd214_initial_data.csv"
    replicates_default = "3"
    organisms_label = "Bees per replicate"
    organisms_default = "10"
    observations = OBSERVATIONS
