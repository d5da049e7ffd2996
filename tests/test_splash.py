"""The splash window and the start-up progress bar."""
import logging
import os

import pytest
from PIL import Image

import gui_toolbox
from harness import Recorder, pump


def logo_path():
    return gui_toolbox.resource_path("drav/resources/logo_1.png")


def write_logo(width, height):
    path = logo_path()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    Image.new("RGB", (width, height), "#3366AA").save(path)
    return path


class CropSpy:
    """Wraps the flattened logo so that the crop box can be checked."""

    def __init__(self, image, boxes):
        self._image, self._boxes = image, boxes

    def __getattr__(self, name):
        return getattr(self._image, name)

    def crop(self, box):
        self._boxes.append(tuple(box))
        return self._image.crop(box)


@pytest.fixture
def crop_boxes(monkeypatch, wm):
    boxes = []
    flatten = wm.flatten_logo_on_white
    monkeypatch.setattr(wm, "flatten_logo_on_white", lambda image: CropSpy(flatten(image), boxes))
    return boxes


def splash_size(app):
    app.splash.update_idletasks()
    size = app.splash.geometry().split("+")[0]
    return tuple(int(v) for v in size.split("x"))


@pytest.mark.parametrize("width, box", [(500, (71, 0, 429, 120)), (359, (0, 0, 358, 120)),
                                        (358, None), (200, None)])
def test_logo_is_cut_to_the_body_and_sizes_the_splash(app, crop_boxes, width, box):
    write_logo(width, 120)
    app.show_splash_screen()
    assert crop_boxes == ([box] if box else [])
    assert app.img.width() == min(width, 358) and app.img.height() == 120
    assert str(app.img) in app.label.cget("image")
    assert splash_size(app) == (360, 192)
    assert app.splash.overrideredirect()
    assert app.splash.cget("fg_color") == app.MENU_LINE_COLOR


def test_a_logo_that_fails_shows_the_name(app, monkeypatch, wm, caplog):
    path = logo_path()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as broken:
        broken.write(b"not an image")
    fonts = Recorder(default=("DejaVu Sans", 24, "bold"))
    monkeypatch.setattr(wm, "gui_font", fonts)
    with caplog.at_level(logging.ERROR):
        app.show_splash_screen()
    assert app.img is None and not hasattr(app, "label")
    lines = [r.getMessage() for r in caplog.records if r.levelno == logging.ERROR]
    assert len(lines) == 1 and lines[0].startswith("Failed to load splash image: ")
    assert fonts.calls == [((24, "bold"), {})]
    body = app.splash.winfo_children()[0]
    texts = [w.cget("text") for w in body.winfo_children() if w.winfo_class() == "TLabel"]
    assert texts == ["Morvane"]
    assert splash_size(app) == (360, 272)


def test_no_logo_file_means_no_splash(app, monkeypatch, wm):
    os.remove(logo_path())
    marker = object()
    app.progress_manager = marker
    app.show_splash_screen()
    assert app.splash is None and app.progress_manager is marker
    assert not hasattr(app, "img") and not hasattr(app, "bg")


def test_splash_applies_styles_once_and_starts_its_bar(app, monkeypatch, wm):
    write_logo(100, 50)
    styles = Recorder(default="white")
    monkeypatch.setattr(wm, "applyStyles", styles)
    app.show_splash_screen()
    assert styles.calls == [((app.main,), {})] and app.bg == "white"
    bar = app.progress_manager
    assert isinstance(bar, wm.ProgressManager)
    app.bg = "kept"
    app.show_splash_screen()
    assert len(styles.calls) == 1 and app.bg == "kept"


def test_splash_reports_zero_with_the_loading_caption(app, monkeypatch, wm):
    write_logo(100, 50)
    updates = []

    class Bar:
        def __init__(self, parent, side):
            self.parent, self.side = parent, side

        def start(self, **settings):
            self.settings = settings

        def update(self, value, caption):
            updates.append((value, caption))

    monkeypatch.setattr(wm, "ProgressManager", Bar)
    app.show_splash_screen()
    assert app.progress_manager.side == "top"
    assert app.progress_manager.settings == dict(title="Loading...", width=300, height=3,
                                                 mode="determinate", label_position="below",
                                                 center_contents=True)
    assert updates == [(0, "Loading...")]


@pytest.mark.parametrize("fails_in", ["create", "start"])
def test_a_failing_bar_ends_the_splash_quietly(app, monkeypatch, wm, fails_in):
    write_logo(100, 50)
    centred = Recorder()
    monkeypatch.setattr(wm, "center_window", centred)
    former = object()
    app.progress_manager = former

    class Bar:
        def __init__(self, parent, side):
            if fails_in == "create":
                raise RuntimeError("no bar")

        def start(self, **settings):
            raise RuntimeError("no start")

    monkeypatch.setattr(wm, "ProgressManager", Bar)
    app.show_splash_screen()
    assert centred.calls == []
    assert app.splash.winfo_exists()
    if fails_in == "create":
        assert app.progress_manager is former
    else:
        assert isinstance(app.progress_manager, Bar)


class CaptionBar:
    def __init__(self):
        self.calls = []

    def update(self, value, caption):
        self.calls.append((value, caption))


def test_update_progress_caption_follows_the_splash(app):
    bar = CaptionBar()
    app.progress_manager = bar
    app.splash = object()  # not a window: the test fails, the caption stays
    app.update_progress(20, "Step")
    import customtkinter as ctk

    app.splash = ctk.CTkToplevel(app.main)
    app.update_progress(40, "Setting up user interface...")
    app.splash.destroy()
    app.update_progress(40, "Setting up user interface...")
    app.update_progress(50)
    app.splash = None
    app.update_progress(60, "Done")
    assert bar.calls == [(20, "Step"), (40, "Loading..."), (40, "Setting up user interface..."),
                         (50, ""), (60, "Done")]


def test_update_progress_without_a_bar_does_nothing(app):
    app.progress_manager = None
    app.update_progress(30, "x")


def test_update_progress_passes_on_an_error_of_the_bar(app):
    class Broken:
        def update(self, value, caption):
            raise ValueError("bar gone")

    app.progress_manager = Broken()
    with pytest.raises(ValueError):
        app.update_progress(30, "x")


def test_splash_is_shown_centred_and_painted(app):
    write_logo(300, 100)
    app.show_splash_screen()
    pump(app.main, 100)
    assert app.splash.winfo_viewable()
    w, h = splash_size(app)
    x, y = (int(v) for v in app.splash.geometry().split("+")[1:])
    assert abs(x - (app.main.winfo_screenwidth() - w) // 2) <= 1
    assert abs(y - (app.main.winfo_screenheight() - h) // 2) <= 1
