// WAV and Creative Voice header reading against files built here: what is
// accepted and what it yields, and the damaged or unsupported files that must
// be "not recognised" with the caller's record left as it was.
#include "vard/audio/sound_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/byte_builder.h"

namespace vard {
namespace {

using testing::Bytes;

// Builds the body of a format chunk: tag 1, channels, rate, byte rate, block align and bit count,
// 16 bytes in all, so the block align sits at offset 12 and the bit count at 14, which cases below
// patch. An extra of 2 or more appends a size field holding extra − 2 and that many zeros, making
// the chunk 16 + extra bytes (extra 24 gives 40); an extra of 1 adds nothing.
Bytes Format(unsigned channels, unsigned rate, unsigned bytesPerSample, std::size_t extra = 0) {
    Bytes fmt;
    fmt.Le16(1).Le16(channels).Le32(rate).Le32(rate * channels * bytesPerSample);
    fmt.Le16(channels * bytesPerSample).Le16(8 * bytesPerSample);
    if (extra >= 2) fmt.Le16(static_cast<unsigned>(extra - 2)).Fill(extra - 2, 0);
    return fmt;
}

// The body starts with "WAVE", so the first chunk begins at offset 12. With a 16-byte format
// chunk, the samples start at 12 + 24 + 8 = 44.
Bytes Riff(const Bytes& chunks) {
    Bytes body;
    body.Text("WAVE").Append(chunks);
    return Bytes().Chunk("RIFF", body);
}

// Byte i holds i * 7 cut to 8 bits, so the sample data is not all one value.
Bytes SampleData(std::size_t count) {
    Bytes data;
    for (std::size_t i = 0; i < count; ++i) data.U8(static_cast<unsigned>(i * 7));
    return data;
}

// A record no reader would write, to see that rejection leaves it alone.
SoundFileInfo Untouched() {
    SoundFileInfo info;
    info.sampleRate = -1;
    info.bytesPerSample = 99;
    info.channels = 99;
    info.isUnsigned = true;
    info.dataOffset = 12345;
    info.dataLength = 54321;
    return info;
}

// Every field is compared, so a reader that fills even one field before deciding to reject is
// caught.
void ExpectUntouched(const SoundFileInfo& info) {
    EXPECT_EQ(info.sampleRate, -1);
    EXPECT_EQ(info.bytesPerSample, 99);
    EXPECT_EQ(info.channels, 99);
    EXPECT_TRUE(info.isUnsigned);
    EXPECT_EQ(info.dataOffset, 12345u);
    EXPECT_EQ(info.dataLength, 54321u);
}

// One file the reader must accept and the fields expected from it; what labels the case in failure
// output through SCOPED_TRACE.
struct Accepted {
    const char* what;
    Bytes file;
    double rate;
    unsigned bytesPerSample;
    unsigned channels;
    bool isUnsigned;
    std::uint32_t dataOffset;
    std::uint32_t dataLength;
};

TEST(SoundFile, RecognisedWaveFiles) {
    const Bytes data = SampleData(40);
    // A 16-byte chunk (an 8-byte header plus "INFOabcd"), which is why the cases that include it
    // expect the samples at 44 + 16 = 60.
    const Bytes list = Bytes().Chunk("LIST", Bytes().Text("INFOabcd"));
    // Offsets follow from the chunk sizes: an 18-byte format chunk gives 46 and a 40-byte one 68.
    // The junk case's 55 is 12 + 24 + 11 + 8, so the data chunk must follow the three-byte junk
    // chunk directly, with no pad byte.
    const std::vector<Accepted> cases = {
        {"16-bit stereo, 44-byte header",
         Riff(Bytes().Chunk("fmt ", Format(2, 44100, 2)).Chunk("data", data)), 44100, 2, 2, false,
         44, 40},
        {"8-bit mono is unsigned", Riff(Bytes().Chunk("fmt ", Format(1, 11025, 1)).Chunk("data", data)),
         11025, 1, 1, true, 44, 40},
        {"8-bit stereo", Riff(Bytes().Chunk("fmt ", Format(2, 8000, 1)).Chunk("data", data)), 8000, 1,
         2, true, 44, 40},
        {"16-bit mono", Riff(Bytes().Chunk("fmt ", Format(1, 22050, 2)).Chunk("data", data)), 22050,
         2, 1, false, 44, 40},
        {"three channels", Riff(Bytes().Chunk("fmt ", Format(3, 48000, 2)).Chunk("data", data)),
         48000, 2, 3, false, 44, 40},
        {"LIST between fmt and data",
         Riff(Bytes().Chunk("fmt ", Format(2, 44100, 2)).Append(list).Chunk("data", data)), 44100,
         2, 2, false, 60, 40},
        {"LIST before fmt",
         Riff(Bytes().Append(list).Chunk("fmt ", Format(1, 44100, 2)).Chunk("data", data)), 44100,
         2, 1, false, 60, 40},
        {"18-byte format chunk",
         Riff(Bytes().Chunk("fmt ", Format(1, 32000, 2, 2)).Chunk("data", data)), 32000, 2, 1,
         false, 46, 40},
        {"40-byte format chunk",
         Riff(Bytes().Chunk("fmt ", Format(2, 96000, 2, 24)).Chunk("data", data)), 96000, 2, 2,
         false, 68, 40},
        {"odd chunk followed without a pad byte",
         Riff(Bytes()
                  .Chunk("fmt ", Format(1, 8000, 1))
                  .Chunk("junk", Bytes().Text("abc"))
                  .Chunk("data", data)),
         8000, 1, 1, true, 55, 40},
        {"odd-sized data chunk", Riff(Bytes().Chunk("fmt ", Format(1, 8000, 1)).Chunk("data", SampleData(5))),
         8000, 1, 1, true, 44, 5},
        {"empty data chunk", Riff(Bytes().Chunk("fmt ", Format(1, 8000, 2)).Chunk("data", Bytes())),
         8000, 2, 1, false, 44, 0},
        {"bytes after the RIFF chunk",
         Riff(Bytes().Chunk("fmt ", Format(2, 44100, 2)).Chunk("data", data)).Fill(9, 0xEE), 44100,
         2, 2, false, 44, 40},
        {"format tag and bit count are not consulted",
         [&] {
             // The expected width of 2 bytes, despite a bit count of 24, shows that the width
             // comes from the block align divided by the channel count.
             Bytes fmt = Format(1, 44100, 2);
             fmt[0] = 3;    // not PCM
             fmt[14] = 24;  // bits per sample contradicting the block align
             return Riff(Bytes().Chunk("fmt ", fmt).Chunk("data", data));
         }(),
         44100, 2, 1, false, 44, 40},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.file.WriteTo("accepted.wav");
        // Starting from the sentinel values means a field the reader forgot to set fails its
        // comparison.
        SoundFileInfo info = Untouched();
        ASSERT_TRUE(ResolveSoundFile(name, info));
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.bytesPerSample, c.bytesPerSample);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.isUnsigned, c.isUnsigned);
        EXPECT_EQ(info.dataOffset, c.dataOffset);
        EXPECT_EQ(info.dataLength, c.dataLength);
    }
}

struct Rejected {
    const char* what;
    Bytes file;
};

TEST(SoundFile, UnrecognisedFilesLeaveTheRecordAlone) {
    const Bytes data = SampleData(40);
    // The next two cases damage this file in place. Byte 4 is the low byte of the RIFF size. Byte
    // 40 is the low byte of the data chunk's size (12 + 24 + 4), so adding 9 claims 49 bytes where
    // 40 are present.
    const Bytes good = Riff(Bytes().Chunk("fmt ", Format(2, 44100, 2)).Chunk("data", data));
    Bytes riffTooLong = good;
    riffTooLong[4] += 1;  // RIFF claims one byte more than the file holds
    Bytes dataTooLong = good;
    dataTooLong[40] += 9;  // data chunk reaches past the end
    // The same layout as the accepted odd-chunk case, but with a pad byte after "abc". The
    // accepted case shows that chunks are read back to back, so here the pad byte shifts the next
    // chunk and the file must fail.
    Bytes padded = Riff(Bytes()
                            .Chunk("fmt ", Format(1, 8000, 1))
                            .Chunk("junk", Bytes().Text("abc"))
                            .U8(0)
                            .Chunk("data", data));
    // The 24-bit and 32-bit cases give a block align over channels of 3 and 4 bytes. Only widths
    // of 1 and 2 are accepted.
    std::vector<Rejected> cases = {
        {"empty file", Bytes()},
        {"headerless samples", SampleData(4000)},
        {"RIFF size beyond the file", riffTooLong},
        {"data size beyond the file", dataTooLong},
        {"not WAVE", Bytes().Chunk("RIFF", Bytes().Text("AVI ").Chunk("fmt ", Format(1, 1, 1)))},
        {"RIFF id in lower case", Bytes().Chunk("riff", Bytes().Text("WAVE").Chunk("fmt ", Format(1, 8000, 1)).Chunk("data", data))},
        {"no format chunk", Riff(Bytes().Chunk("data", data))},
        {"no data chunk", Riff(Bytes().Chunk("fmt ", Format(1, 8000, 1)))},
        {"data before fmt", Riff(Bytes().Chunk("data", data).Chunk("fmt ", Format(1, 8000, 1)))},
        {"pad byte after an odd chunk", padded},
        {"zero channels", Riff(Bytes().Chunk("fmt ", Format(0, 8000, 1)).Chunk("data", data))},
        {"format chunk too short for the channel count",
         Riff(Bytes().Chunk("fmt ", Bytes().Le16(1)).Chunk("data", data))},
        {"24-bit samples", Riff(Bytes().Chunk("fmt ", Format(1, 44100, 3)).Chunk("data", data))},
        {"32-bit samples", Riff(Bytes().Chunk("fmt ", Format(2, 44100, 4)).Chunk("data", data))},
        {"block align not a whole number of samples",
         [&] {
             // Two channels with a block align of 3 would mean 1.5 bytes per sample.
             Bytes fmt = Format(2, 44100, 1);
             fmt[12] = 3;
             return Riff(Bytes().Chunk("fmt ", fmt).Chunk("data", data));
         }()},
        {"voice signature without its end byte",
         Bytes().Text("Creative Voice File").U8(0).Le16(26).Fill(4, 0).U8(1).Le24(12).Fill(12, 0)},
    };
    for (const Rejected& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.file.WriteTo("rejected.wav");
        SoundFileInfo info = Untouched();
        EXPECT_FALSE(ResolveSoundFile(name, info));
        ExpectUntouched(info);
    }
    // A missing path and a directory must fail the same way, and neither may change the record.
    SoundFileInfo info = Untouched();
    EXPECT_FALSE(ResolveSoundFile("no_such_file.wav", info));
    EXPECT_FALSE(ResolveSoundFile(".", info));
    ExpectUntouched(info);
}

// Writes the 20-byte signature ending in 0x1A, the header size and two fixed words, 26 bytes in
// all, padded with zeros up to headerSize, which must be at least 26. Then one sound block
// follows: type 1, a 24-bit length covering the rate and pack bytes plus the samples, the time
// constant, pack 0 and the samples, then a terminator. So the samples begin at headerSize + 6.
Bytes Voice(unsigned timeConstant, std::size_t samples, unsigned headerSize = 26) {
    Bytes voc;
    voc.Text("Creative Voice File").U8(0x1A).Le16(headerSize).Le16(0x010A).Le16(0x1129);
    voc.Fill(headerSize - 26, 0);
    voc.U8(1).Le24(static_cast<unsigned>(samples + 2)).U8(timeConstant).U8(0);
    voc.Append(SampleData(samples));
    voc.U8(0);  // terminator block
    return voc;
}

TEST(SoundFile, RecognisedVoiceFiles) {
    struct Case {
        unsigned timeConstant;
        std::size_t samples;
        unsigned headerSize;
        double rate;
    };
    // The expected rates are 1000000 / (256 − time constant), truncated: 166 gives 1000000 / 90 =
    // 11111, 0 gives 3906, 131 gives 8000 and 255 gives the full 1000000.
    for (const Case& c : {Case{166, 100, 26, 11111}, Case{0, 3, 26, 3906}, Case{156, 1, 26, 10000},
                          Case{255, 0, 26, 1000000}, Case{131, 50, 32, 8000}}) {
        SCOPED_TRACE(c.timeConstant);
        const std::string name = Voice(c.timeConstant, c.samples, c.headerSize).WriteTo("ok.voc");
        SoundFileInfo info = Untouched();
        ASSERT_TRUE(ResolveSoundFile(name, info));
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.bytesPerSample, 1);
        EXPECT_EQ(info.channels, 1);
        EXPECT_TRUE(info.isUnsigned);
        // The block's type byte and 24-bit length, then the rate and pack bytes, come before the
        // samples.
        EXPECT_EQ(info.dataOffset, c.headerSize + 6);
        EXPECT_EQ(info.dataLength, c.samples);
    }
}

TEST(SoundFile, UnrecognisedVoiceFiles) {
    // Byte 26 is the type of the first block, just after the 26-byte header; 3 makes it something
    // other than sound data.
    Bytes silenceFirst = Voice(166, 10);
    silenceFirst[26] = 3;
    // Byte 20 is the low byte of the header size; 255 points past the end of the 43-byte file.
    Bytes headerPastEnd = Voice(166, 10);
    headerPastEnd[20] = 0xFF;
    // Byte 27 is the low byte of the block length, 12 for ten samples. Adding 2 makes the block
    // end at 26 + 4 + 14 = 44 in a 43-byte file.
    Bytes blockPastEnd = Voice(166, 10);
    blockPastEnd[27] += 2;  // one more byte than the file holds, after the terminator
    Bytes blockTooShort = Voice(166, 10);
    blockTooShort[27] = 1;  // cannot even hold the rate and pack bytes
    // The 30-byte prefix keeps the block's type and length but loses the rate and pack bytes; the
    // 20-byte prefix keeps only the signature.
    const std::vector<Rejected> cases = {
        {"first block not sound data", silenceFirst},
        {"header size past the end", headerPastEnd},
        {"block longer than the file", blockPastEnd},
        {"block length below 2", blockTooShort},
        {"cut inside the block header", Voice(166, 10).Prefix(30)},
        {"signature only", Voice(166, 10).Prefix(20)},
    };
    for (const Rejected& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.file.WriteTo("rejected.voc");
        SoundFileInfo info = Untouched();
        EXPECT_FALSE(ResolveSoundFile(name, info));
        ExpectUntouched(info);
    }
}

// Every proper prefix of a valid file is damaged: none may be recognised,
// and none may make a reader look outside what it read (the sanitizer build
// watches that).
TEST(SoundFile, EveryTruncationIsRejected) {
    const Bytes wave = Riff(Bytes()
                                .Chunk("fmt ", Format(2, 44100, 2, 2))
                                .Chunk("LIST", Bytes().Text("INFO"))
                                .Chunk("data", SampleData(16)));
    // The whole file is 49 bytes. The assert below shows that the 48 bytes left without the
    // terminator are still accepted, so only cuts shorter than that test truncation.
    const Bytes voice = Voice(166, 16).Prefix(Voice(166, 16).Size() - 1);  // drop the terminator
    for (const Bytes* file : {&wave, &voice}) {
        SoundFileInfo info;
        // Both files must be accepted whole, so each rejection in the inner loop comes from the
        // cut alone.
        ASSERT_TRUE(ResolveSoundFile(file->WriteTo("whole.snd"), info));
        for (std::size_t length = 0; length < file->Size(); ++length) {
            SoundFileInfo cut = Untouched();
            EXPECT_FALSE(ResolveSoundFile(file->Prefix(length).WriteTo("cut.snd"), cut)) << length;
            ExpectUntouched(cut);
        }
    }
}

// Random damage to valid files: whenever a file is still recognised, what it
// yields is usable as it stands (a supported width, at least one channel,
// and sample data wholly inside the file).
TEST(SoundFile, DamagedFilesNeverPointOutsideThemselves) {
    const Bytes wave = Riff(Bytes()
                                .Chunk("fmt ", Format(2, 22050, 2, 2))
                                .Chunk("LIST", Bytes().Text("INFOx"))
                                .Chunk("data", SampleData(24)));
    const Bytes voice = Voice(166, 24);
    // The fixed seed makes every run damage the same bytes, so a failure can be repeated.
    std::uint32_t seed = 99;
    auto random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    int recognised = 0;
    for (const Bytes* original : {&wave, &voice}) {
        for (int round = 0; round < 500; ++round) {
            Bytes file = *original;
            // One to three bytes are overwritten per round, at positions below 64, or anywhere in
            // a file shorter than that.
            const unsigned changes = 1 + random() % 3;
            for (unsigned k = 0; k < changes; ++k) {
                // Damage the headers more often than the samples.
                file[random() % std::min<std::size_t>(file.Size(), 64)] = random() & 0xFF;
            }
            SoundFileInfo info;
            // Rejection is always acceptable here; only the files that are recognised have their
            // fields checked.
            if (!ResolveSoundFile(file.WriteTo("damaged.snd"), info)) continue;
            ++recognised;
            ASSERT_TRUE(info.bytesPerSample == 1 || info.bytesPerSample == 2);
            ASSERT_GE(info.channels, 1);
            // The sum is taken in 64 bits, so that an offset near 2^32 plus a length cannot wrap
            // to a small value and pass.
            ASSERT_LE(std::uint64_t{info.dataOffset} + info.dataLength, file.Size());
        }
    }
    // This guards against a run in which every damaged file was rejected, which would leave the
    // checks above untested.
    EXPECT_GT(recognised, 0);
}

}  // namespace
}  // namespace vard
