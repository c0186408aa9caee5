// What the driver says about a finished run: the level line of each output
// and the warning about outfile statements of different rates.
#include <gtest/gtest.h>

#include "vard/base/settings.h"
#include "vard/driver/level_report.h"

namespace vard {
namespace {

// Each case lists one {peak, count} pair per channel. The expected lines show the peak in dB
// against 32767: 16384 gives 20·log10(16384/32767) ≈ -6.0, 100 gives -50.3, and 32766 still rounds
// to 0.0. Channels are joined by " / " and the counts are summed (3 + 2 = 5). A count of 1 takes
// the singular, a zero peak reads -inf, and "wrapped" replaces "clipped" when clipping is off.
TEST(LevelReportTest, OneLinePerOutputWithPeaksAndCounts) {
    struct Case {
        std::vector<ChannelLevel> levels;
        bool clipping;
        const char* expected;
    };
    const Case cases[] = {
        {{{32767, 0}}, true, "out: peak 0.0 dBFS, 0 samples clipped"},
        {{{16384, 0}, {3277, 0}}, true, "out: peak -6.0 / -20.0 dBFS, 0 samples clipped"},
        {{{65534, 3}, {100, 2}}, true, "out: peak +6.0 / -50.3 dBFS, 5 samples clipped"},
        {{{40000, 1}}, false, "out: peak +1.7 dBFS, 1 sample wrapped"},
        {{{0, 0}}, true, "out: peak -inf dBFS, 0 samples clipped"},
        {{{32766, 0}}, true, "out: peak 0.0 dBFS, 0 samples clipped"},
    };
    for (const Case& c : cases) EXPECT_EQ(LevelReportLine("out", c.levels, c.clipping), c.expected);
}

TEST(OutfileRateWarningTest, NamesEveryFileWhenTheRatesDiffer) {
    Settings settings;
    // No outfile rates, or rates that all agree, give an empty warning. Once one rate differs,
    // every file is listed in order with its rate, and settings.sampleRate is named as the rate
    // all of them run at.
    EXPECT_EQ(OutfileRateWarning(settings), "");
    settings.outfileRates = {{"a.wav", 22050}, {"b.raw", 22050}};
    EXPECT_EQ(OutfileRateWarning(settings), "");
    settings.outfileRates.push_back({"c.raw", 44100});
    settings.sampleRate = 44100;
    EXPECT_EQ(OutfileRateWarning(settings),
              "Warning: the outfile statements ask for different rates (\"a.wav\" 22050, "
              "\"b.raw\" 22050, \"c.raw\" 44100); every file runs at 44100 Hz");
}

}  // namespace
}  // namespace vard
