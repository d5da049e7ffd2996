// The sheets one command opens, taken out again when the command fails part-way: a study or a
// sheet set opens whole or not at all.
#pragma once

#include "module.h"

namespace wm::files {

class OpenedSheets {
public:
    // Notes what opening sheets changes on the main window object `self`.
    explicit OpenedSheets(const py::object& self);

    void add(const py::object& name) { names_.append(name); }
    const py::list& names() const { return names_; }

    // Takes out every sheet added, and any sheet that a failed addition left half added, and puts
    // back `currenttable`, `projopen` and `filename`.
    void close();

private:
    py::object self_;
    py::list before_;
    py::object current_;
    py::object projopen_;
    py::object filename_;
    py::list names_;
};

}  // namespace wm::files
