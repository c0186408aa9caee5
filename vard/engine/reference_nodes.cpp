// Forward references, sec and MIDI values. A forward reference shares its
// target's data word, which is what gives a cycle its one-sample delay.
#include "vard/engine/reference_nodes.h"

#include <cmath>

#include "vard/engine/code_buffer.h"

namespace vard {

ForwardNode::ForwardNode(CodeBuffer& owner) : SignalNode(owner) {}

// A forward reference may name another forward reference; the word shared is
// that of the first node along the chain that is not one. A chain that never
// reaches such a node has no value at all.
void ForwardNode::InitState() {
    SignalNode* node = target_;
    for (std::size_t steps = 0; node != nullptr && steps <= owner_.nodeCount(); ++steps) {
        const ForwardNode* forward = dynamic_cast<const ForwardNode*>(node);
        if (forward == nullptr) {
            slot_ = node->slot();
            return;
        }
        node = forward->target_;
    }
    owner_.SetError(kErrorInvalidParameter);
}

void ForwardNode::Link() {
    isConst_ = false;
    if (target_ != nullptr) target_->AddUse();
}

void ForwardNode::EmitValue() {
    if (target_ != nullptr) {
        target_->EmitLoad();
    } else {
        Emit().LoadImm(Reg::A, 0);
    }
}

SecNode::SecNode(CodeBuffer& owner, float seconds) : ConstNode(owner, 0), seconds_(seconds) {}

void SecNode::AllocState() {
    SignalNode::AllocState();
    const double samples = std::nearbyint(owner_.sampleRate() * double{seconds_});
    // Counts beyond 32 bits keep their low bits, like every other overflow.
    const double wrapped = std::isfinite(samples) ? std::fmod(samples, 4294967296.0) : 0.0;
    value_ =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(wrapped)));
}

void MidiNode::ResetForBlock() {
    ResetCounts();
    isConst_ = true;
}

}  // namespace vard
