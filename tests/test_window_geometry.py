"""Where the main window opens, how it is first revealed and how it is raised."""
import logging

import pytest

import gui_toolbox
from harness import Recorder, pump


def _screen(monkeypatch, app, width, height, limits, chrome=None):
    monkeypatch.setattr(app.main, "winfo_screenwidth", lambda: width, raising=False)
    monkeypatch.setattr(app.main, "winfo_screenheight", lambda: height, raising=False)
    monkeypatch.setattr(gui_toolbox, "dialog_client_limits", lambda main: limits)
    if chrome is None:
        def no_chrome():
            raise OSError("no frame information")
        chrome = no_chrome
    monkeypatch.setattr(gui_toolbox, "_window_outer_chrome", chrome)


@pytest.mark.parametrize("screen, limits, chrome, expected", [
    # The usual full-HD screen with a task bar; the odd remainder 281 is halved downwards.
    ((1920, 1080), (1900, 1000, 0, 0, 1920, 1040), None, "1280x720+312+140"),
    # Two thirds of a small screen is raised to the minimum.
    ((1024, 768), (2000, 2000, 0, 0, 1024, 768), None, "800x600+104+64"),
    # A limit below the minimum wins.
    ((1920, 1080), (700, 1000, 0, 0, 1920, 1040), None, "700x720+602+140"),
    # A work area narrower and lower than the window: placed at its origin.
    ((1920, 1080), (1900, 1000, 50, 30, 1000, 500), None, "1280x720+50+30"),
    # A work area on a monitor left of the primary one keeps its minus sign.
    ((1920, 1080), (1900, 1000, -1920, 0, 1920, 1040), None, "1280x720+-1608+140"),
    # Measured chrome replaces the defaults; a malformed answer keeps them.
    ((1920, 1080), (1900, 1000, 0, 0, 1920, 1040), lambda: (10, 20, 5), "1280x720+315+147"),
    ((1920, 1080), (1900, 1000, 0, 0, 1920, 1040), lambda: (10, 20), "1280x720+312+140"),
    ((1920, 1080), (1900, 1000, 0, 0, 1920, 1040), lambda: [16, 31, 8, 0], "1280x720+312+140"),
    # Limits reported as fractions still give whole pixels; a size limit is never exceeded.
    ((1920, 1080), (1900.0, 1000.0, 0.0, 0.0, 1920.0, 1040.0), None, "1280x720+312+140"),
    ((1920, 1080), (1000.7, 700.9, 0.0, 0.0, 1920.5, 1040.0), None, "1000x700+452+150"),
])
def test_best_geometry(app, monkeypatch, screen, limits, chrome, expected):
    _screen(monkeypatch, app, *screen, list(limits), chrome)
    assert app.getBestGeometry() == expected


@pytest.mark.parametrize("limits", [(1900, 1000, 0, 0, 1920), (1900, 1000, 0, 0, 1920, 1040, 0)])
def test_limits_of_the_wrong_length_reach_the_caller(app, monkeypatch, limits):
    _screen(monkeypatch, app, 1920, 1080, limits)
    with pytest.raises(ValueError):
        app.getBestGeometry()


def test_set_geometry_keeps_and_applies_the_text(app, monkeypatch):
    _screen(monkeypatch, app, 1920, 1080, (1900, 1000, 0, 0, 1920, 1040))
    assert not hasattr(app, "winsize")
    applied = Recorder()
    monkeypatch.setattr(app.main, "geometry", applied, raising=False)
    app.setGeometry()
    assert app.winsize == "1280x720+312+140"
    assert applied.calls == [(("1280x720+312+140",), {})]


def test_set_geometry_keeps_the_text_when_applying_fails(app, monkeypatch):
    _screen(monkeypatch, app, 1920, 1080, (1900, 1000, 0, 0, 1920, 1040))

    def refuse(text):
        raise RuntimeError("refused")
    monkeypatch.setattr(app.main, "geometry", refuse, raising=False)
    with pytest.raises(RuntimeError):
        app.setGeometry()
    assert app.winsize == "1280x720+312+140"


def test_cloaked_first_reveal_shows_the_window(app):
    assert not app.main.winfo_viewable()
    app._show_main_window_once()
    assert pump(app.main, 500, until=lambda: app.main.winfo_viewable())
    assert not getattr(app.main, "_mv_cloaked", False)


def test_fallback_uncloaks_a_flagged_window_and_maps_it(app, monkeypatch):
    cloak = Recorder()
    monkeypatch.setattr(gui_toolbox, "_begin_cloaked_map", lambda main: False)
    monkeypatch.setattr(gui_toolbox, "_set_window_cloak", cloak)
    app.main._mv_cloaked = True
    app._show_main_window_once()
    assert cloak.calls == [((app.main, False), {})]
    assert app.main._mv_cloaked is False
    assert pump(app.main, 500, until=lambda: app.main.winfo_viewable())


def test_failing_cloaked_paint_is_logged_and_falls_back(app, monkeypatch, caplog):
    cloak = Recorder()
    monkeypatch.setattr(gui_toolbox, "_begin_cloaked_map", lambda main: True)

    def broken(main):
        raise RuntimeError("no compositor")
    monkeypatch.setattr(gui_toolbox, "_paint_cloaked_window", broken)
    monkeypatch.setattr(gui_toolbox, "_set_window_cloak", cloak)
    app.main._mv_cloaked = True
    with caplog.at_level(logging.ERROR):
        app._show_main_window_once()
    records = [r for r in caplog.records
               if r.getMessage() == "Could not paint the main window before it was shown"]
    assert len(records) == 1 and records[0].exc_info is not None
    assert cloak.calls == [((app.main, False), {})]
    assert pump(app.main, 500, until=lambda: app.main.winfo_viewable())


def test_successful_paint_skips_the_fallback_but_still_maps(app, monkeypatch):
    cloak = Recorder()
    monkeypatch.setattr(gui_toolbox, "_begin_cloaked_map", lambda main: True)
    monkeypatch.setattr(gui_toolbox, "_paint_cloaked_window", lambda main: None)
    monkeypatch.setattr(gui_toolbox, "_uncloak_finished_window", lambda main: None)
    monkeypatch.setattr(gui_toolbox, "_set_window_cloak", cloak)
    app.main._mv_cloaked = True
    app._show_main_window_once()
    assert cloak.calls == []
    assert pump(app.main, 500, until=lambda: app.main.winfo_viewable())


@pytest.mark.parametrize("set_focus", [False, True])
def test_bring_to_foreground_is_topmost_for_a_moment(app, monkeypatch, set_focus):
    # Without a window manager Tk cannot read a cleared -topmost back, so the calls are watched.
    focus = Recorder()
    monkeypatch.setattr(app.main, "focus_force", focus, raising=False)
    real_attributes = app.main.attributes
    topmost = []

    def attributes(*args):
        if args[:1] == ("-topmost",) and len(args) == 2:
            topmost.append(bool(args[1]))
        return real_attributes(*args)
    monkeypatch.setattr(app.main, "attributes", attributes, raising=False)
    assert not app.main.winfo_ismapped()
    app.bring_to_foreground(set_focus=set_focus)
    pump(app.main, 30)
    assert app.main.winfo_ismapped()
    assert topmost == [True]
    assert len(focus.calls) == (1 if set_focus else 0)
    pump(app.main, 300, until=lambda: len(topmost) == 2)
    assert topmost == [True, False]
