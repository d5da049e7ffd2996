"""What a small study file can make the program hold and do is bounded: crafted files are read in
a child process under an address-space limit and a time limit, and each ends in its sheets or in
the "Load Error" notice naming it."""
import gzip

import pytest

from child_reading import assert_opened_or_refused, open_in_child
from pickle_craft import (FALSE, any_text, block, frame, int_array, mapping, object_array,
                          plain_index, range_index, sheets, slice_of)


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
