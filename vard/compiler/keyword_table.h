// The 19 built-in names of the language. They are looked up before symbols,
// so they can never be defined as symbols; each index selects a handler that
// parses the call's arguments and builds what the call stands for.
#pragma once

#include <cstddef>

#include "common/containers/record_array.h"

namespace vard {

class Compiler;
class SignalNode;

// The key points at a constant text that the table never frees.
struct KeywordEntry {
    char* key;
};

// Keyword texts are constants: disposing a record leaves its text alone.
inline void DisposeRecord(KeywordEntry& record) {
    record.key = nullptr;
}

using KeywordTable = common::StringKeyedArray<KeywordEntry>;

constexpr std::size_t kKeywordCount = 19;
constexpr std::size_t kKeywordTableDelta = 19;

// A handler parses its own arguments after the keyword and returns the
// call's value, or nullptr for calls that only have an effect.
using KeywordHandler = SignalNode* (*)(Compiler&);

// One built-in: its name and the handler of its calls.
struct Builtin {
    const char* name;
    KeywordHandler handler;
};

// The built-ins in table order, which is ascending byte order.
extern const Builtin kBuiltins[kKeywordCount];

// Appends the 19 keywords in table order.
void FillKeywordTable(KeywordTable& table);

// The handler of a keyword by table index; nullptr for an index out of range.
KeywordHandler KeywordHandlerAt(std::size_t index);

}  // namespace vard
