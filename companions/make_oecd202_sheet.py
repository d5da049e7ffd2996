"""Maker of the OECD TG 202 sheet: one row per dose and replicate with the
number exposed and empty counts per observation time."""

from _maker_base import ExposedPerReplicateMaker

OBSERVATIONS = ["Immobile 24 h", "Immobile 48 h"]


class CreateOecd202Data(ExposedPerReplicateMaker):
    title = "OECD TG 202: Daphnia Acute Immobilisation"
    description = "Daphnids immobile after 24 and 48 hours."
    file_name = "oecd202_initial_data.csv"
    replicates_default = "4"
    organisms_label = "Daphnids per replicate"
    organisms_default = "5"
    observations = OBSERVATIONS
