// What a workbook package holds beyond the cells the typed writer writes: the rules that decide
// whether saving a sheet over the workbook would drop something the user never saw here.
#pragma once

#include <cstddef>
#include <string>

namespace wm::files::rules {

// A part of the package (its name inside the archive) that holds what the typed writer never
// writes: a macro project, chart sheets, charts, drawings and images, embedded objects, pivot
// tables, controls, notes, sheets of macros or dialogs.
bool part_beyond_writer(const std::string& part_name);

// The package's content types name a workbook that is not a plain one (macro-enabled, a template
// or an add-in): written back as a plain workbook it would no longer open under its name.
bool content_types_beyond_writer(const std::string& content_types_xml);

// The parts whose cells are scanned for formulas.
bool is_worksheet_part(const std::string& part_name);

// Finds a cell formula (the element <f>, with or without a namespace prefix) in worksheet XML fed
// in pieces of any size; an element name cut between two pieces is still recognised.
class FormulaFinder {
public:
    void feed(const char* data, std::size_t size);
    bool found() const { return found_; }

private:
    enum class State { Text, Name };
    State state_ = State::Text;
    std::size_t name_length_ = 0;  // characters of the element's local name so far
    bool name_is_f_ = false;       // those characters are exactly "f"
    bool found_ = false;
};

}  // namespace wm::files::rules
