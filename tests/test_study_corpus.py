"""Study files written by other pandas and numpy versions open with every value they hold.

The files under data/studies/ come from data/make_study_corpus.py, one virtual environment per
library pair. What a file must show is what pandas' own reader makes of the same trusted file
in this process, after the display preparation that opening a study applies.
"""
import datetime
import gzip
import importlib.util
import pathlib
import pickletools
import re

import numpy as np
import pandas as pd
import pytest

import gui_toolbox
from files_support import area  # noqa: F401

# Files of numpy 1 name numpy.core, which numpy 2's own reader still finds but warns about.
pytestmark = pytest.mark.filterwarnings("ignore:numpy.core.numeric is deprecated:DeprecationWarning")

DATA = pathlib.Path(__file__).resolve().parent / "data"
CORPUS = DATA / "studies"
FILES = sorted(CORPUS.glob("*.qvx"))

_spec = importlib.util.spec_from_file_location("make_study_corpus", DATA / "make_study_corpus.py")
corpus = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(corpus)


def pickle_bytes(path):
    raw = path.read_bytes()
    return gzip.decompress(raw) if raw[:2] == b"\x1f\x8b" else raw


def trusted(path):
    return pd.read_pickle(path, compression="gzip" if path.read_bytes()[:2] == b"\x1f\x8b" else None)


def corpus_params():
    return [pytest.param(path, id=path.name) for path in FILES]


def same(a, b):
    """Equal and of the same type, NaN equal to NaN, -0.0 told from 0.0, time zones compared."""
    if type(a) is not type(b):
        return False
    if isinstance(a, tuple):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, (float, np.floating)):
        return repr(a) == repr(b)
    if a is None or a is pd.NaT or a is pd.NA:
        return a is b
    if isinstance(a, datetime.datetime):
        return a == b and str(a.tzinfo) == str(b.tzinfo) and a.utcoffset() == b.utcoffset()
    return bool(a == b)


def assert_same_labels(shown, expected, what):
    assert type(shown) is type(expected), what
    assert list(shown.names) == list(expected.names), what
    assert shown.dtype == expected.dtype, what
    if isinstance(expected, pd.RangeIndex):
        assert (shown.start, shown.stop, shown.step) == (expected.start, expected.stop, expected.step)
    assert len(shown) == len(expected), what
    for i, (s, e) in enumerate(zip(shown.tolist(), expected.tolist())):
        assert same(s, e), f"{what} {i}: {s!r} != {e!r}"


def assert_same_frame(shown, expected, what):
    assert shown.shape == expected.shape, what
    assert_same_labels(shown.columns, expected.columns, f"{what} columns")
    assert_same_labels(shown.index, expected.index, f"{what} index")
    assert list(shown.dtypes) == list(expected.dtypes), what
    for j, label in enumerate(expected.columns):
        for i in range(len(expected)):
            s, e = shown.iat[i, j], expected.iat[i, j]
            assert same(s, e), f"{what} [{i}, {label!r}]: {s!r} != {e!r}"
    assert shown.attrs == expected.attrs, what


@pytest.mark.parametrize("path", list(corpus_params()))
def test_corpus_study_opens_with_every_value(area, quiet_dialogs, path):
    data = trusted(path)
    keys = sorted(k for k in data if k != "meta")
    area.loadStudy(str(path))

    assert quiet_dialogs[0].calls == []
    stem = path.name[: -len(".qvx")]
    names = [stem] + [f"{stem} ({i})" for i in range(2, len(keys) + 1)]
    assert list(area.sheets) == names
    assert area.nb.tab(area.nb.select(), "text") == stem
    for name, key in zip(names, keys):
        grid = area.sheets[name]
        assert_same_frame(grid.model.df, area._prepare_df_for_display(data[key]["table"]), key)
        assert (grid.source_path, grid.source_kind, grid.sheet_dirty) == (str(path), "qvx", False)
        # The stored record comes back, but for the font style that opening resets and the row
        # height that the grid derives from the font.
        record = data[key]["meta"]["table"]
        shown = gui_toolbox.getAttributes(grid)
        del shown["rowheight"]
        assert shown == {**{k: record[k] for k in shown}, "fontstyle": ""}, key


def test_corpus_covers_every_pair_and_protocol():
    wanted = {name for p, n, plain in corpus.COMBOS for name in corpus.file_names(p, n, plain)}
    assert {p.name for p in FILES} == wanted
    assert {corpus.file_names(*c)[n][1] for c in corpus.COMBOS for n in corpus.file_names(*c)} == \
        {True, False}


@pytest.mark.parametrize("path", FILES, ids=[p.name for p in FILES])
def test_corpus_file_is_the_study_it_is_named_for(path):
    """Guards the corpus itself: pandas reads it, and it holds what its name says."""
    raw = path.read_bytes()
    assert len(raw) < 16 * 1024
    assert path.name.endswith("-plain.qvx") == (raw[:2] != b"\x1f\x8b")
    first = next(pickletools.genops(pickle_bytes(path)))
    protocol = int(re.search(r"-p(\d)(-plain)?\.qvx$", path.name).group(1))
    assert (first[0].name, first[1]) == ("PROTO", protocol)
    numpy_major = int(path.name.split("-np")[1].split(".")[0])
    spelled = b"numpy._core" if numpy_major >= 2 else b"numpy.core"
    assert spelled in pickle_bytes(path)

    data = trusted(path)
    assert list(data) == corpus.STUDY_KEYS + ["meta"]
    assert data["meta"] == corpus.TOP_META
    newest = trusted(CORPUS / f"{corpus.tag(*corpus.COMBOS[-1][:2])}-p5.qvx")
    for key in corpus.STUDY_KEYS:
        assert set(data[key]) == {"table", "meta"}
        frame = data[key]["table"]
        # pandas 1.5 gives an empty frame object labels where pandas 2 gives a RangeIndex.
        pd.testing.assert_frame_equal(frame, newest[key]["table"], check_index_type=bool(len(frame)),
                                      check_column_type=bool(len(frame.columns)))
        assert frame.attrs == newest[key]["table"].attrs
        assert data[key]["meta"] == newest[key]["meta"]
    assert data["Columns"]["table"].attrs == {"morvane_converted": True}
    assert [str(t) for t in data["Columns"]["table"].dtypes] == [
        "object", "bool", "int64", "int32", "uint8", "float64", "datetime64[ns]",
        "datetime64[ns, Europe/Berlin]", "datetime64[ns, UTC]", "timedelta64[ns]"]
    cells = data["Scalars"]["table"]["Value"].tolist()
    assert [type(v) for v in cells] == [type(v) for v in newest["Scalars"]["table"]["Value"]]
    assert {type(v).__name__ for v in cells} >= {
        "Timestamp", "Timedelta", "NaTType", "NAType", "int64", "float64", "bool", "datetime",
        "date", "time", "timedelta", "NoneType", "str"}
