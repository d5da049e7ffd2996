"""The study and options reader interprets the file and never runs it: crafted and damaged files
are read in a child process, where a crash or a hang cannot take the test runner down."""
import datetime as dt
import decimal
import fractions
import gzip
import io
import os
import pickle
import random
import zlib
import zoneinfo

import numpy as np
import pandas as pd
import pytest
import pytz

import gui_toolbox
from child_reading import ADDRESS_SPACE, assert_opened_or_refused, open_in_child
from files_support import area, study_as_read  # noqa: F401
from harness import run_child
from pickle_craft import (APPEND, POP, BUILD, EMPTY_DICT, EMPTY_LIST, MARK, NONE, PROTO2, SETITEM,
                          STOP, call, damage, dtype, forged_object_record, glob, in_a_cell, mapping,
                          ndarray, num, plain_state, raw, study, text, tup, under_meta)

def forged_array():
    return ndarray([1], forged_object_record(), raw(b"\x41" * 8))


def build_on(callee, state):
    return callee + state + BUILD


CRAFTED = {
    # The file names a function to run.
    "os.system": call(glob("os", "system"), text("touch BOOM")),
    "posix.system": call(glob("posix", "system"), text("touch BOOM")),
    "eval": call(glob("builtins", "eval"), text("open('BOOM', 'w')")),
    "getattr": call(glob("builtins", "getattr"), glob("os", "path"), text("join")),
    "pandas.read_pickle": call(glob("pandas.io.pickle", "read_pickle"), text("x")),
    "numpy.load": call(glob("numpy", "load"), text("x"), num(1)),
    "stack global": text("os") + text("system") + b"\x93" + tup(text("touch BOOM")) + b"R",
    "protocol 0 instance": MARK + text("touch BOOM") + b"ios\nsystem\n",
    "persistent id": text("x") + b"Q",
    "extension code": b"\x82\x01",
    "out-of-band buffer": b"\x97",
    # numpy: a forged dtype, object pointers from bytes, sizes that do not match the data.
    "forged V8 array": in_a_cell(forged_array()),
    "forged V8 scalar": in_a_cell(call(glob("numpy.core.multiarray", "scalar"),
                                       forged_object_record(), raw(b"\x41" * 8))),
    "object array from bytes": ndarray([1], dtype("O8", plain_state("|", flags=63)), raw(b"\x41" * 8)),
    "object scalar": call(glob("numpy._core.multiarray", "scalar"),
                          dtype("O8", plain_state("|", flags=63)), raw(b"\x41" * 8)),
    "object frombuffer": call(glob("numpy.core.numeric", "_frombuffer"), raw(b"\x41" * 8),
                              dtype("O8", plain_state("|", flags=63)), tup(num(1)), text("C")),
    "dtype with a larger size": ndarray([1], dtype("i8", plain_state(size=16)), raw(b"\0" * 16)),
    "dtype with fields": ndarray([1], dtype("i8", plain_state(names=tup(text("a")))), raw(b"\0" * 8)),
    "array larger than its data": ndarray([1 << 40], dtype("i8", plain_state()), raw(b"\0" * 8)),
    "array shape overflow": ndarray([1 << 31 - 1, 1 << 31 - 1, 1 << 31 - 1],
                                    dtype("i1", plain_state("|")), raw(b"\0")),
    "negative shape": ndarray([-1], dtype("i8", plain_state()), raw(b"")),
    # BUILD aimed at a class or a function: it would set their attributes for the whole session.
    "BUILD on Index": under_meta(build_on(glob("pandas.core.indexes.base", "Index"),
                                          tup(NONE, mapping(__reduce__=NONE)))),
    "BUILD on DataFrame": under_meta(build_on(glob("pandas.core.frame", "DataFrame"),
                                              tup(NONE, mapping(__setstate__=NONE)))),
    "BUILD on a function": under_meta(build_on(glob("pandas.core.indexes.base", "_new_Index"),
                                               tup(NONE, mapping(__qualname__=text("x"), extra=NONE)))),
    "BUILD on ndarray class": under_meta(build_on(glob("numpy", "ndarray"),
                                                  tup(NONE, mapping(__reduce__=NONE)))),
    "BUILD on a time zone": under_meta(build_on(call(glob("datetime", "timezone"), call(
        glob("datetime", "timedelta"), num(0), num(0), num(0))), tup(NONE, mapping(x=NONE)))),
    "BUILD on a dtype twice": ndarray([1], build_on(dtype("i8", plain_state()), plain_state()),
                                      raw(b"\0" * 8)),
    "NEWOBJ of a class": glob("pandas.core.indexes.base", "Index") + b")\x81",
    "new_Index of a frame": call(glob("pandas.core.indexes.base", "_new_Index"),
                                 glob("pandas.core.frame", "DataFrame"), mapping(data=NONE)),
    "time zone by path": call(glob("zoneinfo", "ZoneInfo._unpickle"), text("../../../etc/passwd"),
                              num(1)),
    # Lengths that claim more than the file holds, nesting and the memo.
    "huge BINUNICODE8": b"\x8d" + (1 << 62).to_bytes(8, "little") + b"abc",
    "huge BINBYTES8": b"\x8e" + (1 << 62).to_bytes(8, "little") + b"abc",
    "huge BYTEARRAY8": b"\x96" + (1 << 62).to_bytes(8, "little") + b"abc",
    "huge FRAME": b"\x95" + (1 << 62).to_bytes(8, "little") + NONE,
    "huge LONG4": b"\x8b" + (1 << 31 - 1).to_bytes(4, "little") + b"\x01",
    "deep lists": EMPTY_LIST * 100_000 + APPEND * 99_999,
    "deep tuples": b")" + b"\x85" * 100_000,
    "memo far ahead": NONE + b"r\xff\xff\xff\xff",
    "memo never stored": b"h\x05",
    "list holding itself": EMPTY_LIST + b"\x94" + b"h\x00" + APPEND,
    # Each list holds the one before twice: 2**60 items once the sharing is undone.
    "shared lists 2**60 wide": EMPTY_LIST + text("x") + APPEND + b"\x94" + POP + b"".join(
        EMPTY_LIST + b"h" + bytes([i]) + APPEND + b"h" + bytes([i]) + APPEND + b"\x94" + POP
        for i in range(60)) + b"h" + bytes([60]),
    "the same in a cell": ndarray([1], dtype("O8", plain_state("|", flags=63)), EMPTY_LIST + \
        EMPTY_LIST + text("x") + APPEND + b"\x94" + POP + b"".join(
            EMPTY_LIST + b"h" + bytes([i]) + APPEND + b"h" + bytes([i]) + APPEND + b"\x94" + POP
            for i in range(60)) + b"h" + bytes([60]) + APPEND),
    "index state of many keys": call(glob("pandas.core.indexes.base", "_new_Index"),
                                     glob("pandas.core.indexes.base", "Index"),
                                     EMPTY_DICT + MARK + b"".join(text(f"k{i}") + NONE
                                                                  for i in range(300_000)) + b"u"),
    "two million lists": EMPTY_LIST * 2_000_000,
    "stack underflow": SETITEM,
    # Whole streams.
    "deep marks": PROTO2 + MARK * 100_000 + STOP,
    "no STOP": PROTO2 + EMPTY_DICT,
    "mark left open": PROTO2 + MARK + EMPTY_DICT + STOP,
    "two values": PROTO2 + EMPTY_DICT + EMPTY_DICT + STOP,
}


def crafted_file(tmp_path, name, piece):
    content = piece if piece.startswith(PROTO2) else study(piece)
    path = tmp_path / (name.replace(" ", "_").replace("*", "") + ".qvx")
    path.write_bytes(gzip.compress(content) if len(path.name) % 2 else content)
    return path


def test_crafted_files_are_refused_with_a_notice(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    paths = [crafted_file(tmp_path, name, piece) for name, piece in CRAFTED.items()]
    report = open_in_child(paths)
    assert_opened_or_refused(report, refused_only=True)
    assert not (tmp_path / "BOOM").exists()
    shown = {os.path.basename(r["path"]): r["notices"][0][1] for r in report["results"]}
    assert "refused to load os.system" in shown["os.system.qvx"]
    assert "nested too deeply" in shown["deep_lists.qvx"]
    assert "ends before its content does" in shown["huge_BINUNICODE8.qvx"]
    assert "larger than the reader accepts" in shown["the_same_in_a_cell.qvx"]


# Two tables whose interval columns hold date bounds made from one array, as pickle restores
# arrays it wrote once. Read in a child: the study's tables are kept as the reader made them, a
# bound of the first is written in place, and the second table's first bound is reported.
SHARED_BOUNDS_CHILD = """
import json, sys
sys.path.insert(0, {tests!r})
import pandas as pd
from files_support import shown_window_recording_notices
app, notices = shown_window_recording_notices()
got = {{}}
app._open_qvx_sheets = lambda data, filename: got.update(data) or False
app._prepare_df_for_display = lambda df: df
app.loadStudy(sys.argv[1])
got["s0"]["table"].iloc[0, 0] = pd.Interval(pd.Timestamp("2019-01-01"), pd.Timestamp("2019-01-02"))
print(json.dumps({{"notices": len(notices.calls), "left": str(got["s1"]["table"].iloc[0, 0].left)}}))
"""


def test_date_bounds_made_from_one_array_are_each_tables_own(tmp_path):
    left = np.array(["2020-01-01", "2020-01-02"], dtype="M8[ns]")
    right = np.array(["2020-01-05", "2020-01-06"], dtype="M8[ns]")
    tables = {name: pd.DataFrame({"i": pd.arrays.IntervalArray.from_arrays(left, right, copy=False)},
                                 copy=False) for name in ("s0", "s1")}
    assert tables["s0"]["i"].array._left._ndarray is tables["s1"]["i"].array._left._ndarray
    path = tmp_path / "bounds.qvx"
    path.write_bytes(gzip.compress(pickle.dumps({n: {"table": t} for n, t in tables.items()})))
    child = tmp_path / "bounds_child.py"
    child.write_text(SHARED_BOUNDS_CHILD.format(tests=os.path.dirname(os.path.abspath(__file__))))
    report = run_child(child, [path], ADDRESS_SPACE, timeout=60)
    assert report == {"notices": 0, "left": "2020-01-01 00:00:00"}


def gzip_bomb(path, size):
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    chunk = bytes(1 << 20)
    with open(path, "wb") as f:
        f.write(packer.compress(b"\x80\x04N" + chunk[3:]))
        for _ in range(size // len(chunk)):
            f.write(packer.compress(chunk))
        f.write(packer.flush())


def test_a_gzip_bomb_is_refused_before_it_unpacks(tmp_path):
    path = tmp_path / "bomb.qvx"
    gzip_bomb(path, 300 << 20)
    assert path.stat().st_size < 1 << 20
    report = open_in_child([path])
    assert_opened_or_refused(report, refused_only=True)
    assert "larger than the reader accepts" in report["results"][0]["notices"][0][1]


def sample_study():
    text_sheet = pd.DataFrame({"Dose": ["0", "1.5", ""], "Note": ["a", "b", "c"]})
    mixed = pd.DataFrame({"n": [1, 2], "x": [0.5, np.nan], "b": [True, False],
                          "when": pd.to_datetime(["2020-01-01", "2021-02-03"]),
                          "utc": pd.to_datetime(["2020-01-01", "2020-01-02"]).tz_localize("UTC")},
                         index=pd.Index(["r1", "r2"], name="row"))
    mixed.attrs = {"morvane_converted": True}
    meta = {"table": gui_toolbox.getAttributes(object())}
    return {"Dose": {"table": text_sheet, "meta": meta}, "Mixed": {"table": mixed, "meta": meta}}


def damaged(data, rng):
    """One damaged copy of `data`: bytes flipped, cut short, a slice repeated or dropped."""
    out = bytearray(data)
    damage(out, rng.randrange(4), rng, longest=40)
    return bytes(out)


def test_damaged_study_files_open_or_are_refused(tmp_path):
    rng = random.Random(10)
    good = pickle.dumps(sample_study(), protocol=5)
    paths = []
    for i in range(250):
        path = tmp_path / f"f{i}.qvx"
        content = damaged(good, rng)
        path.write_bytes(gzip.compress(content) if i % 3 == 0 else content)
        paths.append(path)
    # The gzip layer itself damaged, too.
    packed = gzip.compress(good)
    for i in range(50):
        path = tmp_path / f"g{i}.qvx"
        path.write_bytes(damaged(packed, rng))
        paths.append(path)
    report = open_in_child(paths, timeout=400)
    assert_opened_or_refused(report)
    outcomes = [r["added"] > 0 for r in report["results"]]
    assert any(outcomes) and not all(outcomes)


BERLIN = pytz.timezone("Europe/Berlin")


def every_shape():
    """Each shape the reader builds, as the installed pandas writes it."""
    frame = pd.DataFrame({
        "text": pd.Series(["a", None, "\u00e9"], dtype=object),
        "i8": np.array([1, -2, 2**62], dtype=np.int64), "i4": np.array([1, 2, 3], dtype=np.int32),
        "u1": np.array([0, 255, 7], dtype=np.uint8), "u8": np.array([0, 2**64 - 1, 1], dtype=np.uint64),
        "f8": [1.5, np.nan, -np.inf], "f4": np.array([1, 2, 3], dtype=np.float32),
        "bool": [True, False, True],
        "when": pd.to_datetime(["2020-01-01", None, "2021-06-30 12:00"], format="ISO8601"),
        "when_s": pd.to_datetime(["2020-01-01", "2020-01-02", "2020-01-03"]).astype("M8[s]"),
        "berlin": pd.to_datetime(["2024-10-27 00:30", "2024-10-27 01:30", None]).tz_localize("Europe/Berlin"),
        "utc": pd.to_datetime(["2020-01-01", "2020-01-02", "2020-01-03"]).tz_localize("UTC"),
        "span": pd.to_timedelta(["1 days", None, "-5 min"]),
        "cells": pd.Series([pd.Timestamp("2020-01-01", tz="Europe/Paris"), pd.Timedelta("1s"), pd.NaT],
                           dtype=object),
        "more": pd.Series([pd.NA, np.int64(3), np.float32(1.5)], dtype=object),
        "py": pd.Series([dt.datetime(2020, 1, 2, 3, 4, 5, 6, tzinfo=dt.timezone(dt.timedelta(hours=2))),
                         dt.date(2020, 1, 1), dt.time(1, 2, 3, 4)], dtype=object),
        "plain": pd.Series([1 + 2j, {1, 2}, frozenset([3])], dtype=object),
        "bytes": pd.Series([b"ab", bytearray(b"x"), dt.timedelta(days=1, seconds=2)], dtype=object),
        "nested": pd.Series([(1, ("a", [2.5])), {"k": [None]}, 10**30], dtype=object),
        "zones": pd.Series([dt.datetime(2020, 6, 1, 12, tzinfo=zoneinfo.ZoneInfo("Europe/Berlin")),
                            pd.Timestamp("2020-01-01 12:00", tz=pytz.FixedOffset(120)),
                            BERLIN.localize(dt.datetime(2020, 6, 1, 12))], dtype=object),
        "zone kinds": pd.Series([dt.time(12, 0, tzinfo=BERLIN.localize(dt.datetime(2020, 6, 1)).tzinfo),
                                 zoneinfo.ZoneInfo("UTC"),
                                 pd.Timestamp("2020-01-01", tz=zoneinfo.ZoneInfo("Asia/Tokyo"))],
                                dtype=object),
        "numpy cells": pd.Series([np.str_("ab\u00e9"), np.bytes_(b"a\0b"), np.datetime64("NaT")],
                                 dtype=object),
        "exact": pd.Series([decimal.Decimal("1.50"), fractions.Fraction(3, 4), decimal.Decimal("NaN")],
                           dtype=object),
    })
    frame.attrs = {"morvane_converted": True, "units": ["mg/L"], "n": (1, 2)}
    yield "all column kinds", frame
    yield "datetime index", frame.set_index(pd.DatetimeIndex(["2020-01-01", "2020-01-02", None], name="d"))
    yield "tz index", frame.set_index(pd.DatetimeIndex(["2020-01-01", "2020-03-01", "2020-07-01"],
                                                       tz="Europe/Paris"))
    yield "date range", frame.set_index(pd.date_range("2020-01-01", periods=3, freq="D", tz="UTC"))
    yield "hourly range", frame.set_index(pd.date_range("2020-03-29", periods=3, freq="2h"))
    yield "timedelta index", frame.set_index(pd.to_timedelta([1, 2, 4], unit="h"))
    yield "timedelta range", frame.set_index(pd.timedelta_range("1s", periods=3, freq="s"))
    yield "multi index", frame.set_index(["text", "i8"])
    yield "range step index", pd.DataFrame({"x": [1, 2]}, index=pd.RangeIndex(10, 14, 2, name="r"))
    yield "uint and bool index", pd.DataFrame({"x": [1, 2]}, index=pd.Index([True, False]))
    yield "multi columns", pd.DataFrame([[1, "2", 3.0]], columns=pd.MultiIndex.from_tuples(
        [("a", 1), ("a", 2), ("b", 1)], names=["top", None]))
    yield "duplicate columns", pd.DataFrame([[1, 2, "x"]], columns=["a", "a", "b"])
    extension = pd.DataFrame({
        "cat": pd.Categorical(["a", None, "b"], categories=["b", "a"], ordered=True),
        "Int64": pd.array([1, None, 3], dtype="Int64"), "UInt8": pd.array([1, None, 3], dtype="UInt8"),
        "Float64": pd.array([1.5, None, 2], dtype="Float64"),
        "boolean": pd.array([True, None, False], dtype="boolean"),
        "string": pd.array(["x", None, "z"], dtype="string"),
        "period": pd.period_range("2020-01", periods=3, freq="M"),
        "interval": pd.interval_range(0, 3, closed="left"),
        "dates interval": pd.interval_range(pd.Timestamp("2020-01-01"), periods=3),
        "decimal": [decimal.Decimal("1.5"), decimal.Decimal("NaN"), None],
    })
    yield "extension columns", extension
    yield "categorical index", extension.set_index(pd.CategoricalIndex(["a", "b", "a"], name="c"))
    yield "period index", extension.set_index(pd.period_range("2020", periods=3, freq="D"))
    yield "interval index", extension.set_index(pd.interval_range(0, 3))
    yield "empty", pd.DataFrame()
    yield "rows only", pd.DataFrame(index=[1, 2])
    yield "columns only", pd.DataFrame(columns=["a", "b"])


SHAPES = list(every_shape())


@pytest.mark.parametrize("protocol", [2, 3, 4, 5])
def test_every_shape_reads_as_pandas_reads_it(area, tmp_path, protocol, quiet_dialogs):
    study_data = {name: {"table": frame} for name, frame in SHAPES}
    study_data["settings"] = {"table": SHAPES[0][1], "meta": {"table": gui_toolbox.getAttributes(object())}}
    raw_pickle = pickle.dumps(study_data, protocol=protocol)
    area._prepare_df_for_display = lambda df: df
    got = study_as_read(area, raw_pickle, tmp_path / "shapes.qvx")
    assert quiet_dialogs[0].calls == []
    want = pd.read_pickle(io.BytesIO(raw_pickle))
    assert list(got) == list(want)
    for name in want:
        pd.testing.assert_frame_equal(got[name]["table"], want[name]["table"], check_flags=True)
        assert got[name]["table"].attrs == want[name]["table"].attrs
        assert got[name].keys() == want[name].keys()
    assert got["settings"]["meta"] == want["settings"]["meta"]
    cells, expected = got["all column kinds"]["table"], want["all column kinds"]["table"]
    for column in ("cells", "more", "py", "plain", "bytes", "nested", "zones", "zone kinds",
                   "numpy cells", "exact"):
        assert [type(v) for v in cells[column]] == [type(v) for v in expected[column]], column
        assert [repr(v) for v in cells[column]] == [repr(v) for v in expected[column]], column


@pytest.mark.parametrize("protocol", [0, 1])
def test_long_texts_of_the_first_protocols(area, tmp_path, protocol, quiet_dialogs):
    frame = pd.DataFrame({"t": ["x" * 70_000 + "\u00e9\n", "\\u0041"]})
    path = tmp_path / "old.qvx"
    path.write_bytes(gzip.compress(pickle.dumps({"s": {"table": frame}}, protocol=protocol)))
    area.loadStudy(str(path))
    assert quiet_dialogs[0].calls == []
    pd.testing.assert_frame_equal(area.sheets["old"].model.df, frame)


def test_every_shape_opens_as_sheets_that_draw(tmp_path):
    paths = []
    for protocol in (2, 5):
        path = tmp_path / f"shapes{protocol}.qvx"
        path.write_bytes(gzip.compress(pickle.dumps({n: {"table": f} for n, f in SHAPES}, protocol=protocol)))
        paths.append(path)
    report = open_in_child(paths)
    assert_opened_or_refused(report)
    assert [r["added"] for r in report["results"]] == [len(SHAPES)] * 2


def test_sheets_with_the_same_headings_get_axes_of_their_own(area, tmp_path, quiet_dialogs):
    headings = ["Dose", "Response"]
    tables = {f"s{i}": pd.DataFrame([[str(i), "1"]], columns=headings) for i in range(3)}
    tables["named"] = pd.DataFrame([["9", "1"]], columns=pd.Index(headings, name="h"),
                                   index=pd.RangeIndex(0, 1, name="row"))
    got = study_as_read(area, pickle.dumps({n: {"table": t} for n, t in tables.items()}),
                        tmp_path / "headings.qvx")
    assert quiet_dialogs[0].calls == []
    for name, table in tables.items():
        pd.testing.assert_frame_equal(got[name]["table"], table.astype(object))
    first, second = got["s0"]["table"], got["s1"]["table"]
    first.columns.name = "changed"
    first.index.name = "changed"
    first.rename(columns={"Dose": "Level"}, inplace=True)
    assert second.columns.name is None and second.index.name is None
    assert list(second.columns) == headings and list(got["s2"]["table"].columns) == headings
    assert got["named"]["table"].columns.name == "h" and got["named"]["table"].index.name == "row"
