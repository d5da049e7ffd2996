// The kinds of data sheet that maker windows create. One entry holds all the program knows of a
// kind: its maker, the file the maker writes and how a new sheet is filled and laid out, its place
// in the start-up warm-up and its rows in the Create Data Sheet tab. Adding a kind means adding an
// entry. (No Python here.)
#pragma once

#include <string>
#include <vector>

namespace wm::files {
struct SetKind;
}

namespace wm::sheet_io {

// How the Dose column of a new single sheet is widened before it is first shown.
enum class DoseWidening { None, ToText, OnlyWhenTooNarrow };

// How a new single sheet is filled when no frame could be read from the maker's file.
struct EmptySheetFill {
    enum class Kind { Nothing, GridLoader, GeneratedCsv } kind = Kind::Nothing;
    const char* loader = nullptr;  // the grid loader called directly, or the generated-CSV fallback
};

// What a maker writes for a single sheet in one of its layouts.
struct SheetSource {
    const char* file = nullptr;  // the file in the makers' output folder; nullptr: none
    bool fill_blank = false;     // the absent trailing fields of a short row become empty text
    EmptySheetFill empty_fill;   // how the sheet is filled when no frame was read from the file
};

// The state of a maker that chooses its second layout.
enum class LayoutChoice {
    None,
    AnalysisModeNotZero,  // `analysis_mode.get()` is not the number 0 (no `analysis_mode`: 0)
    SavedModeOne,         // `saved_mode` is the number 1
};

// When the start-up warm-up loads the maker.
enum class WarmUp { FirstUse, MainGroup, OwnStep };

// A data type's button and pulldown row in the Create Data Sheet tab. The kinds of an OECD test
// have none: their test's row of the OECD catalogue stands for them.
struct CreateRow {
    const char* menu_text = nullptr;  // the pulldown row, after its running number
    const char* button = nullptr;     // the toolbar key, also its tooltip
    const char* icon = nullptr;
    // The toolbar separator after the button; the last data type's separator leads into the
    // catalogue and is named after its first category instead.
    const char* separator = nullptr;
};

struct SheetKind {
    const char* key;          // the data type `create_data` is given
    const char* maker;        // the maker module, also the name of the menu operation
    const char* maker_class;  // the maker window's class in that module
    SheetSource source;
    LayoutChoice layout_choice = LayoutChoice::None;
    SheetSource second_source;  // the layout the maker's state chooses instead
    DoseWidening dose = DoseWidening::None;
    WarmUp warm_up = WarmUp::FirstUse;
    int warm_up_place = 0;  // the place in the warm-up's main group, from 1
    CreateRow create_row;
    const char* oecd_test = nullptr;            // the catalogue's test number this kind serves
    const files::SetKind& (*set)() = nullptr;  // the set of sheets its maker may hand back

    SheetKind(const char* key, const char* maker, const char* maker_class)
        : key(key), maker(maker), maker_class(maker_class) {}
    SheetKind& reads(SheetSource s) { source = s; return *this; }
    SheetKind& or_reads(LayoutChoice choice, SheetSource s) {
        layout_choice = choice;
        second_source = s;
        return *this;
    }
    SheetKind& widens_dose(DoseWidening how) { dose = how; return *this; }
    SheetKind& warmed_up(WarmUp when, int place = 0) {
        warm_up = when;
        warm_up_place = place;
        return *this;
    }
    SheetKind& listed(CreateRow row) { create_row = row; return *this; }
    SheetKind& for_test(const char* number) { oecd_test = number; return *this; }
    SheetKind& hands_back(const files::SetKind& (*kind)()) { set = kind; return *this; }

    bool is_data_type() const { return create_row.menu_text != nullptr; }
    // The layout's source when the maker chose its second layout.
    const SheetSource& source_for(bool second_layout) const {
        return second_layout && layout_choice != LayoutChoice::None ? second_source : source;
    }
};

// Every kind: the data types in the order of the Create Data Sheet tab, then the OECD tests' kinds.
const std::vector<SheetKind>& sheet_kinds();
const SheetKind* find_sheet_kind(const std::string& key);
const SheetKind* sheet_kind_for_test(const std::string& number);

// A companion module and the class the warm-up looks up in it.
struct CompanionClass {
    const char* module;
    const char* cls;
};

// The conversion window's companion.
inline constexpr CompanionClass kConverter{"morvane_layout_converter", "ConvertMorvaneData"};

// Loaded ahead of first use, in this order: the makers of the main group, then the converter.
std::vector<CompanionClass> warm_up_main_group();
// Loaded after the main group, each on a step of its own.
std::vector<CompanionClass> warm_up_own_steps();

}  // namespace wm::sheet_io
