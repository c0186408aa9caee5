// The run loop in-process, with a captured console and scripted ports: how
// long it runs, what it starts, services and closes, the quality counter
// and the clock correction between the recording and the playing device.
#include "vard/driver/run_loop.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "common/platform/console.h"
#include "vard/base/diagnostics.h"
#include "vard/engine/block_pool.h"
#include "vard/engine/code_buffer.h"

namespace vard {
namespace {

// A port that answers from its fields and logs the calls it gets.
class FakePort : public RunPort {
  public:
    FakePort(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}

    bool IsOpen() const override { return open; }
    bool Start() override {
        log_.push_back(name_ + " start");
        return startOk;
    }
    // Answers false notReadyPolls times in every cycle, then true.
    bool IsBufferReady() override {
        if (pollsThisCycle_ < notReadyPolls) {
            ++pollsThisCycle_;
            return false;
        }
        pollsThisCycle_ = 0;
        return true;
    }
    bool Service() override { return false; }
    double GetPosition() override { return position; }
    void SetPosition(double seconds) override {
        log_.push_back(name_ + " set");
        position = seconds;
    }
    double GetRate() override { return rate; }
    void Close() override { log_.push_back(name_ + " close"); }
    int Status() const override { return status; }

    bool open = true;
    bool startOk = true;
    int notReadyPolls = 0;
    double position = 0.0;
    double rate = 11025.0;
    int status = 0;

  private:
    std::vector<std::string>& log_;
    std::string name_;
    int pollsThisCycle_ = 0;
};

// One code buffer, settings and devices around a run.
struct Loop {
    Loop() {
        pool.InitPool(4096);
        code = std::make_unique<CodeBuffer>(pool, BackendKind::Interp);
        settings.blockLength = 100;
        settings.sampleRate = 1000.0;
    }

    std::int64_t RunIt(const RunOptions& options = {}) {
        return RunLoop(*code, settings, symbols, devices, console, options);
    }

    BlockPool pool;
    std::unique_ptr<CodeBuffer> code;
    Settings settings;
    SymbolTable symbols{kSymbolTableDelta};
    RunDevices devices;
    common::CaptureConsole console;
};

struct RunLoopTest : ::testing::Test, Loop {};

TEST_F(RunLoopTest, WithoutDevicesRunsUntilTheKeyIncludingTheCycleThatSawIt) {
    console.PressKeyAfter(2);
    EXPECT_EQ(RunIt(), 300);
    EXPECT_EQ(code->samplesRun(), 300);
    EXPECT_NE(console.Output().find("Load: "), std::string::npos);
    EXPECT_NE(console.Output().find("  Code size: "), std::string::npos);
}

TEST_F(RunLoopTest, EndOptionRunsExactlyTheRequestedSamples) {
    struct Case {
        double seconds;
        std::int64_t samples;
    };
    // 1000 samples per second and blocks of 100: the last block is cut short.
    const Case cases[] = {{0.25, 250}, {0.05, 50}, {0.3, 300}, {0.0004, 0}, {0.0016, 2}};
    for (const Case& c : cases) {
        Loop fresh;
        fresh.settings.endGiven = true;
        fresh.settings.endSeconds = c.seconds;
        EXPECT_EQ(fresh.RunIt(), c.samples) << c.seconds;
        EXPECT_EQ(fresh.code->samplesRun(), c.samples) << c.seconds;
    }
}

TEST_F(RunLoopTest, ABlockThatCannotBeGeneratedEndsTheRun) {
    // Before, every block was skipped in turn and a run without -e went on
    // for ever writing nothing.
    code->SetCodeLimit(0);
    try {
        RunIt();
        ADD_FAILURE() << "the run went on";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.text(), "Program too complex");
    }
    EXPECT_EQ(code->error(), kErrorProgramTooComplex);
    EXPECT_EQ(code->samplesRun(), 0);
}

TEST_F(RunLoopTest, EndOptionShowsHowFarItHasGot) {
    settings.endGiven = true;
    settings.endSeconds = 0.2;
    RunIt();
    EXPECT_NE(console.Output().find("Progress:   0.0%"), std::string::npos);
    EXPECT_NE(console.Output().find("Progress:  50.0%"), std::string::npos);
}

TEST_F(RunLoopTest, EndAfterTheSongOrTwoSecondsAfterTheStartWithoutOne) {
    settings.endGiven = true;
    settings.endAfterSong = true;
    EXPECT_EQ(EndSampleCount(settings, 1000.0, -1.0), 2000);
    EXPECT_EQ(EndSampleCount(settings, 1000.0, 1.5), 3500);
    EXPECT_EQ(RunIt(), 2000);
    RunOptions options;
    options.songSeconds = 0.1;
    Loop withSong;
    withSong.settings.endGiven = true;
    withSong.settings.endAfterSong = true;
    EXPECT_EQ(withSong.RunIt(options), 2100);

    // A start skipped with -t brings the song's end closer, never past it;
    // without a song the run still lasts two seconds.
    struct Case {
        float start;  // skips round(1000 × start) samples
        double songSeconds;
        std::int64_t run;
        std::int32_t end;
    };
    const Case cases[] = {
        {1.0f, 0.1, 1100, 2100},
        {3.0f, 0.1, 0, 3000},
        {3.0f, -1.0, 2000, 5000},
    };
    for (const Case& c : cases) {
        Loop skipped;
        skipped.settings.endGiven = true;
        skipped.settings.endAfterSong = true;
        skipped.settings.startTime = c.start;
        RunOptions song;
        song.songSeconds = c.songSeconds;
        EXPECT_EQ(skipped.RunIt(song), c.run) << c.start;
        EXPECT_EQ(skipped.code->samplesRun(), c.end) << c.start;
    }
}

TEST(RunLoopTimes, StartAndEndBeyondTheCountersSaturate) {
    struct Case {
        float start;
        std::int32_t startSample;
    };
    const Case starts[] = {
        {10.0f, 220500},   {-1.0f, -22050},    {0.5f / 22050.0f, 0},
        {1e5f, INT32_MAX}, {1e30f, INT32_MAX}, {-1e30f, INT32_MIN},
    };
    for (const Case& c : starts) EXPECT_EQ(StartSample(c.start, 22050.0), c.startSample) << c.start;
    EXPECT_EQ(StartSample(1.0f, 44100.0), 44100);

    // An end far beyond any run never turns into a run without an end.
    Settings settings;
    settings.endGiven = true;
    settings.endSeconds = 1e300;
    EXPECT_EQ(EndSampleCount(settings, 22050.0, -1.0), INT64_MAX);
    settings.endAfterSong = true;
    EXPECT_EQ(EndSampleCount(settings, 22050.0, 1e300), INT64_MAX);
}

TEST_F(RunLoopTest, KaraokeDisplayWritesNoProgressLine) {
    settings.displayMode = kDisplayKaraoke;
    console.PressKeyAfter(1);
    RunIt();
    EXPECT_EQ(console.Output().find("Load:"), std::string::npos);
}

TEST_F(RunLoopTest, QualityDropsInThe41stCycleWithoutWaiting) {
    settings.endGiven = true;
    settings.endSeconds = 4.0;  // 40 cycles
    RunIt();
    EXPECT_NE(code->renderFlags() & kHighQuality, 0);

    Loop longer;
    longer.settings.endGiven = true;
    longer.settings.endSeconds = 4.1;  // 41 cycles
    longer.RunIt();
    EXPECT_EQ(longer.code->renderFlags() & kHighQuality, 0);

    Loop fixed;
    fixed.settings.autoQuality = false;
    fixed.settings.endGiven = true;
    fixed.settings.endSeconds = 10.0;
    fixed.RunIt();
    EXPECT_NE(fixed.code->renderFlags() & kHighQuality, 0);
}

TEST_F(RunLoopTest, CyclesThatWaitKeepTheQuality) {
    std::vector<std::string> log;
    FakePort out(log, "out");
    out.notReadyPolls = 2;
    out.rate = 1000.0;
    devices.outputs = {&out};
    devices.primaryOutput = &out;
    settings.endGiven = true;
    settings.endSeconds = 6.0;  // 60 cycles, each waiting for the device
    EXPECT_EQ(RunIt(), 6000);
    EXPECT_NE(code->renderFlags() & kHighQuality, 0);
}

TEST_F(RunLoopTest, ClosedOutputPortDoesNotHoldTheWait) {
    std::vector<std::string> log;
    FakePort out(log, "out");
    out.open = false;
    out.notReadyPolls = 1000000;
    devices.outputs = {&out};
    console.PressKeyAfter(3);
    EXPECT_EQ(RunIt(), 400);
}

TEST_F(RunLoopTest, StartTimeSkipsAtTheProgramsRate) {
    settings.startTime = 10.0f;
    console.PressKeyAfter(0);
    RunIt();
    EXPECT_EQ(code->samplesRun(), 10000 + 100);
}

TEST_F(RunLoopTest, PortsAreStartedServicedAndClosedInOrder) {
    std::vector<std::string> log;
    FakePort out(log, "out");
    FakePort in(log, "in");
    out.startOk = false;
    out.status = 4;
    devices.outputs = {&out};
    devices.inputs = {&in};
    devices.primaryOutput = &out;
    console.PressKeyAfter(1);
    RunIt();
    const std::vector<std::string> expected = {"out start", "in start", "in close", "out close"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(code->error(), 4);
    EXPECT_DOUBLE_EQ(settings.sampleRate, 11025.0);  // the playing device's rate wins
}

TEST_F(RunLoopTest, ClocksArePulledTogetherOnlyBeyondFiftyMilliseconds) {
    struct Case {
        double in;
        double out;
        std::int32_t samplesRun;  // after the start skip and one cycle at 11025
        bool corrected;
    };
    // The start skip of 1 s is taken at the device's rate.
    const Case cases[] = {
        {1.05, 1.0, 11025 + 100, false},
        {1.0, 1.05, 11025 + 100, false},
        {1.25, 1.0, 11025 + 100 + 827, true},  // round(0.25 × 11025 × 0.3)
        {1.0, 1.25, 11025 + 100 - 827, true},
    };
    for (const Case& c : cases) {
        Loop f;
        std::vector<std::string> log;
        FakePort out(log, "out");
        FakePort in(log, "in");
        in.position = c.in;
        out.position = c.out;
        f.devices.outputs = {&out};
        f.devices.inputs = {&in};
        f.devices.primaryInput = &in;
        f.devices.primaryOutput = &out;
        f.settings.startTime = 1.0f;
        f.console.PressKeyAfter(0);
        f.RunIt();
        EXPECT_EQ(f.code->samplesRun(), c.samplesRun) << c.in << " " << c.out;
        if (c.corrected) {
            EXPECT_NEAR(out.position, c.out + (c.in - c.out) * 0.3, 1e-6);
        }
    }
}

}  // namespace
}  // namespace vard
