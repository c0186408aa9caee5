// The code buffer's protocol and limits: the event table, the data-area and
// code-area caps, block lengths it refuses, what runs when, sharing of values
// within a sample, and the choice of backend.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tests/support/engine_harness.h"
#include "vard/engine/arithmetic_nodes.h"
#include "vard/engine/reference_nodes.h"

namespace vard::test {
namespace {

// Each test of this suite runs once per runnable backend. code is declared after engine, so it
// binds to a buffer that is already built.
class CodeBufferTest : public ::testing::TestWithParam<BackendKind> {
  protected:
    Engine engine{GetParam()};
    CodeBuffer& code = engine.code;
};

// Lets an expected table be written as a braced list, for comparison with Decode's result.
std::vector<std::uint32_t> Dwords(std::initializer_list<std::uint32_t> v) {
    return v;
}

// The table as a list of items: dwords, and words after a patch offset.
std::vector<std::uint32_t> Decode(const std::vector<std::uint8_t>& table) {
    std::vector<std::uint32_t> out;
    std::size_t t = 0;
    auto dword = [&] {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{table[t + i]} << (8 * i);
        t += 4;
        return v;
    };
    // A group is a list of (dword offset, little-endian word) writes closed by offset 0, followed
    // by a dword count of samples to run. A count of 0 ends the table. The closing 0 and the count
    // are kept in the output so that tables compare as flat lists.
    for (;;) {
        std::uint32_t offset;
        while ((offset = dword()) != 0) {
            out.push_back(offset);
            out.push_back(table[t] | table[t + 1] << 8);
            t += 2;
        }
        out.push_back(0);
        const std::uint32_t count = dword();
        out.push_back(count);
        if (count == 0) return out;
    }
}

TEST_P(CodeBufferTest, BlockWithoutEventsIsOneRun) {
    code.Make<ProbeNode>(code.Make<ConstNode>(1));
    ASSERT_EQ(code.Prepare(64, 22050, 1), 0);
    ASSERT_EQ(code.BeginBlock(64), 0);
    // With no writes there is an empty group running all 64 samples, then an empty group with
    // count 0 that ends the table.
    EXPECT_EQ(Decode(code.eventTable()), Dwords({0, 64, 0, 0}));
    // The program's code starts no earlier than the end of the event table.
    EXPECT_GE(code.CodeOffset(), code.eventTable().size());
}

TEST_P(CodeBufferTest, AddEventsSplitsWordsAndDropsWritesOutsideTheDataArea) {
    MidiNode* a = code.Make<MidiNode>(0);
    MidiNode* b = code.Make<MidiNode>(0);
    ASSERT_EQ(code.Prepare(10, 22050, 1), 0);
    // The bytes are split into 16-bit little-endian words, so four bytes become writes of 1 at the
    // slot and 2 at slot + 2.
    code.AddEvents(3, a->slot(), "\x01\x00\x02\x00", 4);
    code.AddEvents(3, b->slot(), "\x05\x00", 2);
    code.AddEvents(4, 0, "\x09\x00", 2);  // offset 0 would end a group
    code.AddEvents(4, code.dataSize(), "\x09\x00", 2);
    code.AddEvents(4, code.dataSize() - 2, "\x09\x00\x09\x00", 4);  // only the first word fits
    const std::vector<TimedWrite>& e = code.events();
    // Four writes remain: two from a, one from b, and the first word of the last call. Offset 0,
    // offset dataSize and the word past dataSize are dropped.
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].offset, a->slot());
    EXPECT_EQ(e[0].value, 1);
    EXPECT_EQ(e[1].offset, a->slot() + 2);
    EXPECT_EQ(e[1].value, 2);
    EXPECT_EQ(e[2].offset, b->slot());
    EXPECT_EQ(e[3].offset, code.dataSize() - 2);
}

// The table of a block whose events arrive from a node's reset.
class Scheduler : public SignalNode {
  public:
    Scheduler(CodeBuffer& owner, std::vector<std::pair<std::int32_t, std::uint16_t>> writes)
        : SignalNode(owner), writes_(std::move(writes)) {}
    void ResetForBlock() override {
        ResetCounts();
        // The writes are added on every reset, and the test below shows them in that block's
        // table.
        for (auto [time, offset] : writes_) owner_.AddEvents(time, offset, "\x34\x12", 2);
    }
    void EmitValue() override {}

  private:
    std::vector<std::pair<std::int32_t, std::uint16_t>> writes_;
};

TEST_P(CodeBufferTest, EventTableGroupsWritesByTime) {
    code.Make<ProbeNode>(code.Make<ConstNode>(1));
    code.Make<Scheduler>(std::vector<std::pair<std::int32_t, std::uint16_t>>{
        {2, 4}, {2, 8}, {5, 4}, {9, 8}, {40, 8}});
    ASSERT_EQ(code.Prepare(10, 22050, 1), 0);
    ASSERT_EQ(code.BeginBlock(10), 0);
    // Times 2, 5 and 9 in a 10-sample block give runs of 2, 3, 4 and 1 samples, each group
    // applying its writes before its run. The write at 40 lies past the block, so it sits in the
    // last group, whose count is 0.
    EXPECT_EQ(Decode(code.eventTable()), Dwords({0, 2, 4, 0x1234, 8, 0x1234, 0, 3,      4, 0x1234,
                                                 0, 4, 8, 0x1234, 0, 1,      8, 0x1234, 0, 0}));
    EXPECT_TRUE(code.Run(10));
    EXPECT_EQ(code.GetData(8) & 0xFFFF, 0x1234)
        << "the write timed past the block is applied after it";
}

TEST_P(CodeBufferTest, DataAreaHoldsExactly32752Bytes) {
    // Offsets 4 .. 32751 in 4-byte words: 8187 nodes fill the area exactly.
    for (int i = 0; i < 8187; ++i) code.Make<ConstNode>(i);
    // 8187 words from offset 4 end at 4 + 8187 × 4 = 32752.
    EXPECT_EQ(code.Prepare(16, 22050, 1), 0);
    EXPECT_EQ(code.dataSize(), 32752);
    code.Release();

    code.Make<ConstNode>(0);
    // Release does not remove the 8187 nodes, so one more word passes the cap.
    EXPECT_EQ(code.Prepare(16, 22050, 1), kErrorProgramTooComplex);
    // The failure persists: later allocations, BeginBlock and Run are all refused.
    EXPECT_EQ(code.AllocData(4), CodeBuffer::kNoData) << "keeps refusing";
    EXPECT_EQ(code.BeginBlock(16), kErrorProgramTooComplex);
    EXPECT_FALSE(code.Run(16));
}

TEST_P(CodeBufferTest, AllocDataAlignsWordsAndDwords) {
    // Offsets start at 4, and each request is placed after the previous one. 1 byte goes at 4, and
    // 4 bytes round the next free offset 5 up to 8. 6 bytes take 12..18, 2 bytes stay at the even
    // 18, and 4 bytes go at 20.
    EXPECT_EQ(code.AllocData(1), 4);
    EXPECT_EQ(code.AllocData(4), 8);
    EXPECT_EQ(code.AllocData(6), 12) << "6-byte fields are not aligned";
    EXPECT_EQ(code.AllocData(2), 18);
    EXPECT_EQ(code.AllocData(4), 20);
}

TEST_P(CodeBufferTest, ProgramBeyondTheCodeCapIsTooComplex) {
    ValuesNode* x = code.Make<ValuesNode>(std::vector<std::int32_t>{1, 2});
    SignalNode* chain = x;
    for (int i = 0; i < 200; ++i) chain = code.Make<SumNode>(chain, code.Make<AbsNode>(x));
    code.Make<ProbeNode>(chain);
    code.SetCodeLimit(2000);
    // Prepare accepts the program. The 2000-byte cap is hit only when BeginBlock writes the code,
    // which leaves the code offset at 0 and makes Run refuse.
    ASSERT_EQ(code.Prepare(8, 22050, 1), 0);
    EXPECT_EQ(code.BeginBlock(8), kErrorProgramTooComplex);
    EXPECT_EQ(code.CodeOffset(), 0u);
    EXPECT_FALSE(code.Run(8));
}

TEST_P(CodeBufferTest, RefusesToRunWithoutAMatchingProgram) {
    ProbeNode* probe = code.Make<ProbeNode>(code.Make<ConstNode>(3));
    // The calls must come in the order Prepare, BeginBlock, Run. Block lengths outside 1 to the
    // prepared 8 are refused without setting the lasting error.
    EXPECT_EQ(code.BeginBlock(8), kErrorInvalidParameter) << "not prepared";
    ASSERT_EQ(code.Prepare(8, 22050, 1), 0);
    EXPECT_FALSE(code.Run(8)) << "no BeginBlock yet";
    EXPECT_EQ(code.CodeOffset(), 0u);
    EXPECT_EQ(code.BeginBlock(0), kErrorInvalidParameter);
    EXPECT_EQ(code.BeginBlock(-5), kErrorInvalidParameter);
    EXPECT_EQ(code.BeginBlock(9), kErrorInvalidParameter) << "longer than the buffers";
    EXPECT_EQ(code.error(), 0) << "a refused length is not a lasting failure";
    ASSERT_EQ(code.BeginBlock(5), 0);
    // Run is refused for 6 samples after a block of 5 was begun, and only the matching length
    // runs.
    EXPECT_FALSE(code.Run(6));
    EXPECT_TRUE(code.Run(5));
    EXPECT_EQ(probe->samples, (std::vector<std::int32_t>(5, 3)));
    // The refused run counts no samples.
    EXPECT_EQ(code.samplesRun(), 5);
}

TEST_P(CodeBufferTest, UnreachedNodesEmitNothingAndKeepTheirState) {
    RampNode* reached = code.Make<RampNode>(0, 3);
    RampNode* unreached = code.Make<RampNode>(100, 1);
    code.Make<AbsNode>(unreached);  // consumed, but by nothing a sink reaches
    code.Make<ProbeNode>(reached);
    ASSERT_TRUE(RunBlocks(code, 4, 2));
    // Eight samples are run in all. The reached ramp moves 3 per sample, 0 + 8 × 3 = 24, while the
    // ramp that no sink reaches stays at 100.
    EXPECT_EQ(reached->current(), 24);
    EXPECT_EQ(unreached->current(), 100);
}

TEST_P(CodeBufferTest, SharedValueIsComputedOncePerSample) {
    // A ramp read through two consumers advances once per sample, and both
    // consumers see the same value.
    RampNode* ramp = code.Make<RampNode>(1, 1);
    AbsNode* shared = code.Make<AbsNode>(ramp);
    ProbeNode* p1 = code.Make<ProbeNode>(code.Make<SumNode>(shared, shared));
    ProbeNode* p2 = code.Make<ProbeNode>(shared);
    ASSERT_TRUE(RunBlocks(code, 3, 2));
    // Over 3 × 2 samples the ramp gives 1..6 once per sample, and the sum of the shared value
    // gives twice that.
    EXPECT_EQ(p1->samples, (std::vector<std::int32_t>{2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(p2->samples, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
}

// Each product loads its right operand first and saves it while the long
// chain on its left is computed: thousands of nested saves in one sample.
TEST_P(CodeBufferTest, DeeplyNestedProductsKeepEveryValue) {
    SignalNode* chain = code.Make<RampNode>(7, 0);
    for (int i = 0; i < 2500; ++i)
        chain = code.Make<ProductNode>(chain, code.Make<RampNode>(32768, 0));
    ProbeNode* probe = code.Make<ProbeNode>(chain);
    ASSERT_TRUE(RunBlocks(code, 3, 2));
    // The expected 7 shows that a factor of 32768 leaves the value unchanged, 7 × 32768 / 32768 =
    // 7, through all 2500 levels.
    EXPECT_EQ(probe->samples, (std::vector<std::int32_t>(6, 7)));
}

TEST_P(CodeBufferTest, FreedNodesLeaveTheList) {
    ConstNode* folded = code.Make<ConstNode>(1);
    ConstNode* kept = code.Make<ConstNode>(2);
    EXPECT_EQ(code.nodeCount(), 2u);
    folded->Free();
    // Free takes the node off the buffer's list, and the remaining node still runs.
    EXPECT_EQ(code.nodeCount(), 1u);
    ProbeNode* probe = code.Make<ProbeNode>(kept);
    ASSERT_TRUE(RunBlocks(code, 2, 1));
    EXPECT_EQ(probe->samples, (std::vector<std::int32_t>{2, 2}));
}

// Parameter and gate calls on nodes that have none are ignored.
TEST_P(CodeBufferTest, ParameterCallsOnPlainNodesAreIgnored) {
    ConstNode* k = code.Make<ConstNode>(7);
    // The call returns false, and the stored value stays 7.
    EXPECT_FALSE(k->SetParamAt(440.0f, 3));
    EXPECT_FALSE(k->GateAt(true, 0));
    EXPECT_EQ(k->value(), 7);
}

class CountingNode : public SignalNode {
  public:
    explicit CountingNode(CodeBuffer& owner) : SignalNode(owner) {}
    // Records each delta the buffer passes, so the test can check which skips reached the node.
    void SkipSamples(std::int32_t delta) override { skipped.push_back(delta); }
    void EmitValue() override {}
    std::vector<std::int32_t> skipped;
};

TEST_P(CodeBufferTest, SkipToMovesEveryNodeByTheDifference) {
    CountingNode* n = code.Make<CountingNode>();
    ASSERT_EQ(code.Prepare(8, 22050, 1), 0);
    code.SkipTo(100);
    code.SkipTo(100);
    code.SkipTo(-1);
    code.SkipTo(40);
    // The first skip passes 100 and the repeat to 100 passes nothing. The target -1 passes
    // nothing, and going from 100 back to 40 passes -60. The position ends at 40.
    EXPECT_EQ(n->skipped, (std::vector<std::int32_t>{100, -60}));
    EXPECT_EQ(code.samplesRun(), 40);
}

// Sets a value at sample 3 of the blocks given, as a player would.
class Retuner : public SignalNode {
  public:
    Retuner(CodeBuffer& owner, SignalNode* target, std::vector<int> blocks)
        : SignalNode(owner), target_(target), blocks_(std::move(blocks)) {}
    void ResetForBlock() override {
        ResetCounts();
        // In blocks 2 and 5 the target's value rises by 1 at sample 3 of the block.
        for (int b : blocks_)
            if (b == block_) target_->SetValueAt(target_->value() + 1, 3);
        ++block_;
    }
    void EmitValue() override {}

  private:
    SignalNode* target_;
    std::vector<int> blocks_;
    int block_ = 0;
};

// A listing comes with every program written and with no kept one.
TEST_P(CodeBufferTest, ListsEveryProgramWritten) {
    MidiNode* level = code.Make<MidiNode>(3);
    code.Make<ProbeNode>(code.Make<SumNode>(code.Make<RampNode>(0, 1), level));
    code.Make<Retuner>(level, std::vector<int>{2, 5});
    std::vector<std::pair<std::int32_t, std::string>> listings;
    code.SetListingSink([&](std::int32_t position, std::int32_t length, const std::string& text) {
        EXPECT_EQ(length, 8);
        listings.emplace_back(position, text);
    });
    ASSERT_EQ(code.Prepare(8, 22050, 1), 0);
    for (int block = 0; block < 6; ++block) {
        // Clearing the sink before block 5 leaves that block's newly written program unlisted.
        if (block == 5) code.SetListingSink({});
        ASSERT_EQ(code.BeginBlock(8), 0);
        ASSERT_TRUE(code.Run(8));
    }
    // Written for the constant 3, kept, written with the value varying, then
    // for the constant 4; the program of the last block goes unlisted.
    ASSERT_EQ(listings.size(), 3u);
    EXPECT_EQ(listings[0].first, 0);
    // Positions are sample counts at the block's start: block 2 begins at 2 × 8 = 16 and block 3
    // at 3 × 8 = 24. Block 1 and block 4 kept their programs and were not listed.
    EXPECT_EQ(listings[1].first, 16);
    EXPECT_EQ(listings[2].first, 24);
    EXPECT_NE(listings[0].second, listings[1].second);
    EXPECT_NE(listings[1].second, listings[2].second);
    for (const auto& [position, text] : listings) EXPECT_FALSE(text.empty()) << position;
}

// Each instance is named after its backend.
INSTANTIATE_TEST_SUITE_P(Backends, CodeBufferTest, ::testing::ValuesIn(RunnableBackends()),
                         [](const auto& info) { return BackendName(info.param); });

// Mappings of this process that are writable and executable at once.
int WritableExecutableMappings() {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return -1;
    int count = 0;
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        const char* permissions = std::strchr(line, ' ');
        // The permissions field follows the first space, as in "rwxp", so index 2 is the write
        // flag and index 3 the execute flag. The result is -1 when the file cannot be read.
        if (permissions != nullptr && permissions[2] == 'w' && permissions[3] == 'x') ++count;
    }
    std::fclose(maps);
    return count;
}

TEST(NativePrograms, AreNeverWritableAndExecutableAtOnce) {
    if (!NativeBackendAvailable()) GTEST_SKIP() << "no native backend in this build";
    // Mappings that exist before the buffer is made are counted here, so only ones added by
    // writing programs would change the number.
    const int before = WritableExecutableMappings();
    if (before < 0) GTEST_SKIP() << "no /proc/self/maps here";
    BlockPool pool;
    pool.InitPool(4096);
    CodeBuffer code(pool, BackendKind::Native);
    ProbeNode* probe = code.Make<ProbeNode>(code.Make<AbsNode>(code.Make<RampNode>(-2, 1)));
    ASSERT_EQ(code.Prepare(4, 22050, 1), 0);
    for (int block = 0; block < 3; ++block) {
        ASSERT_EQ(code.BeginBlock(4), 0);
        EXPECT_EQ(WritableExecutableMappings(), before);
        ASSERT_TRUE(code.Run(4));
    }
    // The ramp from -2 in steps of 1, through abs, gives 2, 1, 0, 1, ... over 3 × 4 samples.
    EXPECT_EQ(probe->samples, (std::vector<std::int32_t>{2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(RateToIncrement, CoversTheWholeRangeBelowTheRate) {
    BlockPool pool;
    CodeBuffer code(pool, BackendKind::Interp);
    ASSERT_EQ(code.Prepare(16, 22050, 1), 0);
    // A quarter of the 22050 rate gives 2^30, a quarter of 2^32. 0, the rate itself and anything
    // above it give 0. Three quarters give 3 × 2^30 − 1, a negative quarter wraps to 2^32 − 2^30,
    // and infinity and NaN give 0.
    EXPECT_EQ(code.RateToIncrement(22050.0 / 4), 1u << 30);
    EXPECT_EQ(code.RateToIncrement(0.0), 0u);
    EXPECT_EQ(code.RateToIncrement(22050.0), 0u);
    EXPECT_EQ(code.RateToIncrement(30000.0), 0u);
    EXPECT_EQ(code.RateToIncrement(22050.0 * 3 / 4), 3221225471u) << "above half the rate";
    EXPECT_EQ(code.RateToIncrement(-22050.0 / 4), 0u - (1u << 30));
    EXPECT_EQ(code.RateToIncrement(-std::numeric_limits<double>::infinity()), 0u);
    EXPECT_EQ(code.RateToIncrement(std::numeric_limits<double>::quiet_NaN()), 0u);
}

TEST(ChooseBackend, FollowsTheName) {
    struct Case {
        const char* value;
        bool ok;
        BackendKind kind;
    };
    // An unset or empty name picks native when available, else interp. An unknown name, or
    // "native" without the native backend, fails and fills in the problem text.
    const BackendKind best = NativeBackendAvailable() ? BackendKind::Native : BackendKind::Interp;
    const Case cases[] = {
        {nullptr, true, best},
        {"", true, best},
        {"interp", true, BackendKind::Interp},
        {"native", NativeBackendAvailable(), best},
        {"jit", false, best},
    };
    for (const Case& c : cases) {
        BackendKind kind;
        std::string problem;
        EXPECT_EQ(ChooseBackend(c.value, kind, &problem), c.ok) << (c.value ? c.value : "(unset)");
        if (c.ok) {
            // The chosen kind is checked only when the call succeeds.
            EXPECT_EQ(kind, c.kind);
        }
        EXPECT_EQ(problem.empty(), c.ok);
    }
}

}  // namespace
}  // namespace vard::test
