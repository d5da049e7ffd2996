"""Faults found in review of the shell, menus, help and command tables."""
import gc
import weakref

from harness import pump


def freed_after_close(wm, use):
    """Builds a main window object, lets `use` work on it, closes the window and tells whether
    the object was freed."""
    app = wm.DRAV()
    use(app)
    pump(app.main, 50)
    ref = weakref.ref(app)
    app.main.destroy()
    del app
    gc.collect()
    return ref() is None


def test_closing_with_the_about_box_open_frees_the_main_window(wm, quiet_dialogs):
    assert freed_after_close(wm, lambda app: app.about())
