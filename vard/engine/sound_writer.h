// One output sound file: headerless PCM, or WAV whose header always matches
// the data on disk. Data is collected and written in batches (every 64 KiB
// or 0.1 s of sound at most), every write is checked, and a WAV that grows
// past 4 GiB turns into RF64 with a ds64 chunk. On Ctrl+C the batches still
// held are written before the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vard {

struct SoundFormat {
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 1;
    std::uint16_t bytesPerSample = 2;
    bool wav = false;
};

class SoundWriter {
  public:
    // Opens or creates the file, truncated only by Begin; nullptr when it
    // cannot be created.
    static std::unique_ptr<SoundWriter> Create(const std::string& name);
    // Takes over a descriptor open for reading and writing, written from its
    // start.
    static std::unique_ptr<SoundWriter> Adopt(int fd, const std::string& name);
    // Fixes the format and writes the first header; once, before any data.
    bool Begin(const SoundFormat& format);
    ~SoundWriter();
    SoundWriter(const SoundWriter&) = delete;
    SoundWriter& operator=(const SoundWriter&) = delete;

    // False once any write failed; the file then holds what was written
    // before, with a header that says so.
    bool Append(const void* bytes, std::size_t count);
    bool Flush();
    // Flushes and closes; further calls answer the same.
    bool Close();

    bool failed() const { return failed_; }
    const std::string& name() const { return name_; }
    std::uint64_t dataBytes() const { return flushed_ + used_; }
    bool isRf64() const { return rf64_; }

    // Data size past which the header becomes RF64. Lowered by tests so that
    // the switch can be seen without writing 4 GiB.
    static constexpr std::uint64_t kRiffDataLimit = 0xFFFFFFFFull - 36;
    void SetRiffDataLimit(std::uint64_t bytes) { riffLimit_ = bytes; }

    // The first writer that failed among those still open, or nullptr.
    static const SoundWriter* FirstFailed();

  private:
    SoundWriter(std::string name, int fd);
    bool WriteData(const std::uint8_t* bytes, std::size_t count);
    bool WriteHeader();
    bool ConvertToRf64();
    void Fail();
    // What the signal handler does for this writer: write what is held.
    void FlushOnInterrupt();

    friend bool FlushWritersOnInterrupt();

    std::string name_;
    SoundFormat format_;
    int fd_;
    bool seekable_;
    std::vector<std::uint8_t> buffer_;
    std::size_t used_ = 0;
    std::size_t batchBytes_ = 0;
    std::uint64_t flushed_ = 0;
    std::uint64_t riffLimit_ = kRiffDataLimit;
    std::uint32_t headerBytes_ = 0;
    bool begun_ = false;
    bool rf64_ = false;
    bool failed_ = false;
    bool closed_ = false;
    int slot_ = -1;
};

}  // namespace vard
