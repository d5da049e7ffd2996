// What a workbook package holds beyond the cells the typed writer writes: the rules that decide
// whether saving a sheet over the workbook would drop something the user never saw here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace wm::files::rules {

// The package's content types name a workbook that is not a plain one (macro-enabled, a template
// or an add-in): written back as a plain workbook it would no longer open under its name.
bool content_types_beyond_writer(const std::string& content_types_xml);

// A relationship's type by the last segment of its name ("worksheet" for
// ".../relationships/worksheet"), as the transitional and the strict schemas both end it.
std::string relationship_kind(const std::string& type);

// The parts a package may hold for the typed writer to write it back as it was: what the writer
// writes itself, and plain presentation. `from` names what holds the relationship: "package" (the
// package's own relationships), "workbook" or "worksheet". Custom properties are kept only while
// they hold none (office suites write the empty part into every workbook).
bool relationship_written_back(const std::string& from, const std::string& kind);

// Finds, in XML fed in pieces of any size, an element of one of the local names sought, with or
// without a namespace prefix; an element name cut between two pieces is still recognised. In a
// worksheet: what a Save would drop of its cells, a formula (<f>) or a hyperlink (<hyperlink>); in
// the custom properties, a property.
class ElementFinder {
public:
    explicit ElementFinder(std::initializer_list<const char*> names);
    void feed(const char* data, std::size_t size);
    bool found() const { return found_; }

private:
    enum class State { Text, Name };
    std::vector<std::string> names_;
    std::size_t longest_ = 0;
    State state_ = State::Text;
    std::string name_;  // the element's local name so far, while it may still be one sought
    bool too_long_ = false;
    bool found_ = false;
};

}  // namespace wm::files::rules
