"""Program updates of the Morvane workbench.

This build has no update source configured: a check reports "no update" on
the caller's main loop, and nothing is ever downloaded or run.  The object has
the full interface the main window drives, so a build with an update source
only replaces the inside of ``_run_check`` and ``install_update``.
"""

import logging
import os
import zipfile

__version__ = "1.0.0"

INSTALLER_SUFFIXES = (".exe", ".msi")

_running_checks = set()

log = logging.getLogger(__name__)


def is_update_check_running():
    return bool(_running_checks)


def update_zip_has_installer(path):
    """True when ``path`` is a zip archive with an .exe or .msi member (names only are read)."""
    if not path or not os.path.isfile(path):
        return False
    try:
        with zipfile.ZipFile(path) as archive:
            return any(name.lower().endswith(INSTALLER_SUFFIXES) for name in archive.namelist())
    except (zipfile.BadZipFile, OSError):
        return False


class AutoUpdates:
    """One update check; its outcome arrives through the callbacks on ``parent``'s main loop."""

    def __init__(self, parent=None, background_mode=True, on_update_available=None, on_no_update=None,
                 on_error=None, on_download_start=None, on_before_install=None, auto_start=False):
        self.parent = parent
        self.background_mode = background_mode
        self.on_update_available = on_update_available
        self.on_no_update = on_no_update
        self.on_error = on_error
        self.on_download_start = on_download_start
        self.on_before_install = on_before_install
        self.progress_manager = None
        self.update_info = None
        self.temp_installer_name = None
        self.update_initiated = False
        if auto_start:
            self.start_check()

    def start_check(self):
        """Start the check and return at once."""
        _running_checks.add(id(self))
        after = getattr(self.parent, "after", None)
        if callable(after):
            after(10, self._run_check)
        else:
            self._run_check()

    def _run_check(self):
        try:
            log.info("No update source is configured; Morvane %s is the latest known version.", __version__)
            self.update_info = None
        except Exception as error:  # an update source's failure is reported, never raised
            _running_checks.discard(id(self))
            if callable(self.on_error):
                self.on_error(str(error))
            return
        _running_checks.discard(id(self))
        if callable(self.on_no_update):
            self.on_no_update()

    def install_update(self, path):
        """Would close the program and run the installer; this build installs nothing."""
        log.warning("Update installation is not available in this build (package: %s).", path)
        return False

    def start_update_installation(self):
        log.warning("Update installation is not available in this build.")
        return False
