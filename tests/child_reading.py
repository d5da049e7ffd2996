"""Opening study files in a child process (reader_child.py), and judging what it reports."""
import os

from harness import SANITIZED, SLOWER, run_child  # noqa: F401

CHILD = os.path.join(os.path.dirname(__file__), "reader_child.py")
ADDRESS_SPACE = 2 << 30
# The most a child's peak memory may grow while it reads a small crafted file (MiB). A sanitizer
# build keeps freed memory aside and pads each allocation, which the figure allows for.
PEAK_GROWTH_MB = 300 * (3 if SANITIZED else 1)


def open_in_child(paths, timeout=240):
    """Opens each file with loadStudy in a fresh interpreter of at most 2 GiB of address space;
    its report, or a failed test."""
    return run_child(CHILD, paths, ADDRESS_SPACE, timeout,
                     env={"OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1"})


def assert_opened_or_refused(report, refused_only=False):
    assert report["changed"] == []
    for result in report["results"]:
        # A damaged text may no longer be English: the text check's notice leaves the sheet open.
        notices = [n for n in result["notices"] if n[0] != "Non-English Data"]
        if result["added"] and not refused_only:
            assert notices == [], result
        else:
            assert result["added"] == 0 and len(notices) == 1, result
            title, text_shown = notices[0]
            assert title == "Load Error" and result["path"] in text_shown, result
