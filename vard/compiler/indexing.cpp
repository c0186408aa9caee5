// Indexing with [ ]: a channel of a multi-channel source. Nodes without
// channels cannot be indexed; the index is read only once the node is known
// to take one.
#include "vard/compiler/compiler.h"
#include "vard/driver/diagnostics.h"
#include "vard/engine/signal_node.h"

namespace vard {

SignalNode* Compiler::IndexNode(SignalNode* node) {
    // Multi-channel sources and delay lines arrive with the sound sources;
    // until then no node of the language takes an index.
    (void)node;
    FatalError(kInvalidIndexing);
}

}  // namespace vard
