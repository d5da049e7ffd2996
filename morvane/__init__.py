"""The Morvane launcher: ``morvane [STUDY.qvx | BOOK.xlsx | DATA.csv]``."""

from .launcher import main

__all__ = ["main"]
