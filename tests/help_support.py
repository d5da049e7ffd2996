"""Helpers for the help, support and update tests: the start-up's status strip and a fake updater."""
import threading
import types

from harness import Recorder, pump


def give_status_strip(app, wm, size="700x400"):
    """Shows the main window with its sheet area and the hidden status strip start-up makes."""
    ctk = wm.ctk
    if not hasattr(app, "sheets"):
        app.setupTS()
    if not hasattr(app, "status_bar"):
        app.status_bar = ctk.CTkFrame(app.main, corner_radius=0, height=32)
        app.status_bar.pack_propagate(False)
        app.status_font = ctk.CTkFont(family=wm.GUI_FONT_FAMILY, size=14)
        app.update_label = ctk.CTkLabel(app.status_bar, text="", font=app.status_font,
                                        fg_color="transparent", text_color="blue")
        app.update_label.pack(side="right", padx=5)
    app.main.geometry(size + "+0+0")
    app.main.deiconify()
    pump(app.main, 60)
    return app


def strip_shown(app):
    return app.status_bar.winfo_manager() == "place"


class FakeUpdater:
    """Records what the main window does with an updater; the install runs on whatever thread calls it."""

    made = []

    def __init__(self, **kwargs):
        self.kwargs = kwargs
        self.progress_manager = None
        self.update_info = None
        self.temp_installer_name = None
        self.update_initiated = False
        self.checks = 0
        self.own_installs = 0
        self.installed = []
        self.installed_event = threading.Event()
        FakeUpdater.made.append(self)

    def start_check(self):
        self.checks += 1

    def install_update(self, path):
        thread = threading.current_thread()
        self.installed.append((path, thread is threading.main_thread(), thread.daemon))
        self.installed_event.set()

    def start_update_installation(self):
        self.own_installs += 1


def ready_updater(tmp_path, version="2.1"):
    """An updater that has downloaded a package holding an installer."""
    import zipfile

    package = tmp_path / "update.zip"
    with zipfile.ZipFile(package, "w") as archive:
        archive.writestr("MorvaneSetup.exe", b"MZ")
    updater = FakeUpdater()
    updater.update_info = {"latest_version": version}
    updater.temp_installer_name = str(package)
    return updater


def fake_messagebox(yes=True, ok=True):
    return types.SimpleNamespace(askyesno=Recorder(yes), askokcancel=Recorder(ok))
