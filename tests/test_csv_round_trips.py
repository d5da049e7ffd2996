"""Every CSV file the program writes reads back to the table it was written from, and the writer
refuses exactly the tables that the reader would refuse to open again."""
import os
import random

import numpy as np
import pandas as pd
import pytest

from sheet_io_support import answer, shown  # noqa: F401


def texts(df):
    """The table as the reader gives it: labels and cells as texts, a missing value empty."""
    def text(value):
        return "" if value is None or (isinstance(value, float) and np.isnan(value)) else str(value)
    return [text(c) for c in df.columns], [[text(v) for v in row] for row in df.itertuples(index=False)]


@pytest.fixture
def read_back(shown, monkeypatch, wm):
    """Reads a CSV file through the CSV import, giving the frame the import would add."""
    added = []
    monkeypatch.setattr(wm, "sheet_text_is_english", lambda *args, **kwargs: True)
    monkeypatch.setattr(shown, "addSheet", lambda sheetname=None, df=None, **kwargs: added.append(df))

    def read(path):
        shown.importCSV(str(path))
        [df] = added
        added.clear()
        return texts(df)
    return read


TABLES = [
    # One column: a line of nothing but blanks or tabs would be skipped as a blank line.
    ({"A": ["", " ", "\t", " \t ", "x", None]}),
    ({" ": ["1", "2"]}),
    ({"\t": []}),
    ({"": [""]}),
    ({"A": [""]}),
    # Several columns: empty rows, quotes, commas, line breaks of every kind.
    ({"A": ["", " ", 'say "x"', '"'], "B": ["", "a,b", "two\nlines", "cr\ronly"]}),
    ({"": ["", "\r\n"], " ": [" ", "\n"], "C": [None, float("nan")]}),
    # A byte order mark that begins the file would be taken for the file's own.
    ({"\ufeffA": ["1"]}),
    ({"\ufeffA": ["1"], "B": ["\ufeff"]}),
    ({"é": ["😀", "\x00"], "a b": [" lead", "trail "]}),
]


@pytest.mark.parametrize("columns", TABLES)
def test_a_table_reads_back_as_it_was_written(shown, tmp_path, read_back, columns):
    df = pd.DataFrame(columns, dtype=object)
    path = tmp_path / "t.csv"
    shown._write_csv_values(df, str(path))
    assert read_back(path) == texts(df)


def test_random_tables_read_back_as_they_were_written(shown, tmp_path, read_back):
    pieces = ["", " ", "\t", ",", '"', "\n", "\r", "\r\n", "x", "é", "\ufeff", "1.50"]
    rng = random.Random(26)
    path = tmp_path / "t.csv"
    for _ in range(150):
        width, height = rng.randint(1, 3), rng.randint(0, 3)
        cell = lambda: "".join(rng.choice(pieces) for _ in range(rng.randint(0, 3)))  # noqa: E731
        labels = [cell() for _ in range(width)]
        df = pd.DataFrame([[cell() for _ in range(width)] for _ in range(height)],
                          columns=pd.Index(labels, dtype=object), dtype=object)
        shown._write_csv_values(df, str(path))
        assert read_back(path) == texts(df), path.read_bytes()


def test_an_opened_one_column_sheet_saves_back_unchanged(shown, tmp_path):
    path = tmp_path / "d.csv"
    content = '" "\n"\t"\n""\nx\n'.replace("\n", os.linesep).encode()
    path.write_bytes(content)
    shown.importCSV(str(path))
    assert shown.sheets["d"].model.df.to_dict("list") == {" ": ["\t", "", "x"]}
    shown.sheets["d"].sheet_dirty = True
    assert shown._save_named_sheet("d") is True
    assert path.read_bytes() == content


def test_a_sheet_without_columns_is_not_written(shown, tmp_path, quiet_dialogs, answer):
    path = tmp_path / "d.csv"
    path.write_bytes(b"A\n1\n")
    shown.addSheet("S", df=pd.DataFrame(index=range(3)), select=True)
    answer("asksaveasfilename", str(path))
    shown.exportCSV()
    notices, _ = quiet_dialogs
    assert notices.calls == [(("Export Error", "Error exporting data to CSV: Sheet 'S' has no "
                               "columns: a CSV file of it would hold no table to open again."),
                              {"parent": shown.main})]
    assert path.read_bytes() == b"A\n1\n"


# The reader takes the file a megabyte at a time; what a record holds may be cut anywhere.
PIECE = 1 << 20


@pytest.mark.parametrize("tail, cells, at", [
    (b'"a""b",c\n', ['a"b', "c"], 3),       # between the two quotes of a doubled one
    (b'"a"",c"\n', ['a",c'], 2),            # between a quote and the one that doubles it
    (b"a,b\r\n", ["a", "b"], 4),            # between CR and LF
    ("é,b\n".encode(), ["é", "b"], 1),      # inside a character
    (b'"x\r\ny",b\n', ["x\r\ny", "b"], 3),  # inside a line break in quotes
    (b" \t \nc,d\n", ["c", "d"], 2),        # inside a blank line
    (b"c,d", ["c", "d"], 3),                # the last byte of the file
])
def test_a_record_cut_between_two_pieces_of_the_file_reads_whole(tmp_path, read_back, tail, cells,
                                                                 at):
    head = b"A,B\n"
    pad = b"p," + b"q" * (PIECE - at - len(head) - 3) + b"\n"
    path = tmp_path / "t.csv"
    path.write_bytes(head + pad + tail)
    assert (head + pad + tail)[PIECE:] == tail[at:]
    labels, rows = read_back(path)
    assert labels == ["A", "B"] and rows == [["p", pad[2:-1].decode()], cells + [""] * (2 - len(cells))]
