"""Help commands: web pages, support mails, user manual, watermark set-up, About box, validation kit."""
import logging
import os
import textwrap

import pytest
from PIL import Image

import gui_toolbox
import settings_store
import upgrade_manager
from harness import Recorder, pump, run_python


@pytest.fixture
def browser(monkeypatch, wm):
    opened = Recorder(default=True)
    monkeypatch.setattr(wm.webbrowser, "open", opened)
    return opened


# ------------------------------------------------------------ web pages

def test_web_commands_open_only_the_configured_addresses(app, browser):
    app.online_documentation()
    app.online_documentation("an event")
    app.online_technical_supports()
    app.open_user_manual(object())
    assert [args for args, _ in browser.calls] == [
        (app.HOME_PAGE_URL,), (app.HOME_PAGE_URL,), (app.SUPPORT_PAGE_URL,), (app.USER_MANUAL_URL,)]
    assert app.SUPPORT_PAGE_URL.endswith("/morvane-support/")
    assert app.USER_MANUAL_URL.endswith("/downloads/morvane_user_manual.pdf")
    assert all(".example/" in url for url in (app.HOME_PAGE_URL, app.SUPPORT_PAGE_URL, app.USER_MANUAL_URL))


def test_address_settings_come_from_environment_or_store_and_must_be_web_addresses():
    code = textwrap.dedent("""
        import logging, sys
        logging.getLogger().addHandler(logging.StreamHandler(sys.stderr))
        import settings_store
        settings_store.SUPPORT_PAGE_URL = "https://help.morvane.example/desk/"
        settings_store.USER_MANUAL_URL = "file:///etc/passwd"
        import workbench_main as wm
        d = wm.DRAV
        print(d.HOME_PAGE_URL, d.SUPPORT_PAGE_URL, d.USER_MANUAL_URL, sep="\\n")
    """)
    out = run_python(code, env={"MORVANE_HOME_PAGE_URL": "https://www.lab.morvane.example",
                                "MORVANE_SUPPORT_PAGE_URL": "calc.exe"})
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["https://www.lab.morvane.example",
                                  "https://help.morvane.example/desk/",
                                  "https://www.lab.morvane.example/downloads/morvane_user_manual.pdf"]
    for name in ("SUPPORT_PAGE_URL", "USER_MANUAL_URL"):
        assert "Ignoring the web address setting " + name + ": not an http or https address" in out.stderr


# ------------------------------------------------------------ support mail

@pytest.fixture
def mail_dialog(monkeypatch, wm):
    dialog = Recorder()
    monkeypatch.setattr(wm, "SupportEmailDialog", dialog)
    monkeypatch.setattr(wm.platform, "system", lambda: "Linux")
    monkeypatch.setattr(wm.platform, "release", lambda: "6.1 & subject=x?y#z")
    monkeypatch.setattr(wm, "APP_VERSION", "2.0")
    return dialog


@pytest.mark.parametrize("command, kind", [("report_a_bug", "bug"), ("suggest_an_improvement", "suggestion"),
                                           ("Bug", "suggestion"), ("BUG", "suggestion"), ("", "suggestion")])
def test_support_mail_texts_and_encoded_link(app, mail_dialog, command, kind):
    if command in ("report_a_bug", "suggest_an_improvement"):
        getattr(app, command)()
    else:
        app._open_support_email(command)
    (args, kw), = mail_dialog.calls
    assert args == ()
    system = "Linux 6.1 & subject=x?y#z"
    if kind == "bug":
        title, subject = "Report a Bug", "[Bug] Morvane 2.0"
        body = ("Please describe what you were doing and what went wrong.\nPlease attach a screenshot.\n\n"
                "Do not include study data, animal IDs, or confidential results.\n\nMorvane version: 2.0"
                "\nOperating system: " + system + "\n\nWhat happened:\n\nWhat you expected:\n\n")
        note = ("Please attach a screenshot of the problem. Do not include study data in the message "
                "or the image.")
        encoded_subject = "%5BBug%5D%20Morvane%202.0"
    else:
        title, subject = "Suggest an Improvement", "[Suggestion] Morvane 2.0"
        body = ("Please describe the screen that is inconvenient, or the function you would like to add."
                "\n\nDo not include study data, animal IDs, or confidential results.\n\nMorvane version: "
                "2.0\nOperating system: " + system + "\n\nYour suggestion:\n\n")
        note = ("You may attach a screenshot if it helps explain the request. Do not include study data "
                "in the message or the image.")
        encoded_subject = "%5BSuggestion%5D%20Morvane%202.0"
    assert kw["parent"] is app.main and kw["title"] == title
    assert kw["email"] == app.SUPPORT_EMAIL and kw["website_url"] == app.SUPPORT_PAGE_URL
    assert (kw["subject"], kw["body"], kw["attach_note"]) == (subject, body, note)
    link = kw["mailto_url"]
    assert link.startswith("mailto:" + app.SUPPORT_EMAIL + "?subject=" + encoded_subject + "&body=")
    encoded_body = link.split("&body=", 1)[1]
    assert encoded_body.endswith("%0A%0A") and "%0D" not in encoded_body
    # Text from the system cannot add fields or end the link: no raw separators survive.
    assert "Linux%206.1%20%26%20subject%3Dx%3Fy%23z" in encoded_body
    assert not set("&=?#+ \n/:,") & set(encoded_body)
    from urllib.parse import parse_qs, urlsplit
    assert parse_qs(urlsplit(link).query) == {"subject": [subject], "body": [body]}


def test_support_address_goes_into_the_link_unencoded(app, mail_dialog, monkeypatch, wm):
    monkeypatch.setattr(wm.DRAV, "SUPPORT_EMAIL", "help+desk@lab.morvane.example")
    app.report_a_bug()
    assert mail_dialog.calls[0][1]["mailto_url"].startswith("mailto:help+desk@lab.morvane.example?subject=")


# ------------------------------------------------------------ user manual

@pytest.mark.parametrize("outcome", ["opened", "no browser", "error"])
def test_user_manual_logs_and_reports_failures(app, quiet_dialogs, monkeypatch, wm, caplog, outcome):
    notices, _ = quiet_dialogs

    def fake_open(url):
        if outcome == "error":
            raise OSError("offline")
        return outcome == "opened"

    monkeypatch.setattr(wm.webbrowser, "open", fake_open)
    with caplog.at_level(logging.INFO):
        app.open_user_manual()
    if outcome == "opened":
        assert caplog.messages == ["Opened online user manual: " + app.USER_MANUAL_URL]
        assert notices.calls == []
        return
    reason = "offline" if outcome == "error" else "no web browser could be started"
    assert caplog.messages == ["Failed to open user manual: " + reason]
    assert notices.calls == [(("Connection Error",
                               "Could not open the user manual. Please check your internet connection."),
                              {"parent": app.main})]


# ------------------------------------------------------------ watermark

@pytest.mark.parametrize("fails", [None, "load", "popup"])
def test_watermark_setup_reads_options_afresh(app, quiet_dialogs, monkeypatch, caplog, fails):
    notices, _ = quiet_dialogs
    fresh = settings_store.Options(watermark_text="FRESH")

    def fail(message):
        def raiser(*args):
            raise RuntimeError(message)
        return raiser

    load = Recorder(fail("store broken") if fails == "load" else fresh)
    popup = Recorder(fail("no window") if fails == "popup" else None)
    monkeypatch.setattr(settings_store, "load_options", load)
    monkeypatch.setattr(settings_store, "open_watermark_popup", popup)
    app.options = "stale"
    app.open_watermark_setup()
    if fails == "load":
        assert popup.calls == []
    else:
        assert popup.calls == [((app.main, fresh), {})]
    if fails is None:
        assert notices.calls == []
        return
    message = "store broken" if fails == "load" else "no window"
    assert caplog.messages[-1] == "Failed to open watermark setup: " + message
    assert notices.calls == [(("Watermark Setup",
                               "The Watermark Setup window could not be opened.\n\n" + message),
                              {"parent": app.main})]


def test_watermark_setup_opens_the_real_window(app, quiet_dialogs):
    app.open_watermark_setup()
    windows = [w for w in app.main.winfo_children() if getattr(w, "title", None) and
               w.winfo_class() == "Toplevel" and w.title() == "Watermark Setup"]
    assert len(windows) == 1


@pytest.mark.parametrize("command, title", [("report_a_bug", "Report a Bug"),
                                            ("suggest_an_improvement", "Suggest an Improvement"),
                                            ("open_watermark_setup", "Watermark Setup")])
def test_help_windows_open_over_the_main_window(app, quiet_dialogs, command, title):
    """Shown away from the screen's corner: centred across the main window, in its upper part."""
    app.main.geometry("900x600+500+300")
    app.main.deiconify()
    pump(app.main, 300, until=lambda: app.main.winfo_viewable())
    getattr(app, command)()
    [window] = [w for w in app.main.winfo_children() if w.winfo_class() == "Toplevel" and w.title() == title]
    pump(app.main, 300, until=lambda: window.winfo_viewable())
    x, y, w, h = window.winfo_rootx(), window.winfo_rooty(), window.winfo_width(), window.winfo_height()
    assert window.winfo_viewable()
    assert abs((x + w // 2) - (500 + 450)) <= 2
    assert 300 <= y and y + h // 2 <= 300 + 600


# ------------------------------------------------------------ About box

def about_windows(app):
    return [w for w in app.main.winfo_children()
            if w.winfo_class() == "Toplevel" and w.title() == "About Morvane"]


def widgets_in(widget, class_name):
    """The widgets of class `class_name` inside `widget`, in creation order, depth first."""
    found = []
    for child in widget.winfo_children():
        if child.__class__.__name__ == class_name:
            found.append(child)
        found.extend(widgets_in(child, class_name))
    return found


def labels_in(widget):
    return widgets_in(widget, "CTkLabel")


def buttons_in(widget):
    return widgets_in(widget, "CTkButton")


def write_logo(size):
    path = gui_toolbox.resource_path("drav/resources/logo_1.png")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    Image.new("RGBA", size, (20, 60, 120, 255)).save(path)
    return path


@pytest.mark.parametrize("size, shown", [((600, 200), (360, 120)), ((717, 301), (429, 180)),
                                         ((7, 13), (3, 7)), ((1, 40), (1, 24))])
def test_about_shows_the_logo_scaled(app, size, shown):
    write_logo(size)
    app.about()
    (window,) = about_windows(app)
    logo = [label for label in labels_in(window) if getattr(label, "image", None) is not None]
    assert len(logo) == 1 and logo[0].image.cget("size") == shown
    assert logo[0].cget("text") == ""


@pytest.mark.parametrize("logo", ["missing", "broken"])
def test_about_without_a_usable_logo_shows_the_name(app, caplog, logo):
    path = gui_toolbox.resource_path("drav/resources/logo_1.png")
    if logo == "missing":
        if os.path.exists(path):
            os.remove(path)
    else:
        with open(path, "wb") as handle:
            handle.write(b"not an image")
    with caplog.at_level(logging.INFO):
        app.about()
    (window,) = about_windows(app)
    texts = [label.cget("text") for label in labels_in(window)]
    assert texts[:2] == ["Morvane", "Version: " + upgrade_manager.__version__]
    name = labels_in(window)[0]
    assert name.cget("text_color") == "#062F62" and tuple(name.cget("font"))[1:] == (20, "bold")
    logged = [m for m in caplog.messages if m.startswith("Logo resizing failed in About: ")]
    assert len(logged) == (1 if logo == "broken" else 0)


def test_about_window_buttons_width_and_commands(app, monkeypatch):
    app.install_updates = Recorder()
    app.about()
    app.about()
    first, second = about_windows(app)
    pump(app.main, 100)
    assert first.winfo_viewable() and first.title() == "About Morvane"
    assert first.resizable() == (False, False)
    update_button, ok_button = buttons_in(first)
    assert (update_button.cget("text"), ok_button.cget("text")) == ("Check for Updates...", "OK")
    assert update_button.cget("width") == ok_button.cget("width")
    frame = first.winfo_children()[0]
    assert first._mv_pref_w == max(1, frame.winfo_reqwidth()) + 56
    state_when_called = []
    app.install_updates.answers = [lambda: state_when_called.append(first.winfo_exists())]
    update_button.invoke()
    assert state_when_called == [0] and len(app.install_updates.calls) == 1
    ok_button = buttons_in(second)[1]
    ok_button.invoke()
    assert about_windows(app) == []


@pytest.mark.parametrize("scaling, measured, width", [(1.0, 150, 178), (1.5, 150, 128), (0, 150, 178),
                                                      (None, 150, 178), (-2, 150, 178), (1.0, 0.5 - 28, 1),
                                                      (2.0, 5, 30), (2.0, 7, 32), ("fail", 0, 150)])
def test_about_button_width_from_measured_text(app, monkeypatch, wm, scaling, measured, width):
    import customtkinter
    import tkinter.font

    class FakeFont:
        def __init__(self, font=None):
            if scaling == "fail":
                raise RuntimeError("no font")

        def measure(self, text):
            assert text == "Check for Updates..."
            return measured

    monkeypatch.setattr(tkinter.font, "Font", FakeFont)
    monkeypatch.setattr(customtkinter.CTkButton, "_get_widget_scaling", lambda self: scaling)
    configured = []
    real_configure = customtkinter.CTkButton.configure

    def spy(self, *args, **kwargs):
        if set(kwargs) == {"width"}:
            configured.append(kwargs["width"])
            return None
        return real_configure(self, *args, **kwargs)

    monkeypatch.setattr(customtkinter.CTkButton, "configure", spy)
    app.about()
    assert configured == [width] * 2
