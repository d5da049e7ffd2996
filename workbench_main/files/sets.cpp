// OECD TG 210 and TG 211 sheet sets: roles from column labels (the makers' rules), set tokens,
// the members of a sheet's set in set order, saving a set into a study file of its own, and the
// notice that a CSV file holds one sheet only.
#include <algorithm>
#include <string>
#include <vector>

#include "files/common.h"
#include "files/rules.h"
#include "files/set_kinds.h"
#include "files/study_file.h"
#include "files/texts.h"

namespace wm::files {
namespace {

using namespace pybind11::literals;

// Maker modules are loaded when a query first needs them; later calls find them in sys.modules.
py::object maker_function(const char* module, const char* name) {
    return companion(module).attr(name);
}

// The hex form has 32 lower-case digits and no hyphens, as rules::is_minted_token expects.
py::str mint_token() { return py::str(mod("uuid").attr("uuid4")().attr("hex")); }

// A grid without the attribute reads as "". The text is left untrimmed, which is how the TG 210
// maker functions receive it.
std::string raw_token_text(const py::handle& grid, const char* attr) {
    return text_of(attr_or(grid, attr, py::str("")));
}

// A token of white space alone comes out empty, so callers treat it as missing.
std::string normal_token_of(const py::handle& grid, const char* attr) {
    return rules::normal_token(raw_token_text(grid, attr));
}

// Only the column labels decide, not the cells. A grid without a frame gets the empty role, which
// callers read as not in the set.
py::object role_of(const py::object& table, const SetKind& spec) {
    py::object df = frame_of(table);
    if (df.is_none()) return py::str("");
    return maker_function(spec.maker, spec.role_function)(df.attr("columns"));
}

py::object oecd210_role(py::object, py::object table) { return role_of(table, tg210_set()); }
py::object oecd211_role(py::object, py::object table) { return role_of(table, tg211_set()); }

// The rank is the position in spec.roles: for TG 210, embryo is 0, larva 1 and fish 2. Unknown and
// empty roles give -1, so test the result before using it as an index.
int role_rank(const SetKind& spec, const std::string& role) {
    for (std::size_t i = 0; i < spec.roles.size(); ++i)
        if (role == spec.roles[i]) return static_cast<int>(i);
    return -1;
}

// A member asked about is always one of its set: when the lookup missed it (another sheet of
// its role was chosen, or its token was filed elsewhere), it takes its role's place, so that a
// set save never writes the set without the sheet being saved. A sheet without a role is no
// member of any set.
py::list with_asked_sheet(const py::object& self, py::list names, const py::object& asked,
                          const SetKind& spec) {
    // With no name to add, or a name already listed, the list goes back unchanged.
    if (text_of(asked).empty() || names.contains(asked)) return names;
    const std::string role = text_of(self.attr(spec.role_query)(grid_named(self, asked)));
    const int rank = role_rank(spec, role);
    if (rank < 0) return names;
    py::list out;
    bool placed = false;
    for (py::handle name : names) {
        const int other = role_rank(spec, text_of(self.attr(spec.role_query)(grid_named(self, name))));
        // Take E1, L1, F1 with ranks 0, 1, 2 and the asked larva sheet L2: E1 is copied, L2
        // replaces L1, and F1 follows. Without L1, L2 would go in before F1. Once it is placed,
        // further names of the same rank are kept.
        if (!placed && rank >= 0 && other >= rank) {
            out.append(asked);
            placed = true;
            if (other == rank) continue;
        }
        out.append(name);
    }
    // Reached when every listed name ranks lower, or when the list is empty.
    if (!placed) out.append(asked);
    return out;
}

py::list oecd210_set_names(py::object self, py::object table) {
    const SetKind& spec = tg210_set();
    py::object group_of = maker_function(spec.maker, "oecd210_calculation_group");
    py::object token_of = maker_function(spec.maker, "oecd210_set_token");
    py::object asked = name_of_grid(self, table);
    py::object token = token_of(asked, py::str(raw_token_text(table, spec.token_attr)));
    // Done before the items are collected, because they read the tokens from the grids again and
    // the asked grid must appear there with its new one. A token already present stays as written.
    if (normal_token_of(table, spec.token_attr).empty()) table.attr(spec.token_attr) = token;

    py::list items;
    for (const auto& [name, grid] : items_of(sheets_of(self))) {
        items.append(py::make_tuple(name, py::str(raw_token_text(grid, spec.token_attr)),
                                    self.attr(spec.role_query)(grid), frame_of(grid)));
    }
    py::object groups = group_of(items);
    // A token without a group gives an empty dict, so every role is skipped and only the asked
    // sheet can still be added.
    py::object group = groups.attr("get")(token, py::dict());
    py::list names;
    for (const std::string& role : spec.roles) {
        py::object frame = group.attr("get")(role);
        if (frame.is_none()) continue;
        for (const auto& [name, grid] : items_of(sheets_of(self))) {
            // The group holds frames, not names, so the sheet is found by object identity; two
            // sheets with equal contents are not confused.
            if (!frame_of(grid).is(frame)) continue;
            if (text_of(self.attr(spec.role_query)(grid)) != role) continue;
            // A member that was grouped without a token of its own now gets the set's token.
            if (normal_token_of(grid, spec.token_attr).empty()) grid.attr(spec.token_attr) = token;
            names.append(name);
            // Each role contributes at most one sheet, the first that matches.
            break;
        }
    }
    return with_asked_sheet(self, names, asked, spec);
}

py::list oecd211_set_names(py::object self, py::object table) {
    const SetKind& spec = tg211_set();
    py::object role_function = maker_function(spec.maker, spec.role_function);
    py::list names;
    // Leaves before a token is minted, so a grid without a frame is not marked.
    if (frame_of(table).is_none()) return names;
    std::string token = normal_token_of(table, spec.token_attr);
    // A sheet without a token starts a set of its own: no other sheet holds the fresh token, so it
    // will be the only member.
    if (token.empty()) {
        py::str minted = mint_token();
        table.attr(spec.token_attr) = minted;
        token = minted;
    }
    std::vector<std::pair<int, std::string>> members;
    for (const auto& [name, grid] : items_of(sheets_of(self))) {
        py::object df = frame_of(grid);
        if (df.is_none()) continue;
        const std::string role = text_of(role_function(df.attr("columns")));
        if (role.empty()) continue;
        // Both sides are trimmed, so stray spaces around a token do not split a set.
        if (normal_token_of(grid, spec.token_attr) != token) continue;
        // A role the maker gives beyond the set's own ranks with the last of them.
        const int rank = role_rank(spec, role);
        const int last = static_cast<int>(spec.roles.size()) - 1;
        // Pairs sort by rank and then by name: (1, "P"), (0, "B"), (0, "A") come out as A, B, P.
        // Unlike in a TG 210 set, several sheets may share a role.
        members.emplace_back(rank < 0 ? last : rank, text_of(name));
    }
    // Code-point order of names: compare as UTF-32 would; UTF-8 byte order is the same.
    std::sort(members.begin(), members.end());
    for (const auto& member : members) names.append(py::str(member.second));
    return with_asked_sheet(self, names, name_of_grid(self, table), spec);
}

// One token is minted for the whole list and replaces any the sheets had. Names without an open
// sheet are skipped, and the token is returned even if none was stamped.
py::str stamp_set(const py::object& self, const py::iterable& names, const SetKind& spec) {
    py::str token = mint_token();
    for (py::handle name : names) {
        py::object grid = grid_named(self, name);
        if (!grid.is_none()) grid.attr(spec.token_attr) = token;
    }
    return token;
}

// Sheets are tied by their position within their role. With embryo sheets E1 and E2, larva L1 and
// fish F1, the first token goes to E1, L1 and F1, and the second to E2 alone. The order of the
// names therefore decides which sheets belong together.
void stamp_pairs(const py::object& self, const py::iterable& names, const SetKind& spec) {
    std::vector<std::vector<py::object>> buckets(spec.roles.size());
    for (py::handle name : names) {
        py::object grid = grid_named(self, name);
        if (grid.is_none()) continue;
        // A sheet without a role enters no bucket and keeps the token it had.
        const int rank = role_rank(spec, text_of(self.attr(spec.role_query)(grid)));
        if (rank >= 0) buckets[static_cast<std::size_t>(rank)].push_back(py::reinterpret_borrow<py::object>(name));
    }
    std::size_t count = 0;
    // The longest bucket sets the number of tokens, so surplus sheets of one role are still
    // stamped.
    for (const auto& bucket : buckets) count = std::max(count, bucket.size());
    for (std::size_t i = 0; i < count; ++i) {
        py::str token = mint_token();
        for (const auto& bucket : buckets)
            if (i < bucket.size()) grid_named(self, bucket[i]).attr(spec.token_attr) = token;
    }
}

void save_set_qvx(const py::object& self, const py::object& table, const py::object& filename,
                  const SetKind& spec) {
    // The names come first, as finding them may put a token on the grids. Links, folder and title
    // change only after the write, so a write that raises leaves them as they were.
    py::list names = set_member_names(self, spec, table);
    self.attr("_write_qvx_values")(filename, names);
    self.attr("_link_written_sheets")(filename, "qvx", names);
    self.attr("defaultsavedir") = abs_folder_of(filename);
    self.attr("_set_title_from_current")();
}

void save_set_qvx_as(const py::object& self, const py::object& table, const SetKind& spec) {
    py::object answer = ask_study_save_path(self);
    // A cancelled dialog gives a false value, and nothing is written.
    if (!py::bool_(answer)) return;
    save_study_reported(self, answer, [&] { self.attr(spec.save_study)(table, answer); });
}

// Gives no answer back, so the notice cannot stop the CSV save that follows it.
void csv_notice(const py::object& self, const SetKind& spec) {
    mod("show_plain_notice")(texts::kCsvFileTitle, spec.csv_limit_text, "parent"_a = self.attr("main"));
}

}  // namespace

void register_sets(py::object cls) {
    // The names come from SetKind, the same fields that callers look up on self, so binding and
    // call cannot drift apart. Role and member lookups are bound separately because the two sets
    // find their members differently.
    def(cls, tg210_set().role_query, &oecd210_role, py::arg("table"));
    def(cls, tg211_set().role_query, &oecd211_role, py::arg("table"));
    def(cls, tg210_set().member_names, &oecd210_set_names, py::arg("table"));
    def(cls, tg211_set().member_names, &oecd211_set_names, py::arg("table"));
    for (const SetKind* spec : set_kinds()) {
        py::tuple roles(spec->roles.size());
        // The class constant lists the roles in the order that role_rank counts them.
        for (std::size_t i = 0; i < spec->roles.size(); ++i) roles[i] = py::str(spec->roles[i]);
        cls.attr(spec->roles_constant) = roles;
        // The lambdas copy the pointer, not the loop variable; it stays valid because the kinds
        // are static objects.
        def(cls, spec->stamp_set, [spec](py::object self, py::iterable names) { return stamp_set(self, names, *spec); }, py::arg("names"));
        def(cls, spec->stamp_pairs, [spec](py::object self, py::iterable names) { stamp_pairs(self, names, *spec); }, py::arg("names"));
        def(cls, spec->save_study, [spec](py::object self, py::object table, py::object filename) { save_set_qvx(self, table, filename, *spec); }, py::arg("table"), py::arg("filename"));
        def(cls, spec->save_study_as, [spec](py::object self, py::object table) { save_set_qvx_as(self, table, *spec); }, py::arg("table"));
        def(cls, spec->csv_limit_notice, [spec](py::object self) { csv_notice(self, *spec); });
    }
}

}  // namespace wm::files
