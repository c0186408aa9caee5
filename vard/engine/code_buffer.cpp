// The code buffer: node ownership, the data area, timed writes, and the
// per-block protocol (reset, link and fold, emission from the last node to
// the first, event table) that turns the graph into one block's program.
#include "vard/engine/code_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vard {

namespace {

void PutDword(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 24));
}

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

CodeBuffer::CodeBuffer(BlockPool& pool, BackendKind backend) : pool_(pool), backendKind_(backend) {
    backend_ = MakeBackend(backend);
    if (!backend_) {
        backendKind_ = BackendKind::Interp;
        backend_ = MakeBackend(BackendKind::Interp);
    }
    nodes_.reserve(128);
}

CodeBuffer::~CodeBuffer() {
    Release();
    nodes_.clear();
}

void CodeBuffer::Free(SignalNode* node) {
    runListValid_ = false;
    for (std::size_t i = nodes_.size(); i-- > 0;) {
        if (nodes_[i].get() == node) {
            nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

int CodeBuffer::Prepare(std::int32_t blockLength, double sampleRate, std::uint16_t renderFlags) {
    if (prepared_) Release();
    runListValid_ = false;
    configuredBlockLength_ = blockLength;
    sampleRate_ = sampleRate;
    renderFlags_ = renderFlags;
    dataSize_ = 4;
    samplesRun_ = 0;
    haveProgram_ = false;
    Forget();
    if (blockLength <= 0) SetError(kErrorInvalidParameter);
    ForEachNode([](SignalNode& n) { n.AllocState(); }, false);
    ForEachNode([](SignalNode& n) { n.AllocBuffers(); }, false);
    prepared_ = true;
    if (error_ != 0) return error_;
    // A little room past the last word keeps every data access in bounds.
    dataArea_.assign(std::size_t{dataSize_} + 8, 0);
    ForEachNode([](SignalNode& n) { n.InitState(); }, false);
    return error_;
}

int CodeBuffer::BeginBlock(std::int32_t length) {
    haveProgram_ = false;
    events_.clear();
    if (!prepared_ || length <= 0 || length > configuredBlockLength_) {
        Forget();
        return kErrorInvalidParameter;
    }
    if (error_ < 0) {
        Forget();
        return error_;
    }
    blockLength_ = length;
    ForEachNode(
        [](SignalNode& n) {
            if (n.hasOwnReset()) {
                n.ResetForBlock();
            } else {
                n.ResetCounts();
            }
        },
        false);
    return Generate(length);
}

int CodeBuffer::Generate(std::int32_t length) {
    emitFlags_ = 0;
    ForEachNode([](SignalNode& n) { n.Link(); }, false);
    if (error_ < 0) {
        Forget();
        return error_;
    }
    const bool sameShape = BuildShape();
    if (!keepPrograms_ || !programKept_ || !sameShape) return WriteProgram(length);
    // The code would come out as the kept program's: only the table is new.
    if (checkKept_) {
        const std::uint64_t kept = backend_->CodeDigest();
        const int result = WriteProgram(length);
        if (result >= 0 && backend_->CodeDigest() != kept) ++keptMismatches_;
        return result;
    }
    BuildEventTable(length);
    if (keptCodeBytes_ + table_.size() > codeLimit_) {
        SetError(kErrorProgramTooComplex);
        Forget();
        return error_;
    }
    if (!backend_->SetTable(table_.data(), table_.size())) {
        Forget();
        return WriteProgram(length);
    }
    ++programsKept_;
    haveProgram_ = true;
    programLength_ = length;
    return error_;
}

// Everything the emission reads from the graph after Link: per node whether
// it is constant and its value then, its use and request counts and what it
// reports itself; and the flags. Written over the last program's shape,
// answering whether it differs.
bool CodeBuffer::BuildShape() {
    const std::size_t words = nodes_.size() * 4 + 2;
    bool same = lastShape_.size() == words;
    if (!same) lastShape_.assign(words, 0);
    std::uint32_t* out = lastShape_.data();
    std::uint32_t differ = (out[0] ^ renderFlags_) | (out[1] ^ emitFlags_);
    out[0] = renderFlags_;
    out[1] = emitFlags_;
    out += 2;
    for (const std::unique_ptr<SignalNode>& node : nodes_) {
        const SignalNode& n = *node;
        const std::uint32_t w0 = std::uint32_t{n.isConst()} | std::uint32_t{n.useCount()} << 1;
        const std::uint32_t w1 = static_cast<std::uint16_t>(n.emitCount());
        const std::uint32_t w2 = n.isConst() ? static_cast<std::uint32_t>(n.value()) : 0u;
        const std::uint32_t w3 = n.CodeKey();
        differ |= (out[0] ^ w0) | (out[1] ^ w1) | (out[2] ^ w2) | (out[3] ^ w3);
        out[0] = w0;
        out[1] = w1;
        out[2] = w2;
        out[3] = w3;
        out += 4;
    }
    return same && differ == 0;
}

int CodeBuffer::WriteProgram(std::int32_t length) {
    programKept_ = false;
    sumRegisterBusy_ = false;
    backend_->BeginProgram();
    backend_->BeginBody();
    for (std::size_t i = nodes_.size(); i-- > 0;) {
        SignalNode& node = *nodes_[i];
        if (node.emitCount() > 0) node.EmitUpdate();
        if (backend_->CodeSize() > codeLimit_) {
            SetError(kErrorProgramTooComplex);
            break;
        }
    }
    if (error_ < 0) {
        Forget();
        return error_;
    }
    backend_->EndBody((emitFlags_ & kUsesSampleIndex) != 0);
    const std::size_t codeBytes = backend_->CodeSize();
    BuildEventTable(length);
    if (codeBytes + table_.size() > codeLimit_) {
        SetError(kErrorProgramTooComplex);
        Forget();
        return error_;
    }
    if (!backend_->Finish(table_.data(), table_.size())) {
        SetError(kErrorNotEnoughMemory);
        Forget();
        return error_;
    }
    ++programsWritten_;
    if (listingSink_) listingSink_(samplesRun_, length, backend_->Listing());
    emitCounts_.resize(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i) emitCounts_[i] = nodes_[i]->emitCount_;
    keptCodeBytes_ = codeBytes;
    programKept_ = true;
    haveProgram_ = true;
    programLength_ = length;
    return error_;
}

void CodeBuffer::SetListingSink(ListingSink sink) {
    listingSink_ = std::move(sink);
    backend_->SetListing(static_cast<bool>(listingSink_));
}

void CodeBuffer::Forget() {
    backend_->Discard();
    programKept_ = false;
}

void CodeBuffer::BuildEventTable(std::int32_t length) {
    table_.clear();
    std::int32_t p = 0;
    for (const TimedWrite& e : events_) {
        if (e.time >= length) continue;
        if (e.time > p) {
            PutDword(table_, 0);
            PutDword(table_, static_cast<std::uint32_t>(e.time - p));
            p = e.time;
        }
        PutDword(table_, e.offset);
        PutWord(table_, e.value);
    }
    PutDword(table_, 0);
    PutDword(table_, static_cast<std::uint32_t>(length - p));
    // Writes timed past the block go into the final group: they are applied
    // after its last sample, so the data word still ends up with the value
    // the node now reports.
    for (const TimedWrite& e : events_) {
        if (e.time < length) continue;
        PutDword(table_, e.offset);
        PutWord(table_, e.value);
    }
    PutDword(table_, 0);
    PutDword(table_, 0);
}

bool CodeBuffer::Run(std::int32_t length) {
    if (!haveProgram_ || length != programLength_) return false;
    blockLength_ = length;
    // Run-time steps read how often the emission requested a node: the
    // counts the program's emission left (a kept program's too). Only nodes
    // with steps are visited, once it is known which have them.
    const bool everyNode = !runListValid_;
    if (everyNode) {
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            SignalNode& n = *nodes_[i];
            if (i < emitCounts_.size()) n.emitCount_ = emitCounts_[i];
            if (n.hasBeforeRun()) n.BeforeRun();
        }
    } else {
        for (const RunStep& step : runList_) {
            if (step.index < emitCounts_.size()) step.node->emitCount_ = emitCounts_[step.index];
            if (step.node->hasBeforeRun()) step.node->BeforeRun();
        }
    }
    RunMemory memory;
    memory.data = dataArea_.data();
    memory.pool = pool_.Bytes();
    memory.regions = regions_;
    backend_->Execute(memory);
    // The sample clock is 32 bits and wraps, as the generated code's does.
    samplesRun_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(samplesRun_) +
                                            static_cast<std::uint32_t>(length));
    if (everyNode) {
        ForEachNode(
            [](SignalNode& n) {
                if (n.hasAfterRun()) n.AfterRun();
            },
            true);
        // Every node has now shown whether it has steps.
        runList_.clear();
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            SignalNode* n = nodes_[i].get();
            if (n->hasBeforeRun() || n->hasAfterRun()) runList_.push_back(RunStep{n, i});
        }
        runListValid_ = true;
    } else {
        for (std::size_t k = runList_.size(); k-- > 0;) {
            SignalNode* n = runList_[k].node;
            if (n->hasAfterRun()) n->AfterRun();
        }
    }
    return true;
}

void CodeBuffer::SkipTo(std::int32_t position) {
    if (position < 0 || position == samplesRun_) return;
    const std::int32_t delta = position - samplesRun_;
    ForEachNode([delta](SignalNode& n) { n.SkipSamples(delta); }, false);
    samplesRun_ = position;
}

void CodeBuffer::Release() {
    if (!prepared_) return;
    ForEachNode([](SignalNode& n) { n.FreeBuffers(); }, true);
    dataArea_.clear();
    dataArea_.shrink_to_fit();
    prepared_ = false;
    haveProgram_ = false;
    Forget();
}

std::uint16_t CodeBuffer::AllocData(std::uint16_t size) {
    if (std::uint32_t{dataSize_} + size > kDataLimit) {
        SetError(kErrorProgramTooComplex);
        return kNoData;
    }
    if (size == 2 || size == 4)
        dataSize_ = static_cast<std::uint16_t>((dataSize_ + size - 1) / size * size);
    const std::uint16_t offset = dataSize_;
    dataSize_ = static_cast<std::uint16_t>(dataSize_ + size);
    // A word reserved after preparation still lies inside the area.
    if (prepared_ && dataArea_.size() < std::size_t{dataSize_} + 8) {
        dataArea_.resize(std::size_t{dataSize_} + 8, 0);
    }
    return offset;
}

std::uint16_t CodeBuffer::AllocBlock(std::uint32_t size) {
    std::uint16_t handle = 0;
    if (!pool_.AllocPoolBlock(size, handle)) SetError(kErrorNotEnoughMemory);
    return handle;
}

std::int32_t CodeBuffer::GetData(std::uint16_t offset) const {
    if (std::size_t{offset} + 4 > dataArea_.size()) return 0;
    const std::uint8_t* p = dataArea_.data() + offset;
    return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
}

// The first word of the data area is never handed out and stays 0.
void CodeBuffer::SetData(std::uint16_t offset, std::int32_t value) {
    if (offset < 4 || std::size_t{offset} + 4 > dataArea_.size()) return;
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    std::uint8_t* p = dataArea_.data() + offset;
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

void CodeBuffer::SetDataWord(std::uint16_t offset, std::uint16_t value) {
    if (offset < 4 || std::size_t{offset} + 2 > dataArea_.size()) return;
    dataArea_[offset] = static_cast<std::uint8_t>(value);
    dataArea_[offset + 1u] = static_cast<std::uint8_t>(value >> 8);
}

void CodeBuffer::AddEvents(std::int32_t time, std::uint16_t offset, const void* values,
                           int byteCount) {
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(values);
    for (int k = 0; byteCount > 0; ++k, byteCount -= 2) {
        const std::uint32_t at = std::uint32_t{offset} + 2u * static_cast<std::uint32_t>(k);
        // Offset 0 ends a patch group and words past the data area do not
        // exist: such writes are dropped.
        if (at < 4 || at + 2 > dataSize_) continue;
        const std::uint16_t word =
            static_cast<std::uint16_t>(bytes[2 * k] | (byteCount > 1 ? bytes[2 * k + 1] << 8 : 0));
        events_.push_back(TimedWrite{time, static_cast<std::uint16_t>(at), word});
    }
}

std::uint32_t CodeBuffer::RateToIncrement(double frequency) const {
    if (!(frequency < sampleRate_) || sampleRate_ <= 0.0) return 0;
    const double increment = std::nearbyint(frequency * 4294967295.0 / sampleRate_);
    if (!std::isfinite(increment)) return 0;  // minus infinity has no low bits
    // Below -2^32 only for frequencies far below zero; keep the low 32 bits.
    const double wrapped = std::fmod(increment, 4294967296.0);
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(wrapped));
}

RegionId CodeBuffer::AddRegion(std::uint8_t* bytes, std::uint32_t size) {
    if (regionCount_ >= kMaxRegions) return 0;
    const RegionId id = regionCount_++;
    regions_[id] = bytes;
    regionSizes_[id] = size;
    return id;
}

void CodeBuffer::SetRegion(RegionId region, std::uint8_t* bytes, std::uint32_t size) {
    if (region == 0 || region >= regionCount_) return;
    regions_[region] = bytes;
    regionSizes_[region] = size;
}

std::size_t CodeBuffer::CodeOffset() const {
    return haveProgram_ ? backend_->CodeSize() : 0;
}

}  // namespace vard
