"""Regenerates the study files under tests/data/studies/, as other pandas and numpy versions write them.

    python3 tests/data/make_study_corpus.py

One command does everything. For each library pair in COMBOS it makes a virtual environment of
its own (once; later runs reuse it) under ~/.cache/morvane-study-corpus/ (MORVANE_CORPUS_VENVS
names another folder), installs that pandas and numpy from PyPI, and runs this same file inside
it with `--write`, which writes that pair's files. Name pairs to redo only those:

    python3 tests/data/make_study_corpus.py pd2.0.3-np1.26.4

Files are named for what wrote them: pd<pandas>-np<numpy>-p<protocol>.qvx is a gzip stream as
the program writes it, ...-plain.qvx the same pickle without gzip. Every file holds the same
study (STUDY_KEYS), each entry being {"table": frame, "meta": {"table": settings record}}, plus
the reserved top-level key "meta"; the content is fixed, not random, and the gzip header carries
no time, so a rerun with the same versions writes the same bytes. A full run also removes
corpus files that no pair writes any more. Each written file is read back in its own
environment before the run goes on, so a pair that cannot pickle a value fails here, not in
the tests.

Only the standard library is imported at the top: the driver runs on any Python 3.11, and the
tests import STUDY_KEYS and COMBOS from here.
"""
import argparse
import gzip
import io
import os
import pathlib
import pickle
import subprocess
import sys
import venv

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "studies"

# (pandas, numpy, protocol of the one plain file). pandas 1.5 writes Int64Index and
# Float64Index and numpy.core; numpy 2 spells its modules numpy._core.
COMBOS = [
    ("1.5.3", "1.26.4", 2),
    ("2.0.3", "1.26.4", 3),
    ("2.2.3", "2.1.3", 4),
    ("2.3.3", "2.4.6", 5),
]
PROTOCOLS = (2, 3, 4, 5)

# The entries of every study, in the order a reader opens them (ascending code points).
STUDY_KEYS = ["Columns", "Date index", "Empty", "Float index", "Header only", "Int index",
              "Multi columns", "Multi index", "Range step", "Scalars", "Text index", "notes",
              "\u00dcbersicht"]

TOP_META = {"table": {"written_by": "corpus", "layout": 1}}


def tag(pandas_version, numpy_version):
    return f"pd{pandas_version}-np{numpy_version}"


def file_names(pandas_version, numpy_version, plain_protocol):
    stem = tag(pandas_version, numpy_version)
    names = {f"{stem}-p{p}.qvx": (p, True) for p in PROTOCOLS}
    names[f"{stem}-p{plain_protocol}-plain.qvx"] = (plain_protocol, False)
    return names


# ------------------------------------------------------------------ writer (runs in each venv)

def settings_record(widths, **extra):
    """Like the toolbox's getAttributes, with the extra builtin values a record may carry."""
    record = {"font": "DejaVu Sans", "fontsize": 12, "fontstyle": "bold", "rowheight": 26,
              "columnwidths": dict(widths)}
    record.update(extra)
    return record


def build_study():
    import datetime

    import numpy as np
    import pandas as pd

    pandas_major = int(pd.__version__.split(".")[0])

    def stamps(*items):  # parsed one by one: pandas 2 would take one format for the whole list
        return pd.DatetimeIndex([pd.NaT if s is None else pd.Timestamp(s) for s in items]).astype("M8[ns]")

    texts = ["Kontrolle", "K\u00f6rpergewicht \u00b5g/L", "", None, np.nan,
             "\u2264 0.5 mg\u00b7L\u207b\u00b9"]
    n = len(texts)
    columns = pd.DataFrame({
        "Text": pd.Series(texts, dtype=object),
        "Flag": np.array([True, False, True, True, False, False]),
        "Count": np.array([0, 1, -1, 2**53 + 1, np.iinfo(np.int64).max, np.iinfo(np.int64).min],
                          dtype=np.int64),
        "Small": np.array([0, -1, 7, np.iinfo(np.int32).max, np.iinfo(np.int32).min, 42], dtype=np.int32),
        "Byte": np.array([0, 1, 127, 128, 254, 255], dtype=np.uint8),
        "Value": np.array([0.1, np.nan, np.inf, -0.0, -1e-300, 12345.678], dtype=np.float64),
        "Sampled": stamps("2024-01-15 08:30", None, "1999-12-31 23:59:59.123456789",
                                   "2024-02-29", "1970-01-01", "2262-04-11"),
        "Local": stamps("2024-03-31 01:30", "2024-03-31 03:30", "2024-10-27 01:30",
                                 None, "2024-07-01", "2000-01-01").tz_localize("Europe/Berlin"),
        "Utc": stamps("2024-01-01", "2024-06-30 12:00", None, "2024-12-31 23:59:59",
                               "1900-01-01", "2024-03-31 01:30").tz_localize("UTC"),
        "Exposure": pd.to_timedelta(["1 days", "2 hours", None, "-5 min", "0 s",
                                     "3 days 04:05:06.000007"]),
    })
    assert len(columns) == n
    assert [str(t) for t in columns.dtypes] == [
        "object", "bool", "int64", "int32", "uint8", "float64", "datetime64[ns]",
        "datetime64[ns, Europe/Berlin]", "datetime64[ns, UTC]", "timedelta64[ns]"], columns.dtypes
    columns.attrs = {"morvane_converted": True}

    cells = [
        ("Timestamp", pd.Timestamp("2024-03-31 01:30:00.000001")),
        ("Timestamp Berlin", pd.Timestamp("2024-10-27 01:30", tz="Europe/Berlin")),
        ("Timestamp UTC", pd.Timestamp("2024-01-01 00:00", tz="UTC")),
        ("Timedelta", pd.Timedelta("1 days 02:03:04.000005")),
        ("NaT", pd.NaT),
        ("NA", pd.NA),
        ("int64", np.int64(-7)),
        ("float64", np.float64(2.5)),
        ("bool_", np.bool_(True)),
        ("int32", np.int32(5)),
        ("uint8", np.uint8(200)),
        ("datetime", datetime.datetime(2024, 1, 2, 3, 4, 5, 6)),
        ("date", datetime.date(2024, 2, 29)),
        ("time", datetime.time(13, 45, 30, 250)),
        ("timedelta", datetime.timedelta(days=-1, seconds=5)),
        ("None", None),
        ("nan", float("nan")),
        ("text", "caf\u00e9"),
        ("empty", ""),
        ("int", 3),
        ("float", -0.5),
        ("bool", False),
    ]
    values = np.empty(len(cells), dtype=object)
    values[:] = [v for _, v in cells]
    scalars = pd.DataFrame({"Kind": pd.Series([k for k, _ in cells], dtype=object),
                            "Value": pd.Series(values, dtype=object)})
    kept = [type(v) for v in scalars["Value"]]
    assert kept == [type(v) for _, v in cells], kept  # the frame holds the cells as given

    text_index = pd.DataFrame({"Dose": [0.0, 1.5, 3.0], "Note": ["a", None, "\u00e9t\u00e9"]},
                              index=pd.Index(["Control", "Low", "High"], name="Group"))
    int_index = pd.DataFrame([[1, "x"], [2, "y"], [3, None]],
                             index=pd.Index([30, 10, 20], dtype=np.int64))
    float_index = pd.DataFrame({"Response": ["none", "weak", "strong"]},
                               index=pd.Index([0.5, 1.0, 2.5], name="Concentration"))
    date_index = pd.DataFrame({"Temperature": [20.5, 21.0, np.nan]},
                              index=stamps("2024-05-01", "2024-05-02", "2024-05-04").rename("Day"))
    multi_index = pd.DataFrame(
        {"Length": [1.2, 1.4, 1.1, np.nan], "Alive": [True, True, False, True]},
        index=pd.MultiIndex.from_tuples([("Control", 1), ("Control", 2), ("Low", 1), ("Low", 2)],
                                        names=["Group", "Replicate"]))
    multi_columns = pd.DataFrame(
        [[1, 2.5, "a"], [3, np.nan, None]],
        columns=pd.MultiIndex.from_tuples([("Day 1", "count"), ("Day 1", "mean"), ("Day 2", "note")],
                                          names=["Day", "Measure"]))
    range_step = pd.DataFrame({"Rate": [0.1, 0.2, 0.4, 0.8]}, index=pd.RangeIndex(10, 18, 2, name="Tank"))
    notes = pd.DataFrame({"Note": ["first", "second"]})
    notes.attrs = {"morvane_converted": False, "source": "import", "units": ["mg/L", "\u00b0C"],
                   "checked": (2024, 5, 1)}
    overview = pd.DataFrame({"Stufe": ["\u00c4", "\u00d6"], "n": np.array([1, 2], dtype=np.int64)})

    frames = {
        "Columns": columns,
        "Date index": date_index,
        "Empty": pd.DataFrame(),
        "Float index": float_index,
        "Header only": pd.DataFrame(columns=["Dose", "Response"]),
        "Int index": int_index,
        "Multi columns": multi_columns,
        "Multi index": multi_index,
        "Range step": range_step,
        "Scalars": scalars,
        "Text index": text_index,
        "notes": notes,
        "\u00dcbersicht": overview,
    }
    assert list(frames) == STUDY_KEYS
    if pandas_major < 2:  # what the integer and float indexes pickle as there
        assert type(int_index.index).__name__ == "Int64Index"
        assert type(float_index.index).__name__ == "Float64Index"

    study = {}
    for i, (key, frame) in enumerate(frames.items()):
        widths = {c: 60 + 10 * c + i for c in range(0, len(frame.columns), 2)}
        extra = {}
        if i % 3 == 0:
            extra = {"zoom": 1.25, "hidden": [1, 3], "selection": (0, 0, 2, 1), "wrap": False,
                     "comment": None, "colours": {"Dose": "#ffeeaa"}, "precision": 3}
        record = settings_record(widths, **extra)
        record["fontsize"] = 10 + i % 5
        study[key] = {"table": frame, "meta": {"table": record}}
    study["meta"] = TOP_META
    return study


def write_gzip(path, raw):
    # As the program writes a study (level 9, the file's name in the header), but without a
    # time in the header so that the bytes repeat.
    buf = io.BytesIO()
    with gzip.GzipFile(filename=path.name, mode="wb", compresslevel=9, fileobj=buf, mtime=0) as gz:
        gz.write(raw)
    path.write_bytes(buf.getvalue())


def check_read_back(path, study):
    import pandas as pd

    back = pd.read_pickle(path, compression="gzip" if not path.name.endswith("-plain.qvx") else None)
    assert list(back) == list(study), path
    for key in STUDY_KEYS:
        pd.testing.assert_frame_equal(back[key]["table"], study[key]["table"])
        assert back[key]["table"].attrs == study[key]["table"].attrs
        assert back[key]["meta"] == study[key]["meta"]
    assert back["meta"] == TOP_META


def write(out, plain_protocol):
    import numpy as np
    import pandas as pd

    study = build_study()
    out.mkdir(parents=True, exist_ok=True)
    for name, (protocol, zipped) in file_names(pd.__version__, np.__version__, plain_protocol).items():
        raw = pickle.dumps(study, protocol=protocol)
        path = out / name
        if zipped:
            write_gzip(path, raw)
        else:
            path.write_bytes(raw)
        check_read_back(path, study)
        print(f"{name}: {path.stat().st_size} bytes")


# ------------------------------------------------------------------ driver (runs on the host)

def venv_root():
    base = os.environ.get("MORVANE_CORPUS_VENVS")
    if base:
        return pathlib.Path(base)
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return pathlib.Path(cache) / "morvane-study-corpus"


def ensure_env(pandas_version, numpy_version):
    root = venv_root() / tag(pandas_version, numpy_version)
    python = root / "bin" / "python"
    stamp = root / ".installed"
    wanted = f"pandas=={pandas_version} numpy=={numpy_version}"
    if stamp.exists() and stamp.read_text() == wanted:
        return python
    venv.EnvBuilder(clear=True, with_pip=True).create(root)
    subprocess.run([str(python), "-m", "pip", "install", "-q", "--disable-pip-version-check",
                    "--only-binary", ":all:", f"pandas=={pandas_version}", f"numpy=={numpy_version}"],
                   check=True)
    stamp.write_text(wanted)
    return python


def drive(only):
    combos = [c for c in COMBOS if not only or tag(c[0], c[1]) in only]
    unknown = set(only) - {tag(p, n) for p, n, _ in COMBOS}
    if unknown:
        sys.exit(f"unknown pairs: {', '.join(sorted(unknown))}")
    for pandas_version, numpy_version, plain_protocol in combos:
        python = ensure_env(pandas_version, numpy_version)
        print(f"== {tag(pandas_version, numpy_version)}", flush=True)
        subprocess.run([str(python), str(pathlib.Path(__file__).resolve()), "--write", str(OUT),
                        "--plain", str(plain_protocol)], check=True)
    if not only:
        wanted = {n for p, np_, pl in COMBOS for n in file_names(p, np_, pl)}
        for stale in OUT.glob("*.qvx"):
            if stale.name not in wanted:
                stale.unlink()
                print(f"removed {stale.name}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("pairs", nargs="*", help="pairs to redo, e.g. pd2.0.3-np1.26.4")
    parser.add_argument("--write", metavar="FOLDER", help=argparse.SUPPRESS)
    parser.add_argument("--plain", type=int, default=5, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.write:
        write(pathlib.Path(args.write), args.plain)
    else:
        drive(args.pairs)


if __name__ == "__main__":
    main()
