// The run loop with real ports on the simulated pair, its clock moving only
// while the loop waits: the latency of eight blocks, and the drift correction
// that pulls the program and the playing clock 30 % of the way toward the
// recording clock whenever they are more than 0.05 s apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform/console.h"
#include "sim_fixture.h"
#include "tests/support/engine_harness.h"
#include "vard/audio/audio_port.h"
#include "vard/audio/simulated_driver.h"
#include "vard/base/diagnostics.h"
#include "vard/compiler/symbol_table.h"
#include "vard/driver/device_ports.h"
#include "vard/driver/run_loop.h"
#include "vard/engine/block_pool.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/sample_nodes.h"

namespace vard {
namespace {

// Passes every call on to a port and notes the clock readings and changes.
class ClockLog : public RunPort {
  public:
    struct Entry {
        char what;  // 'g' a reading, 's' a change
        double seconds;
    };
    ClockLog(RunPort& port, std::vector<Entry>& log) : port_(port), log_(log) {}
    bool IsOpen() const override { return port_.IsOpen(); }
    bool Start() override { return port_.Start(); }
    bool IsBufferReady() override { return port_.IsBufferReady(); }
    bool Service() override { return port_.Service(); }
    double GetPosition() override {
        const double s = port_.GetPosition();
        log_.push_back({'g', s});
        return s;
    }
    void SetPosition(double seconds) override {
        log_.push_back({'s', seconds});
        port_.SetPosition(seconds);
    }
    double GetRate() override { return port_.GetRate(); }
    void Close() override { port_.Close(); }
    int Status() const override { return port_.Status(); }

  private:
    RunPort& port_;
    std::vector<Entry>& log_;
};

namespace test_support {
// A stream whose error flag is set: written to while open for reading. The
// file lies in the test's own folder, so parallel tests never share it.
// A writer that has failed and is closed, so that the run itself does not
// stop for it.
struct FailedStream {
    FailedStream() {
        writer = SoundWriter::Create("/dev/full");
        if (!writer) return;
        writer->Begin(SoundFormat{});
        const std::uint8_t byte = 0;
        writer->Append(&byte, 1);
        writer->Flush();
        writer->Close();
        stream = writer.get();
    }
    std::unique_ptr<SoundWriter> writer;
    SoundWriter* stream = nullptr;
};
}  // namespace test_support

struct Rig {
    explicit Rig(double inputClockScale) {
        pool.InitPool(4096);
        code = std::make_unique<CodeBuffer>(pool, BackendKind::Interp);
        SimulatedDriver::Options options;
        options.autoAdvance = true;
        auto driver = std::make_unique<SimulatedDriver>(options);
        sim = driver.get();
        sim->SetClockScale(WaveDirection::Input, inputClockScale);
        EnumerateDevices(audio, std::move(driver));
        settings.blockLength = 1024;
        settings.displayMode = kDisplayKaraoke;  // no progress line: the log holds only the drift
        settings.endGiven = true;
        settings.endSeconds = 10.0;
        // The program plays what it records, 16-bit stereo: the output clock
        // starts 1024 frames (23 ms) behind its device.
        AudioPort& in = *audio.inputs[0];
        AudioPort& out = *audio.outputs[0];
        EXPECT_TRUE(in.Open(1024, 44100, 2, 1));
        EXPECT_TRUE(out.Open(1024, 44100, 2, 1));
        auto* source = static_cast<SourceNode*>(in.CreateNode(*code, nullptr, nullptr));
        out.CreateNode(*code, code->Make<ChannelSelectNode>(source, 0),
                       code->Make<ChannelSelectNode>(source, 1));
        audio.primaryInput = &in;
        audio.primaryOutput = &out;
        BindRunPorts(audio, run, holders);
        inLog = std::make_unique<ClockLog>(*run.primaryInput, log);
        outLog = std::make_unique<ClockLog>(*run.primaryOutput, log);
        run.inputs = {inLog.get()};
        run.outputs = {outLog.get()};
        run.primaryInput = inLog.get();
        run.primaryOutput = outLog.get();
    }

    std::int64_t Run() { return RunLoop(*code, settings, symbols, run, console); }

    BlockPool pool;
    std::unique_ptr<CodeBuffer> code;
    SimulatedDriver* sim = nullptr;
    AudioDevices audio;
    Settings settings;
    SymbolTable symbols{kSymbolTableDelta};
    common::CaptureConsole console;
    RunDevices run;
    std::vector<std::unique_ptr<AudioRunPort>> holders;
    std::vector<ClockLog::Entry> log;
    std::unique_ptr<ClockLog> inLog, outLog;
};

TEST(DeviceRunTest, ClocksThatDriftApartArePulledThirtyPercentTogether) {
    Rig rig(1.02);  // the recording clock runs 2 % fast
    const std::int64_t samplesDone = rig.Run();
    ASSERT_EQ(samplesDone, 441000);
    EXPECT_DOUBLE_EQ(rig.settings.sampleRate, 44100.0);

    // After each block: input reading, output reading, and a change of the
    // output clock exactly when they differ by more than 0.05 s.
    std::int64_t skipped = 0;
    int corrections = 0;
    for (std::size_t i = 0; i + 1 < rig.log.size();) {
        ASSERT_EQ(rig.log[i].what, 'g');
        ASSERT_EQ(rig.log[i + 1].what, 'g');
        const float in = static_cast<float>(rig.log[i].seconds);
        const float out = static_cast<float>(rig.log[i + 1].seconds);
        const float d = in - out;
        i += 2;
        const bool changed = i < rig.log.size() && rig.log[i].what == 's';
        EXPECT_EQ(changed, std::fabs(d) > 0.05f) << "in " << in << " out " << out;
        if (!changed) continue;
        EXPECT_NEAR(rig.log[i].seconds, out + d * 0.3f, 1e-4);
        skipped += std::llround(d * 44100.0 * 0.3);
        ++corrections;
        ++i;
    }
    // 2 % of 10 s is 0.2 s: a number of corrections, each of them moving
    // the program forward toward the faster recording.
    EXPECT_GT(corrections, 3);
    EXPECT_GT(skipped, 0);
    EXPECT_NEAR(static_cast<double>(rig.code->samplesRun() - samplesDone),
                static_cast<double>(skipped), corrections);
}

TEST(DeviceRunTest, ClocksRunningTogetherAreLeftAlone) {
    Rig rig(1.0);
    ASSERT_EQ(rig.Run(), 441000);
    for (const ClockLog::Entry& e : rig.log) ASSERT_EQ(e.what, 'g');
    EXPECT_EQ(rig.code->samplesRun(), 441000);
    // The output clock follows the recording one at its fixed lag.
    ASSERT_GE(rig.log.size(), 2u);
    const double in = rig.log[rig.log.size() - 2].seconds;
    const double out = rig.log.back().seconds;
    EXPECT_GT(in, 9.5);
    EXPECT_NEAR(in - out, 1024.0 / 44100.0, 1e-3);
}

TEST(DeviceRunTest, WaitingForTheCardKeepsHighQuality) {
    // Playing only: from the ninth block on each block waits for the card,
    // so the quality counter never climbs far enough to drop high quality.
    BlockPool pool;
    pool.InitPool(4096);
    CodeBuffer code(pool, BackendKind::Interp);
    SimulatedDriver::Options options;
    options.autoAdvance = true;
    AudioDevices audio;
    EnumerateDevices(audio, std::make_unique<SimulatedDriver>(options));
    AudioPort& out = *audio.outputs[0];
    ASSERT_TRUE(out.Open(1024, 44100, 2, 0));
    out.CreateNode(code, code.Make<ConstNode>(1000), nullptr);
    audio.primaryOutput = &out;
    RunDevices run;
    std::vector<std::unique_ptr<AudioRunPort>> holders;
    BindRunPorts(audio, run, holders);
    Settings settings;
    settings.blockLength = 1024;
    settings.endGiven = true;
    settings.endSeconds = 2.0;  // 87 blocks
    SymbolTable symbols(kSymbolTableDelta);
    common::CaptureConsole console;
    ASSERT_TRUE(settings.autoQuality);
    RunLoop(code, settings, symbols, run, console);
    EXPECT_NE(code.renderFlags() & kHighQuality, 0);
    // The counter the progress line shows went up for the first eight blocks
    // only.
    EXPECT_NE(console.Output().find("Q:   0"), std::string::npos);
    EXPECT_EQ(console.Output().find("Q:   1"), std::string::npos);
}

TEST(DeviceRunTest, APortThatDoesNotStartIsReportedAsBusyAndTheRunGoesOn) {
    Rig rig(1.0);
    // An output port whose status holds a failure does not start.
    test_support::FailedStream failed;
    ASSERT_FALSE(rig.audio.outputs[0]->AttachStream(failed.stream));
    rig.settings.endSeconds = 0.1;
    EXPECT_EQ(rig.Run(), 4410);
    EXPECT_NE(rig.console.Output().find("Device is busy\n"), std::string::npos)
        << rig.console.Output();
}

TEST(DeviceRunTest, APortThatDoesNotStartHidesNoLaterEngineFailure) {
    Rig rig(1.0);
    test_support::FailedStream failed;
    ASSERT_FALSE(rig.audio.outputs[0]->AttachStream(failed.stream));
    // Every block's program is too large once the ports have started.
    rig.code->SetCodeLimit(16);
    rig.settings.endSeconds = 0.1;
    EXPECT_THROW(rig.Run(), FatalError);
    EXPECT_LT(rig.code->error(), 0);
    EXPECT_EQ(rig.code->samplesRun(), 0);
}

// The numbers after the quality figure on the first progress line.
int ClockColumns(const std::string& console) {
    std::istringstream line(console.substr(0, console.find('\r')));
    std::string token;
    while (line >> token && token != "Q:") {
    }
    line >> token;  // the quality counter
    int columns = 0;
    while (line >> token && token.find_first_not_of("-.0123456789") == std::string::npos) ++columns;
    return columns;
}

TEST(DeviceRunTest, WithoutAnOutputOnlyTheRecordingClockIsShownAndNothingIsCorrected) {
    struct Case {
        bool withOutput;
        int columns;  // input, [output, difference,] program time
    };
    for (const Case& c : {Case{true, 4}, Case{false, 2}}) {
        BlockPool pool;
        pool.InitPool(4096);
        CodeBuffer code(pool, BackendKind::Interp);
        SimulatedDriver::Options options;
        options.autoAdvance = true;
        auto driver = std::make_unique<SimulatedDriver>(options);
        // A recording clock far ahead of everything else.
        driver->SetClockScale(WaveDirection::Input, 3.0);
        AudioDevices audio;
        EnumerateDevices(audio, std::move(driver));
        AudioPort& in = *audio.inputs[0];
        ASSERT_TRUE(in.Open(512, 8000, 2, 0));
        auto* source = static_cast<SourceNode*>(in.CreateNode(code, nullptr, nullptr));
        SignalNode* channel = code.Make<ChannelSelectNode>(source, 0);
        audio.primaryInput = &in;
        if (c.withOutput) {
            AudioPort& out = *audio.outputs[0];
            ASSERT_TRUE(out.Open(512, 8000, 2, 0));
            out.CreateNode(code, channel, nullptr);
            audio.primaryOutput = &out;
        } else {
            code.Make<test::ProbeNode>(channel);
        }
        RunDevices run;
        std::vector<std::unique_ptr<AudioRunPort>> holders;
        BindRunPorts(audio, run, holders);
        Settings settings;
        settings.blockLength = 512;
        settings.sampleRate = 8000;
        settings.endGiven = true;
        settings.endSeconds = 1.0;
        SymbolTable symbols(kSymbolTableDelta);
        common::CaptureConsole console;
        ASSERT_EQ(RunLoop(code, settings, symbols, run, console), 8000);
        EXPECT_EQ(ClockColumns(console.Output()), c.columns) << console.Output().substr(0, 120);
        // The program is moved only when there is an output clock to move.
        EXPECT_EQ(code.samplesRun() != 8000, c.withOutput);
    }
}

}  // namespace
}  // namespace vard
