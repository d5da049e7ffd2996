// The pop-up menu of a painted sheet tab: it acts on the clicked sheet, which need not be the
// selected one, and selects it only when one of its entries is chosen.
#include "files/operations.h"
#include "sheets/registry.h"
#include "sheets/sheet_logic.h"
#include "sheets/sheets.h"
#include "sheets/texts.h"

namespace wm::sheets {
namespace {

using namespace pybind11::literals;

constexpr int kMenuIconSide = 16;
// The sheet commands run after the menu has closed and its grab is gone, so that their own
// dialogs get the pointer and the keyboard.
constexpr int kSheetCommandDelayMs = 30;

void bind_sheet_tab_save_as(py::object self, py::iterable widgets, py::object sheetname) {
    py::object handler = partial(self.attr("_popup_sheet_tab_menu"), "sheetname"_a = sheetname);
    for (py::handle widget : widgets) {
        if (widget.is_none()) continue;
        try {
            widget.attr("bind")("<Button-3>", handler);
        } catch (py::error_already_set& err) {
            rethrow_unless_exception(err);
        }
    }
}

py::object popup_menu_photo(py::object, py::object ctk_image) {
    if (ctk_image.is_none()) return py::str("");
    try {
        py::object image_mod = mod("Image");
        py::object source = ctk_image.attr("_light_image").attr("convert")("RGBA");
        py::object box = source.attr("getbbox")();
        if (!box.is_none()) source = source.attr("crop")(box);
        source.attr("thumbnail")(py::make_tuple(kMenuIconSide, kMenuIconSide),
                                 image_mod.attr("Resampling").attr("LANCZOS"));
        py::object canvas = image_mod.attr("new")(
            "RGBA", py::make_tuple(kMenuIconSide, kMenuIconSide), py::make_tuple(0, 0, 0, 0));
        const Offset at = centred_offset(kMenuIconSide, source.attr("width").cast<long long>(),
                                         source.attr("height").cast<long long>());
        canvas.attr("paste")(source, py::make_tuple(at.x, at.y), source);
        return mod("ImageTk").attr("PhotoImage")(canvas);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        return py::str("");
    }
}

py::object make_tab_menu_icon(const py::object& self, const std::string& key) {
    if (key == "save")
        return self.attr("_popup_menu_photo")(self.attr("images").attr("get")("save_qvx"));
    if (key == "delete")
        return self.attr("_popup_menu_photo")(self.attr("_sheet_edit_icon")("delete"));
    return mod("ImageTk").attr("PhotoImage")(mod("menu_popup_icon")(key));
}

bool is_no_image(const py::object& image) {
    return py::isinstance<py::str>(image) && py::len(image) == 0;
}

py::object tab_menu_icon(py::object self, py::object key) {
    if (!py::hasattr(self, "_tab_menu_icons")) self.attr("_tab_menu_icons") = py::dict();
    py::object icons = self.attr("_tab_menu_icons");
    if (icons.contains(key)) return icons[key];
    py::object image;
    try {
        image = make_tab_menu_icon(self, py::str(key).cast<std::string>());
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        log_record(LogLevel::Warning, texts::kMenuIconFailed, py::make_tuple(key), &err);
        image = py::str("");
    }
    if (!is_no_image(image)) icons[key] = image;
    return image;
}

void add_menu_entry(const py::object& self, const py::object& menu, const char* label,
                    const char* icon_key, const py::object& command) {
    menu.attr("add_command")("label"_a = label, "command"_a = command,
                             "image"_a = self.attr("_tab_menu_icon")(icon_key),
                             "compound"_a = "left");
}

// Under X11 tk_popup posts the menu and returns while it is still open. The menu then needs the
// grab tk_popup gave it: a click elsewhere goes to the menu and closes it instead of reaching the
// grid, and Escape reaches it, while its own unposting gives the grab and focus back. Elsewhere
// tk_popup blocks until the menu has closed.
bool tk_popup_returns_at_once(const py::object& menu) {
    return py::str(menu.attr("tk").attr("call")("tk", "windowingsystem")).equal(py::str("x11"));
}

// After idle, so that the command of a chosen entry has finished with its menu.
void destroy_later(const py::object& menu) {
    py::cpp_function destroy([menu]() {
        if (widget_exists(menu) && !py::bool_(menu.attr("winfo_ismapped")())) menu.attr("destroy")();
    });
    menu.attr("_root")().attr("after_idle")(destroy);
}

// A menu is built for every right click; one that stays alive after it has closed is a leak.
// A menu unposted directly, not by its own bindings, would keep the pointer until destroyed.
void destroy_when_closed(const py::object& menu) {
    menu.attr("bind")("<Unmap>", py::cpp_function([menu](py::object) {
                          try {
                              if (menu.attr("grab_current")().is(menu))
                                  menu.attr("grab_release")();
                          } catch (py::error_already_set& err) {
                              rethrow_unless_exception(err);
                          }
                          destroy_later(menu);
                      }));
}

py::object popup_sheet_tab_menu(py::object self, py::object event, py::object sheetname) {
    py::object menu = new_popup_menu(self);
    add_menu_entry(self, menu, texts::kMenuSaveAs, "save",
                   partial(self.attr("_on_sheet_tab_save_as"), sheetname));
    add_menu_entry(self, menu, texts::kMenuDelete, "delete",
                   partial(self.attr("_delete_sheet_tab"), sheetname));
    menu.attr("add_separator")();
    struct Deferred {
        const char* label;
        const char* icon_key;
        const char* operation;
    };
    static const Deferred kDeferred[] = {
        {texts::kMenuAddSheet, "add_sheet", "addSheet"},
        {texts::kMenuCopySheet, "copy_sheet", "copySheet"},
        {texts::kMenuRenameSheet, "rename_sheet", "renameSheet"},
        {texts::kMenuConvertSheet, "convert_morvane", "convert_to_morvane_data"},
    };
    for (const Deferred& row : kDeferred) {
        py::object action = self.attr(row.operation);
        add_menu_entry(self, menu, row.label, row.icon_key,
                       partial(self.attr("_run_on_sheet_tab"), sheetname, action));
    }
    post_popup_menu(menu, event.attr("x_root"), event.attr("y_root"));
    return py::str("break");
}

void run_action_on_sheet(py::object self, py::object sheetname, py::object action) {
    if (!self.attr("sheets").contains(sheetname)) return;
    self.attr("_on_sheet_tab_button")(sheetname);
    try {
        action();
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        log_exception(texts::kMenuCommandFailed, err);
    }
}

void run_on_sheet_tab(py::object self, py::object sheetname, py::object action) {
    py::object step =
        bound_call("run_action_on_sheet", &run_action_on_sheet, self, sheetname, action);
    try {
        self.attr("main").attr("after")(kSheetCommandDelayMs, step);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        run_action_on_sheet(self, sheetname, action);
    }
}

void on_sheet_tab_save_as(py::object self, py::object sheetname) {
    self.attr("_on_sheet_tab_button")(sheetname);
    py::object answer =
        mod("show_plain_choice")(texts::kSaveAsTitle, texts::kSaveAsQuestion,
                                 "parent"_a = self.attr("main"), "buttons"_a = "yesno",
                                 "steady"_a = true);
    if (py::bool_(answer)) files::op::save_sheet_as_reported(self, sheetname);
}

void delete_sheet_tab(py::object self, py::object sheetname) {
    py::object sheets = self.attr("sheets");
    if (!sheets.contains(sheetname)) return;
    self.attr("_on_sheet_tab_button")(sheetname);
    py::object table = sheets[sheetname];
    py::object name = sheetname;
    if (files::op::sheet_is_dirty(self, table)) {
        py::object answer = mod("show_plain_choice")(texts::kCloseStudyTitle,
                                                     texts::kSaveThisStudy,
                                                     "parent"_a = self.attr("master"),
                                                     "steady"_a = true);
        if (answer.is_none()) return;
        if (py::bool_(answer)) {
            if (!files::op::save_named_sheet(self, sheetname)) return;
            // Saving an unlinked sheet names it after the file it was written to.
            name = registry_name_of(self, table);
            if (name.is_none()) return;
        }
    }
    self.attr("_forget_sheet")(name);
}

}  // namespace

py::object new_popup_menu(const py::object& self) {
    py::object menu = mod("Menu")(self.attr("main"), "tearoff"_a = 0,
                                  "font"_a = mod("gui_font")(11, "normal"));
    mod("ui_widgets").attr("applyStyle")(menu);
    menu.attr("configure")("activebackground"_a = mod("GUI_ACCENT_COLOR"),
                           "activeforeground"_a = mod("GUI_ACCENT_TEXT_COLOR"));
    return menu;
}

void post_popup_menu(const py::object& menu, const py::object& x_root, const py::object& y_root) {
    auto release_grab = [&menu] {
        try {
            menu.attr("grab_release")();
        } catch (py::error_already_set& err) {
            rethrow_unless_exception(err);
        }
    };
    const bool popup_returns_at_once = tk_popup_returns_at_once(menu);
    if (popup_returns_at_once) destroy_when_closed(menu);
    try {
        menu.attr("tk_popup")(x_root, y_root);
    } catch (py::error_already_set&) {
        release_grab();
        destroy_later(menu);
        throw;
    }
    if (!popup_returns_at_once) {
        // Here the menu has closed and its chosen command has run inside the blocking popup.
        release_grab();
        destroy_later(menu);
    }
}

void register_tab_menu(py::object cls) {
    def(cls, "_bind_sheet_tab_save_as", &bind_sheet_tab_save_as, py::arg("widgets"),
        py::arg("sheetname"));
    def(cls, "_popup_sheet_tab_menu", &popup_sheet_tab_menu, py::arg("event"),
        py::arg("sheetname"));
    def(cls, "_tab_menu_icon", &tab_menu_icon, py::arg("key"));
    def(cls, "_popup_menu_photo", &popup_menu_photo, py::arg("ctk_image"));
    def(cls, "_run_on_sheet_tab", &run_on_sheet_tab, py::arg("sheetname"), py::arg("action"));
    def(cls, "_on_sheet_tab_save_as", &on_sheet_tab_save_as, py::arg("sheetname"));
    def(cls, "_delete_sheet_tab", &delete_sheet_tab, py::arg("sheetname"));
}

}  // namespace wm::sheets
