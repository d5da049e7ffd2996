"""The menu system: ribbon, menu-tab buttons, toolbar pages, pulldown menus and their placement."""
import logging
import types

from tkinter import ttk
import tkinter as tk

import pytest

import settings_store
import ui_widgets
from harness import Recorder, pump
from menu_helpers import (TABS, Anchor, FakeWin32, Tables, build_ribbon, handler_lines, press,
                          press_button)


@pytest.fixture
def tables():
    return Tables()


@pytest.fixture
def ribbon(app, tables):
    return build_ribbon(app, tables)


def draws_no_tab(layout):
    """Tk reads an emptied layout back as a single "null" element."""
    return all(node[0] == "null" for node in layout)


def page_of(app, tab):
    return app.tabs_dict[tab]


def selected_tab(app):
    return app.notebook.tab(app.notebook.select(), "text")


# ---------------------------------------------------------------- ribbon

def test_build_order_progress_and_first_page(app, tables):
    progress = Recorder()
    app.update_progress = progress
    build_ribbon(app, tables)
    assert list(app.tabs_dict) == list(app.menu_item_funcs) == list(app.menu_buttons) == TABS
    assert progress.calls == [((45, "Loading Basic Menus..."), {}),
                              ((50, "Loading Analysis Menus..."), {}),
                              ((60, "Configuring Help Menu..."), {})]
    assert selected_tab(app) == "File"
    looks = {t: (b.cget("fg_color"), b.cget("border_width"), b.cget("corner_radius"))
             for t, b in app.menu_buttons.items()}
    bar = app._menu_bar_color()
    assert looks["File"] == ("#FFFFFF", 1, 8)
    assert all(looks[t] == (bar, 0, 0) for t in TABS[1:])
    page = page_of(app, "File")
    assert (int(app.notebook.cget("width")), int(app.notebook.cget("height"))) == \
        (page._mv_tool_w, page._mv_tool_h)
    assert page._mv_tool_w > 7 * 32
    # The native tab strips are gone; the preferences strip sits in the sheet edit row.
    assert draws_no_tab(ttk.Style(app.main).layout("Menu.TNotebook.Tab"))
    assert app.prefs_dialog.master is app.intermediate_frame
    assert app.intermediate_frame.master is app.sheet_nav_bar
    assert [w for w in app.toolbar_cluster.winfo_children()] == \
        [app._toolbar_sep_left, app.notebook, app._toolbar_sep_right]


def test_page_change_fits_notebook_and_repaints_two_buttons(ribbon):
    app = ribbon
    configured = {t: Recorder() for t in TABS}
    for tab, button in app.menu_buttons.items():
        real = button.configure
        configured[tab].answers = []
        button.configure = (lambda real, rec: lambda **kw: (rec(**kw), real(**kw)))(real,
                                                                                   configured[tab])
    sep_x = app._toolbar_sep_right.winfo_x()
    app._on_menu_tab_button("Help")
    app._close_pulldown_menu()
    pump(app.main, 80)
    help_page = page_of(app, "Help")
    assert selected_tab(app) == "Help"
    assert int(app.notebook.cget("width")) == help_page._mv_tool_w < page_of(app, "File")._mv_tool_w
    assert app._toolbar_sep_right.winfo_x() < sep_x
    assert {t for t, rec in configured.items() if rec.calls} == {"File", "Help"}
    assert app.menu_buttons["Help"]._menu_painted_selected is True
    # Fitting again to the size it already has configures nothing.
    app.notebook.configure = Recorder()
    app._fit_menu_toolbar_width()
    assert app.notebook.configure.calls == []


def test_fit_measures_unmeasured_pages_and_survives_a_lost_notebook(ribbon):
    app = ribbon
    page = page_of(app, "Statistical Analysis")
    for value in (None, 0, 1):
        if value is None:
            del page._mv_tool_w
        else:
            page._mv_tool_w = value
        app._fit_menu_toolbar_width(page)
        assert page._mv_tool_w > 1
        assert int(app.notebook.cget("width")) == page._mv_tool_w
    app.notebook.destroy()
    app._fit_menu_toolbar_width()
    app.on_tab_changed()


def test_on_tab_changed_without_a_selected_page_logs_and_still_fits(ribbon, caplog):
    app = ribbon
    fits = Recorder()
    app._fit_menu_toolbar_width = fits
    app.notebook.select = lambda *a: ""
    with caplog.at_level(logging.WARNING):
        app.on_tab_changed()
    assert any(r.getMessage().startswith("Error updating tab color: ") for r in caplog.records)
    assert len(fits.calls) == 1


def test_apply_preferences(app, monkeypatch):
    applied, saved = Recorder(), Recorder()
    monkeypatch.setattr(settings_store, "apply_options", applied)
    app.saveAppOptions = saved
    first = settings_store.Options(fontsize=14)
    app.apply_preferences(first)
    assert app.options is first and applied.calls == [] and len(saved.calls) == 1
    grid = object()
    app.currenttable = grid
    second = settings_store.Options(fontsize=9)
    app.apply_preferences(second)
    assert applied.calls == [((second, grid), {})] and len(saved.calls) == 2


def test_preferences_strip_calls_back(ribbon, monkeypatch):
    saved = Recorder()
    ribbon.saveAppOptions = saved
    ribbon.prefs_dialog.set_font_size(15)
    assert ribbon.options.fontsize == 15 and len(saved.calls) == 1


# ---------------------------------------------------------------- menu-tab buttons

def test_label_width_is_measured_in_points(ribbon, wm):
    """A Tk font of size 15 counts points; the buttons are as wide as their labels in it, plus 22."""
    import tkinter.font

    app = ribbon
    font = tkinter.font.Font(root=app.main, family=wm.GUI_FONT_FAMILY, size=15, weight="normal")
    for tab, button in app.menu_buttons.items():
        assert app._menu_tab_label_width(tab) == font.measure(tab) + 22
        assert button.cget("width") == font.measure(tab) + 22


def test_label_width_and_repaint_skips(ribbon):
    app = ribbon
    assert app._menu_tab_label_width("") == 22
    assert app._menu_tab_label_width(123) == app._menu_tab_label_width("123") > 22
    button = app.menu_buttons["File"]
    button.configure = Recorder()
    app._paint_menu_bar_button(button, True)
    assert button.configure.calls == []
    del button._menu_painted_selected
    app._paint_menu_bar_button(button, True)
    assert len(button.configure.calls) == 1


def test_join_cap_placement(ribbon):
    app = ribbon
    button = app._make_menu_bar_button(app.menu_tab_bar, "Wide", lambda: None)
    app._hide_menu_join_caps()
    app._set_menu_corner_cap(button, False)          # never had a cap: nothing happens
    assert not hasattr(button, "_menu_join_cap")
    app._set_menu_corner_cap(button, True)           # not laid out yet: relative, full width
    info = button._menu_join_cap.place_info()
    assert (info["relx"], info["rely"], info["relwidth"], info["anchor"], info["height"]) == \
        ("0", "1", "1", "sw", "8")
    pump(app.main, 30)
    app._set_menu_corner_cap(button, False)
    assert not button._menu_join_cap.winfo_ismapped()
    button.winfo_width = lambda: 60
    button.winfo_height = lambda: 28
    app._set_menu_corner_cap(button, True)
    info = button._menu_join_cap.place_info()
    assert (info["x"], info["y"], info["width"], info["height"]) == ("1", "20", "58", "8")
    app._remove_menu_tab_button("Nope")
    app.menu_buttons["Wide"] = button
    app._remove_menu_tab_button("Wide")
    assert "Wide" not in app.menu_buttons and not button.winfo_exists()


def test_tab_button_without_bar_and_caps_without_buttons(app):
    app._add_menu_tab_button("File")
    assert not hasattr(app, "menu_buttons")
    app._hide_menu_join_caps()
    app.menu_buttons = {}
    app._hide_menu_join_caps()


# ---------------------------------------------------------------- toolbar pages

def test_toolbar_page_entries(app, tables, monkeypatch):
    tips = Recorder()
    monkeypatch.setattr(ui_widgets.ToolTip, "createToolTip", tips)
    notices, ran = [], []
    img = tables.image
    table = {
        "lead": None,
        "a": {"img": img, "cmd": lambda: ran.append("a"), "tooltip": "Alpha"},
        "no image": {"img": None, "cmd": lambda: ran.append("x")},
        "no command": {"img": img, "cmd": ""},
        "s1": None, "s2": None,
        "off": {"img": img, "cmd": lambda: ran.append("off"), "state": "disabled",
                "notice": lambda: notices.append("soon"), "tooltip": "Later"},
        "quiet": {"img": img, "cmd": lambda: ran.append("quiet"), "state": "disabled"},
        "odd state": {"img": img, "cmd": lambda: ran.append("odd"), "state": "whatever"},
        "trail": None,
    }
    frame = tk.Frame(app.main)
    frame.pack()
    app.add_toolbar_buttons(frame, lambda: table)
    kids = frame.winfo_children()
    kinds = ["sep" if int(k.cget("width")) == 2 else "btn" for k in kids]
    assert kinds == ["sep", "btn", "sep", "sep", "btn", "btn", "btn", "sep"]
    a, off, quiet, odd = [k for k in kids if int(k.cget("width")) == 32]
    app.main.deiconify()
    pump(app.main, 100)
    for button in (a, off, off, quiet, odd):
        press(button._canvas)
    assert ran == ["a", "odd"] and notices == ["soon", "soon"]
    assert [c[0][1] for c in tips.calls] == ["Alpha", "Later"]
    assert tips.calls[1][0][0] is off
    app.add_toolbar_buttons(tk.Frame(app.main), lambda: {})


def test_rule_line_defaults(app):
    parent = tk.Frame(app.main)
    line = app._pack_toolbar_separator(parent)
    info = line.pack_info()
    assert (int(line.cget("width")), int(line.cget("height"))) == (2, 32)
    # Tk reports equal padding on both sides as one number.
    assert (str(info["padx"]), str(info["pady"]), info["side"]) == ("8", "4", "left")
    assert line.cget("bg") == app.MENU_LINE_COLOR and not line.pack_propagate()


# ---------------------------------------------------------------- pulldown menus

def rows_of(pop):
    inner = pop.winfo_children()[0]
    out = []
    for w in inner.winfo_children():
        if w.winfo_class() == "Label":
            out.append((w.cget("text"), w.cget("fg")))
        else:
            out.append("---")
    return out


def row(pop, text):
    inner = pop.winfo_children()[0]
    return next(w for w in inner.winfo_children()
                if w.winfo_class() == "Label" and w.cget("text") == text)


def test_menu_table_reading(ribbon, tables):
    app = ribbon
    tables.menus["File"] = {
        "10Exit": {"cmd": tables.runner("exit")},
        "09sep": {},
        "Zeta": {"cmd": tables.runner("zeta")},
        "031. Declaration (PDF)": {"cmd": tables.runner("decl")},
        "11": {"cmd": tables.runner("blank")},
        "12Keep": {"cmd": tables.runner("keep"), "state": "anything"},
        "13Soon": {"cmd": tables.runner("soon"), "state": "disabled"},
        "14No command": {"cmd": "", "state": "disabled", "notice": tables.runner("n")},
        "15Missing": {"state": "normal"},
        "16Mysep": {"cmd": tables.runner("sep")},
    }
    app._on_menu_tab_button("File")
    pop = app._pulldown_menu
    grey, black = "#9A9A9A", "black"
    assert rows_of(pop) == [("1. Declaration (PDF)", black), "---", ("Exit", black),
                            ("", black), ("Keep", black), ("Soon", grey), "---", ("Zeta", black)]
    assert tables.menus["File"]["16Mysep"]["cmd"] is not None  # a separator key is not a row


def test_rows_hover_and_run_after_closing(ribbon, tables, wm):
    app = ribbon
    seen = []
    tables.menus["File"] = {
        "01Go": {"cmd": lambda: seen.append(("go", app._pulldown_menu, handler_lines(app, "<Button-1>")))},
        "02Soon": {"cmd": tables.runner("never"), "state": "disabled",
                   "notice": lambda: seen.append(("notice", app._pulldown_menu))},
        "03Mute": {"cmd": tables.runner("never"), "state": "disabled"},
    }
    app._on_menu_tab_button("File")
    pump(app.main, 50)
    pop = app._pulldown_menu
    go = row(pop, "Go")
    go.event_generate("<Enter>")
    assert (go.cget("bg"), go.cget("fg")) == (wm.GUI_ACCENT_COLOR, wm.GUI_ACCENT_TEXT_COLOR)
    go.event_generate("<Leave>")
    assert (go.cget("bg"), go.cget("fg")) == ("white", "black")
    mute = row(pop, "Mute")
    mute.event_generate("<Enter>")
    assert mute.cget("bg") == "white"
    press(mute)
    assert app._pulldown_menu is pop and pop.winfo_exists()
    press(go)
    pump(app.main, 30)
    assert seen[0][0] == "go" and seen[0][1] is None and seen[0][2] == handler_lines(app, "<Button-1>")
    assert not pop.winfo_exists() and tables.ran == []
    app._on_menu_tab_button("File")
    pump(app.main, 50)
    press(row(app._pulldown_menu, "Soon"))
    assert seen[1] == ("notice", None) and tables.ran == []


def pulldown_handlers(app):
    ids = [app._pulldown_bind_id, app._pulldown_cfg_bind_id]
    return ([l for l in handler_lines(app, "<Button-1>") if ids[0] and ids[0] in l],
            [l for l in handler_lines(app, "<Configure>") if ids[1] and ids[1] in l])


def test_presses_on_menu_tab_buttons(ribbon):
    app = ribbon
    base_click = handler_lines(app, "<Button-1>")
    base_configure = handler_lines(app, "<Configure>")
    assert base_configure, "customtkinter keeps a <Configure> handler on the root"
    press_button(app, "File")
    pump(app.main, 30)
    first = app._pulldown_menu
    assert app._menu_already_open("File") and selected_tab(app) == "File"
    assert app.menu_buttons["File"]._menu_join_cap.winfo_ismapped()
    # Another tab: exactly its pulldown, its cap and one handler of each kind.
    press_button(app, "Help")
    pump(app.main, 30)
    assert app._menu_already_open("Help") and selected_tab(app) == "Help"
    assert not first.winfo_exists()
    caps = {t: bool(getattr(b, "_menu_join_cap", None) and b._menu_join_cap.winfo_ismapped())
            for t, b in app.menu_buttons.items()}
    assert caps == {t: t == "Help" for t in TABS}
    click, configure = pulldown_handlers(app)
    assert len(click) == 1 and len(configure) == 1
    assert len(handler_lines(app, "<Button-1>")) == len(base_click) + 1
    assert len(handler_lines(app, "<Configure>")) == len(base_configure) + 1
    # The same button again closes; a third press opens again.
    press_button(app, "Help")
    pump(app.main, 30)
    assert app._pulldown_menu is None and not app._menu_already_open("Help")
    assert handler_lines(app, "<Button-1>") == base_click
    assert handler_lines(app, "<Configure>") == base_configure
    assert not app.menu_buttons["Help"]._menu_join_cap.winfo_ismapped()
    press_button(app, "Help")
    pump(app.main, 30)
    assert app._menu_already_open("Help")
    # A press elsewhere in the main window closes it.
    press(app.sheet_nav_bar, 300, 10)
    pump(app.main, 30)
    assert app._pulldown_menu is None and handler_lines(app, "<Button-1>") == base_click


def test_selected_tab_opens_without_refit(ribbon):
    app = ribbon
    fits = Recorder()
    app._fit_menu_toolbar_width = fits
    app._on_menu_tab_button("File")
    assert app._menu_already_open("File") or app._pulldown_menu is not None
    assert fits.calls == []


# Offsets from the pulldown's last pixel column and row: one pixel beyond still counts as inside.
@pytest.mark.parametrize("dx, dy, stays", [(0, 0, True), (1, 0, True), (0, 1, True), (1, 1, True),
                                           (2, 0, False), (0, 2, False)])
def test_outside_press_bounds(ribbon, dx, dy, stays):
    app = ribbon
    app._on_menu_tab_button("File")
    pump(app.main, 30)
    pop = app._pulldown_menu
    last_x = pop.winfo_rootx() + pop.winfo_width() - 1
    last_y = pop.winfo_rooty() + pop.winfo_height() - 1
    app._pulldown_click_outside(types.SimpleNamespace(x_root=last_x + dx, y_root=last_y + dy))
    assert (app._pulldown_menu is pop) == stays


def test_escape_closes(ribbon):
    app = ribbon
    app._on_menu_tab_button("Endpoint Analysis")
    pop = app._pulldown_menu
    pump(app.main, 100, until=lambda: app.main.focus_get() is pop)
    pop.event_generate("<Escape>")
    pump(app.main, 30)
    assert app._pulldown_menu is None and not pop.winfo_exists()


def test_pulldown_follows_the_main_window(ribbon):
    app = ribbon
    app._on_menu_tab_button("Data Sheet Utility")
    pump(app.main, 50)
    pop, button = app._pulldown_menu, app.menu_buttons["Data Sheet Utility"]
    assert (pop.winfo_rootx(), pop.winfo_rooty()) == \
        (button.winfo_rootx(), button.winfo_rooty() + button.winfo_height() - 2)
    before = (pop.winfo_rootx(), pop.winfo_rooty())
    placed = Recorder()
    real = app._place_joined_submenu
    app._place_joined_submenu = lambda: (placed(), real())
    app.sheet_nav_bar.event_generate("<Configure>")
    assert placed.calls == []
    app.main.geometry("+40+30")
    pump(app.main, 200, until=lambda: pop.winfo_rootx() != before[0])
    assert (pop.winfo_rootx(), pop.winfo_rooty()) == (before[0] + 40, before[1] + 30)


def test_failing_menu_table_still_switches_the_page(ribbon, tables):
    app = ribbon
    app._on_menu_tab_button("File")
    open_pop = app._pulldown_menu

    def broken():
        raise RuntimeError("no table")
    app.menu_item_funcs["Help"] = broken
    app._on_menu_tab_button("Help")
    assert selected_tab(app) == "Help"
    assert app._pulldown_menu is open_pop and open_pop.winfo_exists()


def test_a_pulldown_that_fails_to_build_is_destroyed_and_logged(ribbon, tables, caplog):
    app = ribbon
    app._on_menu_tab_button("File")
    open_pop = app._pulldown_menu
    windows = set(app.main.winfo_children())
    tables.menus["Help"] = {"01Broken": "not an entry"}
    with pytest.raises(AttributeError):
        app._on_menu_tab_button("Help")
    assert set(app.main.winfo_children()) == windows       # no hidden window left behind
    [record] = [r for r in caplog.records if r.levelno >= logging.ERROR]
    assert record.getMessage() == "Pulldown menu could not be built"
    assert record.exc_info[0] is AttributeError
    assert selected_tab(app) == "File" and app._pulldown_menu is open_pop and open_pop.winfo_exists()


def test_closing_removes_only_its_own_handler_line(ribbon):
    """Another handler whose command name merely contains the pulldown's stays bound."""
    app = ribbon
    app._on_menu_tab_button("File")
    other = app._pulldown_bind_id + "_kept"
    app.main.tk.createcommand(other, lambda *args: None)
    app.main.tk.call("bind", app.main._w, "<Button-1>", '+if {"[%s %%x]" == "break"} break\n' % other)
    app._close_pulldown_menu()
    lines = handler_lines(app, "<Button-1>")
    assert [line for line in lines if other in line] != []
    assert [line for line in lines if "[" + other[:-len("_kept")] + " " in line] == []


def test_pulldown_width_and_top_line(ribbon, tables):
    app = ribbon
    tables.menus["Statistical Analysis"] = {}
    app._on_menu_tab_button("Statistical Analysis")
    pop = app._pulldown_menu
    button_w = app.menu_buttons["Statistical Analysis"].winfo_width()
    assert pop._mv_menu_w == max(button_w, 120) and rows_of(pop) == []
    assert len(pop.winfo_children()) == 1  # no top line
    tables.menus["Help"] = {"01" + "A very long label for a narrow button": {"cmd": lambda: None}}
    app._on_menu_tab_button("Help")
    pop = app._pulldown_menu
    join = app.menu_buttons["Help"].winfo_width()
    line = pop.winfo_children()[1]
    info = line.place_info()
    assert (int(info["x"]), int(info["y"]), int(info["width"]), int(info["height"])) == \
        (join, 0, pop._mv_menu_w - join, 1)


def test_destroyed_pulldown_does_not_block_the_next(ribbon):
    app = ribbon
    app._on_menu_tab_button("File")
    app._pulldown_menu.destroy()
    press_button(app, "File")
    pump(app.main, 30)
    assert app._menu_already_open("File")


def short_work_area(monkeypatch, wm, how, bottom):
    """A work area `bottom` pixels high, as Win32 tells it or, without Win32, as the screen's."""
    if how == "win32":
        win = FakeWin32(work=(0, 0, 1920, bottom))
        monkeypatch.setattr(wm, "ctypes", win.ctypes_module())
    else:
        import gui_toolbox
        monkeypatch.setattr(gui_toolbox, "dialog_client_limits",
                            lambda main: (1900, bottom - 20, 0, 0, 1920, bottom))


def scroll_parts(pop):
    """The rows' frame, where it is placed (None while packed), and the scroll bar if any."""
    inner = pop.winfo_children()[0]
    bars = [w for w in pop.winfo_children() if w.winfo_class() == "TScrollbar"]
    y = int(inner.place_info()["y"]) if inner.winfo_manager() == "place" else None
    return inner, y, (bars[0] if bars else None)


@pytest.mark.parametrize("how", ["win32", "screen"])
def test_a_pulldown_taller_than_the_room_beside_its_tab_scrolls_under_it(ribbon, tables, wm,
                                                                          monkeypatch, how):
    """Held inside the work area, it would lie over its own tab; it hangs from the tab at the
    height the room allows, and its rows scroll by the wheel and the scroll bar."""
    app = ribbon
    tables.menus["File"] = {f"{i:02d}Row {i}": {"cmd": tables.runner(f"row {i}")} for i in range(30)}
    button = app.menu_buttons["File"]
    joined_y = button.winfo_rooty() + button.winfo_height() - 2
    short_work_area(monkeypatch, wm, how, bottom=joined_y + 300)
    press_button(app, "File")
    pump(app.main, 50)
    pop = app._pulldown_menu
    assert pop._mv_menu_h == 300 and (pop.winfo_rooty(), pop.winfo_height()) == (joined_y, 300)
    assert pop.winfo_rootx() == button.winfo_rootx()
    inner, y, bar = scroll_parts(pop)
    assert y == 0 and bar is not None and inner.winfo_reqheight() > 300
    assert pop._mv_menu_w == inner.winfo_width() + bar.winfo_width() + 2
    step = row(pop, "Row 0").winfo_reqheight()
    last = inner.winfo_reqheight() - 299  # the rows' height less the view above the bottom line
    wheel = [("<Button-5>", {}, -step), ("<Button-5>", {}, -2 * step), ("<Button-4>", {}, -step),
             ("<MouseWheel>", {"delta": 120}, 0), ("<Button-4>", {}, 0),
             ("<MouseWheel>", {"delta": -120}, -step)]
    for sequence, extra, expected in wheel:
        row(pop, "Row 3").event_generate(sequence, x=5, y=5, **extra)
        pump(app.main, 10)
        assert scroll_parts(pop)[1] == expected, sequence
    for args, expected in [(("moveto", "1.0"), -last), (("scroll", "1", "units"), -last),
                           (("moveto", "0.0"), 0), (("scroll", "1", "pages"), -(299 - step)),
                           (("scroll", "-1", "units"), -(299 - 2 * step)),
                           (("scroll", "-1", "pages"), 0)]:
        app.main.tk.call(bar.cget("command"), *args)
        assert scroll_parts(pop)[1] == expected, args
    assert [float(f) for f in bar.get()] == [0.0, pytest.approx(299 / inner.winfo_reqheight())]
    # The last row, scrolled into view, runs as any row does; the pulldown closed first.
    app.main.tk.call(bar.cget("command"), "moveto", "1.0")
    pump(app.main, 20)
    press(row(pop, "Row 29"))
    pump(app.main, 20)
    assert tables.ran == ["row 29"] and app._pulldown_menu is None


def test_a_pulldown_with_the_room_it_needs_does_not_scroll(ribbon, tables):
    app = ribbon
    app._on_menu_tab_button("File")
    pop = app._pulldown_menu
    inner, y, bar = scroll_parts(pop)
    assert (inner.winfo_manager(), y, bar) == ("pack", None, None)
    assert pop._mv_menu_h == pop.winfo_reqheight()


def test_a_press_where_the_pulldown_joins_over_its_tab_closes_it_and_runs_nothing(ribbon, tables):
    """The pulldown's top two rows lie over its tab's bottom edge: a press there is one on the
    tab, not on the first row under it."""
    app = ribbon
    button = app.menu_buttons["File"]
    press_button(app, "File")
    pump(app.main, 30)
    first = row(app._pulldown_menu, "Open")
    assert first.winfo_rooty() == button.winfo_rooty() + button.winfo_height() - 2
    press(first, 5, 1)
    pump(app.main, 30)
    assert app._pulldown_menu is None and tables.ran == []
    press_button(app, "File")
    pump(app.main, 30)
    press(row(app._pulldown_menu, "Open"), 5, 2)
    pump(app.main, 30)
    assert app._pulldown_menu is None and tables.ran == ["File/Open"]


# ---------------------------------------------------------------- placement and outline

@pytest.mark.parametrize("box, size, work, expected", [
    # fits below: starts under the button, its top over the button's last two rows
    ((100, 50, 80, 28), (180, 96), (0, 0, 1920, 1040), (100, 76)),
    # near the right edge: its right edge meets the work area's
    ((1850, 50, 60, 28), (180, 96), (0, 0, 1920, 1040), (1740, 76)),
    # wider than the work area: starts at its left edge
    ((100, 50, 80, 28), (2500, 96), (0, 0, 1920, 1040), (0, 76)),
    # near the bottom: opens above, last two rows over the button's first two
    ((100, 1000, 80, 28), (180, 96), (0, 0, 1920, 1040), (100, 906)),
    # fits neither below nor above: bottom edge on the work area's bottom
    ((100, 60, 80, 28), (180, 1000), (0, 40, 1920, 1040), (100, 40)),
    ((100, 500, 80, 28), (180, 700), (0, 0, 1920, 1040), (100, 340)),
    # taller than the work area: top edge on the work area's top
    ((100, 500, 80, 28), (180, 1200), (0, 10, 1920, 1040), (100, 10)),
    # a monitor left of and above the primary one: negative origins used as they are
    ((-1800, -900, 80, 28), (180, 96), (-1920, -1080, 0, 0), (-1800, -874)),
])
def test_origin_in_the_work_area(app, wm, monkeypatch, box, size, work, expected):
    win = FakeWin32(work=work)
    monkeypatch.setattr(wm, "ctypes", win.ctypes_module())
    x, y, join = app._joined_submenu_origin(Anchor(*box), *size)
    assert (x, y, join) == expected + (box[2],)
    bx, by, bw, bh = box
    assert win.named("MonitorFromPoint") == [("MonitorFromPoint", bx + bw // 2, by + bh // 2, 2)]
    assert win.named("GetMonitorInfoW") == [("GetMonitorInfoW", 7, 40)]


@pytest.mark.parametrize("fake", [FakeWin32(work=(0, 0, 100, 100), monitor=None),
                                  FakeWin32(work=(0, 0, 100, 100), info_ok=False)])
def test_origin_unclamped_without_a_work_area(app, wm, monkeypatch, fake):
    monkeypatch.setattr(wm, "ctypes", fake.ctypes_module())
    assert app._joined_submenu_origin(Anchor(1850, 1000, 0, 0), 500, 500) == (1850, 999, 1)


def refuse(main):
    raise RuntimeError("no screen")


@pytest.mark.parametrize("limits, expected", [
    # the screen's work area, as the main window's geometry takes it: pushed left and above
    ((1900, 1000, 0, 0, 1920, 1080), (1420, 502, 1)),
    ((1340, 700, 0, 0, 1366, 768), (866, 502, 1)),
    # a work area whose origin is not the screen's corner
    ((1000, 700, 300, 40, 1024, 740), (824, 502, 1)),
    # no work area to be had: unclamped
    (refuse, (1850, 999, 1)),
    ((1, 2, 3), (1850, 999, 1)),
])
def test_origin_without_win32_stays_in_the_screens_work_area(app, wm, monkeypatch, limits, expected):
    import gui_toolbox
    monkeypatch.setattr(gui_toolbox, "dialog_client_limits",
                        limits if callable(limits) else lambda main: limits)
    assert app._joined_submenu_origin(Anchor(1850, 1000, 0, 0), 500, 500) == expected


def test_geometry_keeps_negative_offsets(app, wm, monkeypatch):
    pop = tk.Toplevel(app.main)
    pop.withdraw()
    pop._mv_menu_w, pop._mv_menu_h = 180, 96
    app._pulldown_menu, app._pulldown_anchor = pop, app.main
    set_geometry = Recorder()
    pop.geometry = set_geometry
    app._joined_submenu_origin = lambda anchor, w, h: (-12, 52, 80)
    app._place_joined_submenu()
    assert set_geometry.calls == [(("180x96+-12+52",), {})]
    pop.destroy()
    app._place_joined_submenu()          # a destroyed pulldown: nothing happens
    app._pulldown_menu = None
    app._place_joined_submenu()


@pytest.mark.parametrize("size, join, calls", [
    ((180, 96), 80, [("CreateRoundRectRgn", 0, 0, 181, 97, 16, 16),
                     ("CreateRectRgn", 0, 0, 80, 9), ("CombineRgn", 101, 101, 102, 2),
                     ("SetWindowRgn", "HWND", 101, 0), ("DeleteObject", 102)]),
    ((180, 96), 400, [("CreateRectRgn", 0, 0, 180, 9)]),
    ((180, 96), 0, [("CreateRectRgn", 0, 0, 1, 9)]),
    ((3, 96), 80, []),
    ((180, 3), 80, []),
])
def test_outline_regions(app, wm, monkeypatch, size, join, calls):
    win = FakeWin32()
    monkeypatch.setattr(wm, "ctypes", win.ctypes_module())
    window = types.SimpleNamespace(_mv_menu_w=size[0], _mv_menu_h=size[1], winfo_id=lambda: "HWND")
    app._round_joined_submenu(window, join)
    if len(calls) == 1:
        assert win.named("CreateRectRgn") == calls
    else:
        assert win.calls == calls


def test_outline_without_win32_keeps_the_rectangle(app):
    window = types.SimpleNamespace(_mv_menu_w=180, _mv_menu_h=96, winfo_id=lambda: 1)
    app._round_joined_submenu(window, 80)


def test_widget_origin_in(ribbon):
    app = ribbon
    button = app.menu_buttons["Help"]
    assert app._widget_origin_in(button, button) == (0, 0)
    x, y = app._widget_origin_in(button, app.main)
    assert (x, y) == (button.winfo_rootx() - app.main.winfo_rootx(),
                      button.winfo_rooty() - app.main.winfo_rooty())
    assert x > 0
    stranger = app.sheet_nav_bar
    assert app._widget_origin_in(button, stranger) == (
        button.winfo_rootx() - stranger.winfo_rootx(), button.winfo_rooty() - stranger.winfo_rooty())


# ---------------------------------------------------------------- offered tab styles

def test_focus_rings_leave_the_tab_layout(app):
    style = ttk.Style(app.main)
    style.layout("TNotebook.Tab", [
        ("Notebook.tab", {"sticky": "nswe", "children": [
            ("Notebook.padding", {"side": "top", "sticky": "nswe", "children": [
                ("Notebook.FOCUS", {"side": "top", "sticky": "nswe", "children": [
                    ("Notebook.label", {"side": "top", "sticky": ""})]}),
                ("my.focusring", {"side": "top"})]})]})])
    app._remove_notebook_tab_focus(style)
    once = style.layout("TNotebook.Tab")
    padding = once[0][1]["children"][0]
    assert padding[0] == "Notebook.padding"
    assert [c[0] for c in padding[1]["children"]] == ["Notebook.label"]
    app._remove_notebook_tab_focus(style)
    assert style.layout("TNotebook.Tab") == once


def test_drawn_tabs_show_and_hide_at_once(ribbon):
    """The sheet notebook's page makes room for the drawn tabs, and takes it back, without a resize."""
    app = ribbon
    app.setupTS()
    for name in ("A", "B"):
        app.addSheet(name, select=name == "A")
    pump(app.main, 100)
    page = app.sheetframes["A"]
    hidden_top = page.winfo_y()
    app._apply_dark_blue_notebook_tabs(ttk.Style(app.main))
    pump(app.main, 100, until=lambda: page.winfo_y() > hidden_top + 10)
    drawn_top = page.winfo_y()
    assert drawn_top > hidden_top + 10          # the tab strip shows above the page
    assert app.nb.index(f"@20,{hidden_top + 8}") == 0   # a press there lands on the first tab
    app._apply_sheet_tab_styles()
    pump(app.main, 100, until=lambda: page.winfo_y() == hidden_top)
    assert page.winfo_y() == hidden_top


def test_drawn_tabs_twice_and_hidden_again(ribbon, wm):
    app = ribbon
    style = ttk.Style(app.main)
    for _ in range(2):
        app._apply_dark_blue_notebook_tabs(style)
    tab = style.layout("Sheet.TNotebook.Tab")
    assert tab[0][0] == "DarkBlue.Notebook.tab"
    assert style.lookup("Sheet.TNotebook.Tab", "background") == "#E8E8E8"
    assert style.lookup("Sheet.TNotebook.Tab", "background", ["selected"]) == wm.GUI_ACCENT_COLOR
    assert style.lookup("TNotebook.Tab", "foreground", ["!selected"]) == "black"
    assert draws_no_tab(style.layout("Menu.TNotebook.Tab"))
    app._apply_sheet_tab_styles()
    assert draws_no_tab(style.layout("Sheet.TNotebook.Tab"))
