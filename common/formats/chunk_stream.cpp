// Buffered file reading and the RIFF-style chunk walk. The walk never returns
// a chunk that reaches past the end of the file, so a caller may read a whole
// chunk once it has its header.
#include "common/formats/chunk_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace common {

// A size of 0 becomes 1, so Fill can always read at least one byte and Read's loop always
// advances.
ChunkStream::ChunkStream(bool bigEndian, std::size_t bufferSize)
    : bigEndian_(bigEndian),
      bufferSize_(bufferSize == 0 ? 1 : bufferSize),
      buffer_(new std::uint8_t[bufferSize_]) {}

ChunkStream::~ChunkStream() {
    Close();
}

bool ChunkStream::Open(const std::string& name) {
    // Any earlier file is closed and the status and positions are reset, so a stream that failed
    // can be opened again.
    Close();
    status_ = kStreamOk;
    position_ = size_ = bufferStart_ = 0;
    bufferFill_ = 0;
    // Without O_NONBLOCK, opening a named pipe would wait for a writer for
    // ever, before its type could be seen. Directories open on some systems;
    // pipes and devices have no size.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    // A failed fstat or a file that is not regular closes the descriptor and leaves file_ null,
    // which the check below reports as kStreamOpenError.
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
    } else if (fd >= 0) {
        file_ = fdopen(fd, "rb");
        // No FILE owns the descriptor when fdopen fails, so it is closed here.
        if (file_ == nullptr) ::close(fd);
    }
    if (file_ == nullptr) {
        status_ = kStreamOpenError;
        return false;
    }
    // The size is taken once; every later read and seek is bounded by it.
    size_ = static_cast<std::uint64_t>(info.st_size);
    return true;
}

void ChunkStream::Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

bool ChunkStream::Fill() {
    bufferStart_ = position_;
    // The fill count is cleared before the seek, so a failed seek leaves an empty buffer that Read
    // treats as a miss.
    bufferFill_ = 0;
    if (fseeko(file_, static_cast<off_t>(position_), SEEK_SET) != 0) return false;
    bufferFill_ = std::fread(buffer_.get(), 1, bufferSize_, file_);
    return bufferFill_ > 0;
}

bool ChunkStream::Read(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    // Reading with no open file counts as a read error.
    if (status_ == kStreamOk && file_ == nullptr) status_ = kStreamReadError;
    while (status_ == kStreamOk && done < count) {
        const bool inBuffer = position_ >= bufferStart_ && position_ < bufferStart_ + bufferFill_;
        // The buffer is refilled only when position_ lies outside it: with 2048 bytes buffered
        // from 0, a read at 2050 refills from 2050; a position at or past size_ fails without
        // touching the file.
        if (!inBuffer && (position_ >= size_ || !Fill())) {
            status_ = kStreamReadError;
            break;
        }
        const std::size_t at = static_cast<std::size_t>(position_ - bufferStart_);
        // at is below bufferFill_ here, so take is at least 1.
        const std::size_t take = std::min(count - done, bufferFill_ - at);
        std::memcpy(out + done, buffer_.get() + at, take);
        done += take;
        position_ += take;
    }
    if (done < count) std::memset(out + done, 0, count - done);
    return done == count;
}

std::uint8_t ChunkStream::ReadByte() {
    std::uint8_t byte = 0;
    Read(&byte, 1);
    return byte;
}

bool ChunkStream::Seek(std::uint64_t position) {
    if (status_ != kStreamOk) return false;
    // A position equal to the size is allowed: it is the end of the file.
    if (file_ == nullptr || position > size_) {
        status_ = kStreamSeekError;
        return false;
    }
    position_ = position;
    return true;
}

bool ChunkIdIs(const ChunkHeader& header, const char (&id)[5]) {
    return std::memcmp(header.id, id, 4) == 0;
}

bool ReadChunkHeader(ChunkStream& stream, ChunkHeader& header) {
    if (!stream.Ok() || stream.GetPos() >= stream.GetSize()) return false;
    std::uint8_t bytes[8];
    if (!stream.Read(bytes, sizeof bytes)) return false;
    std::memcpy(header.id, bytes, 4);
    // Bytes 00 00 01 00 give 256 when big-endian and 65536 when little-endian.
    if (stream.BigEndian()) {
        header.size = (std::uint32_t{bytes[4]} << 24) | (std::uint32_t{bytes[5]} << 16) |
                      (std::uint32_t{bytes[6]} << 8) | std::uint32_t{bytes[7]};
    } else {
        header.size = std::uint32_t{bytes[4]} | (std::uint32_t{bytes[5]} << 8) |
                      (std::uint32_t{bytes[6]} << 16) | (std::uint32_t{bytes[7]} << 24);
    }
    header.dataStart = stream.GetPos();
    // Cannot underflow: the 8 bytes were read, so dataStart is at most the size. With 100 bytes
    // and dataStart 8, a size of 92 passes and 93 fails.
    return stream.GetSize() - header.dataStart >= header.size;
}

bool SkipChunk(ChunkStream& stream, const ChunkHeader& header) {
    return stream.Seek(header.dataStart + header.size);
}

bool FindChunk(ChunkStream& stream, ChunkHeader& header) {
    ChunkHeader next;
    while (ReadChunkHeader(stream, next)) {
        if (std::memcmp(next.id, header.id, 4) == 0) {
            // header changes only on a match, so after a failed search it still names the wanted
            // chunk.
            header = next;
            return true;
        }
        if (!SkipChunk(stream, next)) return false;
    }
    return false;
}

bool ReadChunkData(ChunkStream& stream, const ChunkHeader& header, void* buffer,
                   std::size_t maxBytes) {
    std::memset(buffer, 0, maxBytes);
    // A 10-byte chunk read with maxBytes 16 leaves 6 zero bytes; a 40-byte chunk yields 16 bytes,
    // and the skip passes the other 24.
    const std::size_t count = std::min<std::uint64_t>(header.size, maxBytes);
    const bool ok = stream.Read(buffer, count);
    SkipChunk(stream, header);
    return ok;
}

}  // namespace common
