// The buffers a device holds between hand-over and completion, shared by the
// PortAudio driver (whose callback consumes them on the audio thread) and the
// simulated driver (which consumes them as its virtual clock moves). One side
// queues, the other plays or records; neither allocates nor locks.
#pragma once

#include <atomic>
#include <cstdint>

#include "vard/audio/audio_driver.h"

namespace vard {

class BufferQueue {
  public:
    // blockAlign: bytes per frame; silence: the byte value of a silent sample.
    BufferQueue(std::uint16_t blockAlign, std::uint8_t silence);

    // Program side. False when the header is not prepared or the queue is
    // full.
    std::uint16_t Queue(WaveHeader& header, WaveDirection direction);

    // Device side. Play writes frames of sound to out (silence where nothing
    // is queued or while paused) and answers how many came from buffers.
    // Record stores frames into queued buffers and answers how many found one.
    std::uint32_t Play(std::uint8_t* out, std::uint32_t frames);
    std::uint32_t Record(const std::uint8_t* in, std::uint32_t frames);

    // Only while the device side is idle: hand back a partly recorded buffer,
    // or every queued buffer.
    void FinishPartial();
    void ReturnAll();

    // Frames still missing before the oldest queued buffer is done; 0 when
    // nothing is queued.
    std::uint32_t FramesToNextDone() const;
    bool Empty() const;

    std::uint32_t Position() const { return static_cast<std::uint32_t>(position_.load()); }
    void ResetPosition() { position_.store(0); }
    void SetPaused(bool paused) { paused_.store(paused); }
    bool Paused() const { return paused_.load(); }

    // Output: dry spells between the first hand-over and the next reset.
    // Input: recordings that found no buffer.
    DeviceTrouble Trouble() const { return {troubleEpisodes_.load(), troubleFrames_.load()}; }

  private:
    static constexpr std::uint32_t kSlots = 16;

    WaveHeader* Front() const;
    void PopDone(WaveHeader* header);

    WaveHeader* slots_[kSlots] = {};
    std::atomic<std::uint32_t> head_{0};    // next to consume (device side)
    std::atomic<std::uint32_t> tail_{0};    // next free (program side)
    std::atomic<std::uint32_t> offset_{0};  // bytes of the front buffer already used
    std::atomic<std::uint64_t> position_{0};
    std::atomic<bool> paused_{false};
    // Output only: a buffer was handed over since the last reset, so running
    // dry now means the program is late.
    std::atomic<bool> primed_{false};
    bool dry_ = false;  // the last call ran dry or lost sound; device side only
    std::atomic<std::uint32_t> troubleEpisodes_{0};
    std::atomic<std::uint64_t> troubleFrames_{0};
    std::uint16_t blockAlign_;
    std::uint8_t silence_;
};

// A device whose buffers travel through a BufferQueue: queueing, pausing and
// the sample clock are the queue's; the rest is the device's own.
class QueuedWaveDevice : public WaveDevice {
  public:
    QueuedWaveDevice(WaveDirection direction, const WaveFormat& format)
        : direction_(direction), queue_(format.blockAlign, format.bitsPerSample == 8 ? 0x80 : 0) {}

    std::uint16_t Queue(WaveHeader& header) override { return queue_.Queue(header, direction_); }
    std::uint16_t Pause() override {
        queue_.SetPaused(true);
        return kWaveOk;
    }
    std::uint16_t Restart() override {
        queue_.SetPaused(false);
        return kWaveOk;
    }
    std::uint32_t Position() override { return queue_.Position(); }
    DeviceTrouble Trouble() const override { return queue_.Trouble(); }

  protected:
    WaveDirection direction_;
    BufferQueue queue_;
};

}  // namespace vard
