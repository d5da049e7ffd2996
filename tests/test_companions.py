"""What the main window relies on in the companion modules."""
import importlib
import io
import os
import pickle
import re
import subprocess
import sys
import time
import tkinter as tk
import zipfile
from tkinter import ttk

import pandas as pd
import pytest

import command_glyphs
import gui_toolbox
import make_oecd210_sheet as tg210
import make_oecd211_sheet as tg211
import sheet_grid
import ui_widgets
import upgrade_manager
from harness import Recorder


@pytest.fixture
def root():
    window = tk.Tk()
    window.geometry("760x420+0+0")
    window.update()
    yield window
    window.destroy()


class Drav:
    """What a maker and the converter use of the main window object."""

    def __init__(self, main):
        self.main = main


def pump_until(widget, condition, seconds=2.0):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        widget.update()
        time.sleep(0.005)
    return condition()


def app_support(tmp_path, name):
    return tmp_path / "drav" / "app_support" / name


def read_sheet(path):
    return pd.read_csv(path, dtype=str, keep_default_na=False)


def label_texts(widget):
    texts = []
    for child in widget.winfo_children():
        if isinstance(child, tk.Label):
            texts.append(child.cget("text"))
        texts.extend(label_texts(child))
    return texts


# ---------------------------------------------------------------- makers

SINGLE_MAKERS = [
    ("make_range_finding_sheet", "CreateRangeData", None, "range_initial_data.csv"),
    ("make_count_sheet", "CreateCountData", None, "count_initial_data.csv"),
    ("make_quantal_sheet", "CreateQuantalData", 0, "ecotox_quantal_initial_data.csv"),
    ("make_quantal_sheet", "CreateQuantalData", 1, "statistic_quantal_initial_data.csv"),
    ("make_quantitative_sheet", "CreateQuantitativeData", 0, "quantitative_initial_data.csv"),
    ("make_quantitative_sheet", "CreateQuantitativeData", 1, "statistical_quantitative_initial_data.csv"),
    ("make_ordinal_sheet", "CreateOrdinalData", None, "ordinal_initial_data.csv"),
    ("make_historical_data_sheet", "CreateHcdData", None, "hcd_initial_data.csv"),
    ("make_algae_sheet", "CreateAlgaeData", None, "algae_initial_data.csv"),
    ("make_oecd202_sheet", "CreateOecd202Data", None, "oecd202_initial_data.csv"),
    ("make_oecd203_sheet", "CreateOecd203Data", None, "oecd203_initial_data.csv"),
    ("make_oecd207_sheet", "CreateOecd207Data", None, "oecd207_initial_data.csv"),
    ("make_oecd213_sheet", "CreateOecd213Data", None, "oecd213_initial_data.csv"),
    ("make_oecd214_sheet", "CreateOecd214Data", None, "oecd214_initial_data.csv"),
]


@pytest.mark.parametrize("module, cls, mode, filename", SINGLE_MAKERS)
def test_saved_maker_writes_the_file_its_state_names(root, tmp_path, monkeypatch, module, cls, mode, filename):
    monkeypatch.setenv("MORVANE_RESOURCE_ROOT", str(tmp_path))
    maker = getattr(importlib.import_module(module), cls)(Drav(root))
    assert maker.main.master is root and maker.saved is False
    if mode is not None:
        maker.mode_var.set(mode)

    assert maker.save() is True
    assert maker.saved and not maker.main.winfo_exists()
    written = sorted(p.name for p in (tmp_path / "drav" / "app_support").iterdir())
    assert written == [filename]
    sheet = read_sheet(app_support(tmp_path, filename))
    assert len(sheet) > 0 and "" not in sheet.columns
    if module == "make_quantal_sheet":
        assert maker.analysis_mode.get() == mode
    if module == "make_quantitative_sheet":
        assert maker.saved_mode == mode
    if module.startswith("make_oecd"):
        assert "Dose" in sheet.columns
    # no single-sheet layout is mistaken for a member of a TG 210 or TG 211 set
    assert tg210.oecd210_sheet_role(sheet.columns) == ""
    assert tg211.oecd211_sheet_role(sheet.columns) == ""


def test_maker_refuses_bad_fields_and_cancel_writes_nothing(root, tmp_path, monkeypatch):
    monkeypatch.setenv("MORVANE_RESOURCE_ROOT", str(tmp_path))
    module = importlib.import_module("make_count_sheet")
    maker = module.CreateCountData(Drav(root))
    for key, value in (("doses", "0, ten"), ("doses", ""), ("replicates", "0")):
        maker.set_field("doses", "0, 1")
        maker.set_field("replicates", "3")
        maker.set_field(key, value)
        assert maker.save() is False
        assert maker.main.winfo_exists() and not maker.saved
    maker.cancel()
    assert not maker.saved and not maker.main.winfo_exists()
    assert not (tmp_path / "drav").exists()


def test_set_makers_write_sheets_that_the_role_rules_recognise(root, tmp_path, monkeypatch):
    monkeypatch.setenv("MORVANE_RESOURCE_ROOT", str(tmp_path))
    makers = [tg210.CreateOecd210Data(Drav(root)), tg211.CreateOecd211Data(Drav(root))]
    assert [m.created_sheets for m in makers] == [[], []]
    for maker in makers:
        assert maker.save() is True and not maker.main.winfo_exists()
    frames210 = [read_sheet(app_support(tmp_path, f)) for _, f in makers[0].created_sheets]
    frames211 = [read_sheet(app_support(tmp_path, f)) for _, f in makers[1].created_sheets]

    assert [tg210.oecd210_sheet_role(f.columns) for f in frames210] == ["embryo", "larva", "fish"]
    assert [tg211.oecd211_sheet_role(f.columns) for f in frames211] == ["offspring", "parent"]
    assert [tg211.oecd211_sheet_role(f.columns) for f in frames210] == ["", "", ""]
    assert [tg210.oecd210_sheet_role(f.columns) for f in frames211] == ["", ""]
    names = [name for name, _ in makers[0].created_sheets + makers[1].created_sheets]
    assert len(set(names)) == 5 and all("Dose" in f.columns for f in frames210)


@pytest.mark.parametrize("columns, role", [
    (["Dose", "  hatched EMBRYOS\t"], "embryo"),
    (pd.Index(["Surviving Larvae", "Total Length (mm)"]), "larva"),   # the first marker decides
    (["Dose", "Total Length"], ""),
    ([0, 1.5, None], ""),
    ([], ""),
    (None, ""),
])
def test_tg210_role_rule(columns, role):
    assert tg210.oecd210_sheet_role(columns) == role


def test_tg211_role_rule_ignores_case_and_white_space():
    assert tg211.oecd211_sheet_role(["Replicate", " PARENT alive "]) == "parent"
    assert tg211.oecd211_sheet_role(["Parent", "Offspring"]) == ""


def test_tg210_tokens_and_calculation_group():
    assert tg210.oecd210_set_token("OECD210 Embryo", "  a1b2 \n") == "a1b2"
    fresh = [tg210.oecd210_set_token("OECD210 Embryo", raw) for raw in ("", None, "   ")]
    assert all(re.fullmatch(r"[0-9a-f]{32}", t) for t in fresh) and len(set(fresh)) == 3

    embryo, second_embryo, larva, fish = (pd.DataFrame({"Dose": ["0"]}) for _ in range(4))
    group = tg210.oecd210_calculation_group([
        ("E1", "tok", "embryo", embryo),
        ("E2", " tok ", "embryo", second_embryo),     # same token, same role: the first one counts
        ("L", "tok", "larva", larva),
        ("F", "", "fish", fish),                      # no token: in no listed set
        ("F2", "tok", "fish", None),                  # no frame
        ("X", "tok", "", pd.DataFrame()),             # no role
    ])
    assert list(group) == ["tok"] and sorted(group["tok"]) == ["embryo", "larva"]
    assert group["tok"]["embryo"] is embryo and group["tok"]["larva"] is larva
    assert tg210.oecd210_calculation_group([]) == {}


# ----------------------------------------------------------------- writers

@pytest.mark.parametrize("module, function", [
    ("conformity_statement_writer", "create_doc_conformity_pdf"),
    ("integrity_whitepaper_writer", "create_part11_whitepaper_pdf"),
    ("installation_protocol_writer", "create_iq_protocol_pdf"),
    ("operation_protocol_writer", "create_oq_protocol_pdf"),
])
def test_writer_produces_a_pdf(tmp_path, module, function):
    path = tmp_path / "document.pdf"
    assert getattr(importlib.import_module(module), function)(str(path), parent=None) is True
    data = path.read_bytes()
    assert data.startswith(b"%PDF-") and data.rstrip().endswith(b"%%EOF")


# -------------------------------------------------------------------- grid

@pytest.fixture
def grid(root):
    frame = ttk.Frame(root)
    frame.pack(fill="both", expand=True)
    df = pd.DataFrame({"Dose": ["0", "1", "3.2"], "N": [10, 10, 10], "Dead": ["0", "2", "7"]})
    df.attrs["morvane_converted"] = True
    table = sheet_grid.SpreadSheet(frame, dataframe=df, showtoolbar=1, original_entry=False)
    table.show()
    root.update()
    return table


def test_row_and_column_operations_change_the_frame_and_mark_the_sheet(grid):
    assert getattr(grid, "sheet_dirty", False) is False
    grid.currentrow = 0
    grid.addRows()
    df = grid.model.df
    assert df.shape == (4, 3) and list(df.iloc[1]) == ["", "", ""] and df.iat[2, 0] == "1"
    assert grid.sheet_dirty is True

    grid.sheet_dirty = False
    grid.sheet.selection_set(["1", "2"])
    grid.deleteRow()
    assert list(grid.model.df["Dose"]) == ["0", "3.2"] and grid.sheet_dirty is True

    grid.sheet_dirty = False
    grid.currentcol = 0
    grid.addColumn()
    assert list(grid.model.df.columns) == ["Dose", "A", "N", "Dead"] and grid.sheet_dirty is True
    grid.currentcol = 2
    grid.deleteColumn()
    assert list(grid.model.df.columns) == ["Dose", "A", "Dead"]
    assert grid.model.df.attrs == {"morvane_converted": True}
    assert len(grid.sheet.get_children()) == 2
    assert [grid.sheet.heading(c, "text") for c in grid.sheet["columns"]] == ["Dose", "A", "Dead"]


def test_cell_edits_through_editor_clipboard_and_delete(grid, root):
    grid.currentrow, grid.currentcol = 1, 1          # a numeric column takes text as well
    editor = grid.sheet.open_cell()
    assert editor is not None
    editor.delete(0, "end")
    editor.insert(0, "12")
    grid.sheet.close_editor(commit=True)
    assert grid.model.df.iat[1, 1] == "12" and grid.sheet_dirty is True
    assert grid.sheet.set("1", "c1") == "12"

    grid.currentrow, grid.currentcol = 1, 0
    grid.sheet.selection_set("1")
    root.clipboard_clear()
    root.clipboard_append("a\tb\nc\td\ne\tf")
    grid.sheet.paste()                                # past the last row: a row is added
    assert grid.model.df.iloc[:, :2].values.tolist() == [["0", 10], ["a", "b"], ["c", "d"], ["e", "f"]]

    grid.currentrow, grid.currentcol = 3, 1
    grid.sheet.selection_set("3")
    assert grid.sheet.cut() == "f"
    assert root.clipboard_get() == "f" and grid.model.df.iat[3, 1] == ""
    grid.currentcol = 0
    grid.sheet.delete()
    assert grid.model.df.iat[3, 0] == ""


def test_csv_import_keeps_text_and_export_writes_the_frame_held_at_call_time(grid, tmp_path, monkeypatch):
    source = tmp_path / "in.csv"
    source.write_text("Dose,Code\n007,NA\n1e3,\n", encoding="utf-8")
    grid.importCSV(filename=str(source))
    assert grid.model.df.values.tolist() == [["007", "NA"], ["1e3", ""]]
    assert getattr(grid, "sheet_dirty", False) is False

    target = tmp_path / "out.csv"
    monkeypatch.setattr(sheet_grid.filedialog, "asksaveasfilename", lambda **kw: str(target))
    kept = grid.model.df
    grid.model.df = pd.DataFrame({"X": ["1.50"]})
    assert grid.doExport() == str(target)
    grid.model.df = kept
    assert target.read_text(encoding="utf-8").splitlines() == ["X", "1.50"]
    monkeypatch.setattr(sheet_grid.filedialog, "asksaveasfilename", lambda **kw: "")
    assert not grid.doExport()


@pytest.mark.parametrize("text, labels, rows", [
    ("Dose,Dead\n0,1,\n10,7,\n", ["Dose", "Dead"], [["0", "1"], ["10", "7"]]),
    ("Dose,Dead\n0,1,x\n10\n", ["Dose", "Dead", ""], [["0", "1", "x"], ["10", "", ""]]),
])
def test_csv_import_never_takes_a_column_for_the_row_labels(grid, tmp_path, text, labels, rows):
    source = tmp_path / "in.csv"
    source.write_text(text, encoding="utf-8")
    grid.importCSV(filename=str(source))
    assert list(grid.model.df.columns) == labels
    assert grid.model.df.values.tolist() == rows
    assert list(grid.model.df.index) == list(range(len(rows)))


def test_analysis_names_resolve_and_optional_members_stay_absent(grid, root):
    notice = grid.fishElsEstimation()
    root.update()
    assert grid.last_analysis == "fishElsEstimation"
    assert "Analysis 'fishElsEstimation' is performed by the analysis component." in label_texts(notice)
    assert all(callable(getattr(grid, name)) for name in sheet_grid.ANALYSIS_NAMES)
    for name in ("load_quantal", "load_count", "load_quantitative", "load_hcd", "load_range",
                 "load_algae_data", "sheet_app", "source_path", "source_kind", "sheet_dirty", "importpath",
                 "oecd210_set", "oecd211_set", "morvane_converted", "__deepcopy__", "_private", "analysis"):
        assert getattr(grid, name, None) is None, name
    grid.oecd211_set = "tok"
    assert grid.oecd211_set == "tok"


def test_display_settings_record_is_builtin_only_and_round_trips(grid, root):
    grid.thefont = ("DejaVu Sans", 14)
    grid.fontstyle = "bold"
    grid.setFont()
    grid.sheet.column_width(column=0, width=150)
    record = gui_toolbox.getAttributes(grid)

    class BuiltinsOnly(pickle.Unpickler):
        def find_class(self, module, name):
            raise pickle.UnpicklingError(f"{module}.{name} refused")
    restored = BuiltinsOnly(io.BytesIO(pickle.dumps(record))).load()
    assert restored == record

    other = sheet_grid.SpreadSheet(ttk.Frame(root), dataframe=grid.model.df.copy())
    gui_toolbox.setAttributes(other, restored)
    other.fontstyle = ""
    other.setFont()
    other.show()
    assert other.fontsize == 14 and int(other.sheet.column(other.sheet._colid(0), "width")) == 150
    with pytest.raises(TypeError):
        gui_toolbox.setAttributes(other, ["not", "a", "record"])


def test_converted_mark_follows_the_frame(grid):
    gui_toolbox.mark_spreadsheet_morvane_converted(grid, "Sheet1")
    assert grid.morvane_converted is True
    grid.model.df = pd.DataFrame({"Dose": ["1"]})
    gui_toolbox.mark_spreadsheet_morvane_converted(grid, "Sheet1")
    assert grid.morvane_converted is False


# ------------------------------------------------------------------ toolbox

@pytest.mark.parametrize("frame, expected", [
    (None, True),
    (pd.DataFrame({"Conc (µg/L)": ["≥ 5", "Müller ± 2", "", "1,5"]}), True),
    (pd.DataFrame({"用量": ["1"]}), False),
    (pd.DataFrame({"Dose": ["1", "Доза"]}), False),
])
def test_sheet_text_rule(root, frame, expected, monkeypatch):
    notices = Recorder()
    monkeypatch.setattr(gui_toolbox, "show_plain_notice", notices)
    assert gui_toolbox.sheet_text_is_english(root, frame, "data.csv", row_offset=2) is expected
    assert notices.titles == ([] if expected else ["Non-English Data"])
    assert all(kw == {"parent": root} and "data.csv" in args[1] for args, kw in notices.calls)


@pytest.mark.parametrize("buttons, press, answer", [
    (None, "Save", True), (None, "Don't Save", False), (None, "Cancel", None),
    ("yesno", "Yes", True), ("yesno", "No", False), ("yesno", None, False), (None, None, None),
])
def test_plain_choice_answers(root, buttons, press, answer):
    def respond():
        dialog = next(w for w in root.winfo_children() if isinstance(w, tk.Toplevel))
        if press is None:                                   # the window's close button
            root.tk.call(dialog.protocol("WM_DELETE_WINDOW"))
            return
        for row in dialog.winfo_children():
            for button in row.winfo_children():
                if isinstance(button, tk.Button) and button.cget("text") == press:
                    button.invoke()
    root.after(50, respond)
    assert gui_toolbox.show_plain_choice("Close Study", "Save this study?", parent=root,
                                         buttons=buttons, steady=True) is answer


def test_value_dialog_results(root):
    root.after(50, lambda: ui_widgets.MultipleValDialog.active.apply_ok())
    dialog = ui_widgets.MultipleValDialog(parent=root, title="New Sheet Name?", initialvalues=("Sheet3",),
                                          labels=("Enter Sheet Name:",), types=("string",))
    assert dialog.result is not None and dialog.results == ["Sheet3"]
    root.after(50, lambda: ui_widgets.MultipleValDialog.active.cancel())
    dialog = ui_widgets.MultipleValDialog(parent=root, title="New Sheet Name?", initialvalues=("Sheet3",),
                                          labels=("Enter Sheet Name:",), types=("string",))
    assert dialog.result is None and dialog.results == []


def test_resources_and_work_area(root, tmp_path, monkeypatch):
    monkeypatch.setenv("MORVANE_RESOURCE_ROOT", str(tmp_path))
    relative = os.path.join("drav", "app_support", "x.csv")
    assert gui_toolbox.resource_path(relative) == str(tmp_path / relative)
    monkeypatch.delenv("MORVANE_RESOURCE_ROOT")
    logo = gui_toolbox.resource_path("drav/resources/logo_1.png")
    assert os.path.isabs(logo) and os.path.isfile(logo)
    from PIL import Image
    with Image.open(logo) as image:
        left, _, right, _ = image.getbbox()
        # the splash shows only the middle 358 columns of a wider logo
        margin = (image.width - 358) // 2
        assert image.width > 358 and left >= margin and right <= margin + 358

    limits = gui_toolbox.dialog_client_limits(root)
    assert len(limits) == 6 and all(type(v) is int for v in limits)
    max_w, max_h, _, _, work_w, work_h = limits
    assert 0 < max_w <= work_w == root.winfo_screenwidth() and 0 < max_h <= work_h


# ------------------------------------------------------------ icons, updates

TABLE_ICONS = """open_qvx open_excel open_csv save_qvx save_excel save_csv create_hcd create_range_finding
create_count create_quantal create_quantitative create_ordinal create_algae create_daphnia_202 create_fish_203
create_fish_210 create_daphnia_211 create_lemna_221 create_chironomid_218 create_chironomid_219
create_earthworm_207 create_bee_213 create_bee_214 create_bee_larva_237 create_bee_larva_239 create_bee_245
create_sludge_209 add_sheet remove_sheet copy_sheet rename_sheet convert_morvane definitive_test point
hypothesis benchmark_dose descriptive control_chart correlation regression two_group multi_group freq_comp
trend trend_based two_way_anova repeated_anova glp_batch glp_doc glp_part11 glp_iq glp_oq homepage
technical_supports report_bug suggest_improvement user_manual updates watermark about""".split()


def test_icons_cover_every_command_table_name():
    assert sorted(command_glyphs.menu_toolbar_icon_names()) == sorted(TABLE_ICONS)
    for name in TABLE_ICONS:
        assert command_glyphs.menu_toolbar_icon(name).size == (30, 30)
        assert command_glyphs.menu_toolbar_icon_disabled(name).mode == "RGBA"
    for name in ("add_sheet", "copy_sheet", "rename_sheet", "convert_morvane"):
        assert command_glyphs.menu_popup_icon(name).size == (16, 16)
    with pytest.raises(KeyError):
        command_glyphs.menu_toolbar_icon("no_such_icon")


def test_update_check_answers_later_on_the_main_loop(root):
    calls = []
    updater = upgrade_manager.AutoUpdates(
        parent=root, background_mode=True, on_update_available=lambda info: calls.append(("available", info)),
        on_no_update=lambda *a: calls.append("none"), on_error=lambda msg: calls.append(("error", msg)),
        on_download_start=lambda: calls.append("download"), on_before_install=lambda *a: True, auto_start=False)
    assert not upgrade_manager.is_update_check_running()
    updater.start_check()
    assert calls == [] and upgrade_manager.is_update_check_running()
    assert pump_until(root, lambda: calls)
    assert calls == ["none"] and not upgrade_manager.is_update_check_running()
    assert updater.install_update(updater.temp_installer_name) is False


def test_update_package_holds_an_installer(tmp_path):
    def package(name, members):
        path = tmp_path / name
        with zipfile.ZipFile(path, "w") as archive:
            for member in members:
                archive.writestr(member, b"x")
        return str(path)
    assert upgrade_manager.update_zip_has_installer(package("a.zip", ["Morvane/Setup.EXE", "readme.txt"]))
    assert upgrade_manager.update_zip_has_installer(package("b.zip", ["morvane.msi"]))
    assert not upgrade_manager.update_zip_has_installer(package("c.zip", ["setup.exe.txt"]))
    (tmp_path / "d.zip").write_bytes(b"not a zip")
    assert not upgrade_manager.update_zip_has_installer(str(tmp_path / "d.zip"))
    assert not upgrade_manager.update_zip_has_installer(None)
    assert not upgrade_manager.update_zip_has_installer(str(tmp_path / "missing.zip"))


LOAD_TIME_COMPANIONS = ("sheet_grid", "settings_store", "ui_widgets", "gui_toolbox", "command_glyphs",
                        "upgrade_manager", "conformity_statement_writer", "integrity_whitepaper_writer",
                        "installation_protocol_writer", "operation_protocol_writer")


def test_companions_loaded_with_the_main_window_need_no_pillow_to_load():
    code = "import sys\nsys.modules['PIL'] = None\nimport " + ", ".join(LOAD_TIME_COMPANIONS)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    assert result.returncode == 0, result.stderr


# ----------------------------------------------------------------- launcher

def run_launcher(args, tmp_path, display=None):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    if display:
        env["DISPLAY"] = display
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return subprocess.run([sys.executable, "-m", "morvane", *args], capture_output=True, text=True,
                          env=env, cwd=tmp_path, timeout=60)


@pytest.mark.parametrize("name, create, expected", [
    ("notes.txt", True, "unknown file type"),
    ("archive", True, "unknown file type"),
    ("study.qvx", False, "no such file"),
    ("Data.CSV", True, "no display"),        # accepted in any letter case; this run has no display
])
def test_launcher_reports_one_line_and_status_2(tmp_path, name, create, expected):
    if create:
        (tmp_path / name).write_text("Dose\n1\n")
    result = run_launcher([name], tmp_path, display=os.environ.get("DISPLAY") if expected != "no display" else None)
    assert result.returncode == 2
    assert result.stdout == ""
    lines = result.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("morvane: ") and expected in lines[0]
