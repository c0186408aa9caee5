// The preprocessor's macro definitions: one table for the whole run, sorted
// by name (byte-wise, case-sensitive), seeded by -d options.
#pragma once

#include <string>
#include <vector>

#include "common/containers/record_array.h"

namespace vard {

// Ordered owned strings; an empty string stands for an absent entry.
struct StringList {
    std::vector<std::string> items;
};

struct MacroDefinition {
    char* key;               // the macro's name, owned
    char* value;             // replacement text, owned; nullptr means empty
    StringList* body;        // stored lines of a block macro, owned, or nullptr
    StringList* parameters;  // parameter names in order, owned, or nullptr
};

void DisposeRecord(MacroDefinition& record);

using MacroTable = common::StringKeyedArray<MacroDefinition>;

constexpr std::size_t kMacroTableDelta = 64;

// Enters a definition with no body or parameters after any entry of the same
// name. An empty or absent value is stored as nullptr.
void DefineMacro(MacroTable& table, const std::string& name, const char* value);

}  // namespace vard
