// Buffer hand-over between the program and a device side. The program pushes
// headers at the tail, the device side takes them from the head; each index
// is written by one side only, so atomics with acquire and release suffice.
#include "vard/audio/buffer_queue.h"

#include <algorithm>
#include <cstring>

namespace vard {

// A block alignment of 0 is taken as 1, so the divisions by blockAlign_ in Play, Record and
// FramesToNextDone never divide by zero.
BufferQueue::BufferQueue(std::uint16_t blockAlign, std::uint8_t silence)
    : blockAlign_(blockAlign == 0 ? 1 : blockAlign), silence_(silence) {}

std::uint16_t BufferQueue::Queue(WaveHeader& header, WaveDirection direction) {
    if ((header.flags.load() & kHeaderPrepared) == 0) return kWaveUnprepared;
    const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
    // The indices run freely and wrap at 2^32; the unsigned difference is still the count in
    // flight (head 0xFFFFFFFE, tail 3 gives 5), and with kSlots headers already queued the new one
    // is refused.
    if (tail - head_.load(std::memory_order_acquire) >= kSlots) return kWaveError;
    if (direction == WaveDirection::Input) header.bytesRecorded.store(0);
    // The flags, and for input the zeroed count, are written before the slot and tail_, so the
    // release store of tail_ publishes them to the device side together with the header.
    header.flags.store((header.flags.load() & ~kHeaderDone) | kHeaderQueued,
                       std::memory_order_release);
    // The slot is filled before tail_ moves; Front reads a slot only after its acquire load of
    // tail_ shows it.
    slots_[tail % kSlots] = &header;
    tail_.store(tail + 1, std::memory_order_release);
    // Only output marks the queue primed, which is what lets Play count a later shortfall as
    // trouble.
    if (direction == WaveDirection::Output) primed_.store(true, std::memory_order_release);
    return kWaveOk;
}

WaveHeader* BufferQueue::Front() const {
    const std::uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return slots_[head % kSlots];
}

void BufferQueue::PopDone(WaveHeader* header) {
    // offset_ is cleared before head_ moves, so the next header is read from byte 0.
    offset_.store(0, std::memory_order_relaxed);
    // The release store of head_ frees the slot for Queue, whose acquire load of head_ sees it.
    head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    header->flags.store((header->flags.load() & ~kHeaderQueued) | kHeaderDone,
                        std::memory_order_release);
}

std::uint32_t BufferQueue::Play(std::uint8_t* out, std::uint32_t frames) {
    // Counts are in bytes: 256 frames with blockAlign 4 want 1024 bytes; 64-bit arithmetic keeps a
    // large request from wrapping.
    std::uint64_t want = std::uint64_t{frames} * blockAlign_;
    std::uint64_t played = 0;
    while (want > 0 && !paused_.load(std::memory_order_relaxed)) {
        WaveHeader* h = Front();
        if (h == nullptr) break;
        const std::uint32_t offset = offset_.load(std::memory_order_relaxed);
        // A header whose length is at or below the offset has 0 bytes left and is popped at once
        // by the test below.
        const std::uint32_t left = h->bufferLength > offset ? h->bufferLength - offset : 0;
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, want));
        // With a null out, buffers are still consumed and handed back, only nothing is copied.
        if (out != nullptr && n > 0) std::memcpy(out + played, h->data + offset, n);
        played += n;
        want -= n;
        // A header used to its end is handed back and the loop moves on; otherwise offset_ keeps
        // the partial position for the next call.
        if (offset + n >= h->bufferLength) {
            PopDone(h);
        } else {
            offset_.store(offset + n, std::memory_order_relaxed);
        }
    }
    // Bytes not filled from buffers, after the queue ran dry or while paused, get the silence
    // byte.
    if (out != nullptr && want > 0) std::memset(out + played, silence_, want);
    // Only whole frames count: 1022 bytes with blockAlign 4 give 255 frames.
    const std::uint32_t playedFrames = static_cast<std::uint32_t>(played / blockAlign_);
    // A shortfall is a dry spell only when not paused and a buffer has been queued since the last
    // reset.
    const bool dry = playedFrames < frames && !paused_.load(std::memory_order_relaxed) &&
                     primed_.load(std::memory_order_acquire);
    if (dry) {
        // A run of dry calls is one episode: only its first call adds to troubleEpisodes_, while
        // each adds its missing frames.
        if (!dry_) troubleEpisodes_.fetch_add(1, std::memory_order_relaxed);
        troubleFrames_.fetch_add(frames - playedFrames, std::memory_order_relaxed);
    }
    dry_ = dry;
    // The playback clock moves only by frames taken from buffers.
    position_.fetch_add(playedFrames, std::memory_order_relaxed);
    return playedFrames;
}

std::uint32_t BufferQueue::Record(const std::uint8_t* in, std::uint32_t frames) {
    std::uint64_t left = std::uint64_t{frames} * blockAlign_;
    std::uint64_t stored = 0;
    while (left > 0) {
        WaveHeader* h = Front();
        if (h == nullptr) break;
        const std::uint32_t have = h->bytesRecorded.load(std::memory_order_relaxed);
        const std::uint32_t room = h->bufferLength > have ? h->bufferLength - have : 0;
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(room, left));
        if (n > 0) {
            // With no input, silence is stored, so the buffer still fills and is returned.
            if (in != nullptr) {
                std::memcpy(h->data + have, in + stored, n);
            } else {
                std::memset(h->data + have, silence_, n);
            }
        }
        h->bytesRecorded.store(have + n, std::memory_order_relaxed);
        stored += n;
        left -= n;
        // A full buffer is handed back and the next queued one takes the rest of the frames.
        if (have + n >= h->bufferLength) PopDone(h);
    }
    // The recording clock runs whether or not a buffer was there to take the
    // frames.
    position_.fetch_add(frames, std::memory_order_relaxed);
    const std::uint32_t storedFrames = static_cast<std::uint32_t>(stored / blockAlign_);
    // For input every shortfall counts, with no primed or paused test.
    const bool lost = storedFrames < frames;
    if (lost) {
        if (!dry_) troubleEpisodes_.fetch_add(1, std::memory_order_relaxed);
        troubleFrames_.fetch_add(frames - storedFrames, std::memory_order_relaxed);
    }
    dry_ = lost;
    return storedFrames;
}

void BufferQueue::FinishPartial() {
    WaveHeader* h = Front();
    // An untouched front buffer stays queued; only one holding recorded bytes is handed back.
    if (h != nullptr && h->bytesRecorded.load() > 0) PopDone(h);
}

void BufferQueue::ReturnAll() {
    while (WaveHeader* h = Front()) PopDone(h);
    primed_.store(false, std::memory_order_release);
}

std::uint32_t BufferQueue::FramesToNextDone() const {
    WaveHeader* h = Front();
    if (h == nullptr) return 0;
    // Playback advances offset_ and recording advances bytesRecorded, so the larger one is what is
    // used in either direction.
    const std::uint32_t used = std::max(offset_.load(), h->bytesRecorded.load());
    const std::uint32_t left = h->bufferLength > used ? h->bufferLength - used : 0;
    // Rounded up to whole frames and never below 1: 10 bytes left with blockAlign 4 give 3, a full
    // buffer gives 1.
    return std::max<std::uint32_t>(1, (left + blockAlign_ - 1) / blockAlign_);
}

bool BufferQueue::Empty() const {
    return Front() == nullptr;
}

}  // namespace vard
