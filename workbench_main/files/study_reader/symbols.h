// The builders of the study reader as the opcode machine sees them: a symbol for each name a
// file may use, and the builder that each call, empty object, BUILD and use as a value runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/study_reader/builders.h"

namespace wm::files::study_reader {

class StudyBuilders final : public Builders {
public:
    explicit StudyBuilders(PickleAllow allow) : allow_(allow) {}

    std::uint16_t symbol(const std::string& module, const std::string& name) override;
    Value call(Machine& m, const Node& callee, std::vector<Value> args) override;
    Value empty(Machine& m, const Node& cls) override;
    void build(Machine& m, Node& target, const Value& state) override;
    py::object value_of(Machine& m, Node& n) override;

private:
    PickleAllow allow_;
};

}  // namespace wm::files::study_reader
