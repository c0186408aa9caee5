// The decoder behind the WAV and Creative Voice readers: 24- and 32-bit
// integer and float WAV and AIFF built byte by byte here, FLAC and Ogg
// Vorbis written through libsndfile; every one reads back as 16-bit frames
// at its own rate, from the start or after a seek to any byte. Files it
// cannot read are described by what their header says.
#include "vard/audio/decoded_sound.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/byte_builder.h"
#include "vard/audio/sound_file.h"

namespace vard {
namespace {

using vard::testing::Bytes;

constexpr int kFrames = 5000;  // more than one window of the decoder

// A sine and a slower ramp, as reals of -1 ... 1 (channel 1 reaches 1.25 for
// float files, which must clip).
double Signal(int frame, int channel) {
    // Channel 0 is a sine of amplitude 0.7 that repeats about every 126 frames, since 2π / 0.05 ≈
    // 125.7.
    if (channel == 0) return 0.7 * std::sin(frame * 0.05);
    // Channel 1 rises by 0.002 a frame, from -1.0 at frame 0 to 0.998 at frame 999, then starts
    // again; frame 500 gives 0.0.
    return -1.0 + 2.0 * (frame % 1000) / 1000.0;
}

// Rounds half up on the 16-bit scale and clamps to the int16 range. For example, -1.0 gives
// exactly -32768, and the float file's 0.998 × 1.25 gives 40894, which clamps to 32767.
std::int16_t Expected16(double v) {
    const double s = std::floor(v * 32768.0 + 0.5);
    return static_cast<std::int16_t>(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
}

// Builds a RIFF WAVE file with a fmt chunk and a data chunk, calling put once for each sample of
// each frame. The tag goes into the header unchanged, so the same builder makes the compressed
// case in the second test.
Bytes Wave(std::uint16_t tag, std::uint16_t bits, int channels, std::uint32_t rate,
           const std::function<void(Bytes&, double)>& put) {
    Bytes data;
    for (int f = 0; f < kFrames; ++f)
        for (int c = 0; c < channels; ++c) put(data, Signal(f, c));
    // For example, 2 channels of 32 bits give a block of 8 bytes and a byte rate of 8000 × 8 =
    // 64000.
    const unsigned block = static_cast<unsigned>(channels) * bits / 8;
    Bytes fmt;
    fmt.Le16(tag)
        .Le16(static_cast<unsigned>(channels))
        .Le32(rate)
        .Le32(rate * block)
        .Le16(block)
        .Le16(bits);
    Bytes body;
    body.Text("WAVE").Chunk("fmt ", fmt).Chunk("data", data);
    return Bytes().Chunk("RIFF", body);
}

// Scales by 2^(bits-1) and floors, clamping only at the top; at 16 bits, 1.0 gives 32768, which
// becomes 32767. Flooring here and rounding in Expected16 can differ by one step, so the lossless
// cases allow a tolerance of 1.
std::int32_t Integer(double v, int bits) {
    const double full = std::ldexp(1.0, bits - 1);
    const double s = std::floor(v * full);
    return static_cast<std::int32_t>(s >= full ? full - 1 : s);
}

// 16-bit big-endian AIFF; the rate as an 80-bit extended number.
Bytes Aiff(int channels, std::uint32_t rate) {
    Bytes comm;
    comm.Be16(static_cast<unsigned>(channels)).Be32(kFrames).Be16(16);
    // The exponent is the index of the rate's highest set bit. For 44100 the loop stops at 15,
    // because 44100 >> 15 is 1.
    int exponent = 0;
    while ((rate >> exponent) > 1) ++exponent;
    // The biased exponent is 16383 + 15 = 16398 for 44100. Shifting the rate left by 16 puts its
    // top bit at bit 31 of the mantissa, and the low 32 mantissa bits are zero.
    comm.Be16(static_cast<unsigned>(16383 + exponent)).Be32(rate << (31 - exponent)).Be32(0);
    Bytes ssnd;
    // The SSND offset and block size are both zero, so the samples start right after them.
    ssnd.Be32(0).Be32(0);
    for (int f = 0; f < kFrames; ++f)
        for (int c = 0; c < channels; ++c)
            ssnd.Be16(static_cast<std::uint16_t>(Integer(Signal(f, c), 16)));
    Bytes body;
    body.Text("AIFF").Chunk("COMM", comm, true).Chunk("SSND", ssnd, true);
    return Bytes().Chunk("FORM", body, true);
}

// A file written by libsndfile itself, for the compressed formats.
std::string WriteCompressed(const std::string& name, int format, int channels, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(name.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return {};
    std::vector<double> frames;
    for (int i = 0; i < kFrames; ++i)
        for (int c = 0; c < channels; ++c) frames.push_back(Signal(i, c) * 0.99);
    sf_writef_double(f, frames.data(), kFrames);
    sf_close(f);
    return name;
}

// Reads until fread returns 0. With an odd chunk such as 777 bytes, 16-bit samples are split
// across reads, so the decoded stream must hand out half samples between calls.
std::vector<std::uint8_t> ReadAll(std::FILE* f, std::size_t chunk) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buffer(chunk);
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, chunk, f)) > 0)
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
    return out;
}

// make writes the file and returns its name. scale is what Signal was multiplied by. tolerance is
// the largest allowed absolute difference over all samples.
struct FormatCase {
    const char* name;
    std::function<std::string()> make;
    int channels;
    std::uint32_t rate;
    double scale;   // of the signal written
    int tolerance;  // in 16-bit steps; lossy formats differ a little
};

TEST(DecodedSoundTest, EveryFormatReadsBackAsSixteenBitFramesAtItsRate) {
    const FormatCase cases[] = {
        {"24-bit WAV",
         [] {
             return Wave(1, 24, 1, 11025,
                         [](Bytes& b, double v) {
                             b.Le24(static_cast<std::uint32_t>(Integer(v, 24)));
                         })
                 .WriteTo("d24.wav");
         },
         1, 11025, 1.0, 1},
        {"32-bit WAV",
         [] {
             return Wave(1, 32, 2, 8000,
                         [](Bytes& b, double v) {
                             b.Le32(static_cast<std::uint32_t>(Integer(v, 32)));
                         })
                 .WriteTo("d32.wav");
         },
         2, 8000, 1.0, 1},
        {"float WAV",
         [] {
             return Wave(3, 32, 2, 22050,
                         [](Bytes& b, double v) {
                             float f = static_cast<float>(v * 1.25);
                             std::uint32_t u;
                             std::memcpy(&u, &f, 4);
                             b.Le32(u);
                         })
                 .WriteTo("f32.wav");
         },
         2, 22050, 1.25, 1},
        {"AIFF", [] { return Aiff(2, 44100).WriteTo("d16.aiff"); }, 2, 44100, 1.0, 1},
        {"FLAC",
         [] { return WriteCompressed("d.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 16000); }, 2,
         16000, 0.99, 1},
        {"Ogg Vorbis",
         [] { return WriteCompressed("d.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 22050); }, 1,
         22050, 0.99, 1200},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.make();
        ASSERT_FALSE(name.empty());
        SoundFileInfo plain;
        EXPECT_FALSE(ResolveSoundFile(name, plain)) << "the plain readers come first";
        DecodedSoundInfo info;
        ASSERT_TRUE(ProbeDecodedSound(name, info));
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.frames, static_cast<std::uint64_t>(kFrames));

        std::FILE* f = OpenDecodedSound(name);
        ASSERT_NE(f, nullptr);
        const std::vector<std::uint8_t> all = ReadAll(f, 777);  // odd pieces
        // The decoded length is frames × channels × 2 bytes; a stereo file gives 5000 × 2 × 2 =
        // 20000.
        ASSERT_EQ(all.size(), info.Bytes());
        int worst = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            for (int ch = 0; ch < c.channels; ++ch) {
                // The byte index of a 16-bit sample in interleaved frames; frame 3, channel 1 of a
                // stereo file starts at 2 × (3 × 2 + 1) = 14.
                const std::size_t at = 2u * (static_cast<std::size_t>(frame) * c.channels + ch);
                const auto got = static_cast<std::int16_t>(all[at] | all[at + 1] << 8);
                const int want = Expected16(Signal(frame, ch) * c.scale);
                worst = std::max(worst, std::abs(got - want));
            }
        }
        EXPECT_LE(worst, c.tolerance);

        // Seeks go anywhere, odd bytes and the end included, backwards too.
        for (long to : {static_cast<long>(all.size()) - 3, 9001L, 1L, 0L}) {
            ASSERT_EQ(std::fseek(f, to, SEEK_SET), 0);
            std::uint8_t piece[5] = {};
            const std::size_t n = std::fread(piece, 1, 5, f);
            // Near the end fewer bytes remain. Seeking to size - 3 returns 3 bytes; 9001 lies
            // inside even the mono files, which are 10000 bytes long.
            ASSERT_EQ(n, std::min<std::size_t>(5, all.size() - static_cast<std::size_t>(to)));
            for (std::size_t k = 0; k < n; ++k)
                EXPECT_EQ(piece[k], all[static_cast<std::size_t>(to) + k]);
        }
        ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
        // The end position is the decoded 16-bit length, not the size of the file on disk.
        EXPECT_EQ(static_cast<std::uint64_t>(std::ftell(f)), info.Bytes());
        std::fclose(f);
    }
}

TEST(DecodedSoundTest, FilesNothingReadsAreDescribedByTheirHeader) {
    // Format tag 2 with 4-bit samples is reported as compressed data, by its tag.
    const Bytes adpcm = Wave(2, 4, 1, 8000, [](Bytes& b, double) { b.U8(0); });
    Bytes noData;
    // The fmt chunk describes 24-bit mono with a block of 3 bytes, but no data chunk follows.
    noData.Text("WAVE").Chunk("fmt ",
                              Bytes().Le16(1).Le16(1).Le32(8000).Le32(24000).Le16(3).Le16(24));
    struct Case {
        const char* name;
        Bytes bytes;
        const char* described;
    };
    const Case cases[] = {
        {"adpcm.wav", adpcm, "compressed data, format tag 0x0002"},
        {"nodata.wav", Bytes().Chunk("RIFF", noData), "24-bit data, no whole data chunk"},
        {"broken.aiff", Bytes().Text("FORM").Be32(4).Text("AIFC"),
         "an AIFF file that could not be decoded"},
        {"raw.pcm", Bytes().Fill(64, 0x11), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.bytes.WriteTo(c.name);
        DecodedSoundInfo info;
        EXPECT_FALSE(ProbeDecodedSound(c.name, info));
        EXPECT_EQ(OpenDecodedSound(c.name), nullptr);
        EXPECT_EQ(DescribeUnreadableSound(c.name), c.described);
    }
    EXPECT_EQ(DescribeUnreadableSound("no such file"), "");
    // What describes a readable file, for the message of one given an
    // explicit format it does not have.
    Wave(1, 24, 1, 8000, [](Bytes& b, double) { b.Le24(0); }).WriteTo("ok24.wav");
    EXPECT_EQ(DescribeUnreadableSound("ok24.wav"), "24-bit data");
}

}  // namespace
}  // namespace vard
