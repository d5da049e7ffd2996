"""Closing, copying and renaming sheets; the sheet edit row and its drawn icons."""
import logging

import pytest
from PIL import Image, ImageDraw

from harness import Recorder, pump
from sheet_helpers import add, build_area, frame


@pytest.fixture
def area(app, wm):
    build_area(app, wm)
    return app


def tab_names(area):
    return [area.nb.tab(t, "text") for t in area.nb.tabs()]


# ---------------------------------------------------------------- rename

def test_rename_dialog_and_new_order(area, names_dialog):
    add(area, "One", "Two", "Three")
    area._on_sheet_tab_button("One")
    dialog = names_dialog("First")
    area.renameSheet()
    assert dialog.calls == [{"parent": area.main, "title": "New sheet name?",
                             "initialvalues": ("One",), "labels": ("Enter new sheet name:",),
                             "types": ("string",)}]
    assert area.getSheetList() == ["Two", "Three", "First"]
    assert tab_names(area) == ["First", "Two", "Three"]
    assert list(area.sheet_tab_buttons) == ["First", "Two", "Three"]
    pump(area.main, 30)
    assert area.getCurrentSheet() == "First"


@pytest.mark.parametrize("answer", [None, "", "One", "Two"])
def test_rename_refusals_are_silent(area, names_dialog, quiet_dialogs, answer):
    add(area, "One", "Two")
    names_dialog(answer)
    renames = Recorder()
    area._rename_open_sheet = renames
    area.renameSheet()
    assert renames.calls == [] and quiet_dialogs[0].calls == []
    assert area.getSheetList() == ["One", "Two"]


def test_rename_without_sheets_asks_nothing(area, names_dialog):
    dialog = names_dialog("X")
    area.renameSheet()
    assert dialog.calls == []


# ---------------------------------------------------------------- copy

def test_copy_is_an_unlinked_equal_frame(area, names_dialog, monkeypatch):
    area.addSheet("Data", df=frame(["1", "2"], ["3", "4"]), source_path="/x/data.csv",
                  source_kind="csv", select=True)
    source = area.sheets["Data"]
    source.oecd210_set = "a" * 32
    metas = []
    real_save = area.saveMeta

    def save_meta(table):
        metas.append(table)
        return real_save(table)
    area.saveMeta = save_meta
    loaded = Recorder()
    area.loadMeta = loaded
    dialog = names_dialog("Copy of data")
    area.copySheet()
    assert dialog.proposals == ["Sheet2"]
    copy = area.sheets["Copy of data"]
    assert copy.model.df.equals(source.model.df) and copy.model.df is not source.model.df
    assert metas == [source] and len(loaded.calls) == 1
    assert copy.source_path is None and copy.source_kind is None
    assert copy.sheet_dirty is True
    assert getattr(copy, "oecd210_set", None) is None
    assert area.getCurrentSheet() == "Copy of data"
    assert area.main.title() == "Morvane"
    copy.model.df.iat[0, 0] = "changed"
    assert source.model.df.iat[0, 0] == "1"


def test_copy_under_a_given_name_and_refusals(area, names_dialog, quiet_dialogs):
    dialog = names_dialog()
    area.copySheet()
    assert area.getSheetList() == []
    add(area, "One")
    area.copySheet("Two")
    assert dialog.calls == [] and area.getCurrentSheet() == "Two"
    area.copySheet("One")
    assert quiet_dialogs[0].titles == ["Name exists"]
    assert area.getSheetList() == ["One", "Two"]


# ---------------------------------------------------------------- delete

@pytest.mark.parametrize("ask", [False, True])
def test_delete_closes_the_current_sheet(area, ask):
    closes = Recorder()
    area._close_sheet = closes
    area.deleteSheet(ask=ask)
    assert closes.calls == []
    add(area, "One", "Two")
    area._on_sheet_tab_button("Two")
    area.deleteSheet(ask=ask)
    assert closes.calls == [(("Two",), {})]


def test_delete_closes_a_study_group(area, wm, quiet_dialogs):
    for name in ("A", "B", "C"):
        area.addSheet(name, df=frame(["1", "2"]), source_path="/x/study.qvx", source_kind="qvx")
    area.addSheet("Loose", df=frame(["1", "2"]))
    area._on_sheet_tab_button("B")
    area.deleteSheet()
    assert area.getSheetList() == ["Loose"] and tab_names(area) == ["Loose"]
    assert list(area.sheet_tab_buttons) == ["Loose"]
    assert quiet_dialogs[1].calls == []


# ---------------------------------------------------------------- icons

PALETTE = {
    "blue": (42, 117, 211), "navy": (6, 47, 98), "white": (255, 255, 255), "red": (198, 54, 54),
    "green": (36, 140, 82),
}


def reference(draw_fn):
    """A drawing made straight from the shape table, fitted the documented way."""
    img = Image.new("RGBA", (120, 120), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    c = {k: v + (255,) for k, v in PALETTE.items()}
    draw_fn(d, c)
    box = img.getbbox()
    ink = max(box[2] - box[0], box[3] - box[1])
    scaled = max(1, round(120 * 96 / ink))
    reduced = img.resize((scaled, scaled), Image.Resampling.LANCZOS)
    fitted = Image.new("RGBA", (120, 120), (0, 0, 0, 0))
    fitted.paste(reduced, ((120 - scaled) // 2, (120 - scaled) // 2), reduced)
    return fitted


def draw_delete(d, c):
    d.rounded_rectangle((8, 8, 112, 112), radius=18, fill=c["red"])
    d.line([(36, 36), (84, 84)], fill=c["white"], width=10)
    d.line([(84, 36), (36, 84)], fill=c["white"], width=10)


def draw_badge(d, c, cx, cy, color, minus):
    d.ellipse((cx - 24, cy - 24, cx + 24, cy + 24), fill=c[color])
    d.line([(cx - 12, cy), (cx + 12, cy)], fill=c["white"], width=8)
    if not minus:
        d.line([(cx, cy - 12), (cx, cy + 12)], fill=c["white"], width=8)


def draw_rows(color, minus):
    def draw(d, c):
        d.rounded_rectangle((58, 14, 112, 30), radius=4, fill=c["blue"])
        d.rounded_rectangle((58, 52, 112, 68), radius=4, fill=c["navy"])
        d.rounded_rectangle((58, 90, 112, 106), radius=4, fill=c["blue"])
        draw_badge(d, c, 28, 60, color, minus)
    return draw


def draw_columns(color, minus):
    def draw(d, c):
        d.rounded_rectangle((14, 58, 30, 112), radius=4, fill=c["blue"])
        d.rounded_rectangle((52, 58, 68, 112), radius=4, fill=c["navy"])
        d.rounded_rectangle((90, 58, 106, 112), radius=4, fill=c["blue"])
        draw_badge(d, c, 60, 28, color, minus)
    return draw


@pytest.mark.parametrize("kind, draw", [
    ("delete", draw_delete),
    ("insert_rows", draw_rows("green", False)),
    ("delete_rows", draw_rows("red", True)),
    ("delete_columns", draw_columns("red", True)),
])
def test_icon_pixels_match_the_shape_table(app, kind, draw):
    picture = app._sheet_edit_icon(kind)._light_image
    assert picture.tobytes() == reference(draw).tobytes()


ALL_KINDS = ["edit", "cut", "copy", "paste", "delete", "insert_rows", "delete_rows",
             "insert_columns", "delete_columns", "arrows"]


@pytest.mark.parametrize("kind", ALL_KINDS)
def test_every_icon_is_fitted_to_toolbar_size(app, wm, kind):
    icon = app._sheet_edit_icon(kind)
    assert isinstance(icon, wm.ctk.CTkImage)
    assert icon.cget("size") == (30, 30) and icon.cget("dark_image") is None
    picture = icon._light_image
    assert picture.size == (120, 120) and picture.mode == "RGBA"
    left, top, right, bottom = picture.getbbox()
    # The larger extent becomes 96 pixels, give or take the resampling's soft edge.
    assert 94 <= max(right - left, bottom - top) <= 100
    assert app._sheet_edit_icon(kind) is not icon


@pytest.mark.parametrize("kind", ["", "bogus", None, 3])
def test_unknown_icon_kind_is_blank(app, kind, caplog):
    with caplog.at_level(logging.DEBUG):
        icon = app._sheet_edit_icon(kind)
    assert icon.cget("size") == (30, 30)
    assert icon._light_image.getbbox() is None and icon._light_image.size == (120, 120)
    assert caplog.records == []


# ---------------------------------------------------------------- the edit row

TOOLTIPS = ["Cell Navigation", "Edit cell", "Cut", "Copy", "Paste", "Delete", "Insert Row(s)...",
            "Delete Row(s)", "Insert Column...", "Delete Column(s)"]


def row_widgets(widget):
    """Every descendant in packing order."""
    out = []
    for child in widget.pack_slaves() if hasattr(widget, "pack_slaves") else []:
        out.append(child)
        out.extend(row_widgets(child))
    return out


@pytest.fixture
def row(app, wm):
    app._add_sheet_edit_toolbar()
    return app


def test_edit_row_contents(row, wm):
    widgets = row_widgets(row.sheet_nav_bar)
    buttons = [w for w in widgets if isinstance(w, wm.ctk.CTkButton)]
    separators = [w for w in widgets if isinstance(w, wm.TkFrame) and w.winfo_class() == "Frame"
                  and int(w.cget("width")) == 2]
    labels = [w for w in widgets if isinstance(w, wm.ctk.CTkLabel)]
    assert [b._tooltip_text for b in buttons] == TOOLTIPS
    assert len(separators) == 6
    assert [int(s.cget("height")) for s in separators] == [32, 32, 32, 32, 32, 30]
    assert {s.cget("bg").upper() for s in separators} == {row.MENU_LINE_COLOR.upper()}
    assert [l.cget("text") for l in labels] == [
        "\u2191 \u2193 \u2190 \u2192   keeps the typed value and moves one cell"]
    assert labels[0].cget("text_color") == "black"
    for b in buttons:
        assert (b.cget("width"), b.cget("height"), b.cget("text")) == (32, 32, "")
        assert b.cget("hover_color") == ("gray80", "gray30")
        assert b.cget("fg_color") == "transparent" and b.cget("corner_radius") == 0
    images = row.sheet_edit_images
    assert len(images) == 10
    assert [b.cget("image") for b in buttons] == images
    assert images[0]._light_image.tobytes() == row._sheet_edit_icon("arrows")._light_image.tobytes()
    assert row.sheet_nav_bar.master is row.main


def test_navigation_button_shows_its_notice(row, wm, monkeypatch):
    notice = Recorder()
    monkeypatch.setattr(wm, "show_cell_navigation_notice", notice)
    first = [w for w in row_widgets(row.sheet_nav_bar) if isinstance(w, wm.ctk.CTkButton)][0]
    first.invoke()
    assert notice.calls == [((row.main,), {})]


def test_edit_buttons_reach_the_dispatch(row, wm):
    log = []
    row.getCurrentData = lambda: FakeGrid(FakeCells(log), log)
    buttons = [w for w in row_widgets(row.sheet_nav_bar) if isinstance(w, wm.ctk.CTkButton)]
    for b in buttons[1:]:
        b.invoke()
    assert [op for op in log if op != "focus_set"] == [
        "open_cell", "cut", "copy", "paste", "delete", "addRows", "deleteRow", "addColumn",
        "deleteColumn"]


class FakeCells:
    def __init__(self, log, fail=None):
        self.log, self.fail = log, fail

    def __getattr__(self, name):
        def op():
            self.log.append(name)
            if name == self.fail:
                raise ValueError("clipboard is empty")
        return op


class FakeGrid:
    def __init__(self, cells, log, fail=None):
        if cells is not None:
            self.sheet = cells
        self.log, self.fail = log, fail

    def __getattr__(self, name):
        if name.startswith("__") or name == "sheet":
            raise AttributeError(name)

        def op():
            self.log.append(name)
            if name == self.fail:
                raise RuntimeError("no row selected")
        return op


@pytest.mark.parametrize("kind, with_cells, expected", [
    ("edit", True, ["open_cell"]),
    ("edit", False, []),
    ("cut", True, ["cut", "focus_set"]),
    ("copy", True, ["copy", "focus_set"]),
    ("paste", True, ["paste", "focus_set"]),
    ("delete", True, ["delete", "focus_set"]),
    ("paste", False, []),
    ("insert_rows", True, ["addRows", "focus_set"]),
    ("delete_rows", True, ["deleteRow", "focus_set"]),
    ("insert_columns", False, ["addColumn"]),
    ("delete_columns", False, ["deleteColumn"]),
    ("sort", True, []),
])
def test_dispatch(app, kind, with_cells, expected, caplog):
    log = []
    cells = FakeCells(log) if with_cells else None
    app.getCurrentData = lambda: FakeGrid(cells, log)
    with caplog.at_level(logging.DEBUG):
        app._sheet_toolbar_action(kind)
    assert log == expected and caplog.records == []


@pytest.mark.parametrize("kind, fail, message", [
    ("delete_rows", "deleteRow", "Sheet toolbar action 'delete_rows' failed: no row selected"),
    ("paste", "paste", "Sheet toolbar action 'paste' failed: clipboard is empty"),
])
def test_dispatch_failure_is_one_warning(app, kind, fail, message, caplog):
    log = []
    app.getCurrentData = lambda: FakeGrid(FakeCells(log, fail), log, fail)
    with caplog.at_level(logging.DEBUG):
        app._sheet_toolbar_action(kind)
    assert [(r.levelno, r.getMessage()) for r in caplog.records] == [(logging.WARNING, message)]
    assert "focus_set" not in log


def test_dispatch_without_sheet_does_nothing(area, caplog):
    with caplog.at_level(logging.DEBUG):
        for kind in ALL_KINDS:
            area._sheet_toolbar_action(kind)
    assert caplog.records == []


def test_buttons_edit_the_real_grid(area, wm):
    """The row's buttons change the current sheet's frame through the grid component."""
    area._add_sheet_edit_toolbar()
    area.addSheet("Data", df=frame(["1", "2"], ["3", "4"]), select=True)
    grid = area.sheets["Data"]
    buttons = {b._tooltip_text: b for b in row_widgets(area.sheet_nav_bar)
               if isinstance(b, wm.ctk.CTkButton)}
    buttons["Insert Row(s)..."].invoke()
    assert grid.model.df.shape == (3, 2)
    buttons["Insert Column..."].invoke()
    assert grid.model.df.shape == (3, 3)
    buttons["Delete Column(s)"].invoke()
    buttons["Delete Row(s)"].invoke()
    assert grid.model.df.shape == (2, 2)
    grid.currentrow, grid.currentcol = 0, 0
    buttons["Copy"].invoke()
    grid.currentrow, grid.currentcol = 1, 1
    buttons["Paste"].invoke()
    assert grid.model.df.iat[1, 1] == "1"
    buttons["Delete"].invoke()
    assert grid.model.df.iat[1, 1] == ""


def test_toolbar_separator(app, wm):
    parent = wm.TkFrame(app.main)
    line = app._pack_toolbar_separator(parent)
    assert isinstance(line, wm.TkFrame)
    assert (int(line.cget("width")), int(line.cget("height"))) == (2, 32)
    info = line.pack_info()
    assert info["side"] == "left" and info["pady"] == 4 and info["padx"] in (8, (8, 8))
    assert not line.getboolean(line.tk.call("pack", "propagate", line._w))
    assert int(line.cget("bd")) == 0 and int(line.cget("highlightthickness")) == 0
