// Helpers for engine tests: an engine (pool and code buffer) on a chosen
// backend, a source node that plays a list of values round and round, a
// ramp, and a probe that records the full 32-bit value of a node every sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vard/engine/backend/emitter.h"
#include "vard/engine/block_pool.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/signal_node.h"

namespace vard::test {

// The backends this build can run.
std::vector<BackendKind> RunnableBackends();
std::string BackendName(BackendKind kind);

struct Engine {
    explicit Engine(BackendKind kind, std::uint32_t poolSize = 4096)
        : code(InitPool(poolSize), kind) {}
    BlockPool& InitPool(std::uint32_t size) {
        pool.InitPool(size);
        return pool;
    }
    BlockPool pool;
    CodeBuffer code;
};

// Plays values[0], values[1], ... one per sample, wrapping, across blocks.
class ValuesNode : public SignalNode {
  public:
    ValuesNode(CodeBuffer& owner, std::vector<std::int32_t> values);
    void AllocState() override;
    void AllocBuffers() override;
    void InitState() override;
    void FreeBuffers() override;
    void Link() override { isConst_ = false; }
    void EmitValue() override;
    void EmitUpdate() override;

  private:
    std::vector<std::int32_t> values_;
    std::uint16_t handle_ = 0;
    std::uint16_t positionSlot_ = 0;
};

// start, start + step, start + 2·step, ... (wrapping), advanced once per
// sample by its own update.
class RampNode : public SignalNode {
  public:
    RampNode(CodeBuffer& owner, std::int32_t start, std::int32_t step)
        : SignalNode(owner), start_(start), step_(step) {}
    void AllocState() override;
    void InitState() override;
    void Link() override { isConst_ = false; }
    void EmitValue() override;
    void EmitUpdate() override;
    std::int32_t current() const;

  private:
    std::int32_t start_, step_;
    std::uint16_t stateSlot_ = 0;
};

// A sink that records its input's 32-bit value for every sample run.
class ProbeNode : public SignalNode {
  public:
    ProbeNode(CodeBuffer& owner, SignalNode* input) : SignalNode(owner), input_(input) {}
    void AllocBuffers() override;
    void InitState() override;
    void FreeBuffers() override;
    void Link() override;
    void EmitUpdate() override;
    void EmitValue() override { Emit().LoadImm(Reg::A, 0); }
    void AfterRun() override;

    std::vector<std::int32_t> samples;

  private:
    SignalNode* input_;
    std::uint16_t handle_ = 0;
    std::uint32_t base_ = 0;
};

// Delivers SetValueAt calls during chosen blocks, as the MIDI player does:
// created last, its reset runs after every other node's.
class ValueChanges : public SignalNode {
  public:
    struct Change {
        int block;
        SignalNode* node;
        std::int32_t value, time;
    };
    ValueChanges(CodeBuffer& owner, std::vector<Change> changes)
        : SignalNode(owner), changes_(std::move(changes)) {}
    void ResetForBlock() override;
    void EmitValue() override { Emit().LoadImm(Reg::A, 0); }

  private:
    std::vector<Change> changes_;
    int block_ = 0;
};

// Prepares, then runs blocks of the given length; false at the first error.
bool RunBlocks(CodeBuffer& code, std::int32_t blockLength, int blocks,
               std::uint16_t renderFlags = 1, double sampleRate = 22050.0);

}  // namespace vard::test
