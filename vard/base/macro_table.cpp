// The macro table's records: entering a definition from the command line and
// releasing everything a record owns.
#include "vard/base/macro_table.h"

namespace vard {

void DisposeRecord(MacroDefinition& record) {
    common::FreeText(record.key);
    common::FreeText(record.value);
    delete record.body;
    delete record.parameters;
    record = MacroDefinition{};
}

void DefineMacro(MacroTable& table, const std::string& name, const char* value) {
    MacroDefinition definition{};
    definition.key = common::DuplicateText(name.c_str());
    definition.value = (value != nullptr && *value != 0) ? common::DuplicateText(value) : nullptr;
    table.InsertSorted(definition);
}

}  // namespace vard
