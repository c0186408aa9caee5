// How often the run loop writes its progress line and tests for a key, on a
// clock the test drives: at most once per interval, whatever the number of
// blocks, and the final state always written after the last block.
#include "vard/driver/console_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "common/platform/console.h"
#include "vard/driver/run_loop.h"
#include "vard/engine/block_pool.h"
#include "vard/engine/code_buffer.h"

namespace vard {
namespace {

TEST(PacerTest, LetsOneCallThroughPerInterval) {
    struct Call {
        std::uint32_t now;
        bool due;
    };
    struct Case {
        std::uint32_t interval;
        std::vector<Call> calls;
    };
    const Case cases[] = {
        {0, {{5, true}, {5, true}, {6, true}}},
        {10, {{0, true}, {5, false}, {9, false}, {10, true}, {19, false}, {25, true}}},
        // The first call is due whatever the clock says; the clock wraps round.
        {10, {{0xFFFFFFF8u, true}, {0xFFFFFFFFu, false}, {2, true}, {3, false}}},
    };
    for (const Case& c : cases) {
        Pacer pacer(c.interval);
        for (const Call& call : c.calls)
            EXPECT_EQ(pacer.Due(call.now), call.due) << c.interval << " at " << call.now;
    }
}

// A run of 50 blocks of 100 samples with the interactive pacing, on a clock
// that moves step milliseconds at every reading.
struct PacedRun {
    explicit PacedRun(std::uint32_t step) {
        pool.InitPool(4096);
        code = std::make_unique<CodeBuffer>(pool, BackendKind::Interp);
        settings.blockLength = 100;
        settings.sampleRate = 1000.0;
        settings.endGiven = true;
        settings.endSeconds = 5.0;
        options.pacing = kInteractivePacing;
        options.clock = [this, step] { return now += step; };
    }

    std::int64_t Run() { return RunLoop(*code, settings, symbols, devices, console, options); }
    std::size_t Lines() const {
        return static_cast<std::size_t>(
            std::count(console.Output().begin(), console.Output().end(), '\r'));
    }
    std::string LastLine() const {
        const std::string& out = console.Output();
        const std::size_t end = out.rfind('\r');
        const std::size_t start = out.rfind('\r', end - 1);
        return out.substr(start == std::string::npos ? 0 : start + 1, end - start - 1);
    }

    std::uint32_t now = 0;
    BlockPool pool;
    std::unique_ptr<CodeBuffer> code;
    Settings settings;
    SymbolTable symbols{kSymbolTableDelta};
    RunDevices devices;
    common::CaptureConsole console;
    RunOptions options;
};

TEST(ConsolePacingTest, ProgressLinesFollowTheClockAndTheLastShowsTheEnd) {
    // Time standing still: the first block's line and the final one.
    PacedRun still(0);
    EXPECT_EQ(still.Run(), 5000);
    EXPECT_EQ(still.Lines(), 2u);
    EXPECT_NE(still.console.Output().find("Progress:   0.0%"), std::string::npos);
    EXPECT_NE(still.LastLine().find("Progress: 100.0%"), std::string::npos) << still.LastLine();

    // A clock that moves a second at every reading: every block's line.
    PacedRun fast(1000);
    fast.Run();
    EXPECT_EQ(fast.Lines(), 51u);
    EXPECT_NE(fast.LastLine().find("Progress: 100.0%"), std::string::npos) << fast.LastLine();

    // In between, the lines thin out without disappearing.
    PacedRun slow(5);
    slow.Run();
    EXPECT_GT(slow.Lines(), 2u);
    EXPECT_LT(slow.Lines(), 51u);
}

TEST(ConsolePacingTest, TheKeyIsLookedForOnlyOncePerInterval) {
    // The key arrives at the second test: with time standing still there is
    // no second test, and the run goes to its end.
    PacedRun still(0);
    still.console.PressKeyAfter(1);
    EXPECT_EQ(still.Run(), 5000);

    PacedRun fast(1000);
    fast.console.PressKeyAfter(1);
    EXPECT_EQ(fast.Run(), 200);
}

}  // namespace
}  // namespace vard
