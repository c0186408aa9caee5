// Symbols: one sorted table of names. Constants are kept as templates and
// copied on every use, so folding one use never changes another; a forward
// node stands for a name until its assignment binds it.
#include "vard/compiler/symbol_table.h"

#include <string>

#include "vard/base/diagnostics.h"
#include "vard/compiler/compiler.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/reference_nodes.h"
#include "vard/preprocess/source_reader.h"

namespace vard {
namespace {

bool IsConstTemplate(const SignalNode* node) {
    return node != nullptr && node->IsFoldableConst();
}

// A name may be bound to a forward node that another name's assignment
// resolved (y = s with s declared forward). Only a chain of forward nodes
// that ends without a target, or runs in a circle, is unresolved.
bool IsUnresolvedForward(const SignalNode* node) {
    const SignalNode* slow = node;
    for (;;) {
        for (int step = 0; step < 2; ++step) {
            const auto* forward = dynamic_cast<const ForwardNode*>(node);
            if (forward == nullptr) return false;
            node = forward->target();
            if (node == nullptr) return true;
        }
        slow = static_cast<const ForwardNode*>(slow)->target();
        if (slow == node) return true;
    }
}

}  // namespace

SignalNode* DefineSymbol(Compiler& compiler, const char* name) {
    SignalNode* value = compiler.ParseSum();
    // The table keeps a constant template of its own: the value itself goes
    // on as the value of the assignment and may be folded away (a = b = 3,
    // y = (x = 3) + 1).
    SignalNode* bound = IsConstTemplate(value) ? compiler.MakeConst(value->value()) : value;
    SymbolTable& symbols = compiler.Symbols();
    std::size_t index;
    if (symbols.SearchKey(name, index)) {
        SymbolEntry& entry = symbols[index];
        if (auto* forward = dynamic_cast<ForwardNode*>(entry.node)) {
            // Templates are freed after compilation; a forward keeps a
            // constant that lives with the program.
            forward->SetTarget(IsConstTemplate(value) ? compiler.MakeConst(value->value()) : value);
        }
        // A template was never handed out, so nothing else refers to it.
        if (IsConstTemplate(entry.node)) entry.node->Free();
        entry.node = bound;
    } else {
        symbols.InsertAt(index, SymbolEntry{common::DuplicateText(name), bound});
    }
    return value;
}

SignalNode* LookupSymbol(Compiler& compiler, const char* name) {
    SymbolTable& symbols = compiler.Symbols();
    std::size_t index;
    if (!symbols.SearchKey(name, index)) return nullptr;
    SignalNode* node = symbols[index].node;
    if (IsConstTemplate(node)) return compiler.MakeConst(node->value());
    return node;
}

SignalNode* DeclareForward(Compiler& compiler) {
    char token[kTokenSize];
    compiler.Reader().ReadToken(token);
    if (!IsIdentifierStart(token[0])) throw FatalError(kIdentifierExpected);
    SymbolTable& symbols = compiler.Symbols();
    std::size_t index;
    if (symbols.SearchKey(token, index)) {
        if (IsConstTemplate(symbols[index].node)) symbols[index].node->Free();
        symbols.DisposeAt(index);
    }
    SignalNode* forward = compiler.Code().Make<ForwardNode>();
    symbols.SearchKey(token, index);
    symbols.InsertAt(index, SymbolEntry{common::DuplicateText(token), forward});
    return forward;
}

void CheckForwards(SymbolTable& symbols) {
    for (SymbolEntry& entry : symbols) {
        SignalNode* node = entry.node;
        if (node == nullptr) continue;
        if (IsConstTemplate(node)) {
            node->Free();
            entry.node = nullptr;
        } else if (IsUnresolvedForward(node)) {
            throw FatalError(kUnresolvedForward, std::string(entry.key));
        }
    }
}

}  // namespace vard
