"""The pop-up menu of a painted sheet tab: binding, menu, icons, deferred commands, save-as, delete."""
import logging

import customtkinter as ctk
import pandas as pd
import pytest
from PIL import Image, ImageTk

from files_support import with_sheet_area
from harness import Recorder, pump

LABELS = ["Save As", "Delete", None, "Add Data Sheet", "Copy Data Sheet", "Rename Data Sheet",
          "Convert to Morvane Data"]
DEFERRED = {"Add Data Sheet": "addSheet", "Copy Data Sheet": "copySheet",
            "Rename Data Sheet": "renameSheet", "Convert to Morvane Data": "convert_to_morvane_data"}


def frame(v="1"):
    return pd.DataFrame({"x": [v]}, dtype=object)


def ctk_image(w, h, box=None, size=40):
    """A CTkImage whose visible content is a w x h block inside a transparent picture."""
    picture = Image.new("RGBA", (max(size, w), max(size, h)), (0, 0, 0, 0))
    x, y = box or (3, 5)
    picture.paste(Image.new("RGBA", (w, h), (200, 30, 30, 255)), (x, y))
    return ctk.CTkImage(light_image=picture, size=(30, 30))


@pytest.fixture
def tabs(app, quiet_dialogs):
    """Three clean sheets A, B, C with A selected, shown; a stand-in conversion is recorded."""
    with_sheet_area(app)
    app.images = {"save_qvx": ctk_image(20, 20)}
    app.convert_to_morvane_data = Recorder()
    app.main.geometry("600x300+0+0")
    app.main.deiconify()
    for name in "ABC":
        app.addSheet(name, frame(), select=name == "A", source_path="/nowhere/" + name + ".csv",
                     source_kind="csv")
    pump(app.main, 200, until=lambda: app.main.winfo_viewable())
    pump(app.main, 50)
    return app


def tab_parts(app, name):
    button = app.sheet_tab_buttons[name]
    line = button._sheet_tab_line
    return {"face": button._canvas, "text": button._text_label, "underline": line._canvas,
            "holder": line.master._canvas}


def menus(app):
    return [w for w in app.main.winfo_children() if w.winfo_class() == "Menu"]


def right_click(app, name, part="text"):
    widget = tab_parts(app, name)[part]
    x, y = widget.winfo_rootx() + 1, widget.winfo_rooty() + 1
    widget.event_generate("<Button-3>", rootx=x, rooty=y, x=1, y=1)
    pump(app.main, 30)
    menu = menus(app)[-1]
    return menu, (x, y)


def labels(menu):
    return [None if menu.type(i) == "separator" else menu.entrycget(i, "label")
            for i in range(menu.index("end") + 1)]


def dismiss(menu):
    """Closes the posted menu as Escape or a click elsewhere does, giving back its grab and focus."""
    menu.tk.call("tk::MenuUnpost", menu._w)


def choose(app, menu, label):
    dismiss(menu)
    menu.invoke(LABELS.index(label))


@pytest.mark.parametrize("part", ["face", "text", "underline", "holder"])
def test_right_click_on_any_part_opens_the_menu_of_that_tab(tabs, part):
    further = Recorder()
    tabs.main.bind("<Button-3>", further)
    menu, (x, y) = right_click(tabs, "B", part)
    assert labels(menu) == LABELS
    assert (menu.winfo_rootx(), menu.winfo_rooty()) == (x, y) and menu.winfo_ismapped()
    assert further.calls == []  # the click goes no further than the tab
    assert tabs.getCurrentSheet() == "A"  # a right click alone selects nothing
    for i, label in enumerate(LABELS):
        if label:
            assert menu.entrycget(i, "compound") == "left" and menu.entrycget(i, "image")
    dismiss(menu)
    pump(tabs.main, 30)
    assert tabs.getCurrentSheet() == "A" and list(tabs.sheets) == ["A", "B", "C"]


@pytest.mark.parametrize("close_by", ["click elsewhere", "escape"])
def test_the_posted_menu_keeps_the_clicks_and_keys_until_it_closes(tabs, close_by):
    """tk_popup returns at once on X11: the open menu must still take the next click and Escape."""
    grid = tabs.sheets["A"]
    grid.sheet.focus_force()
    pump(tabs.main, 30)
    focus_before = tabs.main.focus_get()
    menu, _ = right_click(tabs, "B")
    assert menu.winfo_ismapped()
    assert tabs.main.grab_current() is menu     # a press anywhere is the menu's, not the grid's
    if close_by == "escape":
        tabs.main.focus_get().event_generate("<Escape>")
    else:                                        # the grab hands the press over the grid to the menu
        x, y = grid.sheet.winfo_rootx() + 40, grid.sheet.winfo_rooty() + 40
        at = dict(rootx=x, rooty=y, x=x - menu.winfo_rootx(), y=y - menu.winfo_rooty())
        menu.event_generate("<ButtonPress-1>", **at)
        menu.event_generate("<ButtonRelease-1>", **at)
    pump(tabs.main, 300, until=lambda: not menu.winfo_exists())
    assert not menu.winfo_exists() and menus(tabs) == []
    assert tabs.main.grab_current() is None and tabs.main.focus_get() is focus_before
    assert tabs.getCurrentSheet() == "A" and list(tabs.sheets) == ["A", "B", "C"]


def test_a_closed_menu_is_destroyed(tabs):
    ran = Recorder()
    tabs.addSheet = ran
    for _ in range(3):
        menu, _ = right_click(tabs, "C")
        choose(tabs, menu, "Add Data Sheet")
        pump(tabs.main, 100, until=lambda: not menu.winfo_exists())
        assert menus(tabs) == []
    pump(tabs.main, 300, until=lambda: len(ran.calls) == 3)
    assert len(ran.calls) == 3


def test_binding_skips_missing_and_failing_widgets(tabs):
    class Broken:
        def bind(self, *args):
            raise RuntimeError("no binding here")

    opened = Recorder("break")
    tabs._popup_sheet_tab_menu = opened
    target = ctk.CTkLabel(tabs.main, text="x")
    target.place(x=0, y=0)
    tabs._bind_sheet_tab_save_as([None, Broken(), target._label], "B")
    pump(tabs.main, 30)
    target._label.event_generate("<Button-3>", rootx=5, rooty=5)
    assert len(opened.calls) == 1 and opened.calls[0][1] == {"sheetname": "B"}


def test_icons_are_made_once_and_a_missing_one_is_tried_again(tabs, wm, monkeypatch, caplog):
    drawn = Recorder(default=None)
    real = wm.menu_popup_icon
    drawn.answers = []
    monkeypatch.setattr(wm, "menu_popup_icon", lambda key: (drawn(key), real(key))[1])
    tabs.images = {}
    caplog.set_level(logging.WARNING)
    menu, _ = right_click(tabs, "A")
    assert menu.entrycget(0, "image") == "" and menu.entrycget(0, "label") == "Save As"
    assert [c[0][0] for c in drawn.calls] == ["add_sheet", "copy_sheet", "rename_sheet",
                                              "convert_morvane"]
    assert caplog.records == []
    dismiss(menu)
    tabs.images = {"save_qvx": ctk_image(20, 20)}
    menu, _ = right_click(tabs, "A")
    assert menu.entrycget(0, "image") and len(drawn.calls) == 4
    assert set(tabs._tab_menu_icons) == {"save", "delete", "add_sheet", "copy_sheet",
                                         "rename_sheet", "convert_morvane"}
    dismiss(menu)


def test_failing_icon_is_logged_and_its_entry_shows_the_label_alone(tabs, wm, monkeypatch, caplog):
    real = wm.menu_popup_icon

    def glyph(key):
        if key == "copy_sheet":
            raise KeyError(key)
        return real(key)

    monkeypatch.setattr(wm, "menu_popup_icon", glyph)
    caplog.set_level(logging.WARNING)
    menu, _ = right_click(tabs, "A")
    copy = LABELS.index("Copy Data Sheet")
    assert menu.entrycget(copy, "image") == "" and menu.entrycget(copy, "label") == "Copy Data Sheet"
    [record] = caplog.records
    assert record.levelno == logging.WARNING and record.exc_info[0] is KeyError
    assert record.getMessage() == "Sheet tab menu icon could not be made: copy_sheet"
    dismiss(menu)
    monkeypatch.setattr(wm, "menu_popup_icon", real)
    menu, _ = right_click(tabs, "A")
    assert menu.entrycget(copy, "image") and "copy_sheet" in tabs._tab_menu_icons
    dismiss(menu)


@pytest.mark.parametrize("size, box, fitted, at", [
    ((24, 12), (2, 9), (16, 8), (0, 4)),
    ((7, 9), (30, 1), (7, 9), (4, 3)),
    ((15, 10), (0, 0), (15, 10), (0, 3)),
    ((16, 16), (4, 4), (16, 16), (0, 0)),
])
def test_popup_photo_centres_the_visible_content(tabs, size, box, fitted, at):
    photo = tabs._popup_menu_photo(ctk_image(*size, box=box))
    picture = ImageTk.getimage(photo)
    assert picture.size == (16, 16) and picture.mode == "RGBA"
    left, top, right, bottom = picture.getbbox()
    assert (left, top, right - left, bottom - top) == (*at, *fitted)
    assert picture.getpixel((0, 0)) == (0, 0, 0, 0) or at == (0, 0)


def test_popup_photo_of_nothing_or_of_a_broken_image(tabs):
    class Broken:
        _light_image = None

    assert tabs._popup_menu_photo(None) == "" and tabs._popup_menu_photo(Broken()) == ""
    blank = ctk.CTkImage(light_image=Image.new("RGBA", (30, 30), (0, 0, 0, 0)), size=(30, 30))
    assert ImageTk.getimage(tabs._popup_menu_photo(blank)).getbbox() is None


@pytest.mark.parametrize("label", list(DEFERRED))
def test_sheet_commands_run_later_on_the_clicked_sheet(tabs, label):
    seen = []
    setattr(tabs, DEFERRED[label], lambda: seen.append(tabs.getCurrentSheet()))
    menu, _ = right_click(tabs, "C")
    choose(tabs, menu, label)
    assert seen == [] and tabs.getCurrentSheet() == "A"
    pump(tabs.main, 300, until=lambda: seen)
    assert seen == ["C"] and tabs.getCurrentSheet() == "C"


def test_copy_from_the_menu_copies_the_clicked_sheet(tabs, monkeypatch):
    import ui_widgets
    from sheet_helpers import NameDialog

    monkeypatch.setattr(ui_widgets, "MultipleValDialog", NameDialog("C copy"))
    tabs.sheets["C"].model.df = frame("only in C")
    menu, _ = right_click(tabs, "C")
    choose(tabs, menu, "Copy Data Sheet")
    pump(tabs.main, 300, until=lambda: "C copy" in tabs.sheets)
    assert tabs.getCurrentSheet() == "C copy"
    assert tabs.sheets["C copy"].model.df.equals(frame("only in C"))


def test_a_sheet_gone_before_its_command_runs_is_left_alone(tabs, caplog):
    ran = Recorder()
    tabs.renameSheet = ran
    menu, _ = right_click(tabs, "B")
    choose(tabs, menu, "Rename Data Sheet")
    tabs._forget_sheet("B")
    pump(tabs.main, 150)
    assert ran.calls == [] and tabs.getCurrentSheet() == "A" and caplog.records == []


def test_a_failing_command_is_logged_and_the_sheet_stays_selected(tabs, caplog):
    def fail():
        raise ValueError("broken converter")

    tabs.convert_to_morvane_data = fail
    tabs._run_on_sheet_tab("B", fail)
    pump(tabs.main, 150, until=lambda: caplog.records)
    [record] = [r for r in caplog.records if r.levelno >= logging.ERROR]
    assert record.getMessage() == "Sheet tab menu command failed"
    assert record.exc_info[0] is ValueError and tabs.getCurrentSheet() == "B"


def test_command_runs_at_once_when_no_timer_can_be_armed(tabs, monkeypatch):
    ran = Recorder()

    def no_timer(*args):
        raise RuntimeError("no timers")

    monkeypatch.setattr(tabs.main, "after", no_timer)
    tabs._run_on_sheet_tab("C", ran)
    assert len(ran.calls) == 1 and tabs.getCurrentSheet() == "C"


@pytest.mark.parametrize("answer, saved", [(False, False), (None, False), (True, True)])
def test_save_as_asks_first(tabs, quiet_dialogs, answer, saved):
    _, choices = quiet_dialogs
    choices.answers = [answer]
    save_as = Recorder(True)
    tabs._save_sheet_as = save_as
    menu, _ = right_click(tabs, "B")
    choose(tabs, menu, "Save As")
    assert choices.calls == [(("Save As", "Save this sheet under a new name?"),
                              {"parent": tabs.main, "buttons": "yesno", "steady": True})]
    assert tabs.getCurrentSheet() == "B"
    assert save_as.calls == ([(("B",), {})] if saved else [])


# dirty, prompt answer, result of the save, sheets left, save asked
DELETE_CASES = [
    (False, None, None, ["A", "C"], False),
    (True, None, None, ["A", "B", "C"], False),
    (True, False, None, ["A", "C"], False),
    (True, True, True, ["A", "C"], True),
    (True, True, False, ["A", "B", "C"], True),
]


@pytest.mark.parametrize("dirty, answer, save_ok, left, save_asked", DELETE_CASES)
def test_delete_with_its_save_prompt(tabs, quiet_dialogs, dirty, answer, save_ok, left,
                                     save_asked):
    _, choices = quiet_dialogs
    choices.answers = [answer]
    tabs.sheets["B"].sheet_dirty = dirty
    save = Recorder(save_ok)
    tabs._save_named_sheet = save
    menu, _ = right_click(tabs, "B")
    choose(tabs, menu, "Delete")
    assert list(tabs.sheets) == left and list(tabs.sheet_tab_buttons) == left
    assert save.calls == ([(("B",), {})] if save_asked else [])
    assert choices.calls == ([(("Close Study", "Save this study?"),
                               {"parent": tabs.master, "steady": True})] if dirty else [])
    if "B" in left:
        assert tabs.getCurrentSheet() == "B"


def test_delete_saves_to_the_linked_file_then_removes_only_that_sheet(tabs, quiet_dialogs,
                                                                      tmp_path):
    _, choices = quiet_dialogs
    study = str(tmp_path / "s.qvx")
    tabs.newStudy({"p": {"table": frame("p")}, "q": {"table": frame("q")}}, filename=study,
                  confirm=False)
    tabs.sheets["s (2)"].model.df = frame("edited")
    tabs.sheets["s (2)"].sheet_dirty = True
    choices.answers = [True]
    tabs._delete_sheet_tab("s (2)")
    assert list(tabs.sheets) == ["s"] and tabs.sheets["s"].source_path == study
    tabs._delete_sheet_tab("s")
    assert list(tabs.sheets) == [] and tabs.projopen is False and tabs.main.title() == "Morvane"


def test_delete_of_an_unlinked_sheet_saved_under_a_new_name_removes_it(tabs, quiet_dialogs, wm,
                                                                       monkeypatch, tmp_path):
    _, choices = quiet_dialogs
    tabs.addSheet("new", frame("typed"), select=False)
    assert tabs.sheets["new"].sheet_dirty is True
    target = str(tmp_path / "kept.csv")
    monkeypatch.setattr(wm.filedialog, "asksaveasfilename", Recorder(target))
    choices.answers = [True]
    tabs._delete_sheet_tab("new")
    assert list(tabs.sheets) == ["A", "B", "C"]
    assert pd.read_csv(target, dtype=str).equals(pd.DataFrame({"x": ["typed"]}))
