// The builders of the study reader as the opcode machine sees them: a symbol for each name a
// file may use, and the builder that each call, empty object, BUILD and use as a value runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "files/study_reader/builders.h"

namespace wm::files::study_reader {

class StudyBuilders final : public Builders {
public:
    // `text_tables`, when given, receives each table made whose cells are all texts.
    StudyBuilders(PickleAllow allow, std::vector<py::object>* text_tables)
        : allow_(allow), text_tables_(text_tables) {}

    std::uint16_t symbol(const std::string& module, const std::string& name) override;
    Value call(Machine& m, const Node& callee, std::vector<Value> args) override;
    Value empty(Machine& m, const Node& cls) override;
    void build(Machine& m, Node& target, const Value& state) override;
    py::object value_of(Machine& m, Node& n) override;
    void note_text_table(const py::object& frame) {
        if (text_tables_) text_tables_->push_back(frame);
    }
    py::dict& axes() { return axes_; }
    std::map<RangeKey, py::object>& ranges() { return ranges_; }

private:
    PickleAllow allow_;
    std::vector<py::object>* text_tables_;
    py::dict axes_;                            // axes of texts made so far, by their labels
    std::map<RangeKey, py::object> ranges_;    // ranges made so far
};

}  // namespace wm::files::study_reader
