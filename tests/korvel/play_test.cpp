// Converting and rendering a module the way the README tells a user to:
// korvel --play, then vard -e on the program it wrote, which renders a WAV
// file. The mix must leave room for four channels at full level, on the
// shipped module, on a module built here whose four channels play
// full-scale samples at once, and with sample files named by absolute
// paths far longer than 79 characters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/module_builder.h"
#include "tests/support/program_run.h"

namespace {

using korvel_test::ModuleBuilder;
using vard::test::ProgramRun;
using vard::test::Samples16;

// The samples clipped, from the level report line of the file.
long ClippedSamples(const std::string& console, const std::string& file) {
    const std::size_t line = console.find("\n" + file + ": peak ");
    if (line == std::string::npos) return -1;
    const std::size_t count = console.find(" dBFS, ", line);
    if (count == std::string::npos) return -1;
    return std::stol(console.substr(count + 7));
}

// Four instruments of full-scale waves (square, saw, a buzz and a pulse),
// each on a channel of its own, every note at volume 64, changing pitch
// every other row so that the channels drift in and out of phase.
ModuleBuilder LoudModule() {
    ModuleBuilder b;
    b.title = "loud";
    const int periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
    for (int i = 1; i <= 4; ++i) {
        b.Sample(i) = {"wave" + std::to_string(i), 128, 64, 0, 128};
        std::vector<uint8_t>& data = b.sampleData[i - 1];
        for (int k = 0; k < 256; ++k) {
            int v = 0;
            if (i == 1) v = k < 128 ? 127 : -128;
            if (i == 2) v = k - 128;
            if (i == 3) v = (k / 8) % 2 ? 127 : -128;
            if (i == 4) v = k < 32 ? 127 : -128;
            data.push_back(static_cast<uint8_t>(v));
        }
    }
    b.order = {0, 1, 0};
    for (int p = 0; p < 2; ++p) {
        for (int row = 0; row < 64; row += 2) {
            for (int ch = 0; ch < 4; ++ch)
                b.SetCell(p, row, ch, ch + 1, periods[(row / 2 + ch * 3 + p) % 8]);
        }
    }
    return b;
}

struct ModuleCase {
    const char* name;
    const char* korvelArguments;
};

TEST(PlayModule, TwoCommandsRenderAWavWithHeadroom) {
    const ModuleCase cases[] = {
        {"tune", "--play tune"},      // the shipped module, no definition file
        {"tune", "--play -d tune"},   // and with its definition file
        {"loud", "--play loud.mod"},  // four full-scale channels at once
    };
    for (const ModuleCase& c : cases) {
        SCOPED_TRACE(c.korvelArguments);
        ProgramRun run(
            std::string(c.name) +
            (std::string(c.korvelArguments).find("-d") != std::string::npos ? "_mdf" : ""));
        if (std::string(c.name) == "tune") {
            run.Copy("examples/tune.mod");
            run.Copy("examples/tune.MDF");
        } else {
            LoudModule().WriteTo((run.dir() / "loud.mod").string());
        }
        ASSERT_EQ(run.Korvel(c.korvelArguments), 0);
        ASSERT_NE(run.console().find("Writing \"play_" + std::string(c.name) + ".tvn\""),
                  std::string::npos)
            << run.console();
        ASSERT_EQ(run.Vard("-e play_" + std::string(c.name) + ".tvn"), 0) << run.console();

        const std::string wavName = std::string(c.name) + ".wav";
        const std::vector<uint8_t> wav = run.Bytes(wavName);
        ASSERT_GT(wav.size(), 44u) << run.console();
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        EXPECT_EQ(wav[22], 2);  // stereo
        EXPECT_EQ(wav[24] | wav[25] << 8, 44100);
        const std::vector<int16_t> left = Samples16(wav, 2, 0, 44);
        int peak = 0;
        long full = 0;
        for (int16_t s : left) {
            peak = std::max(peak, std::abs(static_cast<int>(s)));
            if (s == 32767 || s == -32768) ++full;
        }
        const long clipped = ClippedSamples(run.console(), wavName);
        ASSERT_GE(clipped, 0) << run.console();
        EXPECT_LE(clipped, static_cast<long>(left.size() * 2 / 1000));
        EXPECT_LE(full, static_cast<long>(left.size() / 1000));
        // Not so quiet that the headroom is all there is.
        EXPECT_GT(peak, 32768 / 8);
    }
}

TEST(PlayModule, SampleFilesMayLieAtLongAbsolutePaths) {
    ProgramRun run("long");
    const std::string folder = "samples_in_a_folder_with_a_longer_name";
    std::filesystem::create_directories(run.dir() / folder);
    const std::string samples = (run.dir() / folder).string();
    ASSERT_GT(samples.size(), 79u);
    run.Copy("examples/tune.mod");
    ASSERT_EQ(run.Korvel("--play -n" + samples + " tune"), 0) << run.console();
    const std::vector<uint8_t> tvn = run.Bytes("tune.TVN");
    ASSERT_NE(std::string(tvn.begin(), tvn.end()).find("sample(\"" + samples + "/tune.1\""),
              std::string::npos);
    ASSERT_EQ(run.Vard("-e play_tune.tvn"), 0) << run.console();
    EXPECT_EQ(run.console().find("String too long"), std::string::npos) << run.console();
    EXPECT_GT(run.Bytes("tune.wav").size(), 44u * 1000);
}

}  // namespace
