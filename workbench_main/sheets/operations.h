// The operations of the sheet area that other folders call. Each one calls through the main
// window object by name, as `self.attr("addSheet")(...)` does, so that an attribute replaced on
// the object or its class is honoured; the C++ signature says what the operation takes.
#pragma once

#include "module.h"

namespace wm::sheets::op {

// A sheet for `addSheet`, passed in the form its caller writes the call: the values the call
// gives by position stay positional (in the operation's order: name, frame, settings record), the
// others go by keyword, and what the call leaves out keeps the operation's default (no frame: an
// empty sheet; not selected; linked to no file). A replaced `addSheet` thus receives exactly the
// call as written, `addSheet("Sheet1")` and `addSheet(sheetname="Sheet1")` alike.
class SheetToAdd {
public:
    // `addSheet(name, ...)`; None for none, which has the user asked for one.
    static SheetToAdd named(const py::object& name) { return SheetToAdd(name); }
    // `addSheet(name, df, meta, ...)`.
    static SheetToAdd named_with(const py::object& name, const py::object& df,
                                 const py::object& meta) {
        SheetToAdd sheet(name);
        sheet.args_.append(df);
        sheet.args_.append(meta);
        return sheet;
    }
    // `addSheet(sheetname=name, ...)`.
    static SheetToAdd keyword_named(const py::object& name) {
        return SheetToAdd().set("sheetname", name);
    }

    SheetToAdd& frame(const py::object& df) { return set("df", df); }
    SheetToAdd& settings(const py::object& meta) { return set("meta", meta); }
    SheetToAdd& selected(bool select) { return set("select", py::bool_(select)); }
    // The file the sheet is linked to, and as what kind ("qvx", "csv", "xlsx", "xls").
    SheetToAdd& linked_to(const py::object& path, const py::object& kind) {
        return set("source_path", path).set("source_kind", kind);
    }
    // A maker's new sheet: `prepared` when the frame is the maker's own, `before_show` a step run
    // on the grid before the page is shown (None for none).
    SheetToAdd& from_maker(bool prepared, const py::object& before_show) {
        return set("original_entry", py::bool_(true))
            .set("prepared", py::bool_(prepared))
            .set("before_show", before_show);
    }
    py::tuple args() const { return py::tuple(args_); }
    const py::dict& kwargs() const { return kwargs_; }

private:
    SheetToAdd() = default;
    explicit SheetToAdd(const py::object& name) { args_.append(name); }
    SheetToAdd& set(const char* key, const py::object& value) {
        kwargs_[key] = value;
        return *this;
    }
    py::list args_;
    py::dict kwargs_;
};

// `addSheet`: the name the sheet was added under; None or False when none was added.
inline py::object add_sheet(const py::object& self, const SheetToAdd& sheet) {
    return self.attr("addSheet")(*sheet.args(), **sheet.kwargs());
}

// `_unique_sheet_name`: `wanted` as text when no open sheet bears it, else the first free
// "wanted (n)".
inline py::object unique_sheet_name(const py::object& self, const py::handle& wanted) {
    return self.attr("_unique_sheet_name")(wanted);
}

// `_sheet_notebook_alive`: false once the sheet area's notebook is gone (the window closing).
inline bool sheet_notebook_alive(const py::object& self) {
    return truthy(self.attr("_sheet_notebook_alive")());
}

// `_rename_open_sheet`: the name the sheet bears afterwards (`old_name` when it was not renamed).
inline py::object rename_open_sheet(const py::object& self, const py::handle& old_name,
                                    const py::handle& new_name) {
    return self.attr("_rename_open_sheet")(old_name, new_name);
}

// `_forget_sheet`: takes the sheet out of the registry and the notebook, without asking.
inline void forget_sheet(const py::object& self, const py::handle& name) {
    self.attr("_forget_sheet")(name);
}

// `_replace_open_sheets`: takes every sheet out for a new study; false when the sheet area is gone.
inline bool replace_open_sheets(const py::object& self) {
    return truthy(self.attr("_replace_open_sheets")());
}

// `setupTS`: builds the sheet area below the menus.
inline void setup_ts(const py::object& self) { self.attr("setupTS")(); }

// `getCurrentSheet`: the selected sheet's name, None when no sheet is open.
inline py::object get_current_sheet(const py::object& self) {
    return self.attr("getCurrentSheet")();
}

// `getCurrentData`: the selected sheet's grid, None when there is none.
inline py::object get_current_data(const py::object& self) {
    return self.attr("getCurrentData")();
}

// `getCurrentTable`: the selected page's grid, None when it cannot be told.
inline py::object get_current_table(const py::object& self) {
    return self.attr("getCurrentTable")();
}

// `_on_sheet_tab_button`: selects the named sheet as a click on its tab does.
inline void on_sheet_tab_button(const py::object& self, const py::handle& name) {
    self.attr("_on_sheet_tab_button")(name);
}

// `_add_sheet_edit_toolbar`: the sheet edit buttons on the ribbon's right.
inline void add_sheet_edit_toolbar(const py::object& self) {
    self.attr("_add_sheet_edit_toolbar")();
}

// `_square_sheet_icon_button`: a square icon button of the toolbars in `parent`.
inline py::object square_sheet_icon_button(const py::object& self, const py::handle& parent,
                                           const py::handle& image, const py::handle& command) {
    return self.attr("_square_sheet_icon_button")(parent, image, command);
}

// `_call`: runs the named analysis of the grid on the current sheet; gives what it gave.
inline py::object call_analysis(const py::object& self, const py::handle& name) {
    return self.attr("_call")(name);
}

}  // namespace wm::sheets::op
