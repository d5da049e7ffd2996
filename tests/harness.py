"""Test helpers: a bounded timer pump, a dialog recorder, fresh-interpreter runners and the
start-up run directly."""
import json
import os
import resource
import subprocess
import sys
import time


def pump(widget, ms=50, until=None):
    """Drive the Tk event loop for about `ms` milliseconds, or until `until()` holds.

    Returns the last value of `until()` (or None). The loop is bounded in time, never open-ended.
    """
    deadline = time.monotonic() + ms / 1000.0
    result = None
    while True:
        widget.update()
        if until is not None:
            result = until()
            if result:
                return result
        if time.monotonic() >= deadline:
            return result
        time.sleep(0.002)


class Recorder:
    """Stands in for a dialog or companion function: records each call and answers from a queue."""

    def __init__(self, *answers, default=None):
        self.calls = []
        self.answers = list(answers)
        self.default = default

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        if self.answers:
            answer = self.answers.pop(0)
            return answer(*args, **kwargs) if callable(answer) else answer
        return self.default

    @property
    def titles(self):
        return [args[0] if args else kwargs.get("title") for args, kwargs in self.calls]


def outside_program_env(env=None):
    """The environment for a program other than Python (an office suite, the X tools): without the
    sanitizer runtime that a sanitizer build's test run preloads for Python."""
    env = dict(os.environ if env is None else env)
    env.pop("LD_PRELOAD", None)
    return env


def run_python(code, env=None, timeout=60):
    """Runs a Python snippet in a fresh interpreter (module loading can't be repeated in-process)."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=full_env, timeout=timeout)


# A test run against the module built under the sanitizers (`make sanitize-test`): such a build
# runs several times slower, so what a test allows a child in time is scaled by SLOWER.
SANITIZED = bool(os.environ.get("MORVANE_SANITIZED"))
SLOWER = 4 if SANITIZED else 1


def run_child(script, args, address_space, timeout, env=None):
    """Runs a test script on `args` in a fresh interpreter that may hold at most `address_space`
    bytes and run `timeout` seconds, so that a crash or a runaway cannot take the test runner down.
    Returns the JSON object the script printed last, or fails the test."""
    import pytest

    child_env = dict(os.environ, **(env or {}))
    if SANITIZED:
        # The sanitizer's shadow memory does not fit in an address-space limit: its own limit on
        # resident memory bounds the child instead, and ends it as a crash when passed.
        child_env["ASAN_OPTIONS"] = (child_env.get("ASAN_OPTIONS", "") +
                                     f":hard_rss_limit_mb={address_space >> 20}")
        timeout *= SLOWER

    def limit():
        if not SANITIZED:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
    try:
        done = subprocess.run([sys.executable, script, *map(str, args)], preexec_fn=limit,
                              env=child_env, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{os.path.basename(script)} did not end within {timeout} s")
    assert done.returncode == 0, f"the child process died ({done.returncode}): {done.stderr[-2000:]}"
    return json.loads(done.stdout.strip().splitlines()[-1])


def run_start_up(app, studyfile=None, excel=None, csv=None, settle=30):
    """The delayed start-up, run directly, then a short pump (`settle` ms) so the window settles."""
    app.setConfigDir()
    app.setup_main_window(studyfile, excel, csv)
    if not window_closed(app.main):
        pump(app.main, settle)
    return app


def window_closed(window):
    """True once `window` was destroyed (a destroyed root cannot even be asked)."""
    import tkinter
    try:
        return not window.winfo_exists()
    except tkinter.TclError:
        return True
