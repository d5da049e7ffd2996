"""Test helpers: a bounded timer pump, a dialog recorder and a fresh-interpreter runner."""
import os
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


def run_python(code, env=None, timeout=60):
    """Runs a Python snippet in a fresh interpreter (module loading can't be repeated in-process)."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=full_env, timeout=timeout)


def window_closed(window):
    """True once `window` was destroyed (a destroyed root cannot even be asked)."""
    import tkinter
    try:
        return not window.winfo_exists()
    except tkinter.TclError:
        return True
