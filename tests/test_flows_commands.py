"""The command side as a user drives it: a fully started main window, every pulldown entry and every
toolbar button of the seven tabs, the data-sheet makers, the preferences strip and the help commands."""
import os
import tkinter as tk
import traceback
import webbrowser

import customtkinter as ctk
import pandas as pd
import pytest

import _maker_base
import gui_toolbox
import morvane_layout_converter
import settings_store
import sheet_grid
import ui_widgets
from harness import Recorder, pump
from menu_helpers import TABS, handler_lines, press


class Dialogs:
    """Every file dialog answers "cancelled" and records what it was asked."""

    def __init__(self):
        self.calls = []

    def askopenfilename(self, **kw):
        self.calls.append(("open", kw))
        return ""

    def asksaveasfilename(self, **kw):
        self.calls.append(("save", kw))
        return ""


class Unnamed:
    """The sheet-name dialog, cancelled."""

    def __init__(self, **kw):
        self.result, self.results = None, []


class NoConversion:
    def __init__(self, *args, **kwargs):
        self.main, self.saved = None, False
        self.result_df = self.verify_report = self.result_meta = None


MAKERS_SAVE = [False]   # whether the next makers save or cancel


@pytest.fixture
def started(make_app, quiet_dialogs, monkeypatch, wm, tmp_path):
    """A main window after the full start-up, its dialogs and outside services answered."""
    dialogs = Dialogs()
    monkeypatch.setattr(wm, "filedialog", dialogs)
    monkeypatch.setattr(sheet_grid, "filedialog", dialogs)
    monkeypatch.setattr(ui_widgets, "MultipleValDialog", Unnamed)
    monkeypatch.setattr(morvane_layout_converter, "ConvertMorvaneData", NoConversion)
    monkeypatch.setattr(webbrowser, "open", Recorder(default=True))
    monkeypatch.setattr(wm, "SupportEmailDialog", Recorder())
    monkeypatch.setattr(settings_store, "open_watermark_popup", Recorder())
    kit = tmp_path / "kit"
    kit.mkdir()
    monkeypatch.setattr(gui_toolbox, "select_report_save_directory", Recorder(default=str(kit)))
    monkeypatch.setattr(gui_toolbox, "open_report_file", Recorder())
    # Makers answer by themselves once shown: saved or cancelled, as the test sets.
    makers = []
    maker_init = _maker_base.MakerWindow.__init__

    def answering_maker(self, drav):
        maker_init(self, drav)
        makers.append(self)
        self.main.after(30, self.save if MAKERS_SAVE[0] else self.cancel)
    monkeypatch.setattr(_maker_base.MakerWindow, "__init__", answering_maker)

    app = make_app()
    errors = []
    app.main.report_callback_exception = lambda *exc: errors.append(
        "".join(traceback.format_exception(*exc)))
    app.setConfigDir()
    app.setup_main_window(None, None, None)
    pump(app.main, 300, until=lambda: app.main.winfo_viewable())
    pump(app.main, 100)
    app.errors, app.dialogs, app.makers, app.kit = errors, dialogs, makers, kit
    app.notices, app.choices = quiet_dialogs
    MAKERS_SAVE[0] = False
    return app



def rows_of(pop):
    inner = next(c for c in pop.winfo_children() if isinstance(c, tk.Frame))
    return [c for c in inner.winfo_children() if isinstance(c, tk.Label)]


def toolbar_buttons(app, tab):
    found = []

    def walk(widget):
        for child in widget.winfo_children():
            if isinstance(child, ctk.CTkButton):
                found.append(child)
            else:
                walk(child)
    walk(app.tabs_dict[tab])
    return found


def open_pulldown(app, tab):
    press(app.menu_buttons[tab]._canvas)
    pump(app.main, 30)
    return app._pulldown_menu


def other_toplevels(app):
    return [w for w in app.main.winfo_children() if isinstance(w, tk.Toplevel) and w.winfo_exists()]


def notices_seen(app):
    others = app.notices.others
    return (len(app.notices.calls) + len(others["show_module_notice"].calls)
            + len(others["show_card_info_notice"].calls))


def test_every_pulldown_entry_and_toolbar_button_runs(started):
    app = started
    hits = []
    app.main.bind("<Button-1>", lambda e: hits.append("press"), add="+")
    b1_before = handler_lines(app, "<Button-1>")
    configure_before = handler_lines(app, "<Configure>")
    greyed = 0
    for tab in TABS:
        button = app.menu_buttons[tab]
        pop = open_pulldown(app, tab)
        assert app.notebook.tab(app.notebook.select(), "text") == tab
        # Joined under its button: same left edge, overlapping the button's last two rows.
        assert pop.winfo_rootx() == button.winfo_rootx()
        assert pop.winfo_rooty() == button.winfo_rooty() + button.winfo_height() - 2
        labels = [row.cget("text") for row in rows_of(pop)]
        press(button._canvas)                            # a second press closes it
        assert app._pulldown_menu is None and not pop.winfo_exists()
        for i, label in enumerate(labels):
            if label == "Exit":
                continue
            pop = open_pulldown(app, tab)
            row = rows_of(pop)[i]
            disabled = row.cget("fg") == "#9A9A9A"
            seen = notices_seen(app)
            row.event_generate("<Button-1>", x=3, y=3)
            pump(app.main, 60)
            assert app._pulldown_menu is None and not pop.winfo_exists(), (tab, label)
            if disabled:
                greyed += 1
                assert notices_seen(app) == seen + 1, label
            for window in other_toplevels(app):
                window.destroy()
        # Toolbar buttons run their command on the press; greyed ones their notice.
        for i, icon in enumerate(toolbar_buttons(app, tab)):
            app.notebook.select(app.tabs_dict[tab])
            seen = notices_seen(app)
            press(icon._canvas, 10, 10)
            pump(app.main, 60)
            if icon.cget("state") == "disabled":
                assert notices_seen(app) == seen + 1, (tab, i)
            for window in other_toplevels(app):
                window.destroy()
    assert greyed == 2 * 7 + 1
    assert app.errors == []
    assert handler_lines(app, "<Button-1>") == b1_before
    assert handler_lines(app, "<Configure>") == configure_before
    hits.clear()
    press(app.sheet_nav_bar)
    assert hits == ["press"]


def test_pulldown_opens_closes_and_switches(started):
    app = started
    file_pop = open_pulldown(app, "File")
    assert app.main.focus_get() is file_pop
    file_pop.event_generate("<Escape>")
    pump(app.main, 30)
    assert app._pulldown_menu is None and not file_pop.winfo_exists()

    open_pulldown(app, "File")
    help_pop = open_pulldown(app, "Help")                 # switching while one is open
    shown = [w for w in other_toplevels(app) if w.winfo_viewable()]
    assert shown == [help_pop]
    assert app.notebook.tab(app.notebook.select(), "text") == "Help"
    caps = [tab for tab, b in app.menu_buttons.items()
            if getattr(b, "_menu_join_cap", None) is not None and b._menu_join_cap.winfo_ismapped()]
    assert caps == ["Help"]

    grid = app.getCurrentTable().sheet
    x = help_pop.winfo_rootx() - grid.winfo_rootx() - 40
    press(grid, x, grid.winfo_height() - 20)             # outside, in the sheet
    assert app._pulldown_menu is None


def test_analysis_entries_reach_the_grid(started, monkeypatch):
    app = started
    grid = app.getCurrentTable()
    for tab, row_text, name in (("Statistical Analysis", "Descriptive Statistics", "descriptive_statistics"),
                                ("Endpoint Analysis", "Point Estimates", "pointEstimation"),
                                ("Endpoint Analysis", "Fish, Acute Toxicity Test", "fishAcuteEstimation")):
        row = next(r for r in rows_of(open_pulldown(app, tab)) if r.cget("text").startswith(row_text))
        row.event_generate("<Button-1>", x=3, y=3)
        pump(app.main, 40)
        assert grid.last_analysis == name
    assert gui_toolbox.analysis_open_depth() == 0
    assert app.errors == []


def test_create_data_sheet_entries(started):
    app = started
    support = gui_toolbox.resource_path(os.path.join("drav", "app_support"))
    enabled = [r.cget("text") for r in rows_of(open_pulldown(app, "Create Data Sheet"))
               if r.cget("fg") != "#9A9A9A"]
    app._close_pulldown_menu()
    assert len(enabled) == 6 + 8
    MAKERS_SAVE[0] = True
    for label in enabled:
        before = app.getSheetList()
        row = next(r for r in rows_of(open_pulldown(app, "Create Data Sheet")) if r.cget("text") == label)
        row.event_generate("<Button-1>", x=3, y=3)
        pump(app.main, 200, until=lambda: app.getSheetList() != before)
        maker = app.makers[-1]
        added = [name for name in app.getSheetList() if name not in before]
        assert added, label
        first = app.sheets[added[0]]
        assert app.getCurrentSheet() == added[0] and app.currenttable is first, label
        files = [f for _, f in getattr(maker, "created_sheets", [])] or [maker.output_file()]
        expected = pd.read_csv(os.path.join(support, files[0]), dtype=str, keep_default_na=False)
        assert list(first.model.df.columns) == list(expected.columns), label
        assert first.model.df.shape == expected.shape, label

    MAKERS_SAVE[0] = False
    cards = app.notices.others["show_card_info_notice"]
    before = app.getSheetList()
    rows_of(open_pulldown(app, "Create Data Sheet"))[0].event_generate("<Button-1>", x=3, y=3)
    pump(app.main, 200, until=lambda: cards.calls)
    assert cards.calls[-1][1]["title"] == "Creation Canceled"
    assert app.getSheetList() == before
    assert app.errors == []


def test_preferences_strip_help_and_validation_kit(started, wm):
    app = started
    grid = app.getCurrentTable()
    app.prefs_dialog.set_font_size(15)
    assert grid.thefont[1] == 15 and app.options.fontsize == 15
    assert os.path.isfile(os.path.join(app.configpath, "app.p"))

    def choose(tab, label):
        row = next(r for r in rows_of(open_pulldown(app, tab)) if r.cget("text") == label)
        row.event_generate("<Button-1>", x=3, y=3)
        pump(app.main, 60)

    for label in ("Visit Homepage", "Morvane Technical Supports", "Morvane User Manual (PDF)"):
        choose("Help", label)
    assert [c[0][0] for c in webbrowser.open.calls] == [app.HOME_PAGE_URL, app.SUPPORT_PAGE_URL,
                                                        app.USER_MANUAL_URL]
    choose("Help", "Report a Bug")
    mail = wm.SupportEmailDialog.calls[-1][1]
    assert mail["mailto_url"].startswith(f"mailto:{app.SUPPORT_EMAIL}?subject=%5BBug%5D%20Morvane%20")
    assert "+" not in mail["mailto_url"] and mail["mailto_url"].endswith("%0A%0A")

    choose("Help", "About")
    about = next(w for w in other_toplevels(app) if w.title() == "About Morvane")
    assert about.winfo_viewable()
    ok = next(b for b in about.winfo_children()[0].winfo_children()[-1].winfo_children()
              if isinstance(b, ctk.CTkButton) and b.cget("text") == "OK")
    ok.invoke()
    pump(app.main, 30)
    assert not about.winfo_exists()

    choose("GLP Validation", "Generate All Validation Kits (Batch)")
    assert sorted(os.listdir(app.kit)) == ["1_Declaration_of_Conformity.pdf",
                                          "2_Part11_Data_Integrity_Whitepaper.pdf",
                                          "3_Installation_Qualification_Protocol.pdf",
                                          "4_Operational_Qualification_Protocol.pdf"]

    # The silent check puts the strip up and takes it down without a word; the user's reports.
    app.check_updates_in_background()
    assert app.status_bar.winfo_ismapped() or pump(app.main, 30, until=app.status_bar.winfo_ismapped)
    pump(app.main, 500, until=lambda: not app.status_bar.winfo_ismapped())
    assert not app.status_bar.winfo_ismapped() and "Up to Date" not in app.notices.titles
    choose("Help", "Check for Updates..")
    pump(app.main, 500, until=lambda: "Up to Date" in app.notices.titles)
    assert "Up to Date" in app.notices.titles and not app.status_bar.winfo_ismapped()
    assert app.errors == []


def test_menu_tabs_are_as_wide_as_their_labels_in_points(started, wm):
    import tkinter.font

    app = started
    points = tkinter.font.Font(root=app.main, family=wm.GUI_FONT_FAMILY, size=15, weight="normal")
    for tab, button in app.menu_buttons.items():
        assert button.cget("width") == points.measure(tab) + 22, tab
    # The seven tabs fit the window the start-up opens on a 1920 by 1080 screen.
    last = app.menu_buttons["Help"]
    assert last.winfo_width() == last.cget("width")
    assert last.winfo_rootx() + last.winfo_width() <= app.main.winfo_rootx() + app.main.winfo_width()
