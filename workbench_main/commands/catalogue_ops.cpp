// The OECD test catalogue as operations of the main window: rows, availability, commands and the
// entries that the Create Data Sheet and Endpoint Analysis tables end with.
#include "commands/builders.h"
#include "commands/catalogue.h"
#include "commands/texts.h"
#include "sheet_io/sheet_kinds.h"

namespace wm::commands {
namespace {

// Gives one tuple per test in catalogue order: category, number, title, icon, maker, analysis.
// for_each_row reads these by position, so the order here and the indexes there must change
// together.
py::object oecd_test_table(py::object self) {
    py::list rows;
    for (const OecdTest& test : kOecdTests) {
        const sheet_io::SheetKind* kind = sheet_io::sheet_kind_for_test(test.number);
        // The maker is looked up on the window now, so a sheet kind that names an operation the
        // window lacks raises and no table is made. A test without a sheet kind gets None.
        py::object maker = kind ? py::object(self.attr(kind->maker)) : py::object(py::none());
        py::object analysis = test.analysis ? py::object(py::str(test.analysis)) : py::object(py::none());
        rows.append(py::make_tuple(test.category, test.number, test.title, test.icon, maker,
                                   analysis));
    }
    return rows;
}

// Being in either collection is enough. The value is compared as it stands in the row, so the
// collections must hold numbers as text, such as "201" or "GD 239".
bool oecd_test_menu_on(py::object self, py::object tg) {
    return self.attr("OECD_TESTS_COMPLETE").contains(tg) ||
           self.attr("OECD_TESTS_OPEN").contains(tg);
}

// For "create" the maker is returned even when it is None. Another kind gets a command only if the
// analysis name is a non-empty string. None therefore means that the test has nothing to run, and
// available_command puts do_nothing in its place.
py::object oecd_test_command(py::object self, py::object kind, py::object create_cmd,
                             py::object analysis_name) {
    if (py::isinstance<py::str>(kind) && kind.cast<std::string>() == "create") return create_cmd;
    if (py::isinstance<py::str>(analysis_name) && py::len(analysis_name) > 0)
        return analysis_command(self, analysis_name);
    return py::none();
}

// One catalogue row as read back from `_oecd_test_table`, with what every entry needs.
struct RowView {
    std::string category, label, number;
    // number_obj keeps the Python value for the availability look-up, while the string form in
    // number serves labels and keys.
    py::object number_obj, icon, maker, analysis;
    bool available;
};

// Calls visit once per row, with new_group true where the category differs from the row before.
// The first row never starts a group, so the fixed rows ahead of the catalogue must end with their
// own separator. Only neighbours are compared: a category split into two runs would get two
// separators.
template <typename Visit>
void for_each_row(py::object self, Visit visit) {
    std::string previous;
    bool first = true;
    // The table and the availability test are reached through the window's Python attributes, so a
    // subclass that overrides them changes the menus and toolbars alike.
    for (py::handle item : self.attr("_oecd_test_table")()) {
        py::tuple row = py::reinterpret_borrow<py::object>(item);
        RowView view;
        view.category = py::str(row[0]);
        view.number_obj = row[1];
        view.number = py::str(row[1]);
        view.label = oecd_label(py::str(row[2]), view.number);
        view.icon = row[3];
        view.maker = row[4];
        view.analysis = row[5];
        view.available = py::bool_(self.attr("_oecd_test_menu_on")(view.number_obj));
        const bool new_group = !first && view.category != previous;
        first = false;
        previous = view.category;
        visit(view, new_group);
    }
}

py::object available_command(py::object self, py::object kind, const RowView& row) {
    py::object cmd = self.attr("_oecd_test_command")(kind, row.maker, row.analysis);
    return cmd.is_none() ? do_nothing() : cmd;
}

py::object label_notice(py::object self, const RowView& row) {
    return notice_command(self, py::make_tuple(row.label));
}

// Separators use up running numbers as well. With start 9 the six aquatic tests take 09 to 14,
// "15sep" follows, and the benthic tests take 16 and 17.
py::dict oecd_test_menu_items(py::object self, py::object kind, long start) {
    py::dict table;
    long number = start;
    for_each_row(self, [&](const RowView& row, bool new_group) {
        if (new_group) table[py::str(numbered_key(number++, "sep"))] = py::dict();
        py::dict entry;
        if (row.available) {
            entry["cmd"] = available_command(self, kind, row);
            entry["state"] = "normal";
        } else {
            entry["cmd"] = do_nothing();
            entry["state"] = "disabled";
            entry["notice"] = label_notice(self, row);
        }
        table[py::str(numbered_key(number++, row.label))] = entry;
    });
    return table;
}

// Separators are named after the category they lead into, such as "sep_benthic". Two runs of one
// category would share that key and leave a single separator.
py::dict oecd_test_toolbar_items(py::object self, py::object kind) {
    py::dict table;
    for_each_row(self, [&](const RowView& row, bool new_group) {
        if (new_group) table[py::str("sep_" + row.category)] = py::none();
        py::dict entry;
        if (row.available) {
            entry["cmd"] = available_command(self, kind, row);
            entry["img"] = self.attr("images").attr("get")(row.icon);
            // An available entry carries no "state" here, whereas its menu counterpart sets
            // "normal".
            entry["tooltip"] = row.label;
        } else {
            entry["cmd"] = do_nothing();
            entry["img"] = self.attr("_disabled_toolbar_image")(row.icon);
            entry["tooltip"] = row.label + texts::kComingSoonTooltip;
            entry["state"] = "disabled";
            entry["notice"] = label_notice(self, row);
        }
        table[py::str(oecd_toolbar_key(row.number))] = entry;
    });
    return table;
}

// Each greyed icon is drawn once; a failed one stays None and is not tried again.
py::object disabled_toolbar_image(py::object self, py::str icon) {
    py::object images = self.attr("images");
    // The greyed image shares the images dict with the normal ones, kept apart by the suffix:
    // "point" is stored as "point_disabled".
    py::str key(std::string(icon) + texts::kGreyIconSuffix);
    if (!images.contains(key)) {
        py::object image = py::none();
        try {
            image = toolbar_ctk_image(mod("menu_toolbar_icon_disabled")(icon));
        } catch (py::error_already_set& err) {
            // This comes before the logging, so an error it rethrows is neither logged nor stored
            // as a failed icon.
            rethrow_unless_exception(err);
            log_error(texts::kGreyIconFailed + std::string(icon) + "': " + error_text(err));
        }
        // Stored after a failure too: the None makes the key present, which is what stops another
        // attempt and another log line.
        images[key] = image;
    }
    return images[key];
}

// With the default module the text reads "This test guideline module is under development and will
// be available in a future update."
void coming_soon_notice(py::object self, py::object title, py::object module) {
    const std::string text = std::string(texts::kComingSoonHead) + std::string(py::str(module)) +
                             texts::kComingSoonTail;
    mod("show_module_notice")(self.attr("main"), title, text, py::arg("tight") = true);
}

}  // namespace

void register_catalogue(py::object cls) {
    def(cls, "_oecd_test_table", &oecd_test_table);
    def(cls, "_oecd_test_menu_on", &oecd_test_menu_on, py::arg("tg"));
    def(cls, "_oecd_test_command", &oecd_test_command, py::arg("kind"), py::arg("create_cmd"),
        py::arg("analysis_name"));
    def(cls, "_oecd_test_menu_items", &oecd_test_menu_items, py::arg("kind"), py::arg("start"));
    def(cls, "_oecd_test_toolbar_items", &oecd_test_toolbar_items, py::arg("kind"));
    def(cls, "_disabled_toolbar_image", &disabled_toolbar_image, py::arg("icon"));
    // label_notice passes a title only and relies on this default; the benchmark-dose notice names
    // its own module.
    def(cls, "_coming_soon_notice", &coming_soon_notice, py::arg("title"),
        py::arg("module") = texts::kTestGuidelineModule);
}

}  // namespace wm::commands
