// The buffer hand-over shared by the PortAudio callback and the simulated
// devices, with the device side on a thread of its own as a sound library
// runs it: buffers come back done in the order they went out, each byte
// played once, and the sample clock counts exactly what was played.
#include "vard/audio/buffer_queue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace vard {
namespace {

TEST(BufferQueueTest, ADeviceThreadPlaysEveryQueuedBufferOnceInOrder) {
    constexpr std::uint32_t kFrameBytes = 4;
    constexpr std::uint32_t kBufferBytes = 64 * kFrameBytes;
    constexpr int kBlocks = 400;
    BufferQueue queue(kFrameBytes, 0);
    std::array<std::vector<std::uint8_t>, 8> memory;
    std::array<WaveHeader, 8> headers;
    for (int i = 0; i < 8; ++i) {
        memory[i].resize(kBufferBytes);
        headers[i].data = memory[i].data();
        headers[i].bufferLength = kBufferBytes;
        headers[i].flags.store(kHeaderPrepared | kHeaderDone);
    }

    std::vector<std::uint8_t> heard;
    std::atomic<bool> stop{false};
    std::thread device([&] {
        std::vector<std::uint8_t> out(37 * kFrameBytes);  // pieces of odd size
        while (!stop.load()) {
            const std::uint32_t played = queue.Play(out.data(), 37);
            heard.insert(heard.end(), out.begin(), out.begin() + played * kFrameBytes);
        }
        // What is still queued after the last block.
        while (!queue.Empty()) {
            const std::uint32_t played = queue.Play(out.data(), 37);
            heard.insert(heard.end(), out.begin(), out.begin() + played * kFrameBytes);
        }
    });

    std::vector<std::uint8_t> sent;
    for (int block = 0; block < kBlocks; ++block) {
        WaveHeader& h = headers[block % 8];
        while ((h.flags.load() & kHeaderDone) == 0) std::this_thread::yield();
        for (std::uint32_t i = 0; i < kBufferBytes; ++i)
            memory[block % 8][i] = static_cast<std::uint8_t>(block * 7 + i);
        sent.insert(sent.end(), memory[block % 8].begin(), memory[block % 8].end());
        ASSERT_EQ(queue.Queue(h, WaveDirection::Output), kWaveOk);
    }
    stop.store(true);
    device.join();
    EXPECT_EQ(heard, sent);
    EXPECT_EQ(queue.Position(), kBlocks * kBufferBytes / kFrameBytes);
    for (const WaveHeader& h : headers) EXPECT_NE(h.flags.load() & kHeaderDone, 0u);
}

TEST(BufferQueueTest, UnpreparedOrTooManyBuffersAreRefused) {
    BufferQueue queue(2, 0);
    std::vector<std::uint8_t> bytes(8);
    WaveHeader loose;
    loose.data = bytes.data();
    loose.bufferLength = 8;
    EXPECT_EQ(queue.Queue(loose, WaveDirection::Output), kWaveUnprepared);
    std::array<WaveHeader, 17> many;
    int accepted = 0;
    for (WaveHeader& h : many) {
        h.data = bytes.data();
        h.bufferLength = 8;
        h.flags.store(kHeaderPrepared);
        if (queue.Queue(h, WaveDirection::Output) == kWaveOk) ++accepted;
    }
    EXPECT_EQ(accepted, 16);
    EXPECT_EQ(many[16].flags.load() & kHeaderQueued, 0u);
    queue.ReturnAll();
    for (int i = 0; i < 16; ++i) EXPECT_NE(many[i].flags.load() & kHeaderDone, 0u) << i;
    EXPECT_TRUE(queue.Empty());
}

}  // namespace
}  // namespace vard
