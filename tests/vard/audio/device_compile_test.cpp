// The indevice and outdevice statements compiled in-process over the
// simulated devices: the default devices of the settings, the block length
// as the buffer size, the primaries, the capture file and the nodes left in
// the code buffer.
#include <gtest/gtest.h>

#include <memory>

#include "common/platform/console.h"
#include "sim_fixture.h"
#include "tests/support/compile_harness.h"
#include "vard/audio/audio_port.h"
#include "vard/audio/simulated_driver.h"
#include "vard/driver/device_ports.h"
#include "vard/driver/run_loop.h"
#include "vard/engine/device_nodes.h"

namespace vard {
namespace {

// Compiles a program in-process against simulated devices. The steps run in order: Prepare, then
// the settings for the default devices and the block length, then the compiler, then
// CompileProgram. c is declared after audio, so it is destroyed first while devices.ports still
// points at audio.
struct DeviceCompile {
    AudioDevices audio;
    int driversMade = 0;
    std::unique_ptr<test::Compiled> c;

    DeviceCompile(const std::string& text, std::int16_t defaultIn, std::int16_t defaultOut,
                  std::int32_t blockLength, SimulatedDriver::Options options = {}) {
        // The lists are made when the first device statement needs them.
        audio.pendingDriver = [this, options] {
            // Counts the drivers made, so a test can check that the sound system is created only
            // by a device statement.
            ++driversMade;
            return std::make_unique<SimulatedDriver>(options);
        };
        c = test::Prepare(text);
        c->settings.defaultInDevice = defaultIn;
        c->settings.defaultOutDevice = defaultOut;
        c->settings.blockLength = blockLength;
        c->devices.inputs = static_cast<int>(audio.inputs.size());
        c->devices.outputs = static_cast<int>(audio.outputs.size());
        c->devices.ports = &audio;
        c->compiler =
            std::make_unique<Compiler>(CompileTables{*c->reader, *c->code, c->settings, c->symbols,
                                                     c->keywords, c->usage, c->voices, c->devices});
        c->compiler->CompileProgram();
    }
};

// Device 0 resolves to device 1, the default given for both directions. With a block length of
// 300, the 8-bit mono input has 300 bytes a buffer, and the 2-byte stereo output has 300 × 2 × 2 =
// 1200. The fractional rate 22050.5 opens as 22050.
TEST(DeviceCompileTest, DeviceZeroTakesTheSettingsDefaultAndOpensWithTheBlockLength) {
    DeviceCompile d(
        "{\n  x = indevice(0, 44100, 1, 1)[1];\n"
        "  outdevice(0, 22050.5, 2, 2, x, 0)\n}\n",
        1, 1, 300);
    AudioPort& in = *d.audio.inputs[0];
    AudioPort& out = *d.audio.outputs[0];
    ASSERT_TRUE(in.isOpen());
    ASSERT_TRUE(out.isOpen());
    EXPECT_EQ(d.audio.primaryInput, &in);
    EXPECT_EQ(d.audio.primaryOutput, &out);
    EXPECT_EQ(in.format().samplesPerSec, 44100u);
    EXPECT_EQ(in.format().bitsPerSample, 8);
    EXPECT_EQ(in.BufferBytes(), 300u);
    EXPECT_EQ(out.format().samplesPerSec, 22050u);
    EXPECT_EQ(out.BufferBytes(), 1200u);
    // Both nodes are held by the code buffer only; they reach the rings as
    // device regions of their own.
    int inputs = 0, outputs = 0;
    d.c->code->ForEachNode(
        [&](SignalNode& n) {
            if (auto* node = dynamic_cast<DeviceInputNode*>(&n)) {
                ++inputs;
                EXPECT_NE(node->region(), kPoolRegion);
            }
            if (auto* node = dynamic_cast<DeviceOutputNode*>(&n)) {
                ++outputs;
                EXPECT_NE(node->region(), kPoolRegion);
                // The two inputs are x and 0, one for each output channel.
                EXPECT_EQ(node->inputs().size(), 2u);
                EXPECT_EQ(node->bytesPerSample(), 2);
            }
        },
        false);
    EXPECT_EQ(inputs, 1);
    EXPECT_EQ(outputs, 1);
}

TEST(DeviceCompileTest, TheSoundSystemIsWokenOnlyByADeviceStatement) {
    DeviceCompile quiet("{\n  x = 0.5\n}\n", 0, 0, 64);
    EXPECT_EQ(quiet.driversMade, 0);
    EXPECT_TRUE(quiet.audio.outputs.empty());
    // Two device statements still make only one driver.
    DeviceCompile two("{\n  outdevice(1, 8000, 2, 1, 0);\n  x = indevice(1, 8000, 2, 1)[1]\n}\n", 0,
                      0, 64);
    EXPECT_EQ(two.driversMade, 1);
    EXPECT_EQ(two.audio.outputs.size(), 1u);
    EXPECT_EQ(two.audio.inputs.size(), 1u);
}

TEST(DeviceCompileTest, CaptureFileIsCreatedAnewAndAttached) {
    const test::fs::path dir = test::ScratchDir();
    // Names relative to the test's folder: strings are at most 79 characters.
    const std::string capture = (dir.filename() / "take.raw").string();
    // The earlier 100-byte take must be empty after compiling, so opening the capture truncates
    // it. No outdevice appears, so there is no primary output.
    test::WriteFileBytes(dir / "take.raw", test::Bytes(100, 7));  // an old take
    DeviceCompile d("{\n  outfile(\"" + (dir.filename() / "o.raw").string() +
                        "\", 8000, 2, 1, indevice(1, 8000, 2, 1, \"" + capture + "\")[1])\n}\n",
                    0, 0, 64);
    EXPECT_TRUE(d.audio.inputs[0]->isOpen());
    EXPECT_EQ(d.audio.primaryInput, d.audio.inputs[0].get());
    EXPECT_EQ(d.audio.primaryOutput, nullptr);
    ASSERT_EQ(d.audio.captureFiles.size(), 1u);
    EXPECT_TRUE(test::FileBytes(dir / "take.raw").empty());
}

TEST(DeviceCompileTest, TheFirstOutputStatementSetsTheRateAndEveryOutputGetsEveryBlock) {
    const test::fs::path dir = test::ScratchDir();
    SimulatedDriver::Options options;
    options.outputDevices = 2;
    options.autoAdvance = true;
    options.outputFile = (dir / "device1.wav").string();  // the first device's sound
    // The first statement asks for 16000 Hz and its device becomes the primary output; that rate
    // is the program rate. With a block length of 1000, one second is 16 blocks.
    DeviceCompile d("{\n  outdevice(2, 16000, 2, 1, 0.25);\n  outdevice(1, 8000, 2, 1, 0.5)\n}\n",
                    0, 0, 1000, options);
    ASSERT_EQ(d.audio.outputs.size(), 2u);
    EXPECT_EQ(d.audio.primaryOutput, d.audio.outputs[1].get());

    RunDevices run;
    std::vector<std::unique_ptr<AudioRunPort>> holders;
    // holders owns the run ports bound into run, and it stays alive through RunLoop.
    BindRunPorts(d.audio, run, holders);
    // An end time of one second makes RunLoop stop after 16000 samples at 16000 Hz, which it
    // returns.
    d.c->settings.endGiven = true;
    d.c->settings.endSeconds = 1.0;
    common::CaptureConsole console;
    EXPECT_EQ(RunLoop(*d.c->code, d.c->settings, d.c->symbols, run, console), 16000);
    EXPECT_DOUBLE_EQ(d.c->settings.sampleRate, 16000.0);
    d.audio.outputs[0].reset();  // closes the file

    // Device 1 played all sixteen blocks of the second statement's signal.
    const test::Bytes played = test::WavData(dir / "device1.wav");
    // 16000 mono 2-byte samples reach device 1 even though its statement asked for 8000 Hz.
    ASSERT_EQ(played.size(), 16000u * 2);
    for (std::size_t i = 0; i < played.size(); i += 2) {
        ASSERT_EQ(played[i], 0x00) << i;
        // 0.5 × 32768 = 16384 = 0x4000, stored little-endian as 0x00 then 0x40.
        ASSERT_EQ(played[i + 1], 0x40) << i;
    }
}

}  // namespace
}  // namespace vard
