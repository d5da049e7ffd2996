// Which set a sheet is in, and the operations that act on that set.
#include "files/set_kinds.h"

#include "files/common.h"
#include "files/texts.h"

namespace wm::files {

// Built on the first call and kept until the program ends, so pointers to it can be stored, as the
// method bindings do. The values are positional and must follow the field order of SetKind: most
// neighbours are plain strings, so two swapped ones would still compile.
const SetKind& tg210_set() {
    static const SetKind kind{"make_oecd210_sheet",
                              "oecd210_sheet_role",
                              "OECD210_ROLES",
                              {"embryo", "larva", "fish"},
                              "_oecd210_role",
                              "_oecd210_set_names",
                              "oecd210_set",
                              "_stamp_oecd210_set",
                              "_stamp_oecd210_pairs",
                              "_open_oecd210_raw_sheets",
                              texts::kLogOecd210SheetMissing,
                              texts::kLogOecd210SheetUnreadable,
                              "_save_oecd210_qvx",
                              "_save_oecd210_qvx_as",
                              "_write_oecd210_xlsx",
                              "_notice_oecd210_csv_limit",
                              texts::kOecd210CsvLimit};
    return kind;
}

// A TG 211 set is written as a workbook by the same writer as a TG 210 set, which keeps its name.
const SetKind& tg211_set() {
    // The order of the roles sets their rank: offspring is 0 and parent 1.
    static const SetKind kind{"make_oecd211_sheet",
                              "oecd211_sheet_role",
                              "OECD211_ROLES",
                              {"offspring", "parent"},
                              "_oecd211_role",
                              "_oecd211_set_names",
                              "oecd211_set",
                              "_stamp_oecd211_set",
                              "_stamp_oecd211_pairs",
                              "_open_oecd211_raw_sheets",
                              texts::kLogOecd211SheetMissing,
                              texts::kLogOecd211SheetUnreadable,
                              "_save_oecd211_qvx",
                              "_save_oecd211_qvx_as",
                              "_write_oecd210_xlsx",
                              "_notice_oecd211_csv_limit",
                              texts::kOecd211CsvLimit};
    return kind;
}

// Points at the shared objects, not at copies, so a kind has the same address whichever function
// returned it.
std::array<const SetKind*, 2> set_kinds() { return {&tg210_set(), &tg211_set()}; }

// The same two objects in reverse order; code that takes the first match depends on which list it
// walks.
std::array<const SetKind*, 2> set_kinds_for_files() { return {&tg211_set(), &tg210_set()}; }

// A role text that is not empty settles membership, so a sheet that both makers recognise counts
// as TG 210.
const SetKind* set_kind_of(const py::object& self, const py::object& grid) {
    if (grid.is_none()) return nullptr;
    for (const SetKind* kind : set_kinds())
        if (!is_empty_text(self.attr(kind->role_query)(grid))) return kind;
    return nullptr;
}

// More than a lookup: the operation behind it can write a set token to a grid that has none.
py::object set_member_names(const py::object& self, const SetKind& kind, const py::object& grid) {
    return self.attr(kind.member_names)(grid);
}

}  // namespace wm::files
