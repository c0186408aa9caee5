// The macro table's records: entering a definition from the command line and
// releasing everything a record owns.
#include "vard/driver/macro_table.h"

namespace vard {

void DisposeRecord(MacroDefinition& record) {
    FreeText(record.key);
    FreeText(record.value);
    delete record.body;
    delete record.parameters;
    record = MacroDefinition{};
}

void DefineMacro(MacroTable& table, const std::string& name, const char* value) {
    MacroDefinition definition{};
    definition.key = DuplicateText(name.c_str());
    definition.value = (value != nullptr && *value != 0) ? DuplicateText(value) : nullptr;
    table.InsertSorted(definition);
}

}  // namespace vard
