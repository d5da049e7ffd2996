"""The sheet area: registry and accessors, the painted tab bar, adding sheets, the launcher."""
import logging

import pytest

import gui_toolbox
import settings_store
from harness import Recorder, pump
from sheet_helpers import add, build_area, frame, show, tab_colours

ACCENT = gui_toolbox.GUI_ACCENT_COLOR
SELECTED = ("#FFFFFF", ACCENT, ACCENT)
OTHER = ("#E8E8E8", "black", "#E8E8E8")


@pytest.fixture
def area(app, wm):
    return build_area(app, wm)


# ---------------------------------------------------------------- registry

def test_empty_area_answers_none(area):
    assert area.getCurrentSheet() is None
    assert area.getCurrentData() is None
    assert area.getCurrentTable() is None
    assert area.getSheetList() == []
    assert area.sheet_tab_buttons == {}
    assert not hasattr(area, "sheet_tab_holders")
    assert str(area.nb.cget("style")) == "Sheet.TNotebook"
    assert area.sheet_tab_bar.winfo_manager() == "pack"
    assert area.winsize == area.getBestGeometry()


def test_native_tabs_are_hidden(area, wm):
    style = wm.Style(area.main)
    for tab_style in ("Sheet.TNotebook.Tab", "Menu.TNotebook.Tab"):
        assert [element for element, _ in style.layout(tab_style)] in ([], ["null"])
    assert style.layout("Sheet.TNotebook") == style.layout("TNotebook")


def test_accessors_agree_and_list_is_a_new_list(area):
    add(area, "One", "Two", "Three")
    area._on_sheet_tab_button("Two")
    assert area.getCurrentSheet() == "Two"
    assert area.getCurrentData() is area.getCurrentTable() is area.sheets["Two"]
    listed = area.getSheetList()
    listed.append("x")
    assert area.getSheetList() == ["One", "Two", "Three"]


def test_current_table_never_raises(area):
    add(area, "One")
    area.nb.destroy()
    assert area.getCurrentTable() is None


# ---------------------------------------------------------------- tab looks

@pytest.mark.parametrize("text, width", [
    ("", 42), ("abcd", 42), ("abcde", 47), ("Sheet1", 54), ("x" * 100, 712), (12345, 47),
    ("Überschrift", 89),
])
def test_tab_width(area, text, width):
    assert area._round_tab_width(text) == width


@pytest.mark.parametrize("selected, face", [
    (True, SELECTED), ("yes", SELECTED), (None, OTHER), (False, OTHER), (0, OTHER),
])
def test_tab_face(area, selected, face):
    assert tuple(area._sheet_tab_face(selected)) == face


def test_round_button_defaults(area, wm):
    selected = area._make_round_tab_button(area.sheet_tab_bar, "Data", lambda: None, selected=True)
    other = area._make_round_tab_button(area.sheet_tab_bar, "Data", lambda: None)
    assert selected.cget("fg_color") == ACCENT
    assert selected.cget("text_color") == gui_toolbox.GUI_ACCENT_TEXT_COLOR
    assert selected.cget("width") == 42 and selected.cget("height") == 28
    assert selected.cget("corner_radius") == 6 and selected.cget("border_width") == 0
    assert selected.cget("hover_color") == "#B0B0B0"
    assert other.cget("fg_color") == "#E8E8E8" and other.cget("text_color") == "black"
    flat = area._make_round_tab_button(area.sheet_tab_bar, "Data", lambda: None, fg="#123456",
                                       hover=False)
    assert flat.cget("hover") is False and flat.cget("hover_color") == "#123456"
    font = selected.cget("font")
    assert font.cget("size") == 14 and font.cget("weight") == "normal"
    assert font.cget("family") == wm.GUI_FONT_FAMILY


# ---------------------------------------------------------------- painted tabs

def test_three_sheets_second_selected(area):
    add(area, "Sheet1", "Sheet2", "Sheet3")
    area._on_sheet_tab_button("Sheet2")
    pump(area.main, 50)
    assert list(area.sheet_tab_buttons) == ["Sheet1", "Sheet2", "Sheet3"]
    assert tab_colours(area) == {"Sheet1": OTHER, "Sheet2": SELECTED, "Sheet3": OTHER}
    for name, button in area.sheet_tab_buttons.items():
        assert button.cget("width") == 54
        assert button._sheet_tab_line.cget("height") == 3
        assert button.cget("hover") is False
    assert [h.winfo_manager() for h in area.sheet_tab_holders] == ["pack"] * 3


def test_click_on_a_painted_tab_selects_its_sheet(area):
    add(area, "One", "Two")
    area.sheet_tab_buttons["Two"].invoke()
    pump(area.main, 50)
    assert area.getCurrentSheet() == "Two"
    assert tab_colours(area)["Two"] == SELECTED and tab_colours(area)["One"] == OTHER


def test_rebuild_without_pages_leaves_an_empty_bar(area):
    area._sync_sheet_tab_buttons()
    assert area.sheet_tab_buttons == {} and area.sheet_tab_holders == []


def test_the_bar_is_as_high_with_no_tab_as_with_one(area):
    """An empty bar would keep the toolkit's default frame height and take the sheets' room."""
    show(area)
    heights = [area.sheet_tab_bar.winfo_height()]
    add(area, "Sheet1")
    pump(area.main, 50)
    heights.append(area.sheet_tab_bar.winfo_height())
    area._forget_sheet("Sheet1")
    pump(area.main, 50)
    heights.append(area.sheet_tab_bar.winfo_height())
    assert heights == [35] * 3


def test_bar_operations_wait_for_the_sheet_area(app, wm):
    app._sync_sheet_tab_buttons()
    app._append_sheet_tab("Sheet1", True)
    assert not hasattr(app, "sheet_tab_holders") and not hasattr(app, "sheet_tab_buttons")


def test_rebuild_without_selection_paints_all_unselected(area, monkeypatch):
    add(area, "One", "Two")

    def broken():
        raise RuntimeError("no selection")
    monkeypatch.setattr(area.nb, "select", broken, raising=False)
    area._sync_sheet_tab_buttons()
    assert set(tab_colours(area).values()) == {OTHER}


def test_append_in_step_adds_one_tab_and_destroys_nothing(area):
    add(area, "One", "Two")
    before = list(area.sheet_tab_holders)
    titles = Recorder()
    area._set_title_from_current = titles
    area.nb.add(_page(area), text="Three")
    area._append_sheet_tab("Three", False)
    assert area.sheet_tab_holders[:2] == before and len(area.sheet_tab_holders) == 3
    assert all(h.winfo_exists() for h in before)
    assert list(area.sheet_tab_buttons) == ["One", "Two", "Three"]
    assert titles.calls == []


def _page(area):
    import tkinter
    return tkinter.Frame(area.nb)


@pytest.mark.parametrize("tweak", ["reorder", "already_painted", "no_holders"])
def test_append_out_of_step_rebuilds(area, tweak):
    add(area, "One", "Two")
    if tweak == "no_holders":
        del area.sheet_tab_holders
        before = []
    else:
        before = list(area.sheet_tab_holders)
    if tweak == "reorder":
        area.nb.insert(0, area.sheetframes["Two"])
        area.nb.add(_page(area), text="Three")
        new = "Three"
    elif tweak == "already_painted":
        new = "Two"
    else:
        area.nb.add(_page(area), text="Three")
        new = "Three"
    area._append_sheet_tab(new, False)
    assert not any(h.winfo_exists() for h in before)
    expected = [area.nb.tab(t, "text") for t in area.nb.tabs()]
    assert list(area.sheet_tab_buttons) == expected


def test_repaint_without_tabs_still_titles_and_publishes(area):
    titles = Recorder()
    area._set_title_from_current = titles
    area._paint_sheet_tab_buttons()
    assert len(titles.calls) == 1


def test_repaint_survives_broken_buttons_and_publishers(area):
    add(area, "One", "Two")
    published = Recorder()
    area.sheets["Two"].publish_sheet_amendments = published

    class Broken:
        def configure(self, **kw):
            raise RuntimeError("gone")
    area.sheet_tab_buttons = {"Ghost": Broken(), **area.sheet_tab_buttons}
    area._on_sheet_tab_button("Two")
    area._paint_sheet_tab_buttons()
    assert tab_colours_safe(area) == {"One": OTHER, "Two": SELECTED}
    assert published.calls
    area.sheets["Two"].publish_sheet_amendments = lambda: 1 / 0
    area._paint_sheet_tab_buttons()


def tab_colours_safe(area):
    return {n: (b.cget("fg_color"), b.cget("text_color"), b._sheet_tab_line.cget("fg_color"))
            for n, b in area.sheet_tab_buttons.items() if hasattr(b, "cget")}


def test_show_unknown_sheet_does_nothing(area):
    add(area, "One", "Two")
    titles = Recorder()
    area._set_title_from_current = titles
    area._on_sheet_tab_button("Nope")
    assert titles.calls == [] and area.getCurrentSheet() == "One"
    area._on_sheet_tab_button("One")
    assert len(titles.calls) == 1


# ---------------------------------------------------------------- adding sheets

@pytest.mark.parametrize("existing, proposal", [
    (["Sheet1", "Sheet3"], "Sheet4"),
    (["Sheet1", "Sheet2"], "Sheet3"),
    ([], "Sheet1"),
    (["A", "Sheet3", "Sheet4"], "Sheet5"),
])
def test_name_dialog_proposal(area, names_dialog, existing, proposal):
    add(area, *existing)
    dialog = names_dialog(None)
    assert area.addSheet() is None
    call = dialog.calls[0]
    assert call == {"parent": area.main, "title": "New Sheet Name?", "initialvalues": (proposal,),
                    "labels": ("Enter Sheet Name:",), "types": ("string",)}


def test_typed_name_is_used(area, names_dialog):
    names_dialog("Dose groups")
    assert area.addSheet(df=frame(["1", "2"])) == "Dose groups"
    assert area.getSheetList() == ["Dose groups"]


@pytest.mark.parametrize("answer", [None, ""])
def test_cancelled_or_cleared_dialog_adds_nothing(area, names_dialog, quiet_dialogs, answer):
    names_dialog(answer)
    assert area.addSheet() is None
    assert area.getSheetList() == [] and area.nb.tabs() == ()
    assert quiet_dialogs[0].calls == []


def test_taken_and_empty_names(area, names_dialog, quiet_dialogs):
    notices = quiet_dialogs[0]
    add(area, "One")
    dialog = names_dialog()
    assert area.addSheet("One") is None
    assert notices.calls == [(("Name exists", "Sheet name already exists!"), {})]
    assert area.addSheet("") is None
    assert len(notices.calls) == 1 and dialog.calls == []
    assert area.getSheetList() == ["One"] and len(area.nb.tabs()) == 1


def test_name_taken_while_the_dialog_was_open(area, names_dialog, quiet_dialogs):
    """Another sheet added under the same name while the dialog waits is not duplicated."""
    names_dialog(lambda: area.addSheet("Sheet1") and "Sheet1")
    assert area.addSheet() is None
    assert quiet_dialogs[0].titles == ["Name exists"]
    assert [area.nb.tab(t, "text") for t in area.nb.tabs()] == ["Sheet1"]


def test_new_sheet_attributes(area, wm):
    df = frame(["1", ""])
    name = area.addSheet("Linked", df=df, source_path="/data/study.csv", source_kind="csv")
    table = area.sheets[name]
    assert table.sheet_app is area
    assert table.model.df is df
    assert (table.source_path, table.source_kind, table.sheet_dirty) == ("/data/study.csv", "csv",
                                                                          False)
    assert isinstance(table, wm.SpreadSheet)
    page = area.sheetframes[name]
    assert page.winfo_class() == "Panedwindow" and str(page.cget("orient")) == "horizontal"
    assert page.winfo_parent() == str(area.nb)
    assert area.currenttable is table


@pytest.mark.parametrize("rows, dirty", [([["", ""]], False), ([["", "x"]], True)])
def test_unlinked_sheet_is_dirty_when_it_has_text(area, rows, dirty):
    area.addSheet("S", df=frame(*rows))
    assert area.sheets["S"].sheet_dirty is dirty
    assert area.sheets["S"].source_path is None and area.sheets["S"].source_kind is None


def test_hidden_unselected_sheet_is_not_laid_out_and_rebuilds(area):
    add(area, "One")
    laid = Recorder()
    area._lay_out_sheet_off_screen = laid
    before_show = Recorder()
    holders = list(area.sheet_tab_holders)
    titles = Recorder()
    area._set_title_from_current = titles
    area.addSheet("Two", df=frame(["1", "2"]), before_show=before_show)
    assert laid.calls == [] and before_show.calls == []
    assert not any(h.winfo_exists() for h in holders)
    assert area.getCurrentSheet() == "One" and titles.calls == []
    assert area.currenttable is area.sheets["Two"]


def test_prepared_sheet_on_hidden_window_appends(area):
    add(area, "One")
    holders = list(area.sheet_tab_holders)
    before_show = Recorder()
    area.addSheet("Two", df=frame(["1", "2"]), prepared=True, before_show=before_show)
    assert before_show.calls == [((area.sheets["Two"],), {})]
    assert all(h.winfo_exists() for h in holders) and len(area.sheet_tab_holders) == 2


def test_selected_sheet_on_shown_window_is_laid_out_off_screen(area, monkeypatch):
    add(area, "One")
    show(area)
    shown_size = (area.sheetframes["One"].winfo_width(), area.sheetframes["One"].winfo_height())
    assert shown_size[0] > 1
    placed = []
    import tkinter

    def spy(self, **kw):
        placed.append(kw)
        return tkinter.PanedWindow.place_configure(self, **kw)
    monkeypatch.setattr(tkinter.PanedWindow, "place", spy)
    holders = list(area.sheet_tab_holders)
    area.addSheet("Two", df=frame(["1", "2"]), select=True)
    assert placed == [{"x": -(shown_size[0] + 200), "y": 0, "width": shown_size[0],
                       "height": shown_size[1]}]
    assert all(h.winfo_exists() for h in holders)
    assert area.getCurrentSheet() == "Two"
    pump(area.main, 50)
    assert tab_colours(area) == {"One": OTHER, "Two": SELECTED}
    assert area.sheetframes["Two"].winfo_manager() == "notebook"


def test_failed_off_screen_layout_is_logged_and_the_sheet_added(area, caplog):
    add(area, "One")
    show(area)
    holders = list(area.sheet_tab_holders)

    class NoRefresh:
        def refresh(self):
            raise RuntimeError("cannot draw")

    real = {}

    def break_drawing(table):
        real["sheet"] = table.sheet
        table.sheet = NoRefresh()
    with caplog.at_level(logging.ERROR):
        assert area.addSheet("Two", df=frame(["1", "2"]), select=True,
                             before_show=break_drawing) == "Two"
    area.sheets["Two"].sheet = real["sheet"]
    records = [r for r in caplog.records if r.levelno >= logging.ERROR]
    assert [r.getMessage() for r in records] == [
        "Could not lay out the new sheet before it was shown"]
    assert records[0].exc_info is not None
    assert area.sheetframes["Two"].winfo_manager() == "notebook"
    assert all(h.winfo_exists() for h in holders), "still appended, not rebuilt"
    assert area.getCurrentSheet() == "Two"


def test_failing_before_show_ends_add_sheet_unregistered(area):
    add(area, "One")

    def refuse(table):
        raise KeyError("no")
    with pytest.raises(KeyError):
        area.addSheet("Two", prepared=True, before_show=refuse)
    assert area.getSheetList() == ["One"] and len(area.nb.tabs()) == 1


def test_page_size_is_zero_while_hidden(area):
    add(area, "One")
    assert tuple(area._sheet_page_size()) == (0, 0)


def test_select_sets_the_title(area):
    area.addSheet("A", df=frame(["1", "2"]), source_path="/x/a.csv", source_kind="csv")
    area.addSheet("B", df=frame(["1", "2"]), source_path="/x/b.csv", source_kind="csv",
                  select=True)
    assert area.getCurrentSheet() == "B"
    assert area.main.title() == "b.csv - Morvane"


def test_display_settings(area, monkeypatch):
    loaded = Recorder()
    applied = Recorder()
    area.loadMeta = loaded
    monkeypatch.setattr(settings_store, "apply_options", applied)
    area.options = {"fontsize": 12}
    area.addSheet("A", meta={"table": {}})
    assert len(loaded.calls) == 1 and applied.calls == []
    area.addSheet("B")
    assert applied.calls == [((area.options, area.sheets["B"]), {})]
    area.options = None
    area.addSheet("C")
    assert len(applied.calls) == 1 and len(loaded.calls) == 1


def test_original_entry(area):
    area.addSheet("A", original_entry=True)
    assert area.sheets["A"].original_entry is True
    import sheet_grid
    marked = Recorder()
    sheet_grid.SpreadSheet.mark_original_entry = lambda self: marked(self)
    try:
        area.addSheet("B", original_entry=True)
        area.addSheet("C")
    finally:
        del sheet_grid.SpreadSheet.mark_original_entry
    assert marked.calls == [((area.sheets["B"],), {})]


def test_load_dataframe(area, names_dialog, quiet_dialogs):
    notices = quiet_dialogs[0]
    names_dialog(None)
    assert area.load_dataframe(frame(["1", "2"])) is None
    assert area.getSheetList() == []
    area.load_dataframe(frame(["1", "2"]), "Data", select=True)
    assert area.getCurrentSheet() == "Data"
    assert area.load_dataframe(frame(["3", "4"]), "Data", select=True) is None
    assert notices.titles == ["Name exists"]
    assert area.getSheetList() == ["Data"]


def test_load_dataframe_before_the_sheet_area(app, wm):
    assert app.load_dataframe(frame(["1", "2"]), "Data") is None


# ---------------------------------------------------------------- analysis launcher

@pytest.fixture
def bracket(monkeypatch):
    calls = []
    monkeypatch.setattr(gui_toolbox, "begin_analysis_open", lambda df: calls.append(("begin", df)))
    monkeypatch.setattr(gui_toolbox, "end_analysis_open", lambda: calls.append(("end",)))
    return calls


@pytest.fixture
def english(monkeypatch, wm):
    check = Recorder(default=True)
    monkeypatch.setattr(wm, "sheet_text_is_english", check)
    return check


def test_call_without_sheet_or_operation_does_nothing(area, bracket, english, caplog):
    with caplog.at_level(logging.DEBUG):
        assert area._call("descriptive_statistics") is None
        add(area, "One")
        assert area._call("no_such_analysis") is None
    assert bracket == [] and english.calls == [] and caplog.records == []


def test_call_runs_the_analysis_in_its_bracket(area, bracket, english):
    add(area, "One")
    grid = area.sheets["One"]
    seen = []

    def analysis(**kw):
        seen.append(kw)
        kw["changed"] = True
        return "result"
    grid.my_analysis = analysis
    args = {"alpha": 0.05}
    assert area._call("my_analysis", **args) is None
    assert seen == [{"alpha": 0.05, "changed": True}] and args == {"alpha": 0.05}
    assert english.calls == [((area.main, grid.model.df, "One"), {})]
    assert bracket == [("begin", grid.model.df), ("end",)]


def test_call_refused_text(area, bracket, english, caplog):
    add(area, "One")
    english.default = False
    ran = Recorder()
    area.sheets["One"].my_analysis = ran
    with caplog.at_level(logging.WARNING):
        area._call("my_analysis")
    assert [r.getMessage() for r in caplog.records] == [
        "Analysis not opened. Non-English text in sheet: One"]
    assert ran.calls == [] and bracket == []


def test_call_failing_analysis_still_closes_the_bracket(area, bracket, english):
    add(area, "One")

    def broken():
        raise ZeroDivisionError("bad data")
    area.sheets["One"].my_analysis = broken
    with pytest.raises(ZeroDivisionError):
        area._call("my_analysis")
    assert [c[0] for c in bracket] == ["begin", "end"]


def test_call_grid_without_model(area, bracket, english):
    add(area, "One")
    grid = area.sheets["One"]
    del grid.model
    ran = Recorder()
    grid.my_analysis = ran
    area._call("my_analysis")
    assert english.calls[0][0][1] is None and bracket == [("begin", None), ("end",)]
    assert len(ran.calls) == 1


def test_call_through_the_grid_component(area, monkeypatch):
    """The stand-in grid offers the analyses by name; the real toolbox bracket is balanced."""
    add(area, "One")
    monkeypatch.setattr(gui_toolbox, "_show_passing_notice", Recorder())
    depth = gui_toolbox.analysis_open_depth()
    area._call("descriptive_statistics")
    assert area.sheets["One"].last_analysis == "descriptive_statistics"
    assert gui_toolbox.analysis_open_depth() == depth
