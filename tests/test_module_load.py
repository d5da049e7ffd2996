"""Loading the module: required companions, the optional imaging library, the class and its constants.

A failed or repeated load can't be undone in one process, so each load case runs in a fresh one.
"""
import json
import textwrap

import pytest

from harness import run_python

# Blocks imports of the named top-level modules the way a missing package fails, then loads the
# module and reports what happened as one JSON line on stdout.
PROBE = textwrap.dedent(
    """
    import importlib.abc, json, logging, sys

    BLOCKED = set({blocked!r})

    class Block(importlib.abc.MetaPathFinder):
        def find_spec(self, name, path=None, target=None):
            if name.split(".")[0] in BLOCKED:
                raise ModuleNotFoundError(f"No module named '{{name}}'", name=name)
            return None

    sys.meta_path.insert(0, Block())
    records = []
    class Keep(logging.Handler):
        def emit(self, record):
            records.append([record.levelname, record.getMessage()])
    logging.getLogger().addHandler(Keep())

    import gui_toolbox
    {prepare}
    notices = []
    gui_toolbox.show_plain_notice = lambda *a, **k: notices.append([list(a), k])
    out = {{"notices": notices, "records": records}}
    try:
        import workbench_main
    except Exception as exc:
        out["error"] = [type(exc).__name__, str(exc)]
    else:
        import customtkinter as ctk
        out["drav"] = hasattr(workbench_main, "DRAV")
        out["imaging"] = [getattr(workbench_main, n) is None for n in ("Image", "ImageDraw", "ImageTk")]
        out["appearance"] = ctk.get_appearance_mode()
        out["app_version"] = workbench_main.APP_VERSION
        out["windows"] = __import__("tkinter")._default_root is not None
    print(json.dumps(out))
    """
)


def load(blocked=(), prepare=""):
    proc = run_python(PROBE.format(blocked=sorted(blocked), prepare=prepare))
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.strip().splitlines()[-1])


def test_clean_load_shows_nothing_and_sets_the_look():
    out = load(prepare="import upgrade_manager; upgrade_manager.__version__ = '9.8.7'")
    assert "error" not in out
    assert out["drav"] is True
    assert out["notices"] == []
    assert [r for r in out["records"] if r[0] in ("WARNING", "ERROR")] == []
    assert out["imaging"] == [False, False, False]
    assert out["appearance"] == "Light"
    assert out["app_version"] == "9.8.7"
    assert out["windows"] is False


@pytest.mark.parametrize("missing", ["installation_protocol_writer", "pandas", "openpyxl",
                                     "customtkinter", "sheet_grid", "upgrade_manager"])
def test_a_missing_required_module_fails_the_load(missing):
    out = load(blocked=[missing])
    reason = f"No module named '{missing}'"
    assert out["error"] == ["ImportError", "Required modules missing: " + reason]
    warnings = [r for r in out["records"] if r[0] == "WARNING"]
    assert warnings == [["WARNING", "Some report modules could not be imported: " + reason]]
    assert out["notices"] == []


def test_a_toolbox_name_missing_fails_the_load():
    out = load(prepare="del gui_toolbox.show_dialog_drawn")
    kind, text = out["error"]
    assert kind == "ImportError"
    assert text.startswith("Required modules missing: cannot import name 'show_dialog_drawn'")


def test_missing_pillow_gives_one_notice_and_the_load_goes_on():
    out = load(blocked=["PIL"])
    assert "error" not in out
    assert out["drav"] is True
    assert out["imaging"] == [True, True, True]
    assert len(out["notices"]) == 1
    (title, text), kwargs = out["notices"][0]
    assert title == "Dependency Error"
    assert text.startswith("Pillow library is not installed.")
    assert kwargs == {}


def test_missing_pillow_and_writer_fail_before_the_pillow_notice():
    out = load(blocked=["PIL", "operation_protocol_writer"])
    assert out["error"][0] == "ImportError"
    assert out["notices"] == []


FAILING_WRITER = "raise ValueError('the statement template is damaged')\n"


@pytest.mark.parametrize("blocked, writer, error", [
    ((), FAILING_WRITER, ["ValueError", "the statement template is damaged"]),
    (("uuid",), None, ["ModuleNotFoundError", "No module named 'uuid'"]),
])
def test_an_error_other_than_a_missing_module_reaches_the_importer_unchanged(tmp_path, blocked, writer,
                                                                             error):
    prepare = ""
    if writer:
        (tmp_path / "conformity_statement_writer.py").write_text(writer)
        prepare = f"sys.path.insert(0, {str(tmp_path)!r})"
    out = load(blocked=blocked, prepare=prepare)
    assert out["error"] == error
    assert [r for r in out["records"] if r[0] == "WARNING"] == []
    assert out["notices"] == []


def test_the_launcher_names_the_reason_a_load_failed(tmp_path):
    (tmp_path / "conformity_statement_writer.py").write_text(FAILING_WRITER)
    code = "import sys; from morvane.launcher import main; sys.exit(main([]))"
    proc = run_python(code, env={"PYTHONPATH": str(tmp_path)})
    assert proc.returncode == 1
    assert proc.stderr.strip() == ("morvane: cannot load the main window: "
                                   "ValueError: the statement template is damaged")


def test_support_address_is_a_setting():
    code = "import workbench_main; print(workbench_main.DRAV.SUPPORT_EMAIL)"
    proc = run_python(code, env={"MORVANE_SUPPORT_EMAIL": "lab-help@example.org"})
    assert proc.stdout.strip() == "lab-help@example.org", proc.stderr


def test_class_and_constants(wm):
    import customtkinter

    drav = wm.DRAV
    assert drav.__module__ == "workbench_main"
    assert drav.__bases__ == (customtkinter.CTkFrame,)
    assert drav.MENU_CORNER == 8 and type(drav.MENU_CORNER) is int
    assert drav.MENU_LINE_COLOR == "#D0D0D0"
    assert drav.OECD_TESTS_COMPLETE == ("201", "202", "203")
    assert drav.OECD_TESTS_OPEN == ("207", "210", "211", "213", "214")
    assert "201" in drav.OECD_TESTS_COMPLETE and 201 not in drav.OECD_TESTS_COMPLETE
    assert drav.BMD_COMPLETE is False
    assert isinstance(drav.SUPPORT_EMAIL, str) and "@" in drav.SUPPORT_EMAIL
    assert isinstance(wm.APP_VERSION, str)
    for name in ("os", "pickle", "gzip", "uuid", "ctypes"):
        assert getattr(wm, name).__name__ == name
    assert wm.TkFrame.__module__ == "tkinter" and wm.Frame.__module__ == "tkinter.ttk"
