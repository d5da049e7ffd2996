"""What a small study file can make the program hold and do is bounded: crafted files are read in
a child process under an address-space limit and a time limit, and each ends in its sheets or in
the "Load Error" notice naming it."""
import gzip
import pickle
import pickletools
import random

import numpy as np
import pandas as pd

from child_reading import PEAK_GROWTH_MB, SLOWER, assert_opened_or_refused, open_in_child
from pickle_craft import (BUILD, FALSE, MARK, NONE, any_text, block, call, damage, dtype, frame,
                          get, glob, int_array, items, mapping, ndarray, object_array,
                          pandas_numbers_sharing_a_hash, plain_index, plain_state, put,
                          range_index, sheets, slice_of, text, tup, tuples_sharing_a_hash,
                          under_meta, whole_numbers_sharing_a_hash)

TOO_LARGE = "larger than the reader accepts"


def crafted(tmp_path, cases):
    paths = []
    for name, content in cases.items():
        path = tmp_path / (name.replace(" ", "_") + ".qvx")
        path.write_bytes(gzip.compress(content))
        paths.append(path)
    return paths


def notices_by_file(report):
    return {r["path"].rsplit("/", 1)[1]: r["notices"][0][1] for r in report["results"]}


# Errors of other kinds than the reader's own refusals: memory that runs out in C++, a reason
# that cannot be written as UTF-8.
ODD_ERRORS = {
    "column axis of 2**42": sheets(frame([], range_index(2**42), range_index(1))),
    "forty blocks of 2**24 columns": sheets(frame(
        [block(int_array([1, 1]), slice_of(0, 1 << 24)) for _ in range(40)],
        range_index(2), range_index(1))),
    "lone surrogate label": sheets(frame(
        [block(int_array([2, 1]), slice_of(0, 2))],
        plain_index(object_array(any_text("\udc80"), any_text("\udc80"))), range_index(1),
        _flags=mapping(allows_duplicate_labels=FALSE))),
}


def test_every_error_ends_in_the_notice_naming_the_file(tmp_path):
    report = open_in_child(crafted(tmp_path, ODD_ERRORS), timeout=120)
    assert_opened_or_refused(report, refused_only=True)
    shown = notices_by_file(report)
    assert "\ufffd" in shown["lone_surrogate_label.qvx"]


def one_column(cells, rows):
    """A table of one text-labelled column holding the given object array."""
    return frame([block(cells, slice_of(0, 1))], plain_index(object_array(text("c"))),
                 range_index(rows))


def tables_on_one_manager(count):
    manager = call_manager() + put(0)
    made = [glob("pandas.core.frame", "DataFrame") + put(1) + b")\x81" +
            mapping(_mgr=manager, _typ=text("dataframe")) + BUILD]
    made += [get(1) + b")\x81" + mapping(_mgr=get(0), _typ=text("dataframe")) + BUILD] * (count - 1)
    return under_meta(items(*made))


def call_manager():
    return (glob("pandas.core.internals.managers", "BlockManager") +
            tup(tup(), items(range_index(0), range_index(0))) + b"R")


def empty_columns(count):
    cells = ndarray([count, 0], dtype("O8", plain_state("|", flags=63)), items())
    return frame([block(cells, slice_of(0, count))], range_index(count), range_index(0))


# Sizes claimed before the data, and shared parts used many times: each is refused (or opened)
# in a few seconds and within the child's address space.
SWAMPING = {
    "600 tables over one 8 MB array": sheets(*[
        frame([block(int_array([1, 1 << 20]) + put(0) if i == 0 else get(0), slice_of(0, 1))],
              range_index(1), range_index(1 << 20)) for i in range(600)]),
    "4 MB text in 2,000 cells": sheets(one_column(
        object_array(text("x" * (4 << 20)) + put(0), *[get(0)] * 1999), 2000)),
    "100,000-item tuple in 20,000 cells": sheets(one_column(
        object_array(MARK + NONE * 100_000 + b"t" + put(0), *[get(0)] * 19_999), 20_000)),
    "900,000 tables on one manager": tables_on_one_manager(900_000),
    "a million columns and no rows": sheets(empty_columns(10**6)),
}


def test_what_a_small_file_can_make_the_program_do_is_bounded(tmp_path):
    paths = crafted(tmp_path, SWAMPING)
    assert all(p.stat().st_size < 200_000 for p in paths)
    report = open_in_child(paths, timeout=240)
    assert_opened_or_refused(report, refused_only=True)
    for result in report["results"]:
        assert result["seconds"] < 20 * SLOWER, result
        assert "larger than the reader accepts" in result["notices"][0][1] or \
            "more columns than the program opens" in result["notices"][0][1], result


def test_a_wide_empty_table_and_trailing_empty_gzip_members_open(tmp_path):
    wide = tmp_path / "wide.qvx"
    wide.write_bytes(gzip.compress(sheets(empty_columns(16_384))))
    members = tmp_path / "members.qvx"
    members.write_bytes(gzip.compress(sheets(one_column(object_array(text("a")), 1))) +
                        gzip.compress(b"") * 500_000)
    report = open_in_child([wide, members], timeout=240)
    assert_opened_or_refused(report)
    assert [r["added"] for r in report["results"]] == [1, 1]
    assert all(r["seconds"] < 30 * SLOWER for r in report["results"]), report["results"]


def test_a_gzip_trailer_is_believed_only_as_far_as_the_bytes_there(tmp_path):
    """The unpacked size a gzip trailer claims makes room ahead: a claim of 4 GiB on a file of a
    few hundred kB holds none of it, and the file is refused as the damaged stream it is."""
    rng = random.Random(3)
    cells = [text("".join(rng.choice("abcdefghij") for _ in range(40))) for _ in range(20_000)]
    packed = gzip.compress(sheets(one_column(object_array(*cells), len(cells))))
    true = tmp_path / "true.qvx"
    true.write_bytes(packed)
    lying = tmp_path / "lying.qvx"
    lying.write_bytes(packed[:-4] + (2**32 - 1).to_bytes(4, "little"))
    report = open_in_child([true, lying])
    assert_opened_or_refused(report)
    assert [r["added"] for r in report["results"]] == [1, 0]
    assert all(r["peak_growth_mb"] < 100 for r in report["results"]), report["results"]


def multi_index(levels, codes):
    return call(glob("pandas.core.indexes.base", "_new_Index"),
                glob("pandas.core.indexes.multi", "MultiIndex"),
                mapping(levels=items(*levels), codes=items(*codes), sortorder=NONE,
                        names=items(*[NONE] * len(levels))))


def test_a_multi_level_index_weighs_its_levels_once(tmp_path):
    """40 levels whose codes are one array of 1 MB take 40 MB of the reader's 64 MB: the index
    opens, and one twice as many levels is refused."""
    def levels(count):
        codes = [int_array([1 << 17]) + put(0)] + [get(0)] * (count - 1)
        return under_meta(multi_index([range_index(1)] * count, codes))

    paths = crafted(tmp_path, {"forty": levels(40), "eighty": levels(80)})
    report = open_in_child(paths)
    shown = {r["path"].rsplit("/", 1)[1]: r["notices"] for r in report["results"]}
    assert shown["forty.qvx"] == []
    assert "larger than the reader accepts" in shown["eighty.qvx"][0][1]


def mutated(data, rng):
    """One mutation of a pickle: bytes flipped, cut short, a piece repeated or dropped, a memo
    reference pointed at another stored value, or a run of whole opcodes copied elsewhere (a
    shared part used where it does not belong)."""
    out = bytearray(data)
    how = rng.randrange(7)
    if how < 4:
        damage(out, how, rng, longest=60, most_repeats=3)
    else:
        ops = [(op.name, pos) for op, _, pos in pickletools.genops(data)]
        if how == 6:
            return stored_value_handed_on(data, ops, rng)
        if how == 4:
            gets = [pos for name, pos in ops if name == "BINGET"]
            for pos in rng.sample(gets, min(len(gets), rng.randint(1, 3))):
                out[pos + 1] = rng.randrange(256)
        else:
            first, last = sorted(rng.sample(range(len(ops)), 2))
            piece = data[ops[first][1]:ops[last][1]]
            at = ops[rng.randrange(len(ops))][1]
            out[at:at] = piece
    return bytes(out)


def stored_value_handed_on(data, ops, rng):
    """A stored value (a memo reference) put in place of the last argument of a call, or of the
    state of a BUILD: every builder is fed values stored for another."""
    stores, targets = 0, []
    for name, pos in ops:
        if name in ("PUT", "BINPUT", "LONG_BINPUT", "MEMOIZE"):
            stores += 1
        elif name in ("REDUCE", "BUILD", "TUPLE1", "TUPLE2", "TUPLE3") and stores:
            targets.append((pos, stores))
    out = bytearray(data)
    for pos, stores in sorted(rng.sample(targets, min(len(targets), rng.randint(1, 3))),
                              reverse=True):
        k = rng.randrange(stores)
        fetch = b"h" + bytes([k]) if k < 256 else b"j" + k.to_bytes(4, "little")
        out[pos:pos] = b"0" + fetch
    return bytes(out)


def test_damaged_studies_of_every_column_kind_open_or_are_refused(tmp_path):
    from test_study_reader import SHAPES
    rng = random.Random(17)
    kinds = [(name, frame) for name, frame in SHAPES if len(frame.columns)]
    paths = []
    for protocol in (2, 3, 4, 5):
        for i in range(150):
            chosen = rng.sample(kinds, 2)
            good = pickle.dumps({name: {"table": frame} for name, frame in chosen}, protocol=protocol)
            path = tmp_path / f"p{protocol}-{i}.qvx"
            content = mutated(good, rng)
            path.write_bytes(gzip.compress(content) if i % 2 else content)
            paths.append(path)
    report = open_in_child(paths, timeout=400)
    assert_opened_or_refused(report)
    outcomes = [r["added"] > 0 for r in report["results"]]
    assert any(outcomes) and not all(outcomes)


def cell_of(value):
    return pickle.dumps({"s": {"table": pd.DataFrame({"c": [value]}, dtype=object)}})


def attributes_of(keys, columns):
    frame = pd.DataFrame(np.zeros((1, columns), dtype=np.int8))
    frame.attrs = dict.fromkeys(keys)
    return pickle.dumps({"s": {"table": frame}})


def ranges_sharing_a_hash(count):
    """Unnamed ranges (start, stop, 1) whose triples, as (1, start, stop, 1), share one hash."""
    ranges = [range_index(stop, start=start) for _, start, stop, _ in
              tuples_sharing_a_hash(count, fixed_before=(1,), fixed_after=(1,))]
    return under_meta(items(*ranges))


def shuffled(values):
    out = list(values)
    random.Random(5).shuffle(out)
    return out


def categories_of(labels):
    return pickle.dumps({"s": {"table": pd.DataFrame({"c": pd.Categorical.from_codes(
        [0, 1], categories=pd.Index(labels, dtype=None if isinstance(labels, np.ndarray) else object))})}})


def level_of(labels):
    index = pd.MultiIndex(levels=[labels, [0]], codes=[[0, 1], [0, 0]])
    return pickle.dumps({"s": {"table": pd.DataFrame({"a": [1, 2]}, index=index)}})


def unique_rows_of(labels):
    frame = pd.DataFrame({"a": np.zeros(len(labels), dtype=np.int8)}, index=labels)
    return pickle.dumps({"s": {"table": frame.set_flags(allows_duplicate_labels=False)}})


def numbers_among_zeros(count):
    """`count` numbers pandas hashes alike, with zeros at every place the display samples for
    repeated numbers (one in a thousand), so that it takes them for repeated numbers."""
    numbers = np.array(pandas_numbers_sharing_a_hash(count), dtype=np.int64)
    numbers[::count // 1024] = 0
    return numbers


BUCKET = np.array(pandas_numbers_sharing_a_hash(60_000), dtype=np.int64)
# Keys chosen to share one hash, where the reader or pandas puts them in a hash table: each table
# is charged the probes its shared hashes cost, or refused before it is built.
COLLIDING = {
    "a set of 20,000 whole numbers beyond 61 bits": (
        cell_of(set(whole_numbers_sharing_a_hash(20_000))), TOO_LARGE),
    "a set of 20,000 tuples solved for one hash": (
        cell_of(frozenset(tuples_sharing_a_hash(20_000))), TOO_LARGE),
    "attributes of 1,400 such keys, copied for 100 columns": (
        attributes_of(whole_numbers_sharing_a_hash(1_400), 100), TOO_LARGE),
    "categories of 20,000 such whole numbers out of order": (
        categories_of(shuffled(whole_numbers_sharing_a_hash(20_000))), TOO_LARGE),
    "categories of 60,000 numbers pandas hashes alike, out of order": (
        categories_of(np.array(shuffled(BUCKET))), TOO_LARGE),
    "a level of 60,000 such numbers out of order": (level_of(np.array(shuffled(BUCKET))), TOO_LARGE),
    "60,000 such row labels that may not repeat": (
        unique_rows_of(pd.Index(shuffled(BUCKET))), TOO_LARGE),
    # Opened: the registry of axes keeps ranges in order, and the display finds distinct dates by
    # sorting them.
    "20,000 ranges whose triples share a hash": (ranges_sharing_a_hash(20_000), None),
    "200,000 dates pandas hashes alike": (pickle.dumps({"s": {"table": pd.DataFrame({"d": np.array(
        pandas_numbers_sharing_a_hash(200_000), dtype=np.int64).view("M8[ns]")})}}), None),
    "200,000 such numbers among zeros where the display looks for repeats": (
        pickle.dumps({"s": {"table": pd.DataFrame({"n": numbers_among_zeros(200_000)})}}), None),
}


def test_keys_chosen_to_share_a_hash_cost_what_their_tables_do(tmp_path):
    report = open_in_child(crafted(tmp_path, {n: c for n, (c, _) in COLLIDING.items()}), timeout=300)
    assert report["changed"] == []
    for (name, (_, reason)), result in zip(COLLIDING.items(), report["results"]):
        assert result["seconds"] < 5 * SLOWER and result["peak_growth_mb"] < PEAK_GROWTH_MB, result
        if reason is None:
            assert result["notices"] == [], (name, result)
        else:
            assert result["added"] == 0 and len(result["notices"]) == 1, (name, result)
            assert result["notices"][0][0] == "Load Error" and reason in result["notices"][0][1]


def index_stream(index, values=None, week_without_day=False):
    """A study whose one table has `index` as its rows, pickled as pandas pickles it, with the
    dates' numbers then replaced by `values` (the frequency left as it was), and a weekly frequency
    told no weekday, as a file may hold them."""
    stream = pickle.dumps({"s": {"table": pd.DataFrame({"x": np.zeros(len(index), np.int8)},
                                                       index=index)}}, protocol=3)
    if values is not None:
        old = index.asi8.tobytes()
        assert stream.count(old) == 1
        stream = stream.replace(old, np.asarray(values, dtype=np.int64).tobytes())
    if week_without_day:
        at = stream.index(b"Week\n", stream.index(b"tslibs.offsets"))
        args = stream.index(b"K\x01\x89K\x06\x87", at)  # Week(1, False, 6)
        stream = stream[:args] + b"K\x01\x89N\x87" + stream[args + 6:]
    return stream


def month_ends(count):
    months = np.arange(count).astype("m8[M]") + np.datetime64("2000-02", "M")
    return pd.DatetimeIndex((months.astype("M8[D]") - np.timedelta64(1, "D")).astype("M8[s]"),
                            freq="ME")


def seconds(count):
    return pd.DatetimeIndex(np.arange(count).astype("M8[s]"), freq="s")


def sundays(count):
    return pd.DatetimeIndex(np.datetime64("2000-01-02") + 7 * np.arange(count).astype("m8[D]"),
                            freq="W-SUN")


def moved_last(index):
    values = index.asi8.copy()
    values[-1] += 1
    return values


FREQUENCIES = {
    # pandas would make each of the million dates one at a time before it refused them.
    "a million month ends, the last one moved": (index_stream(
        month_ends(1_000_000), moved_last(month_ends(1_000_000))), "date, time or time zone"),
    # Steps that pandas hashes alike: its search for the frequency they follow grows with their
    # square.
    "60,000 steps pandas hashes alike, said to be seconds": (index_stream(
        seconds(60_000), np.cumsum(BUCKET)), "date, time or time zone"),
    # Dates that follow a week of no weekday, which pandas cannot infer and so makes one at a time:
    # each date is weighed.
    "a million weeks of no weekday": (index_stream(sundays(1_000_000), week_without_day=True),
                                      TOO_LARGE),
}


def test_a_date_index_is_checked_against_its_frequency_at_the_cost_of_its_dates(tmp_path):
    report = open_in_child(crafted(tmp_path, {n: c for n, (c, _) in FREQUENCIES.items()}),
                           timeout=300)
    assert_opened_or_refused(report, refused_only=True)
    for (name, (_, reason)), result in zip(FREQUENCIES.items(), report["results"]):
        assert reason in result["notices"][0][1], (name, result)
        assert result["seconds"] < 5 * SLOWER and result["peak_growth_mb"] < PEAK_GROWTH_MB, result
