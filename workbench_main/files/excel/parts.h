// What a workbook package holds beyond the cells the typed writer writes: the rules that decide
// whether saving a sheet over the workbook would drop something the user never saw here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace wm::files::rules {

// The most bytes of a package part read whole to be judged (content types, relationships, core
// properties): a real one is a few kilobytes, a larger one is taken for what it may hide.
constexpr long kMaxSmallPartBytes = 1 << 20;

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
// without a namespace prefix; a name or an attribute cut between two pieces is still recognised.
// An element sought may count only for what its attributes say. In a worksheet: what a Save would
// drop of its cells, a formula (<f>), a hyperlink, a validation rule, a protection set; in the
// workbook, a protection set or a name the user defined; in the custom properties, a property.
// What it keeps of a name or an attribute is bounded by the longest it compares.
class ElementFinder {
public:
    struct Sought {
        enum class Test { Present, Set, NamedOtherThan };
        // The element counts wherever it stands.
        static Sought present(const char* name) { return {name, Test::Present, {}}; }
        // The element counts when an attribute of it (namespace declarations aside) holds a value
        // other than "0" or "false": a lock or a protection switched on, a password set. An empty
        // element, which office suites write into every workbook, switches nothing on.
        static Sought set(const char* name) { return {name, Test::Set, {}}; }
        // The element counts unless its `name` attribute is one of `exempt`, in any ASCII letter
        // case.
        static Sought named_other_than(const char* name, std::initializer_list<const char*> exempt) {
            return {name, Test::NamedOtherThan, std::vector<std::string>(exempt.begin(), exempt.end())};
        }

        std::string name;
        Test test;
        std::vector<std::string> exempt;
    };

    // Each of `names` counts wherever it stands.
    explicit ElementFinder(std::initializer_list<const char*> names);
    explicit ElementFinder(std::vector<Sought> sought);
    void feed(const char* data, std::size_t size);
    bool found() const { return found_; }

private:
    enum class State { Text, Name, Tag, AttributeName, AfterAttributeName, BeforeValue, Value };
    void name_ended(char c);
    void in_tag(char c);
    void tag_ended();
    void attribute_ended();

    std::vector<Sought> sought_;
    std::size_t longest_ = 0;
    std::uint64_t lengths_ = 0;  // bit n set: a name sought has n characters
    std::size_t longest_value_ = 0;
    State state_ = State::Text;
    std::string name_;  // the element's local name so far, while it may still be one sought
    bool too_long_ = false;
    std::size_t element_ = 0;  // the element sought whose attributes are being read
    bool named_ = false;       // it had a `name` attribute
    std::string attribute_;    // the attribute's name so far, its first characters only
    bool attribute_too_long_ = false;
    std::string value_;        // the attribute's value so far, while it may still be compared
    bool value_too_long_ = false;
    char quote_ = 0;
    bool found_ = false;
};

}  // namespace wm::files::rules
