"""The options file ~/.drav/app.p: reading with defaults, writing through a temporary file."""
import logging
import os
import pickle

import pytest


@pytest.fixture
def opts(app):
    app.setConfigDir()
    return app, os.path.join(app.configpath, "app.p")


def test_missing_file_gives_the_default_silently_and_the_next_save_creates_it(opts, caplog):
    app, path = opts
    app.loadAppOptions()
    assert app.appoptions == {"recent": []} and caplog.records == []
    app.saveAppOptions()
    with open(path, "rb") as f:
        assert pickle.load(f) == {"recent": []}


@pytest.mark.parametrize("content, warned", [
    (pickle.dumps([1, 2]), False),
    (b"", True),
    (b"\x80\x05garbage", True),
    (pickle.dumps({"recent": [1]})[:-3], True),
    (pickle.dumps(os.system), True),
])
def test_unreadable_or_foreign_content_gives_the_default(opts, caplog, content, warned):
    app, path = opts
    with open(path, "wb") as f:
        f.write(content)
    app.loadAppOptions()
    assert app.appoptions == {"recent": []}
    lines = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]
    assert bool(lines) is warned
    if warned:
        assert lines[0].startswith("Could not load app options file, resetting to default: ")


class Runs:
    def __reduce__(self):
        return (os.system, ("touch RAN",))


def test_an_empty_file_is_reported_with_the_end_of_file_text(opts, caplog):
    app, path = opts
    open(path, "wb").close()
    app.loadAppOptions()
    assert app.appoptions == {"recent": []}
    assert [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING] == [
        "Could not load app options file, resetting to default: Ran out of input"]


def test_a_file_that_would_run_code_is_refused(opts, tmp_path, monkeypatch, caplog):
    app, path = opts
    monkeypatch.chdir(tmp_path)
    with open(path, "wb") as f:
        pickle.dump({"recent": [Runs()]}, f)
    app.loadAppOptions()
    assert not (tmp_path / "RAN").exists() and app.appoptions == {"recent": []}
    assert "Could not load app options file" in caplog.text


def test_a_folder_in_place_of_the_file_gives_the_default(opts):
    app, path = opts
    os.mkdir(path)
    app.loadAppOptions()
    assert app.appoptions == {"recent": []}


def test_recent_is_cut_to_ten_and_other_keys_are_dropped_on_write(opts):
    app, path = opts
    recent = [f"f{i}.qvx" for i in range(12)] + [{"set": {1, 2}}, (1j, b"x")]
    with open(path, "wb") as f:
        pickle.dump({"recent": recent, "other": 1}, f, protocol=2)
    app.loadAppOptions()
    assert app.appoptions == {"recent": recent, "other": 1}
    app.saveAppOptions()
    with open(path, "rb") as f:
        assert pickle.load(f) == {"recent": recent[:10]}
    assert app.appoptions["recent"] == recent
    app.appoptions = {"other": 2}
    app.saveAppOptions()
    app.loadAppOptions()
    assert app.appoptions == {"recent": []}


def test_failed_save_is_logged_and_keeps_the_previous_file(opts, caplog):
    app, path = opts
    app.appoptions = {"recent": ["a"]}
    app.saveAppOptions()
    with open(path, "rb") as f:
        before = f.read()
    app.appoptions = {"recent": [lambda: None]}
    app.saveAppOptions()
    with open(path, "rb") as f:
        assert f.read() == before
    assert os.listdir(app.configpath) == ["app.p"]
    assert any(r.levelno == logging.ERROR and
               r.getMessage().startswith("Failed to save app options: ") for r in caplog.records)


@pytest.mark.skipif(os.geteuid() == 0, reason="root writes into read-only folders")
def test_unwritable_folder_is_logged(opts, caplog):
    app, path = opts
    os.chmod(app.configpath, 0o500)
    try:
        app.appoptions = {"recent": []}
        app.saveAppOptions()
    finally:
        os.chmod(app.configpath, 0o700)
    assert "Failed to save app options: " in caplog.text


def test_unwritable_target_is_logged(app, tmp_path, caplog):
    app.configpath = str(tmp_path / "no" / "such" / "folder")
    app.appoptions = {"recent": []}
    app.saveAppOptions()
    assert "Failed to save app options: " in caplog.text


@pytest.mark.parametrize("content, kept", [
    ({"recent": ["a.qvx", 1, 2.5, None, True, (1, "x"), b"raw", bytearray(b"b"), {1, 2},
                 frozenset({3}), 1 + 2j, 10**40], "other": {"k": [[]]}}, True),
    ({"recent": [__import__("pandas").DataFrame({"a": [1]})]}, False),
    ({"recent": [__import__("datetime").date(2020, 1, 1)]}, False),
])
@pytest.mark.parametrize("protocol", [2, 5])
def test_the_options_file_holds_plain_values_only(opts, caplog, content, kept, protocol):
    app, path = opts
    with open(path, "wb") as f:
        pickle.dump(content, f, protocol=protocol)
    app.loadAppOptions()
    assert app.appoptions == (content if kept else {"recent": []})
    warned = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]
    assert (warned == []) is kept
    if not kept:
        assert "refused to load" in warned[0]
