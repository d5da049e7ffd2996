"""Screens of a chosen size and real input: a private virtual display, xdotool, screenshots."""
import contextlib
import os
import select
import subprocess

from harness import outside_program_env, pump


@contextlib.contextmanager
def virtual_screen(width, height, timeout=20):
    """A display of its own, `width` x `height`; yields its DISPLAY name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        env=outside_program_env())
    os.close(write_end)
    try:
        # The server writes its display number once it accepts connections.
        ready, _, _ = select.select([read_end], [], [], timeout)
        number = os.read(read_end, 64).decode().strip() if ready else ""
        if not number:
            raise RuntimeError(f"no virtual screen of {width}x{height} within {timeout} s")
        yield ":" + number
    finally:
        os.close(read_end)
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait(timeout=10)


def xdotool(*args, display=None):
    env = outside_program_env()
    if display:
        env["DISPLAY"] = display
    subprocess.run(["xdotool", *map(str, args)], env=env, check=True, timeout=20)


def pointer_to(widget, x, y):
    """xdotool's arguments that move the pointer to (x, y) inside `widget` (its middle by default)
    and wait until it is there. A pointer already there does not move, and xdotool would wait for
    that move for many seconds."""
    x = widget.winfo_width() // 2 if x is None else x
    y = widget.winfo_height() // 2 if y is None else y
    target = (widget.winfo_rootx() + x, widget.winfo_rooty() + y)
    sync = ["--sync"] if widget.winfo_pointerxy() != target else []
    return ["mousemove", *sync, *target]


def click(widget, x=None, y=None, display=None):
    """A real left click on `widget`, at (x, y) inside it (its middle by default)."""
    xdotool(*pointer_to(widget, x, y), "click", "1", display=display)


def key(name, display=None):
    xdotool("key", name, display=display)


def right_click(widget, x=None, y=None, display=None):
    """A real right click on `widget`, at (x, y) inside it (its middle by default)."""
    xdotool(*pointer_to(widget, x, y), "click", "3", display=display)


def wait_for(widget, condition, ms=3000):
    """Drives the event loop until `condition()` holds, for at most `ms` milliseconds."""
    return pump(widget, ms, until=condition)


def menu_tab_layout(app):
    """Each menu tab's name, place and width, whether it is mapped, and the room its label needs."""
    return [{"name": name, "x": b.winfo_x(), "width": b.winfo_width(), "mapped": bool(b.winfo_ismapped()),
             "label": b._text_label.winfo_reqwidth(), "inner": 2 * max(int(b.cget("corner_radius")), 2)}
            for name, b in app.menu_buttons.items()]


def shown_width(widget, *clips):
    """The pixels of `widget`'s width that show inside each of `clips` (widgets holding it)."""
    left, right = widget.winfo_rootx(), widget.winfo_rootx() + widget.winfo_width()
    for clip in clips:
        left = max(left, clip.winfo_rootx())
        right = min(right, clip.winfo_rootx() + clip.winfo_width())
    return max(0, right - left)


def toolbar_buttons(app, tab):
    """The buttons of a menu tab's toolbar page, left to right."""
    import customtkinter

    page = app.tabs_dict[tab]
    return [w for top in page.winfo_children() for bar in top.winfo_children()
            for w in bar.pack_slaves() if isinstance(w, customtkinter.CTkButton)]


def toolbar_widths(app, tab):
    """[required, shown] of each button of the tab's toolbar, on its page as the notebook shows it
    inside the main window."""
    return [[b.winfo_reqwidth(), shown_width(b, app.notebook, app.main)]
            for b in toolbar_buttons(app, tab)]


def screenshot(path, display=None):
    """The whole screen as a PNG, for a person to look at."""
    env = outside_program_env()
    if display:
        env["DISPLAY"] = display
    subprocess.run(["import", "-window", "root", str(path)], env=env, check=True, timeout=30)
    return path
