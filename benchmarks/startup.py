"""Start-up time: DRAV() to the revealed main window, beside a bare customtkinter window.

Run as `xvfb-run -a .venv/bin/python benchmarks/startup.py [runs]`. Both are measured in the same
process, alternating, and the medians are compared. The main window's time includes the splash,
the 100 ms delay before the start-up sequence (part of the design) and the whole sequence up to
the first reveal; the timers armed after the reveal are not run.
"""
import os
import statistics
import sys
import tempfile
import time

# A private home folder: the start-up writes its configuration folder there.
os.environ["HOME"] = tempfile.mkdtemp(prefix="morvane-bench-")

import customtkinter as ctk  # noqa: E402

import workbench_main  # noqa: E402


def bare_window_seconds():
    start = time.perf_counter()
    root = ctk.CTk()
    ctk.CTkFrame(root).pack(fill="both", expand=True)
    root.update()
    while not root.winfo_viewable():
        root.update()
    elapsed = time.perf_counter() - start
    root.destroy()
    return elapsed


def end(main):
    for pending in main.tk.splitlist(main.tk.call("after", "info")):
        main.after_cancel(pending)
    main.destroy()


def main_window_seconds():
    revealed = {}
    start = time.perf_counter()
    app = workbench_main.DRAV()
    reveal = app._show_main_window_once

    def timed_reveal():
        reveal()
        app.main.update()
        revealed["at"] = time.perf_counter()
        # End right after the sequence: no warm-up, no update check.
        app.main.after_idle(lambda: end(app.main))

    app._show_main_window_once = timed_reveal
    app.start()
    if "at" not in revealed:
        raise SystemExit("the main window was never revealed")
    return revealed["at"] - start


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    bare_window_seconds()  # first Tk start-up in the process pays for font and theme loading
    bare, full = [], []
    for _ in range(runs):
        bare.append(bare_window_seconds())
        full.append(main_window_seconds())
    b, f = statistics.median(bare), statistics.median(full)
    print(f"runs: {runs}")
    print(f"bare customtkinter window with one frame: median {b * 1000:.1f} ms "
          f"(min {min(bare) * 1000:.1f}, max {max(bare) * 1000:.1f})")
    print(f"DRAV() to revealed main window:          median {f * 1000:.1f} ms "
          f"(min {min(full) * 1000:.1f}, max {max(full) * 1000:.1f})")
    print(f"ratio main window / bare window: {f / b:.1f} "
          f"(without the fixed 100 ms start-up delay: {(f - 0.1) / b:.1f})")


if __name__ == "__main__":
    main()
