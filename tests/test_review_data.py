"""Faults found in review of the file, sheet I/O and sheet-area code: each case lost or corrupted data."""
import gzip
import pickle

import openpyxl
import pandas as pd

from files_support import area  # noqa: F401


def test_closing_a_set_member_keeps_the_sheet_its_save_did_not_write(area, tmp_path, quiet_dialogs):
    # A study file holding a TG 211 set and a plain sheet: Save of a set member rewrites the file
    # with the set alone, so the plain sheet's changes exist only in the window.
    _, choices = quiet_dialogs
    path = str(tmp_path / "study.qvx")
    area.addSheet("off", pd.DataFrame({"Living offspring": ["1"]}), source_path=path, source_kind="qvx")
    area.addSheet("par", pd.DataFrame({"Parent alive": ["1"]}), source_path=path, source_kind="qvx")
    area.addSheet("notes", pd.DataFrame({"x": ["keep me"]}), source_path=path, source_kind="qvx")
    area._stamp_oecd211_pairs(["off", "par"])
    area.sheets["notes"].sheet_dirty = True
    choices.answers = [True]
    area._close_sheet("off")
    with gzip.open(path) as f:
        assert sorted(pickle.load(f)) == ["off", "par"]
    assert list(area.sheets) == ["notes"]
    assert area.sheets["notes"].sheet_dirty is True
    assert area.sheets["notes"].model.df.iloc[0, 0] == "keep me"


def test_column_labels_stay_text_in_a_written_workbook(area, tmp_path):
    path = str(tmp_path / "labels.xlsx")
    area._write_xlsx_values(pd.DataFrame({"=Dose": ["1"], "#N/A": ["2"]}), path)
    header = next(openpyxl.load_workbook(path).active.iter_rows(max_row=1))
    assert [(c.value, c.data_type) for c in header] == [("=Dose", "s"), ("#N/A", "s")]
