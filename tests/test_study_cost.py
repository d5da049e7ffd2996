"""What a small study or options file makes the program hold, show and compute is weighed in one
account: every value where it is made and again at each use of a stored value. Crafted files are
read in a child process under an address-space and a time limit; legitimate studies open with
the values pandas gives them and save again."""
import datetime as dt
import decimal
import gzip
import io
import os
import pathlib
import pickle
import re

import numpy as np
import pandas as pd
import pytest

from child_reading import (ADDRESS_SPACE, PEAK_GROWTH_MB, SLOWER, assert_opened_or_refused,
                           open_in_child)
from files_support import area, study_as_read  # noqa: F401
from harness import run_child
from pickle_craft import (BUILD, EMPTY_DICT, EMPTY_LIST, MARK, NONE, PROTO2, SETITEM, STOP, block,
                          call, dtype, frame, get, glob, int_array, items, mapping, ndarray, num,
                          object_array, plain_index, plain_state, put, range_index, raw, sheets,
                          slice_of, text, tup, under_meta, whole_numbers_sharing_a_hash)

TOO_LARGE = "larger than the reader accepts"
NOT_A_CELL = "a cell or a label cannot hold"
TOO_LONG = "too long to show"


def body(value):
    """The opcodes pickle writes for `value`, to be placed inside a crafted stream."""
    return pickle.dumps(value, protocol=2)[2:-1]


def one_column(cells, rows):
    return frame([block(cells, slice_of(0, 1))], plain_index(object_array(text("c"))),
                 range_index(rows))


def in_cells(piece, count):
    """A study of one column whose `count` cells all hold the one stored value `piece`."""
    return sheets(one_column(object_array(piece + put(0), *[get(0)] * (count - 1)), count))


def study_of(**frames):
    return pickle.dumps({name: {"table": df} for name, df in frames.items()})


def shared_decimal_cells():
    return study_of(s=pd.DataFrame({"d": [decimal.Decimal("7" * 10**6)] * 1000}, dtype=object))


def with_attrs():
    df = pd.DataFrame({"a": ["1"]})
    df.attrs = {"k": [None] * 10**6}
    return study_of(s=df)


def shared_level_index():
    level = pd.Index([f"{'x' * 200}{i}" for i in range(2000)])
    index = pd.MultiIndex(levels=[level] * 600, codes=[np.zeros(1, dtype=np.int8)] * 600)
    return study_of(s=pd.DataFrame({"a": ["1"]}, index=index))


def memoised_set_uses(count):
    return EMPTY_LIST + put(0) + MARK + text("abcdefgh") * 100_000 + b"e" + b"0" + \
        items(*[call(glob("builtins", "set"), get(0))] * count)


def shared_manager_tables(count):
    blocks = tup(block(int_array([1, 100_000]), slice_of(0, 1))) + put(0)
    made = []
    for i in range(count):
        manager = call(glob("pandas.core.internals.managers", "BlockManager"),
                       blocks if i == 0 else get(0), items(range_index(1), range_index(100_000)))
        made.append(glob("pandas.core.frame", "DataFrame") + b")\x81" +
                    mapping(_mgr=manager, _typ=text("dataframe")) + BUILD)
    return under_meta(items(*made))


def category_shown_in_cells(rows, size):
    """A column of `rows` cells whose codes all name one category of `size` characters that the
    text check reads to its end (a degree sign is no letter)."""
    return study_of(s=pd.DataFrame({"c": pd.Categorical.from_codes(
        np.zeros(rows, dtype=np.int8), categories=["\u00b0" * size])}))


def level_label_shown_in_rows(rows, size):
    index = pd.MultiIndex(levels=[["\u00b0" * size], [0]],
                          codes=[np.zeros(rows, dtype=np.int8), np.zeros(rows, dtype=np.int8)])
    return study_of(s=pd.DataFrame({"a": np.zeros(rows, dtype=np.int8)}, index=index))


def category_headings(columns, size):
    labels = pd.CategoricalIndex(["\u00b0" * size] * columns)
    return study_of(s=pd.DataFrame(np.zeros((1, columns), dtype=np.int8), columns=labels))


def padded_after_the_end(padding):
    """150 cells showing one stored text of half a megabyte (75 MB shown), followed after STOP by
    `padding` bytes of zeros, which once bought the room the cells need."""
    return in_cells(text("x" * (1 << 19)), 150) + bytes(padding)


def text_array(code_points):
    data = b"".join(c.to_bytes(4, "little") for c in code_points)
    return ndarray([len(code_points)], dtype("U1", plain_state("<", size=4, align=4)), raw(data))


ATTACKS = {
    # A step past the largest index: the placement's walk would never end.
    "slice past the largest index": (sheets(frame(
        [block(int_array([1, 1]), slice_of(2**63 - 3, 2**63 - 1, 4))],
        plain_index(object_array(text("c"))), range_index(1))), "table in an unknown form"),
    "fraction of a billion digits": (sheets(one_column(object_array(
        call(glob("fractions", "Fraction"), text("1e999999999"))), 1)), TOO_LONG),
    "decimal exponent past any context": (sheets(one_column(object_array(
        call(glob("decimal", "Decimal"), text("1e99999999999999999999"))), 1)), TOO_LONG),
    "set of a stored list 2,000 times": (under_meta(memoised_set_uses(2000)), TOO_LARGE),
    "tables over one stored block list": (shared_manager_tables(2000), TOO_LARGE),
    "decimal of a million digits in 1,000 cells": (shared_decimal_cells(), TOO_LONG),
    "numpy text of a million characters in 1,000 cells": (study_of(s=pd.DataFrame(
        {"t": [np.str_("y" * 10**6)] * 1000}, dtype=object)), TOO_LARGE),
    "4,290-digit number in 30,000 cells": (in_cells(num(10**4289), 30_000), TOO_LARGE),
    "number of 5,000 digits": (sheets(one_column(object_array(num(10**5000)), 1)), TOO_LONG),
    "zone name of a million letters": (study_of(s=pd.DataFrame({"t": [dt.datetime(
        2020, 1, 1, tzinfo=dt.timezone(dt.timedelta(hours=1), "z" * 10**6))]}, dtype=object)),
        "date, time or time zone"),
    "date arrays over one stored array": (under_meta(body(
        [pd.array(pd.DatetimeIndex(["2020-01-01"] * 100_000))] * 1000)), TOO_LARGE),
    "600 levels sharing one level": (shared_level_index(), TOO_LARGE),
    "a range of 10**10 in a cell": (study_of(s=pd.DataFrame(
        {"r": [pd.RangeIndex(0, 10**10)]}, dtype=object)), NOT_A_CELL),
    "an array in a cell": (study_of(s=pd.DataFrame({"r": [np.arange(3)]}, dtype=object)),
                           NOT_A_CELL),
    "a slice in a cell": (study_of(s=pd.DataFrame({"r": [slice(1, 2)]}, dtype=object)),
                          NOT_A_CELL),
    "a slice as a label": (study_of(s=pd.DataFrame({"r": ["1"]}, index=pd.Index(
        [slice(1, 2)], dtype=object))), NOT_A_CELL),
    "a slice as an index name": (sheets(one_column(object_array(text("1")), 1).replace(
        range_index(1), call(glob("pandas.core.indexes.base", "_new_Index"),
                             glob("pandas.core.indexes.base", "Index"),
                             mapping(data=object_array(text("a")), name=slice_of(0, 9))))),
        NOT_A_CELL),
    "attributes of a million items": (with_attrs(), "attributes are larger"),
    "code points past the last character as labels": (sheets(frame(
        [block(int_array([1, 2]), slice_of(0, 1))], plain_index(object_array(text("c"))),
        plain_index(text_array([0x61, 0x110000])))), "code point that is no character"),
    # What is shown through codes is shown in every cell or heading whose code names it.
    "a category of a megabyte in 200,000 cells": (category_shown_in_cells(200_000, 1 << 20),
                                                   TOO_LARGE),
    "a level label of a megabyte in 200,000 row labels": (level_label_shown_in_rows(
        200_000, 1 << 20), TOO_LARGE),
    "a category of 100 kB as 16,384 headings": (category_headings(16_384, 100_000), TOO_LARGE),
    # Bytes after the end of the stream buy nothing.
    "75 MB shown in cells, then 4 MB of padding": (padded_after_the_end(4 << 20), TOO_LARGE),
}


@pytest.fixture(scope="module")
def attack_report(tmp_path_factory):
    folder = tmp_path_factory.mktemp("attacks")
    paths = []
    for name, (content, _) in ATTACKS.items():
        path = folder / (re.sub(r"\W+", "_", name) + ".qvx")
        path.write_bytes(gzip.compress(content if content.startswith(b"\x80") else PROTO2 + content))
        assert path.stat().st_size < 10_000, name
        paths.append(path)
    report = open_in_child(paths, timeout=300)
    return {os.path.basename(r["path"]): r for r in report["results"]}, report


@pytest.mark.parametrize("name", list(ATTACKS))
def test_a_small_crafted_study_is_refused_for_its_true_reason_within_bounds(attack_report, name):
    results, report = attack_report
    assert report["changed"] == []
    result = results[re.sub(r"\W+", "_", name) + ".qvx"]
    assert result["added"] == 0 and len(result["notices"]) == 1, result
    title, shown = result["notices"][0]
    assert title == "Load Error" and ATTACKS[name][1] in shown, shown
    assert result["seconds"] < 5 * SLOWER, result
    assert result["peak_growth_mb"] < PEAK_GROWTH_MB, result


def test_the_memo_is_bounded_by_the_budget_and_not_by_a_count(tmp_path):
    """More stored values than the former cap of 16,777,216 entries open; a memo past the budget
    is refused as too large, not as a value never stored."""
    fits = tmp_path / "fits.qvx"
    fits.write_bytes(gzip.compress(under_meta(NONE + b"\x94" * 16_777_300)))
    past = tmp_path / "past.qvx"
    past.write_bytes(gzip.compress(under_meta(NONE + b"".join(
        put(i * 1024) for i in range(12_000)))))
    report = open_in_child([fits, past], timeout=300)
    first, second = report["results"]
    assert first["notices"] == [] and second["added"] == 0
    assert TOO_LARGE in second["notices"][0][1]
    assert first["seconds"] < 20 * SLOWER and first["peak_growth_mb"] < PEAK_GROWTH_MB, first


OPTIONS_CHILD = """
import json, logging, os, resource, sys
sys.path.insert(0, {tests!r})
import workbench_main
records = []
logging.getLogger().addHandler(type("Keep", (logging.Handler,), {{"emit": lambda self, r: records.append(r.getMessage())}})())
app = workbench_main.DRAV()
app.configpath = sys.argv[1]
start = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
app.loadAppOptions()
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({{"options": repr(app.appoptions), "warnings": records, "peak_growth_mb": (peak - start) / 1024}}))
"""


def test_an_options_file_of_a_stored_list_used_many_times_gives_the_default(tmp_path):
    """Read at start-up, in a child bounded as the study reader's children are."""
    with open(tmp_path / "app.p", "wb") as f:
        f.write(PROTO2 + EMPTY_DICT + text("recent") + memoised_set_uses(2000) + SETITEM + STOP)
    assert (tmp_path / "app.p").stat().st_size > 100_000
    child = tmp_path / "options_child.py"
    child.write_text(OPTIONS_CHILD.format(tests=os.path.dirname(os.path.abspath(__file__))))
    report = run_child(child, [tmp_path], ADDRESS_SPACE, timeout=60)
    assert report["options"] == "{'recent': []}"
    assert len(report["warnings"]) == 1 and TOO_LARGE in report["warnings"][0]
    assert report["peak_growth_mb"] < PEAK_GROWTH_MB, report


def legitimate_studies():
    yield "a thousand one-cell sheets", {f"s{i:04d}": pd.DataFrame({"x": [str(i)]})
                                         for i in range(1000)}
    yield "lone surrogates", {os.fsdecode(b"caf\xe9"): pd.DataFrame(
        {"a\ud800b": ["x\udc80y", "z"]}, index=pd.Index(["r\ud800", "s"]))}
    yield "a signalling decimal NaN", {"d": pd.DataFrame(
        {"d": [decimal.Decimal("sNaN"), decimal.Decimal("1.5")]}, dtype=object)}
    yield "calendar frequencies", {freq: pd.DataFrame({"x": [1, 2, 3]}, index=pd.date_range(
        "2020-01-01", periods=3, freq=freq)) for freq in ("MS", "W", "YE", "QE", "B", "SME")}
    yield "byte-swapped numbers", {"b": pd.DataFrame({"i": np.array([1, -2], dtype=">i8"),
                                                      "f": np.array([1.5, 2], dtype=">f8")})}
    yield "periods and intervals", {"p": pd.DataFrame({
        "period": pd.period_range("2020-01", periods=3, freq="M"),
        "week": pd.period_range("2020-01-06", periods=3, freq="W"),
        "interval": pd.interval_range(0, 3), "dates": pd.interval_range(
            pd.Timestamp("2020-01-01"), periods=3, closed="both")})}
    with pd.option_context("future.infer_string", True):
        texts = pd.DataFrame({"s": ["a", None, "\u00e9"], "t": ["x", "y", "z"]})
    yield "pandas' own text type", {"str": texts}
    yield "whole-number categories with a missing value", {"c": pd.DataFrame({
        "c": pd.Categorical([3, None, 12345678901234567]),
        "u": pd.Categorical([2**64 - 1, None, 1], categories=np.array([1, 2**64 - 1], "u8"))})}
    yield "a fixed time zone named with a lone surrogate", {"z": pd.DataFrame({"t": [dt.datetime(
        2020, 1, 1, tzinfo=dt.timezone(dt.timedelta(hours=1), "caf\udce9"))]}, dtype=object)}
    weekly = pd.DatetimeIndex(pd.date_range("2020-01-05", periods=100, freq="W-SUN"))
    yield "a frequency pandas checks date by date", {"w": pd.DataFrame(
        {"x": range(100)}, index=pd.DatetimeIndex(weekly.values, freq=pd.offsets.Week()))}
    shuffled = np.random.default_rng(1).permutation(1000)
    yield "categories and levels out of order", {"o": pd.DataFrame(
        {"c": pd.Categorical(shuffled % 7, categories=shuffled)},
        index=pd.MultiIndex(levels=[shuffled, np.arange(1000)],
                            codes=[np.arange(1000), np.arange(1000)]))}


LEGITIMATE = list(legitimate_studies())


@pytest.mark.parametrize("name, frames", LEGITIMATE, ids=[n for n, _ in LEGITIMATE])
def test_a_legitimate_study_opens_with_the_values_pandas_gives(area, tmp_path, quiet_dialogs, name,
                                                               frames):
    content = pickle.dumps({key: {"table": df} for key, df in frames.items()})
    got = study_as_read(area, content, tmp_path / "study.qvx")
    assert quiet_dialogs[0].calls == []
    want = pd.read_pickle(io.BytesIO(content))
    assert list(got) == list(want)
    for key in want:
        pd.testing.assert_frame_equal(got[key]["table"],
                                      area._prepare_df_for_display(want[key]["table"]))
        for shown, stored in zip(got[key]["table"].dtypes, want[key]["table"].dtypes):
            assert shown == object and (not isinstance(stored, np.dtype) or stored.isnative)


@pytest.mark.parametrize("numbers_beside", [0, 100], ids=["narrow", "wide"])
def test_whole_number_categories_show_whole_numbers_beside_a_missing_value(area, tmp_path,
                                                                          quiet_dialogs,
                                                                          numbers_beside):
    frames = dict(LEGITIMATE)["whole-number categories with a missing value"]
    # A wide table is shown in one piece rather than column by column: its categories too.
    frames = {k: pd.concat([df, pd.DataFrame(np.zeros((len(df), numbers_beside), np.int64))], axis=1)
              for k, df in frames.items()}
    got = study_as_read(area, pickle.dumps({k: {"table": df} for k, df in frames.items()}),
                        tmp_path / "study.qvx")
    shown = got["c"]["table"]
    assert list(shown["c"]) == [3, "", 12345678901234567]
    assert list(shown["u"]) == [2**64 - 1, "", 1]
    assert all(type(v) is int for v in (shown["c"][0], shown["c"][2], shown["u"][0]))


@pytest.mark.parametrize("name, frames", LEGITIMATE[1:], ids=[n for n, _ in LEGITIMATE[1:]])
def test_a_legitimate_study_opens_shows_saves_and_reopens_the_same(area, tmp_path, quiet_dialogs,
                                                                   name, frames):
    first, second = tmp_path / "first.qvx", tmp_path / "second.qvx"
    first.write_bytes(gzip.compress(pickle.dumps({k: {"table": df} for k, df in frames.items()})))
    area.loadStudy(str(first))
    opened = {n: g.model.df.copy() for n, g in area.sheets.items()}
    area.main.update()
    area.doSaveStudy(str(second))
    area.newStudy({}, confirm=False)
    area.loadStudy(str(second))
    assert quiet_dialogs[0].calls == []
    reopened = [g.model.df for g in area.sheets.values()]
    assert len(reopened) == len(opened)
    for before, after in zip(opened.values(), reopened):
        pd.testing.assert_frame_equal(after, before)


def large_studies():
    """Studies pandas writes that open: each saved again holds the same values in another form
    (the display's objects), which must read back within the same bounds."""
    rows = np.arange(1_000_000)
    yield "a million replicate numbers", {"r": pd.DataFrame({"replicate": rows % 4 + 1,
                                                             "x": rows % 7 * 1.5})}
    days = pd.date_range("2020-01-01", periods=600_000, freq="min")
    yield "600,000 rows of two dates", {"d": pd.DataFrame({"a": days, "b": days[::-1]})}
    zoned = days.tz_localize("UTC").tz_convert("Europe/Berlin")
    yield "600,000 rows of two zoned dates", {"z": pd.DataFrame({"a": zoned, "b": zoned[::-1]})}
    yield "a million truth values", {"b": pd.DataFrame({"b": rows % 3 == 0})}
    yield "a million rows of two categories", {"c": pd.DataFrame({
        "a": pd.Categorical(np.where(rows % 2, "low", "high")),
        "b": pd.Categorical(np.where(rows % 3, "control", "dosed"))})}
    yield "a million time spans", {"t": pd.DataFrame({"t": pd.to_timedelta(rows, unit="s")})}
    yield "a million rows under two levels of labels", {"m": pd.DataFrame(
        {"x": rows % 5}, index=pd.MultiIndex.from_arrays([np.where(rows % 2, "low", "high"),
                                                          rows % 10], names=["dose", "rep"]))}


class ShownSheet:
    """What the study writer reads of an open sheet: its frame and display settings."""

    def __init__(self, df):
        self.model = type("Model", (), {"df": df})()


LARGE_STUDIES = list(large_studies())


def opened_as_read(area, path):
    """What `loadStudy` hands on to open of the study at `path` (no sheet is opened)."""
    got = {}
    area._open_qvx_sheets = lambda data, filename: got.update(data) or False
    area.loadStudy(str(path))
    return got


@pytest.mark.parametrize("name, frames", LARGE_STUDIES, ids=[n for n, _ in LARGE_STUDIES])
def test_a_large_study_pandas_writes_opens_saves_and_reopens_equal(area, tmp_path, quiet_dialogs,
                                                                   name, frames):
    content = pickle.dumps({key: {"table": df} for key, df in frames.items()})
    (tmp_path / "first.qvx").write_bytes(content)  # a pickle opens without gzip too
    opened = opened_as_read(area, tmp_path / "first.qvx")
    want = pd.read_pickle(io.BytesIO(content))
    for key in want:
        pd.testing.assert_frame_equal(opened[key]["table"],
                                      area._prepare_df_for_display(want[key]["table"]))
    area.sheets = {key: ShownSheet(entry["table"]) for key, entry in opened.items()}
    area._write_qvx_values(str(tmp_path / "second.qvx"), list(opened))
    reopened = opened_as_read(area, tmp_path / "second.qvx")
    assert quiet_dialogs[0].calls == []
    for key in opened:
        pd.testing.assert_frame_equal(reopened[key]["table"], opened[key]["table"])


@pytest.mark.parametrize("sheets, meta, opens", [(1000, True, True), (1001, False, False)])
def test_a_study_opens_at_most_a_thousand_sheets_whatever_its_meta_entry(
        area, tmp_path, quiet_dialogs, sheets, meta, opens):
    data = {f"s{i:04d}": {"table": pd.DataFrame({"x": [str(i)]})} for i in range(sheets)}
    if meta:
        data["meta"] = {"table": None}
    got = study_as_read(area, pickle.dumps(data), tmp_path / "many.qvx")
    if opens:
        assert len(got) == sheets + meta and quiet_dialogs[0].calls == []
    else:
        [(title, shown)] = [args for args, _ in quiet_dialogs[0].calls]
        assert got == {} and title == "Load Error" and "more sheets than the program opens" in shown


def test_a_save_of_more_sheets_than_a_study_opens_leaves_the_file_as_it_was(area, tmp_path):
    """The read-back before a Save checks what an open checks, the number of sheets too."""
    path = tmp_path / "many.qvx"
    path.write_bytes(b"the user's study")
    area.sheets = {f"s{i:04d}": ShownSheet(pd.DataFrame({"x": [str(i)]})) for i in range(1001)}
    with pytest.raises(ValueError, match="the study holds what a study file cannot keep, so the "
                                         "file was not replaced: .*more sheets than the program"):
        area._write_qvx_values(str(path), list(area.sheets))
    assert path.read_bytes() == b"the user's study"
    area._write_qvx_values(str(path), list(area.sheets)[:1000])
    assert len(pickle.loads(gzip.decompress(path.read_bytes()))) == 1000


def test_a_long_name_in_the_gzip_header_opens(area, tmp_path, quiet_dialogs):
    """The first piece of such a file unpacks to nothing."""
    path = tmp_path / ("n" * 250 + ".qvx")
    with open(path, "wb") as out, gzip.GzipFile(filename=str(path), mode="wb", fileobj=out) as gz:
        gz.write(study_of(s=pd.DataFrame({"a": ["1"]})))
    area.loadStudy(str(path))
    assert quiet_dialogs[0].calls == [] and len(area.sheets) == 1


def test_a_study_that_would_not_read_back_is_refused_before_anything_is_written(
        area, wm, tmp_path, monkeypatch, quiet_dialogs):
    opened = []
    monkeypatch.setattr(wm, "gzip", type("NoGzip", (), {
        "GzipFile": staticmethod(lambda *a, **k: opened.append(a) or pytest.fail("written"))}))
    area.addSheet("odd", pd.DataFrame({"a": [np.arange(2)]}, dtype=object))
    path = tmp_path / "odd.qvx"
    with pytest.raises(ValueError, match="sheet 'odd', column 'a'.*" + NOT_A_CELL):
        area.doSaveStudy(str(path))
    assert opened == [] and not path.exists()
    assert [p for p in tmp_path.rglob("*") if p.name.startswith("odd")] == []


SOURCE = pathlib.Path(__file__).resolve().parent.parent / "workbench_main/files/study_reader/symbols.cpp"
SYMBOLS = re.findall(r'\{"([\w.]+)", "([\w.]+)", Sym::\w+, (?:true|false)\}', SOURCE.read_text())

# Stored values of about a megabyte each, as a list, a text and an array; and a list of 2,000
# whole numbers that share one hash, which a container of them puts in a hash table.
LARGE = {
    "list": EMPTY_LIST + MARK + text("abcdefgh") * 60_000 + b"e",
    "text": text("x" * 1_000_000),
    "array": int_array([1 << 17]),
    "colliding": EMPTY_LIST + MARK + b"".join(num(k) for k in whole_numbers_sharing_a_hash(2_000)) +
    b"e",
}
# Zeros after the end of the stream, which once bought a budget of 24 bytes each.
PADDING = bytes(12 << 20)


def fed_many_times(module, name, large, form):
    """The name of the stream, given one stored large value as its argument 200 times; with
    "padded", followed by PADDING."""
    g = glob(module, name)
    uses = {"call": call(g, get(0)), "pair": call(g, get(0), get(0)), "padded": call(g, get(0)),
            "build": g + b")\x81" + get(0) + BUILD}[form]
    stream = under_meta(LARGE[large] + put(0) + b"0" + items(*[uses] * 200))
    return stream + PADDING if form == "padded" else stream


def test_the_symbol_table_is_found():
    assert len(SYMBOLS) > 80 and ("pandas.core.frame", "DataFrame") in SYMBOLS


def test_every_name_fed_a_large_stored_value_many_times_is_refused_within_the_budget(tmp_path):
    """Generated from the reader's own table of names, so that a builder added later is covered."""
    paths = []
    for module, name in SYMBOLS:
        for large in LARGE:
            for form in ("call", "pair", "build") + (("padded",) if large == "text" else ()):
                path = tmp_path / f"{module}.{name}-{large}-{form}.qvx"
                path.write_bytes(gzip.compress(fed_many_times(module, name, large, form)))
                assert path.stat().st_size < 20_000
                paths.append(path)
    report = open_in_child(paths, timeout=600)
    assert_opened_or_refused(report, refused_only=True)
    for result in report["results"]:
        assert result["seconds"] < 5 * SLOWER, result
    assert max(r["peak_growth_mb"] for r in report["results"]) < PEAK_GROWTH_MB


def column_of(kind, rows, rng):
    """A column of `rows` random values of one kind a study may hold, some of them missing."""
    missing = rng.random(rows) < 0.2
    ints = rng.integers(-10**6, 10**6, rows)
    if kind == "text":
        return pd.Series([None if m else f"t{i}" for m, i in zip(missing, ints)], dtype=object)
    if kind == "int":
        return pd.Series(ints)
    if kind == "float":
        return pd.Series(np.where(missing, np.nan, ints / 7))
    if kind == "bool":
        return pd.Series(ints % 2 == 0)
    if kind in ("dates", "zoned dates"):
        dates = pd.to_datetime(ints, unit="h").where(~missing)
        return dates.tz_localize("Europe/Berlin", ambiguous="NaT", nonexistent="NaT") \
            if kind == "zoned dates" else dates
    if kind == "durations":
        return pd.to_timedelta(ints, unit="s").where(~missing)
    if kind == "category":
        return pd.Series(pd.Categorical([None if m else f"c{i % 5}" for m, i in zip(missing, ints)]))
    if kind in ("Int64", "Float64", "boolean"):
        values = ints if kind == "Int64" else ints / 4 if kind == "Float64" else ints % 2 == 0
        return pd.Series(pd.array(values, dtype=kind)).mask(missing)
    if kind == "string":
        return pd.Series([None if m else f"s{i}" for m, i in zip(missing, ints)], dtype="string")
    if kind == "period":
        return pd.Series(pd.period_range("2000-01", periods=rows, freq="M"))
    if kind == "interval":
        return pd.Series(pd.arrays.IntervalArray.from_breaks(np.sort(np.append(ints, 10**7))))
    raise AssertionError(kind)


KINDS = ["text", "int", "float", "bool", "dates", "zoned dates", "durations", "category", "Int64",
         "Float64", "boolean", "string", "period", "interval"]


@pytest.mark.parametrize("seed", range(4))
def test_every_column_kind_opens_saves_and_reopens_unchanged(area, tmp_path, quiet_dialogs, seed):
    rng = np.random.default_rng(seed)
    frames = {}
    for s in range(3):
        rows = int(rng.integers(0, 40))
        chosen = rng.choice(KINDS, size=int(rng.integers(1, len(KINDS))), replace=False)
        frames[f"s{s}"] = pd.DataFrame({f"{kind} {i}": column_of(kind, rows, rng)
                                        for i, kind in enumerate(chosen)})
    first, second = tmp_path / "first.qvx", tmp_path / "second.qvx"
    first.write_bytes(gzip.compress(pickle.dumps({k: {"table": df} for k, df in frames.items()},
                                                 protocol=int(rng.integers(2, 6)))))
    area.loadStudy(str(first))
    assert quiet_dialogs[0].calls == []
    opened = [g.model.df.copy() for g in area.sheets.values()]
    for shown, frame in zip(opened, frames.values()):
        pd.testing.assert_frame_equal(shown, area._prepare_df_for_display(frame))
    area.doSaveStudy(str(second))
    area.newStudy({}, confirm=False)
    area.loadStudy(str(second))
    assert quiet_dialogs[0].calls == []
    for before, grid in zip(opened, area.sheets.values()):
        pd.testing.assert_frame_equal(grid.model.df, before)
