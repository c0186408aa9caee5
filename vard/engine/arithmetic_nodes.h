// Nodes of the expression operators and the value-like built-ins: sums,
// products, the conditional comp, abs and table lookup. All arithmetic wraps
// at 32 bits; each node folds to a constant in Link when its inputs allow.
#pragma once

#include <cstdint>
#include <vector>

#include "vard/engine/signal_node.h"

namespace vard {

// a + b (+ further inputs); the left operand first.
class SumNode : public SignalNode {
  public:
    SumNode(CodeBuffer& owner, SignalNode* a, SignalNode* b);

    void AddInput(SignalNode* input) { inputs_.push_back(input); }
    const std::vector<SignalNode*>& inputs() const { return inputs_; }

    void Link() override;
    void EmitValue() override;

  private:
    // The variable inputs, in input order, with those of the sums only this
    // one requests and nothing has computed yet taken in their place; their
    // constant parts are added to constant.
    void CollectTerms(std::vector<SignalNode*>& terms, std::uint32_t& constant);

    std::vector<SignalNode*> inputs_;
    std::vector<SignalNode*> terms_;  // reused by every emission
};

// The Fixed15 product: floor(left × right / 32768), reduced to 32 bits.
class ProductNode : public SignalNode {
  public:
    ProductNode(CodeBuffer& owner, SignalNode* left, SignalNode* right);

    SignalNode* left() const { return left_; }
    SignalNode* right() const { return right_; }

    void Link() override;
    void EmitValue() override;

  private:
    SignalNode* left_;
    SignalNode* right_;
};

// whenGreater where a > b (signed), else otherwise.
class CompNode : public SignalNode {
  public:
    CompNode(CodeBuffer& owner, SignalNode* a, SignalNode* b, SignalNode* whenGreater,
             SignalNode* otherwise);

    void Link() override;
    void EmitValue() override;

  private:
    SignalNode* a_;
    SignalNode* b_;
    SignalNode* whenGreater_;
    SignalNode* otherwise_;
};

// |x|; the magnitude of -2^31 stays -2^31.
class AbsNode : public SignalNode {
  public:
    AbsNode(CodeBuffer& owner, SignalNode* input);

    void Link() override;
    void EmitValue() override;

  private:
    SignalNode* input_;
};

// A lookup in a table of 2^(indexBits+1) signed 16-bit entries held in a
// pool block: the input's low 16 bits, unsigned, select entry
// u >> (15 - indexBits). indexBits must be 0..15; the block must hold at
// least 2^(indexBits+2) bytes (a smaller or missing table reads as 0).
class TransformNode : public SignalNode {
  public:
    TransformNode(CodeBuffer& owner, SignalNode* input, std::uint16_t tableHandle,
                  std::uint8_t indexBits);

    void Link() override;
    void EmitValue() override;

    // Entry index an input value selects.
    std::uint32_t EntryIndex(std::int32_t input) const;

  private:
    bool TableUsable() const;

    SignalNode* input_;
    std::uint16_t tableHandle_;
    std::uint8_t indexBits_;
};

}  // namespace vard
