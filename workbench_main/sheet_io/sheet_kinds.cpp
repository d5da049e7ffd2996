/*
 * Builds one constant table of sheet kinds on first use and answers each lookup from it. Searches
 * by key or by test number walk the table and return a pointer into it, or nullptr when nothing
 * matches. The two warm-up lists are derived from the same entries: the main group is sorted by
 * place number, which differs from table order, while the own-step list keeps table order.
 */
#include "sheet_io/sheet_kinds.h"

#include <algorithm>

#include "files/set_kinds.h"

namespace wm::sheet_io {
namespace {

using Fill = EmptySheetFill::Kind;

// Names for the `fill_blank` field, so that the brace lists below do not carry a bare true or
// false.
constexpr bool kFillBlanks = true;
constexpr bool kKeepBlanks = false;

EmptySheetFill grid_loader(const char* loader) { return {Fill::GridLoader, loader}; }
// Here the loader is only a fallback and may stay nullptr, as it does for the ordinal kind; with a
// grid loader it is the method called directly.
EmptySheetFill generated_csv(const char* fallback = nullptr) { return {Fill::GeneratedCsv, fallback}; }

// Each entry starts as a temporary whose setters return a reference to it, and `push_back` copies
// it before the temporary ends. Fields no setter touches keep the defaults of the struct. The data
// types must stay first and in tab order, because callers read the order from the table.
std::vector<SheetKind> make_table() {
    std::vector<SheetKind> kinds;
    kinds.push_back(SheetKind("hcd", "make_historical_data_sheet", "CreateHcdData")
                        .reads({"hcd_initial_data.csv", kKeepBlanks, generated_csv("load_hcd")})
                        .warmed_up(WarmUp::OwnStep)
                        .listed({"Historical Data (Ex: OECD TG 471, 474, 488...)",
                                 "Historical Data", "create_hcd", "sep_hcd"}));
    // The place is independent of the position in the table: this second entry is warmed up last
    // of the makers, at 11. The main group's places run from 1 to 11 without a repeat, so a new
    // maker needs a number chosen against all the others.
    kinds.push_back(SheetKind("range_finding", "make_range_finding_sheet", "CreateRangeData")
                        .reads({"range_initial_data.csv", kFillBlanks, grid_loader("load_range")})
                        .warmed_up(WarmUp::MainGroup, 11)
                        .listed({"Range-Finding Test Data", "Range-Finding Test Data",
                                 "create_range_finding", "sep_range"}));
    // Without a `warmed_up` call the kind stays at `FirstUse` and appears in neither warm-up list;
    // the ordinal kind does the same.
    kinds.push_back(SheetKind("count", "make_count_sheet", "CreateCountData")
                        .reads({"count_initial_data.csv", kKeepBlanks, generated_csv("load_count")})
                        .listed({"Count Data (Ex: OECD TG 471, 490 ...)", "Count Data",
                                 "create_count", "sep_count"}));
    // Both layouts share the fallback `load_quantal`; only the file name differs.
    kinds.push_back(
        SheetKind("quantal", "make_quantal_sheet", "CreateQuantalData")
            .reads({"ecotox_quantal_initial_data.csv", kKeepBlanks, generated_csv("load_quantal")})
            .or_reads(LayoutChoice::AnalysisModeNotZero,
                      {"statistic_quantal_initial_data.csv", kKeepBlanks,
                       generated_csv("load_quantal")})
            .warmed_up(WarmUp::MainGroup, 9)
            .listed({"Quantal Data (Ex: OECD TG 202, 203, 473, 474, 487...)", "Quantal Data",
                     "create_quantal", "sep_quantal"}));
    // The two layouts differ in more than the file: the first fills blanks and uses the grid
    // loader, the second keeps blanks and goes through the generated CSV. Both settings must
    // therefore be read from the source that `source_for` returns.
    kinds.push_back(
        SheetKind("quantitative", "make_quantitative_sheet", "CreateQuantitativeData")
            .reads({"quantitative_initial_data.csv", kFillBlanks, grid_loader("load_quantitative")})
            .or_reads(LayoutChoice::SavedModeOne,
                      {"statistical_quantitative_initial_data.csv", kKeepBlanks,
                       generated_csv("load_quantitative")})
            .warmed_up(WarmUp::MainGroup, 10)
            .listed({"Quantitative/Continuous Data (Ex: OECD TG 211, 489...)",
                     "Quantitative/Continuous Data", "create_quantitative", "sep_quant"}));
    // The last data type gives no separator name, so that field stays nullptr.
    kinds.push_back(SheetKind("ordinal", "make_ordinal_sheet", "CreateOrdinalData")
                        .reads({"ordinal_initial_data.csv", kKeepBlanks, generated_csv()})
                        .listed({"Ordinal Data (Ex: Histopathology Severity, Clinical Signs, FOB...)",
                                 "Ordinal Data", "create_ordinal"}));
    // From here on the entries have a test number and no `listed` call, so `is_data_type()` is
    // false for them.
    kinds.push_back(SheetKind("algae", "make_algae_sheet", "CreateAlgaeData")
                        .reads({"algae_initial_data.csv", kFillBlanks, grid_loader("load_algae_data")})
                        .warmed_up(WarmUp::MainGroup, 1)
                        .for_test("201"));
    kinds.push_back(SheetKind("oecd202", "make_oecd202_sheet", "CreateOecd202Data")
                        .reads({"oecd202_initial_data.csv", kKeepBlanks, generated_csv()})
                        .widens_dose(DoseWidening::ToText)
                        .warmed_up(WarmUp::MainGroup, 2)
                        .for_test("202"));
    kinds.push_back(SheetKind("oecd203", "make_oecd203_sheet", "CreateOecd203Data")
                        .reads({"oecd203_initial_data.csv", kKeepBlanks, generated_csv()})
                        .widens_dose(DoseWidening::OnlyWhenTooNarrow)
                        .warmed_up(WarmUp::MainGroup, 3)
                        .for_test("203"));
    // The set is stored as a function pointer and is not called while the table is built, so
    // building it does not depend on the sets being ready.
    kinds.push_back(SheetKind("oecd210", "make_oecd210_sheet", "CreateOecd210Data")
                        .reads({"oecd210_initial_data.csv", kKeepBlanks, generated_csv()})
                        .widens_dose(DoseWidening::OnlyWhenTooNarrow)
                        .warmed_up(WarmUp::MainGroup, 7)
                        .for_test("210")
                        .hands_back(&files::tg210_set));
    // Without its set the TG 211 maker leaves nothing to read: the sheet starts empty.
    kinds.push_back(SheetKind("oecd211", "make_oecd211_sheet", "CreateOecd211Data")
                        .warmed_up(WarmUp::MainGroup, 8)
                        .for_test("211")
                        .hands_back(&files::tg211_set));
    kinds.push_back(SheetKind("oecd207", "make_oecd207_sheet", "CreateOecd207Data")
                        .reads({"oecd207_initial_data.csv", kKeepBlanks, generated_csv()})
                        .widens_dose(DoseWidening::OnlyWhenTooNarrow)
                        .warmed_up(WarmUp::MainGroup, 6)
                        .for_test("207"));
    kinds.push_back(SheetKind("oecd213", "make_oecd213_sheet", "CreateOecd213Data")
                        .reads({"oecd213_initial_data.csv", kKeepBlanks, generated_csv()})
                        .widens_dose(DoseWidening::OnlyWhenTooNarrow)
                        .warmed_up(WarmUp::MainGroup, 4)
                        .for_test("213"));
    kinds.push_back(SheetKind("oecd214", "make_oecd214_sheet", "CreateOecd214Data")
                        .reads({"oecd214_initial_data.csv", kKeepBlanks, generated_csv()})
                        .widens_dose(DoseWidening::OnlyWhenTooNarrow)
                        .warmed_up(WarmUp::MainGroup, 5)
                        .for_test("214"));
    return kinds;
}

}  // namespace

// The local static is built once, even if threads race for the first call, and is not changed
// afterwards. That is why the pointers the lookups return stay valid.
const std::vector<SheetKind>& sheet_kinds() {
    static const std::vector<SheetKind> table = make_table();
    return table;
}

// Compares text, not addresses. "algae" finds its entry, while "201" gives nullptr because it is
// that entry's test number, not its key.
const SheetKind* find_sheet_kind(const std::string& key) {
    for (const SheetKind& kind : sheet_kinds())
        if (key == kind.key) return &kind;
    return nullptr;
}

// The null check has to come first, since comparing a string with a null pointer is undefined and
// the data types have no test number. "201" gives the algae kind; "471" gives nullptr, although
// menu texts mention it.
const SheetKind* sheet_kind_for_test(const std::string& number) {
    for (const SheetKind& kind : sheet_kinds())
        if (kind.oecd_test && number == kind.oecd_test) return &kind;
    return nullptr;
}

// Sorts pointers, so the shared table keeps its own order. The result begins with
// `make_algae_sheet` at place 1 and ends with `make_range_finding_sheet` at place 11, followed by
// the converter.
std::vector<CompanionClass> warm_up_main_group() {
    std::vector<const SheetKind*> group;
    for (const SheetKind& kind : sheet_kinds())
        if (kind.warm_up == WarmUp::MainGroup) group.push_back(&kind);
    // A stable sort leaves entries that share a place in table order.
    std::stable_sort(group.begin(), group.end(), [](const SheetKind* a, const SheetKind* b) {
        return a->warm_up_place < b->warm_up_place;
    });
    std::vector<CompanionClass> companions;
    for (const SheetKind* kind : group) companions.push_back({kind->maker, kind->maker_class});
    companions.push_back(kConverter);
    return companions;
}

// With the present table this yields one item, the maker of the "hcd" kind.
std::vector<CompanionClass> warm_up_own_steps() {
    std::vector<CompanionClass> companions;
    for (const SheetKind& kind : sheet_kinds())
        if (kind.warm_up == WarmUp::OwnStep) companions.push_back({kind.maker, kind.maker_class});
    return companions;
}

}  // namespace wm::sheet_io
