// Tests of the module reader: the two layouts, the forced instrument count,
// the pattern count, files that end early, 32-bit sample offsets, the period
// search and the "-i" table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/platform/console.h"
#include "korvel/module_data.h"
#include "tests/support/module_builder.h"

namespace {

using korvel::ModuleData;
using korvel::ParseModule;
using korvel_test::ModuleBuilder;

// `signature` is written at offset 1080, and `forced` is the instrument count passed to
// ParseModule (0 for none). `instruments` is the count expected back, and `patternsAt` is where
// pattern 0 must be read from.
struct LayoutCase {
    const char* signature;
    int16_t forced;
    int instruments;
    std::size_t patternsAt;
};

// Pattern data starts at 20 + 31·30 + 130 + 4 = 1084 for 31 instruments and at 20 + 15·30 + 130 =
// 600 for 15 with no signature. The signature "M!K!" reads as 15 instruments unless 31 is forced,
// and forcing 20 on "M.K." puts the patterns at 754.
TEST(ModuleReader, ReadsTheLayoutTheSignatureOrCountAsksFor) {
    const LayoutCase cases[] = {
        {"M.K.", 0, 31, 1084},
        {"FLT4", 0, 31, 1084},
        {"M!K!", 0, 15, 600},
        {"M!K!", 31, 31, 1084},
        {"M.K.", 20, 20, 20 + 20 * 30 + 130 + 4},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::string(c.signature) + " forced " + std::to_string(c.forced));
        ModuleBuilder b;
        b.signature = "M.K.";
        // The builder's 31-instrument file is padded to hold one pattern after patternsAt plus 64
        // spare bytes. Then the case's signature is written over the builder's.
        std::vector<uint8_t> bytes = b.Bytes();
        bytes.resize(c.patternsAt + 1024 + 64, 0);
        std::copy(c.signature, c.signature + 4, bytes.begin() + 1080);
        // Marker bytes at both ends of pattern 0 show exactly where the reader took the pattern
        // from.
        bytes[c.patternsAt] = 0x1A;         // first byte of pattern 0
        bytes[c.patternsAt + 1023] = 0x2B;  // last byte of pattern 0
        // songLength 1 and order[0] = 0, in front of the signature when there is one.
        const std::size_t lengthAt = c.patternsAt - 130 - (c.instruments == 15 ? 0 : 4);
        // The builder's own length and order bytes are cleared, so pattern 0 is the only pattern
        // counted.
        std::fill(bytes.begin() + lengthAt, bytes.begin() + lengthAt + 130, 0);
        bytes[lengthAt] = 1;
        ModuleData m;
        ASSERT_EQ(ParseModule(bytes, c.forced, m), 0);
        EXPECT_EQ(m.instrumentCount, c.instruments);
        EXPECT_EQ(m.patternCount, 1);
        EXPECT_EQ(m.patterns[0], 0x1A);
        EXPECT_EQ(m.patterns[1023], 0x2B);
        // The first sample's data begins right after the single 1024-byte pattern.
        EXPECT_EQ(m.sampleOffset[0], c.patternsAt + 1024);
    }
}

TEST(ModuleReader, ReadsFifteenInstrumentModulesWrittenThatWay) {
    ModuleBuilder b;
    b.fifteenInstruments = true;
    b.title = "old style";
    b.Sample(15).name = "last";
    b.Sample(15).lengthWords = 3;
    b.order = {0, 1};
    // Instrument 15 at period 428 in row 0, channel 0 of pattern 1 puts the instrument's low four
    // bits, 0xF0, into the third byte of that cell.
    b.SetCell(1, 0, 0, 15, 428);
    ModuleData m;
    ASSERT_EQ(ParseModule(b.Bytes(), 0, m), 0);
    EXPECT_EQ(m.instrumentCount, 15);
    EXPECT_EQ(m.songLength, 2);
    EXPECT_EQ(m.patternCount, 2);
    EXPECT_EQ(korvel::FieldText(m.Sample(15).name, 22), "last");
    EXPECT_EQ(m.Sample(15).length, 3);
    EXPECT_EQ(m.patterns[1024 + 2], 0xF0);
    // Sample 15's data starts after the 600-byte header and two patterns: 600 + 2048 = 2648.
    EXPECT_EQ(m.sampleOffset[14], 600u + 2 * 1024);
}

// Only the first songLength order entries count. {0, 5, 2} gives 5 + 1 = 6 patterns, ignoring the
// 9 past the length. A length of 0 still gives one pattern, and a length of 200 is cut to 128.
TEST(ModuleReader, CountsPatternsOverThePlayedPositionsOnly) {
    struct Case {
        std::vector<uint8_t> order;
        int songLength;
        int patterns;
        int expectedLength;
    } cases[] = {
        {{0, 5, 2, 0, 9}, 3, 6, 3},
        {{4}, 0, 1, 0},
        // A length past the 128 entries of the order list reads no further.
        {std::vector<uint8_t>(128, 1), 200, 2, 128},
    };
    for (const Case& c : cases) {
        ModuleBuilder b;
        b.order = c.order;
        b.songLengthOverride = c.songLength;
        ModuleData m;
        ASSERT_EQ(ParseModule(b.Bytes(), 0, m), 0);
        EXPECT_EQ(m.patternCount, c.patterns);
        EXPECT_EQ(m.songLength, c.expectedLength);
        // Pattern storage is 1024 bytes for each counted pattern.
        EXPECT_EQ(m.patterns.size(), 1024u * c.patterns);
    }
}

// The order {0, 2} means three patterns, so the patterns end at 1084 + 3072 = 4156. Until the
// 1084-byte header is complete the message claims 1084; after that it claims header plus patterns.
TEST(ModuleReader, RejectsFilesShorterThanTheirHeaderOrPatterns) {
    ModuleBuilder b;
    b.order = {0, 2};
    b.Sample(1).lengthWords = 100;
    const std::vector<uint8_t> whole = b.Bytes();
    const std::size_t patternsEnd = 1084 + 3 * 1024;
    const struct {
        std::size_t length;
        std::string why;
    } cases[] = {
        {0, "The file is empty."},
        {19, "The file holds 19 bytes; its header claims 1084."},
        {1083, "The file holds 1083 bytes; its header claims 1084."},
        {1084 + 100, "The file holds 1184 bytes; its header claims 4156."},
        {patternsEnd - 1, "The file holds 4155 bytes; its header claims 4156."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        ModuleData m;
        std::string why;
        EXPECT_NE(
            ParseModule(std::vector<uint8_t>(whole.begin(), whole.begin() + c.length), 0, m, &why),
            0);
        EXPECT_EQ(why, c.why);
    }
    // Sample data is not read when loading, so a short tail is no error.
    ModuleData m;
    // Sample 1 claims 200 bytes, yet a file ending right after the patterns loads, since sample
    // data is not read here.
    EXPECT_EQ(ParseModule(std::vector<uint8_t>(whole.begin(), whole.begin() + patternsEnd), 0, m),
              0);
}

// Each file is 4000 zero bytes with one mark. "Extended Module: " at 0 names XM, "SCRM" at 44
// names S3M, and "IMPM" at 0 names IT.
TEST(ModuleReader, RefusesModulesOfOtherFormatsByTheirSignatures) {
    auto file = [](std::size_t offset, const std::string& mark) {
        std::vector<uint8_t> bytes(4000, 0);
        std::copy(mark.begin(), mark.end(), bytes.begin() + offset);
        return bytes;
    };
    const struct {
        std::vector<uint8_t> bytes;
        std::string why;
    } cases[] = {
        {file(0, "Extended Module: song"), "Not a 31-instrument module: it is an XM module."},
        {file(44, "SCRM"), "Not a 31-instrument module: it is an S3M module."},
        {file(0, "IMPM"), "Not a 31-instrument module: it is an IT module."},
        // Named even when too short for a module.
        {std::vector<uint8_t>{'I', 'M', 'P', 'M'},
         "Not a 31-instrument module: it is an IT module."},
    };
    for (const auto& c : cases) {
        ModuleData m;
        std::string why;
        EXPECT_NE(ParseModule(c.bytes, 0, m, &why), 0);
        EXPECT_EQ(why, c.why);
    }
    // A 31-instrument module whose title happens to start like another format.
    ModuleBuilder b;
    // The title lies at offset 0, where the IT mark is looked for, yet the module with its own
    // layout still loads.
    b.title = "IMPM and more";
    ModuleData m;
    EXPECT_EQ(ParseModule(b.Bytes(), 0, m), 0);
}

TEST(ModuleReader, LoadModuleReportsMissingFilesAndDirectories) {
    korvel_test::TempDirectory dir;
    ModuleData m;
    std::string why;
    // A missing file and a directory each get their own message.
    EXPECT_NE(korvel::LoadModule("absent.MOD", 0, m, &why), 0);
    EXPECT_EQ(why, "No such file.");
    EXPECT_NE(korvel::LoadModule(dir.Path(), 0, m, &why), 0);
    EXPECT_EQ(why, "Not a regular file.");
    // A named pipe without a writer is refused rather than waited on.
    const std::string pipe = dir.Path() + "/pipe.MOD";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Only a failure is required here; the message is not checked.
    EXPECT_NE(korvel::LoadModule(pipe, 0, m), 0);
    ModuleBuilder b;
    b.title = "from disk";
    b.WriteTo("song.MOD");
    // The relative name is found in the temporary directory, which the test runs in.
    ASSERT_EQ(korvel::LoadModule("song.MOD", 0, m), 0);
    EXPECT_EQ(korvel::FieldText(m.title, 20), "from disk");
}

// Lengths are given in words. Sample 2 starts at 1084 + 1024 + 80000 = 82108, and sample 3 at
// 213178, both past what 16 bits can hold.
TEST(ModuleReader, KeepsSampleOffsetsOfLargeSamplesIn32Bits) {
    ModuleBuilder b;
    b.Sample(1).lengthWords = 40000;  // 80000 bytes
    b.Sample(2).lengthWords = 65535;
    ModuleData m;
    ASSERT_EQ(ParseModule(b.Bytes(), 0, m), 0);
    EXPECT_EQ(m.sampleOffset[0], 1084u + 1024);
    EXPECT_EQ(m.sampleOffset[1], 1084u + 1024 + 80000);
    EXPECT_EQ(m.sampleOffset[2], 1084u + 1024 + 80000 + 131070);
}

// Period 428 gives note 48, with 214 an octave up at 60 and 856 down at 36. Periods past the table
// clamp to 24, and 0 to 7 give 119. Between 107 (72) and 113 (71), 110 lies 3 from each and gives
// 72, while 111 is nearer 113 and gives 71.
TEST(PeriodToNote, MapsPeriodsToNotes) {
    const struct {
        int period;
        int note;
    } cases[] = {{214, 60}, {856, 36}, {428, 48}, {1712, 24}, {2000, 24}, {4095, 24}, {0, 119},
                 {5, 119},  {7, 119},  {113, 71}, {107, 72},  {110, 72},  {111, 71}};
    for (const auto& c : cases) {
        // The period is passed as a two-byte cell, high byte first, as it sits at the start of a
        // pattern cell.
        const uint8_t cell[2] = {static_cast<uint8_t>(c.period >> 8),
                                 static_cast<uint8_t>(c.period & 0xFF)};
        EXPECT_EQ(korvel::PeriodToNote(cell), c.note) << "period " << c.period;
    }
    // The instrument bits in the first byte are not part of the period.
    const uint8_t withInstrument[2] = {0x10 | 0x01, 0xAC};
    // 0x11 0xAC carries the period 0x1AC = 428 in its low twelve bits, so the 0x10 bit is ignored.
    EXPECT_EQ(korvel::PeriodToNote(withInstrument), 48);
}

// Table entry i stands for note i + 24 over 96 entries. An entry equal to a neighbour is skipped,
// because one period can only come back as one note.
TEST(PeriodToNote, EveryDistinctTablePeriodGivesItsOwnNote) {
    EXPECT_EQ(korvel::kPeriodTable[60], 53);
    for (int i = 0; i < 96; ++i) {
        const uint16_t p = korvel::kPeriodTable[i];
        if ((i > 0 && korvel::kPeriodTable[i - 1] == p) ||
            (i < 95 && korvel::kPeriodTable[i + 1] == p)) {
            continue;
        }
        const uint8_t cell[2] = {static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p & 0xFF)};
        EXPECT_EQ(korvel::PeriodToNote(cell), i + 24) << "period " << p;
    }
}

TEST(ModuleInfo, PrintsTheSampleTable) {
    ModuleBuilder b;
    b.title = "twenty characters!!!";
    // 64 is passed for every instrument here. The other three counts are printed doubled, so
    // bass's 1000, 100 and 50 appear as 2000, 200 and 100.
    b.Sample(3) = {"bass", 1000, 64, 100, 50};
    b.Sample(12) = {"a name of 22 chars....", 40000, 10, 0, 1};
    // A sample of length 0 gets no row in the table.
    b.Sample(5) = {"silent", 0, 64, 0, 0};
    ModuleData m;
    ASSERT_EQ(ParseModule(b.Bytes(), 0, m), 0);
    // The console capture collects what PrintModuleInfo prints so it can be compared as one
    // string.
    common::CaptureConsole console;
    korvel::PrintModuleInfo(m, console);
    const std::string expected =
        "\n"
        "Title: twenty characters!!!\n" +
        std::string(42, ' ') + "Loop  Loop\n" + "Inst  Name" + std::string(24, ' ') +
        "  Size   Start   End\n" + std::string(60, '-') + "\n" + "   3  bass" +
        std::string(21 + 2, ' ') + "   2000    200    100\n" + "  12  a name of 22 chars...." +
        std::string(3 + 2, ' ') + "  80000      0      2\n";
    EXPECT_EQ(console.Output(), expected);
}

}  // namespace
