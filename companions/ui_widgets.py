"""Small widgets of the Morvane workbench: tooltips, the progress bar, the value
dialog, the support mail dialog and the menu look."""

import tkinter as tk
import webbrowser
from tkinter import ttk


def _toolbox():
    import gui_toolbox
    return gui_toolbox


class ToolTip:
    """A hover tip; the text stays readable as ``widget._tooltip_text``."""

    DELAY_MS = 500

    def __init__(self, widget, text):
        self.widget = widget
        self.text = text
        self.tip = None
        self._pending = None
        widget._tooltip_text = text
        widget.bind("<Enter>", self._schedule, add="+")
        widget.bind("<Leave>", self._hide, add="+")
        widget.bind("<ButtonPress>", self._hide, add="+")

    @classmethod
    def createToolTip(cls, widget, text):
        return cls(widget, text)

    def _schedule(self, event=None):
        self._cancel()
        self._pending = self.widget.after(self.DELAY_MS, self._show)

    def _cancel(self):
        if self._pending is not None:
            try:
                self.widget.after_cancel(self._pending)
            except tk.TclError:
                pass
            self._pending = None

    def _show(self):
        self._pending = None
        if self.tip is not None or not self.text:
            return
        try:
            x = self.widget.winfo_rootx() + 12
            y = self.widget.winfo_rooty() + self.widget.winfo_height() + 4
        except tk.TclError:
            return
        tip = tk.Toplevel(self.widget)
        tip.overrideredirect(True)
        tip.geometry(f"+{x}+{y}")
        tk.Label(tip, text=self.text, justify="left", bg="#FFFFE8", relief="solid", bd=1,
                 font=_toolbox().gui_font(10), padx=6, pady=3).pack()
        self.tip = tip

    def _hide(self, event=None):
        self._cancel()
        if self.tip is not None:
            try:
                self.tip.destroy()
            except tk.TclError:
                pass
            self.tip = None


class ProgressManager:
    """A determinate or indeterminate progress bar with a caption, packed in ``parent``."""

    def __init__(self, parent, side="top"):
        self.parent = parent
        self.side = side
        self.frame = None
        self.bar = None
        self.caption = None
        self.is_active = False

    def start(self, title="", width=300, height=3, mode="determinate",
              label_position="below", center_contents=True):
        self.stop()
        self.frame = tk.Frame(self.parent, bg=_background(self.parent))
        self.frame.pack(side=self.side, fill="none" if center_contents else "x", pady=(0, 8))
        style = ttk.Style(self.frame)
        style_name = f"Thin{int(height)}.Horizontal.TProgressbar"
        style.configure(style_name, thickness=max(1, int(height)),
                        background=_toolbox().GUI_ACCENT_COLOR)
        self.caption = tk.Label(self.frame, text=title, bg=self.frame["bg"], font=_toolbox().gui_font(10))
        self.bar = ttk.Progressbar(self.frame, orient="horizontal", length=int(width), mode=mode,
                                   maximum=100, style=style_name)
        if label_position == "above":
            self.caption.pack(side="top")
            self.bar.pack(side="top")
        else:
            self.bar.pack(side="top")
            self.caption.pack(side="top", pady=(4, 0))
        if mode == "indeterminate":
            self.bar.start(15)
        self.is_active = True
        return self

    def update(self, value, caption=None):
        """Move the bar to ``value`` (0 to 100) and show ``caption``; repaints at once."""
        if self.bar is None:
            return
        self.bar["value"] = max(0, min(100, float(value)))
        if caption is not None:
            self.caption.configure(text=caption)
        self.frame.update_idletasks()

    def stop(self):
        if self.frame is not None:
            try:
                if self.bar is not None:
                    self.bar.stop()
                self.frame.destroy()
            except tk.TclError:
                pass
        self.frame = self.bar = self.caption = None
        self.is_active = False


def _background(widget):
    try:
        return widget.tk.call(widget._w, "cget", "-background")
    except (tk.TclError, AttributeError):
        return "#FFFFFF"


class MultipleValDialog:
    """A modal dialog asking one value per label.

    After it closes, ``results`` holds the values in label order (converted by
    ``types``: "string", "int" or "float") and ``result`` the same list; on
    cancel ``result`` is None and ``results`` empty.  ``MultipleValDialog.active``
    is the dialog being shown.
    """

    active = None

    def __init__(self, parent=None, title="", initialvalues=(), labels=(), types=None):
        self.result = None
        self.results = []
        self.labels = list(labels)
        self.types = list(types or ["string"] * len(self.labels))
        parent = parent if parent is not None else tk._default_root
        self.window = tk.Toplevel(parent)
        self.window.withdraw()
        self.window.title(title)
        self.window.resizable(False, False)
        body = ttk.Frame(self.window, padding=16)
        body.pack(fill="both", expand=True)
        self.vars = []
        initial = list(initialvalues) + [""] * (len(self.labels) - len(initialvalues))
        first = None
        for row, (label, value) in enumerate(zip(self.labels, initial)):
            ttk.Label(body, text=label).grid(row=row, column=0, sticky="w", padx=(0, 8), pady=3)
            var = tk.StringVar(self.window, value=str(value))
            entry = ttk.Entry(body, textvariable=var, width=28)
            entry.grid(row=row, column=1, sticky="ew", pady=3)
            first = first or entry
            self.vars.append(var)
        self.message = ttk.Label(body, text="", foreground="#B00020")
        self.message.grid(row=len(self.labels), column=0, columnspan=2, sticky="w")
        buttons = ttk.Frame(body)
        buttons.grid(row=len(self.labels) + 1, column=0, columnspan=2, sticky="e", pady=(10, 0))
        ttk.Button(buttons, text="Cancel", command=self.cancel).pack(side="right")
        ttk.Button(buttons, text="OK", command=self.apply_ok).pack(side="right", padx=(0, 6))
        self.window.bind("<Return>", lambda e: self.apply_ok())
        self.window.bind("<Escape>", lambda e: self.cancel())
        self.window.protocol("WM_DELETE_WINDOW", self.cancel)
        _toolbox()._grab_when_mapped(self.window)
        _toolbox()._place_near(self.window, parent)
        self.window.deiconify()
        if first is not None:
            first.focus_set()
            first.select_range(0, "end")
        MultipleValDialog.active = self
        try:
            self.window.wait_window(self.window)
        finally:
            MultipleValDialog.active = None

    def _convert(self, text, kind):
        if kind == "int":
            return int(text)
        if kind == "float":
            return float(text)
        return text

    def apply_ok(self):
        try:
            values = [self._convert(v.get().strip() if k != "string" else v.get(), k)
                      for v, k in zip(self.vars, self.types)]
        except ValueError:
            self.message.configure(text="Please enter a number where one is asked.")
            return
        self.results = values
        self.result = list(values)
        self.window.destroy()

    def cancel(self):
        self.result = None
        self.results = []
        self.window.destroy()


class SupportEmailDialog:
    """Shows a prepared support mail: open it in the mail program, copy it, or visit the support page."""

    def __init__(self, parent=None, title="Support", email="", subject="", body="",
                 mailto_url="", website_url="", attach_note=""):
        self.email, self.subject, self.body = email, subject, body
        self.mailto_url, self.website_url = mailto_url, website_url
        gui = _toolbox()
        self.window = tk.Toplevel(parent)
        self.window.withdraw()
        self.window.title(title)
        frame = ttk.Frame(self.window, padding=16)
        frame.pack(fill="both", expand=True)
        ttk.Label(frame, text=title, font=gui.gui_font(14, "bold")).grid(row=0, column=0, columnspan=2, sticky="w")
        ttk.Label(frame, text="To:").grid(row=1, column=0, sticky="w", pady=(10, 2))
        ttk.Label(frame, text=email).grid(row=1, column=1, sticky="w", pady=(10, 2))
        ttk.Label(frame, text="Subject:").grid(row=2, column=0, sticky="w", pady=2)
        ttk.Label(frame, text=subject).grid(row=2, column=1, sticky="w", pady=2)
        text = tk.Text(frame, width=64, height=12, wrap="word", font=gui.gui_font(10))
        text.insert("1.0", body)
        text.configure(state="disabled")
        text.grid(row=3, column=0, columnspan=2, sticky="nsew", pady=6)
        ttk.Label(frame, text=attach_note, wraplength=520, foreground="#555555").grid(
            row=4, column=0, columnspan=2, sticky="w")
        buttons = ttk.Frame(frame)
        buttons.grid(row=5, column=0, columnspan=2, sticky="e", pady=(12, 0))
        ttk.Button(buttons, text="Close", command=self.window.destroy).pack(side="right")
        ttk.Button(buttons, text="Support Page", command=self.open_website).pack(side="right", padx=(0, 6))
        ttk.Button(buttons, text="Copy Message", command=self.copy_message).pack(side="right", padx=(0, 6))
        ttk.Button(buttons, text="Open Mail Program", command=self.open_mail).pack(side="right", padx=(0, 6))
        frame.rowconfigure(3, weight=1)
        frame.columnconfigure(1, weight=1)
        gui.show_over(self.window, parent)

    def open_mail(self):
        webbrowser.open(self.mailto_url)

    def open_website(self):
        webbrowser.open(self.website_url)

    def copy_message(self):
        self.window.clipboard_clear()
        self.window.clipboard_append(f"To: {self.email}\nSubject: {self.subject}\n\n{self.body}")


def applyStyle(menu):
    """Give a Tk menu the program's flat white look."""
    gui = _toolbox()
    menu.configure(bg="#FFFFFF", fg="#000000", activebackground="#E8EEF6", activeforeground="#000000",
                   relief="flat", bd=1, activeborderwidth=0, font=gui.gui_font(11))
    return menu
