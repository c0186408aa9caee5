// Indexing with [ ]: a channel of a multi-channel source, or a tap of a
// delay line at a time. Other nodes cannot be indexed; the index is read only
// once the node is known to take one.
#include "vard/base/diagnostics.h"
#include "vard/compiler/compiler.h"
#include "vard/engine/average_delay_nodes.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/sample_nodes.h"
#include "vard/engine/signal_node.h"

namespace vard {

SignalNode* Compiler::IndexNode(SignalNode* node) {
    // A delay line takes a time: a tap reading it that long after the input.
    if (DelayNode* delay = dynamic_cast<DelayNode*>(node)) {
        const float t = ConstReal(ParseValue());
        if (!(t > 0.0f) || t > delay->maxTime()) throw FatalError(kRangeError);
        return Code().Make<DelayTapNode>(delay, t);
    }
    SourceNode* source = dynamic_cast<SourceNode*>(node);
    if (source == nullptr || !node->isIndexable()) throw FatalError(kInvalidIndexing);
    const std::int16_t n = static_cast<std::int16_t>(ConstInteger(ParseValue()));
    if (n < 1 || n > source->channelCount()) throw FatalError(kInvalidIndexing);
    const std::uint16_t channel = static_cast<std::uint16_t>(n - 1);
    if (SampleNode* sample = dynamic_cast<SampleNode*>(source)) {
        return Code().Make<SampleChannelNode>(sample, channel);
    }
    return Code().Make<ChannelSelectNode>(source, channel);
}

}  // namespace vard
