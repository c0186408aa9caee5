// The one owner of the signal graph and of the program written from it every
// block. It keeps the nodes in creation order, hands out data-area words and
// pool blocks, collects timed data writes, and for each block drives the nodes
// through link, fold and emission, then runs the result through a backend.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vard/engine/backend/emitter.h"
#include "vard/engine/block_pool.h"
#include "vard/engine/signal_node.h"

namespace vard {

// Engine failure codes kept in the error word.
constexpr std::int16_t kErrorInvalidParameter = -128;  // unresolved forward reference
constexpr std::int16_t kErrorNotEnoughMemory = -129;
constexpr std::int16_t kErrorProgramTooComplex = -130;  // data area or code area full
constexpr std::int16_t kErrorTableNotLoaded = -131;
constexpr std::int16_t kErrorDeviceBusy = -132;  // has a message; nothing sets it

struct TimedWrite {
    std::int32_t time;
    std::uint16_t offset;
    std::uint16_t value;
};

class CodeBuffer {
  public:
    static constexpr std::uint32_t kDataLimit = 32752;
    // Generous cap of our own on one block's program (code and table).
    static constexpr std::size_t kCodeLimit = 64u << 20;
    static constexpr std::uint16_t kNoData = 65535;
    // emitFlags bit 0: some node indexes with S, so S counts samples.
    static constexpr std::uint16_t kUsesSampleIndex = 1;

    CodeBuffer(BlockPool& pool, BackendKind backend);
    ~CodeBuffer();
    CodeBuffer(const CodeBuffer&) = delete;
    CodeBuffer& operator=(const CodeBuffer&) = delete;

    // Constructs a node with this buffer as owner and appends it to the list.
    template <typename T, typename... Args>
    T* Make(Args&&... args) {
        T* node = new T(*this, std::forward<Args>(args)...);
        nodes_.emplace_back(node);
        runListValid_ = false;
        return node;
    }
    // Removes a node from the list and destroys it.
    void Free(SignalNode* node);

    // Reserves state for every node and builds the data area. Returns error.
    int Prepare(std::int32_t blockLength, double sampleRate, std::uint16_t renderFlags);
    // Resets the nodes and writes the program for one block. A length outside
    // 1 .. the prepared length gives -128 without a program.
    int BeginBlock(std::int32_t length);
    // Runs the program of the last BeginBlock; false (nothing run) when there
    // is none or length differs from the generated one.
    bool Run(std::int32_t length);
    // Moves every node to an absolute sample position.
    void SkipTo(std::int32_t position);
    // Frees node buffers (reverse order) and the data area.
    void Release();

    // Storage for nodes.
    std::uint16_t AllocData(std::uint16_t size);
    std::uint16_t AllocBlock(std::uint32_t size);  // -129 on failure
    std::int32_t GetData(std::uint16_t offset) const;
    void SetData(std::uint16_t offset, std::int32_t value);
    void SetDataWord(std::uint16_t offset, std::uint16_t value);
    // Timed writes of byteCount bytes (whole 16-bit words) at offset from
    // sample time on. Writes outside the data area are dropped.
    void AddEvents(std::int32_t time, std::uint16_t offset, const void* values, int byteCount);
    // Phase increment (2^32 = one cycle per sample) of a frequency.
    std::uint32_t RateToIncrement(double frequency) const;
    // Device memory the generated code may address; 0 when the table is full.
    RegionId AddRegion(std::uint8_t* bytes, std::uint32_t size);
    void SetRegion(RegionId region, std::uint8_t* bytes, std::uint32_t size);

    // Records the first failure. A device's status (positive) gives way to
    // the first engine failure (negative), which must stop the program.
    void SetError(int code) {
        if (error_ == 0 || (error_ > 0 && code < 0)) error_ = static_cast<std::int16_t>(code);
    }
    void SetEmitFlags(std::uint16_t bits) { emitFlags_ |= bits; }

    template <typename F>
    void ForEachNode(F&& operation, bool backward) {
        if (backward) {
            for (std::size_t i = nodes_.size(); i-- > 0;) operation(*nodes_[i]);
        } else {
            for (std::size_t i = 0; i < nodes_.size(); ++i) operation(*nodes_[i]);
        }
    }

    // Receives the listing of every program written, with the sample
    // position and length of the block it was written for. A block that
    // keeps the last program gives no listing.
    using ListingSink =
        std::function<void(std::int32_t position, std::int32_t length, const std::string& text)>;
    // Hands every program written from now on to sink; an empty sink stops.
    void SetListingSink(ListingSink sink);

    // Lowers the cap on one block's program (for tests of the overflow path).
    void SetCodeLimit(std::size_t bytes) { codeLimit_ = bytes; }
    // Whether a block whose code would come out as the last one's keeps that
    // program and only gets a new event table (on by default).
    void SetKeepPrograms(bool keep) { keepPrograms_ = keep; }
    // For tests: write every kept program anew all the same and count the
    // blocks where it would have differed from the kept one.
    void SetCheckKeptPrograms(bool check) { checkKept_ = check; }
    std::size_t programsKept() const { return programsKept_; }
    std::size_t programsWritten() const { return programsWritten_; }
    std::size_t keptProgramMismatches() const { return keptMismatches_; }

    Emitter& Emit() { return *backend_; }
    // The sum register T for the code of one sum: false while another sum
    // holds it.
    bool TakeSumRegister() {
        if (sumRegisterBusy_) return false;
        sumRegisterBusy_ = true;
        return true;
    }
    void ReleaseSumRegister() { sumRegisterBusy_ = false; }
    BlockPool& pool() { return pool_; }
    std::size_t CodeOffset() const;  // code plus table of the last program
    std::int16_t error() const { return error_; }
    std::int32_t blockLength() const { return blockLength_; }
    std::int32_t configuredBlockLength() const { return configuredBlockLength_; }
    std::int32_t samplesRun() const { return samplesRun_; }
    double sampleRate() const { return sampleRate_; }
    std::uint16_t renderFlags() const { return renderFlags_; }
    void SetRenderFlags(std::uint16_t flags) { renderFlags_ = flags; }
    std::uint16_t emitFlags() const { return emitFlags_; }
    std::uint16_t dataSize() const { return dataSize_; }
    const std::vector<TimedWrite>& events() const { return events_; }
    // The event table of the last program, as the program reads it.
    const std::vector<std::uint8_t>& eventTable() const { return table_; }
    std::size_t nodeCount() const { return nodes_.size(); }
    BackendKind backendKind() const { return backendKind_; }

  private:
    int Generate(std::int32_t length);
    int WriteProgram(std::int32_t length);
    void BuildEventTable(std::int32_t length);
    // Records what the program written after this Link depends on; true
    // when that is what the kept program was written for.
    bool BuildShape();
    void Forget();

    BlockPool& pool_;
    BackendKind backendKind_;
    std::unique_ptr<ProgramBackend> backend_;
    std::vector<std::unique_ptr<SignalNode>> nodes_;
    std::int16_t error_ = 0;
    std::int32_t blockLength_ = 0;
    std::int32_t configuredBlockLength_ = 0;
    std::int32_t samplesRun_ = 0;
    double sampleRate_ = 0.0;
    std::uint16_t renderFlags_ = 0;
    std::uint16_t emitFlags_ = 0;
    std::vector<TimedWrite> events_;
    std::vector<std::uint8_t> table_;
    std::uint16_t dataSize_ = 4;
    std::vector<std::uint8_t> dataArea_;
    std::size_t codeLimit_ = kCodeLimit;
    ListingSink listingSink_;
    // The nodes with run steps, in list order, with their place in the list.
    struct RunStep {
        SignalNode* node;
        std::size_t index;
    };
    std::vector<RunStep> runList_;
    bool runListValid_ = false;
    bool sumRegisterBusy_ = false;
    bool prepared_ = false;
    bool haveProgram_ = false;
    // The backend holds a finished program written for lastShape_.
    bool programKept_ = false;
    bool keepPrograms_ = true;
    bool checkKept_ = false;
    // The shape of the last Link; the kept program's while programKept_.
    std::vector<std::uint32_t> lastShape_;
    std::vector<std::int16_t> emitCounts_;  // after the kept program's emission
    std::size_t keptCodeBytes_ = 0;
    std::size_t programsKept_ = 0;
    std::size_t programsWritten_ = 0;
    std::size_t keptMismatches_ = 0;
    std::int32_t programLength_ = 0;
    std::uint8_t* regions_[kMaxRegions] = {};
    std::uint32_t regionSizes_[kMaxRegions] = {};
    RegionId regionCount_ = 1;
};

}  // namespace vard
