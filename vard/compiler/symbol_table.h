// The one global scope of a program: names bound to signal nodes by
// assignment, declared ahead with `forward` for feedback, and checked at the
// end so that every forward name was defined.
#pragma once

#include <cstddef>

#include "common/containers/record_array.h"

namespace vard {

class Compiler;
class SignalNode;

struct SymbolEntry {
    char* key;         // the name, owned
    SignalNode* node;  // nullptr when the defining expression had no value
};

using SymbolTable = common::StringKeyedArray<SymbolEntry>;

constexpr std::size_t kSymbolTableDelta = 64;

// name = value: parses the value and binds it, resolving a forward node that
// held the name. Returns the value (the value of the assignment).
SignalNode* DefineSymbol(Compiler& compiler, const char* name);

// The node bound to name, a fresh copy when it is a constant, or nullptr.
SignalNode* LookupSymbol(Compiler& compiler, const char* name);

// The `forward` keyword: reads the name and binds it to a new forward node.
SignalNode* DeclareForward(Compiler& compiler);

// After compilation: frees the constant templates and reports the first
// forward name (in byte order) that no assignment replaced.
void CheckForwards(SymbolTable& symbols);

}  // namespace vard
