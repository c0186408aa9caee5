// The sound file writer: batches of at most 0.1 s or 64 KiB, a WAV header
// that matches the data after every batch and after a failure, and the
// switch to RF64 (seen with a lowered limit instead of 4 GiB of data).
#include "vard/engine/sound_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace vard {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Gives each test its own directory under the working directory, named after the test. Repeated
// calls in one test return the same path.
fs::path Scratch(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::current_path() / (std::string("writer_") + info->name());
    fs::create_directories(dir);
    return dir / name;
}

// Reads a little-endian value of the given width from its highest byte down. at() throws on a
// short file instead of reading past its end.
std::uint64_t Le(const Bytes& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    return v;
}

std::string Id(const Bytes& b, std::size_t at) {
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

// The i / 251 term stops the bytes repeating every 256, so moved or reordered data shows up in a
// comparison.
Bytes Pattern(std::size_t count) {
    Bytes b(count);
    for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return b;
}

SoundFormat Format(std::uint32_t rate, std::uint16_t channels, bool wav) {
    SoundFormat f;
    f.sampleRate = rate;
    f.channels = channels;
    f.bytesPerSample = 2;
    f.wav = wav;
    return f;
}

TEST(SoundWriter, WritesInBatchesOfATenthOfASecondOrSixtyFourKilobytes) {
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
        std::size_t batch;
    };
    for (const Case& c : {Case{8000, 1, 1600}, Case{44100, 2, 17640}, Case{192000, 2, 65536}}) {
        const fs::path path = Scratch("batch.raw");
        auto writer = SoundWriter::Create(path.string());
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writer->Begin(Format(c.rate, c.channels, false)));
        const Bytes data = Pattern(c.batch + 100);
        // Four bytes short of a batch, so nothing reaches the file yet.
        ASSERT_TRUE(writer->Append(data.data(), c.batch - 4));
        EXPECT_EQ(fs::file_size(path), 0u) << c.rate;
        // Crossing the batch size writes everything held, all batch + 100 bytes.
        ASSERT_TRUE(writer->Append(data.data() + c.batch - 4, 104));
        EXPECT_EQ(fs::file_size(path), c.batch + 100) << c.rate;
        ASSERT_TRUE(writer->Close());
        EXPECT_EQ(test::FileBytes(path), data);
    }
}

TEST(SoundWriter, WavHeaderMatchesTheDataAfterEveryBatchAndAtTheEnd) {
    const fs::path path = Scratch("take.wav");
    auto writer = SoundWriter::Create(path.string());
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->Begin(Format(8000, 1, true)));
    const Bytes data = Pattern(5000);
    // Appends of 250 bytes against batches of 1600, so the header is checked both after writes and
    // after appends that only buffered.
    for (std::size_t at = 0; at < data.size(); at += 250) {
        ASSERT_TRUE(writer->Append(data.data() + at, 250));
        const Bytes b = test::FileBytes(path);
        ASSERT_EQ(Le(b, 4, 4), b.size() - 8) << at;
        ASSERT_EQ(Le(b, 40, 4), b.size() - 44) << at;
    }
    ASSERT_TRUE(writer->Close());
    const Bytes b = test::FileBytes(path);
    ASSERT_EQ(b.size(), 44u + data.size());
    EXPECT_EQ(Id(b, 0) + Id(b, 8) + Id(b, 12) + Id(b, 36), "RIFFWAVEfmt data");
    EXPECT_EQ(Bytes(b.begin() + 44, b.end()), data);
}

TEST(SoundWriter, AWavPastTheRiffLimitBecomesRf64WithItsDataIntact) {
    const fs::path path = Scratch("long.wav");
    auto writer = SoundWriter::Create(path.string());
    ASSERT_NE(writer, nullptr);
    // With the limit lowered to 5000 bytes of data, the switch to RF64 comes within 8000 bytes.
    writer->SetRiffDataLimit(5000);
    ASSERT_TRUE(writer->Begin(Format(8000, 1, true)));  // batches of 1600 bytes
    const Bytes data = Pattern(8000);
    for (std::size_t at = 0; at < data.size(); at += 400) {
        ASSERT_TRUE(writer->Append(data.data() + at, 400));
        const Bytes b = test::FileBytes(path);
        // Plain RIFF, or RF64 whose 64-bit sizes match the file.
        if (Id(b, 0) == "RIFF") {
            ASSERT_EQ(Le(b, 40, 4), b.size() - 44);
        } else {
            // In RF64 the data size is the 64-bit field in ds64, and the data starts after an
            // 80-byte header.
            ASSERT_EQ(Le(b, 28, 8), b.size() - 80);
        }
    }
    ASSERT_TRUE(writer->Close());
    EXPECT_TRUE(writer->isRf64());
    const Bytes b = test::FileBytes(path);
    ASSERT_EQ(b.size(), 80u + data.size());
    EXPECT_EQ(Id(b, 0), "RF64");
    // 0xFFFFFFFF in the 32-bit size fields sends readers to the 64-bit sizes in ds64.
    EXPECT_EQ(Le(b, 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Id(b, 8) + Id(b, 12), "WAVEds64");
    EXPECT_EQ(Le(b, 16, 4), 28u);
    EXPECT_EQ(Le(b, 20, 8), b.size() - 8);     // RIFF size
    EXPECT_EQ(Le(b, 28, 8), data.size());      // data size
    // Mono 16-bit, so frames are data bytes / 2.
    EXPECT_EQ(Le(b, 36, 8), data.size() / 2);  // frames
    EXPECT_EQ(Le(b, 44, 4), 0u);               // no table
    EXPECT_EQ(Id(b, 48), "fmt ");
    EXPECT_EQ(Le(b, 52, 4), 16u);
    EXPECT_EQ(Le(b, 60, 4), 8000u);
    EXPECT_EQ(Id(b, 72), "data");
    EXPECT_EQ(Le(b, 76, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Bytes(b.begin() + 80, b.end()), data) << "the data moved behind ds64 in order";
}

TEST(SoundWriter, AFailedWriteIsReportedAndKeepsAHeaderThatMatchesTheFile) {
    {
        auto full = SoundWriter::Create("/dev/full");
        if (!full) GTEST_SKIP() << "no /dev/full here";
        ASSERT_TRUE(full->Begin(Format(8000, 1, false)));
        const Bytes data = Pattern(2000);
        // 2000 bytes exceed the 1600-byte batch, so a write to the full device is attempted and
        // fails.
        EXPECT_FALSE(full->Append(data.data(), data.size()));
        EXPECT_TRUE(full->failed());
        // The writer that failed first is recorded; once it is destroyed, FirstFailed returns null
        // again.
        EXPECT_EQ(SoundWriter::FirstFailed(), full.get());
        // After a failure, even an append small enough only to buffer is refused.
        EXPECT_FALSE(full->Append(data.data(), 2));
        EXPECT_FALSE(full->Close());
    }
    EXPECT_EQ(SoundWriter::FirstFailed(), nullptr);

    // A file-size limit of 3001 bytes stops a stereo WAV inside a frame.
    const fs::path path = Scratch("limited.wav");
    // Forking confines the file-size limit to the child process.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Ignoring SIGXFSZ makes a write past the limit return an error instead of ending the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        // 3001 bytes leave 2957 for data after the 44-byte header, which is not a whole number of
        // 4-byte stereo frames.
        rlimit limit{3001, 3001};
        setrlimit(RLIMIT_FSIZE, &limit);
        auto writer = SoundWriter::Create(path.string());
        if (!writer || !writer->Begin(Format(8000, 2, true))) _exit(2);
        const Bytes data = Pattern(8000);
        bool ok = true;
        for (std::size_t at = 0; ok && at < data.size(); at += 500)
            ok = writer->Append(data.data() + at, 500);
        // The child exits 0 only if an append failed, the writer reports failure, and Close fails
        // too.
        _exit(!ok && writer->failed() && !writer->Close() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const Bytes b = test::FileBytes(path);
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(Le(b, 40, 4), b.size() - 44);
    EXPECT_EQ(Le(b, 4, 4), b.size() - 8);
    EXPECT_EQ((b.size() - 44) % 4, 0u) << "whole frames only";
    EXPECT_GT(b.size(), 44u);
    const Bytes expected = Pattern(8000);
    // The bytes that were kept are a prefix of what was appended.
    EXPECT_TRUE(std::equal(b.begin() + 44, b.end(), expected.begin()));
}

}  // namespace
}  // namespace vard
