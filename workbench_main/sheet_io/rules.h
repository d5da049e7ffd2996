// Pure rules of the data sheets in and out: the maker table, which file a maker wrote, how a
// sheet without the maker's data is filled, the workbook kind of a path, and the set sort order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wm::sheet_io::rules {

// One data-sheet maker: its key, its companion module and class.
struct Maker {
    const char* key;
    const char* module;
    const char* cls;
};

const std::vector<Maker>& makers();
const Maker* find_maker(const std::string& key);

// The maker's CSV file for a single sheet, and whether absent trailing fields become empty text.
struct CreatedSource {
    std::optional<std::string> file;
    bool fill_blank = false;
};
// `quantal_mode_zero`: the quantal maker's mode is the number 0 (or the maker has none);
// `quantitative_statistical`: the quantitative maker's `saved_mode` is the number 1.
CreatedSource created_sheet_source(const std::string& key, bool quantal_mode_zero,
                                   bool quantitative_statistical);

// How the Dose column of a new single sheet is widened.
enum class DoseWidening { None, ToText, OnlyWhenTooNarrow };
DoseWidening dose_widening(const std::string& key);

// How a new single sheet is filled when no frame could be read from the maker's file.
struct EmptySheetFill {
    enum class Kind { Nothing, GridLoader, GeneratedCsv } kind = Kind::Nothing;
    const char* loader = nullptr;  // the grid loader called directly, or the generated-CSV fallback
};
EmptySheetFill empty_sheet_fill(const std::string& key, bool quantitative_statistical);

// A name a maker hands back for a file in its output folder: a plain file name, which cannot
// lead out of that folder on any platform (no separators, no drive, not "." or "..").
bool is_plain_file_name(const std::string& name);

// Order of the worksheets of a set workbook: the role's place in the set, 9 for any other role.
int role_sort_key(const std::vector<std::string>& set_roles, const std::string& role);

}  // namespace wm::sheet_io::rules
