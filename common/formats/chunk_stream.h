// A buffered, read-only file stream and the chunk walker built on it. RIFF
// files (little-endian chunk sizes) and Standard MIDI Files (big-endian
// sizes) share it. Sizes read from a file are checked against the file's
// length before they are trusted, and once an operation fails the stream
// stays failed, so loops over hostile data always end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace common {

constexpr std::size_t kSoundFileBufferSize = 2048;
constexpr std::size_t kMidiFileBufferSize = 4096;

// Stream status values; 0 means all is well.
constexpr int kStreamOk = 0;
constexpr int kStreamOpenError = -1;
constexpr int kStreamReadError = -2;
constexpr int kStreamSeekError = -3;

class ChunkStream {
  public:
    ChunkStream(bool bigEndian, std::size_t bufferSize);
    ~ChunkStream();
    ChunkStream(const ChunkStream&) = delete;
    ChunkStream& operator=(const ChunkStream&) = delete;

    // Opens a file for reading; answers false (status kStreamOpenError) when
    // it cannot be opened or is not a regular, seekable file.
    bool Open(const std::string& name);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    // Reads count bytes. A short read sets the status and zero-fills the
    // rest of the buffer; after any failure nothing more is read.
    bool Read(void* buffer, std::size_t count);
    // Reads one byte; 0 once the stream has failed.
    std::uint8_t ReadByte();
    // Positions beyond the end of the file fail.
    bool Seek(std::uint64_t position);
    std::uint64_t GetPos() const { return position_; }
    std::uint64_t GetSize() const { return size_; }

    int Status() const { return status_; }
    void SetStatus(int status) { status_ = status; }
    bool Ok() const { return status_ == kStreamOk; }
    bool BigEndian() const { return bigEndian_; }

  private:
    bool Fill();

    std::FILE* file_ = nullptr;
    bool bigEndian_;
    std::size_t bufferSize_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint64_t bufferStart_ = 0;  // file position of buffer_[0]
    std::size_t bufferFill_ = 0;     // valid bytes in buffer_
    std::uint64_t position_ = 0;
    std::uint64_t size_ = 0;
    int status_ = kStreamOk;
};

struct ChunkHeader {
    char id[4];
    std::uint32_t size;       // in host order
    std::uint64_t dataStart;  // stream position of the chunk's first data byte
};

// True when the chunk id is the given four characters (case-sensitive).
bool ChunkIdIs(const ChunkHeader& header, const char (&id)[5]);

// Reads the next chunk header. False at the end of the file, after a read
// error, or when the chunk claims more bytes than the file holds.
bool ReadChunkHeader(ChunkStream& stream, ChunkHeader& header);
// Seeks to the byte right after the chunk's data (no alignment byte).
bool SkipChunk(ChunkStream& stream, const ChunkHeader& header);
// header.id names the wanted chunk; on success header is that chunk and the
// stream stands at its data.
bool FindChunk(ChunkStream& stream, ChunkHeader& header);
// Zero-fills maxBytes of buffer, reads up to maxBytes of the chunk's data
// into it and moves to the chunk's end. Answers whether the read succeeded.
bool ReadChunkData(ChunkStream& stream, const ChunkHeader& header, void* buffer,
                   std::size_t maxBytes);

}  // namespace common
