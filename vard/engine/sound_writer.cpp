// Batched, checked sound file output. Data goes to the file with positioned
// writes behind the header, then the header is rewritten, so the file is a
// valid WAV after every batch. A failed write stops the writer and leaves a
// header that describes exactly the whole frames on disk.
//
// Ctrl+C: the console's signal handler asks FlushWritersOnInterrupt to write
// what every open writer holds. A writer in the middle of an operation holds
// the handler off; the signal is raised again when the operation ends.
#include "vard/engine/sound_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "common/platform/interrupt_hook.h"

namespace vard {

namespace {

constexpr std::size_t kMaxBatchBytes = 64 * 1024;
constexpr std::uint32_t kWavHeaderBytes = 44;
constexpr std::uint32_t kRf64HeaderBytes = 80;
constexpr int kSlots = 64;

// Writers the signal handler may reach; a writer without a slot writes
// every batch at once instead.
std::atomic<SoundWriter*> slots[kSlots];
std::vector<SoundWriter*>& OpenWriters() {
    static std::vector<SoundWriter*> writers;
    return writers;
}

volatile std::sig_atomic_t busyDepth = 0;
volatile std::sig_atomic_t interruptWaiting = 0;

// Holds the interrupt handler off while a writer's state is changing.
struct Busy {
    Busy() { busyDepth = busyDepth + 1; }
    ~Busy() {
        busyDepth = busyDepth - 1;
        if (busyDepth == 0 && interruptWaiting != 0) {
            interruptWaiting = 0;
            std::raise(SIGINT);
        }
    }
};

void PutLe(std::uint8_t* p, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutId(std::uint8_t* p, const char* id) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(id[i]);
}

// Writes all of count bytes at offset (or just next, on a pipe); answers how
// many were written.
std::size_t WriteAt(int fd, const std::uint8_t* bytes, std::size_t count, std::uint64_t offset,
                    bool seekable) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n =
            seekable ? pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset + done))
                     : write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool ReadAt(int fd, std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool FlushWritersOnInterrupt() {
    if (busyDepth != 0) {
        interruptWaiting = 1;
        return false;
    }
    for (auto& slot : slots) {
        SoundWriter* writer = slot.load();
        if (writer != nullptr) writer->FlushOnInterrupt();
    }
    return true;
}

std::unique_ptr<SoundWriter> SoundWriter::Create(const std::string& name) {
    // Read access lets the data move for RF64; a file that only allows
    // writing is still written.
    // Nothing is truncated before Begin: a run refused while it is being
    // compiled leaves an existing file as it was.
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EACCES) fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    return Adopt(fd, name);
}

std::unique_ptr<SoundWriter> SoundWriter::Adopt(int fd, const std::string& name) {
    if (fd < 0) return nullptr;
    common::SetInterruptHook(&FlushWritersOnInterrupt);
    return std::unique_ptr<SoundWriter>(new SoundWriter(name, fd));
}

SoundWriter::SoundWriter(std::string name, int fd)
    : name_(std::move(name)), fd_(fd), seekable_(lseek(fd, 0, SEEK_CUR) != -1) {
    Busy busy;
    for (int i = 0; i < kSlots && slot_ < 0; ++i) {
        SoundWriter* expected = nullptr;
        if (slots[i].compare_exchange_strong(expected, this)) slot_ = i;
    }
    OpenWriters().push_back(this);
}

bool SoundWriter::Begin(const SoundFormat& format) {
    if (begun_ || failed_ || closed_) return !failed_;
    Busy busy;
    begun_ = true;
    format_ = format;
    struct stat st {};
    const bool regular = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && ftruncate(fd_, 0) != 0) {
        Fail();
        return false;
    }
    headerBytes_ = format.wav ? kWavHeaderBytes : 0;
    const std::size_t frameBytes =
        std::max<std::size_t>(1, std::size_t{format.channels} * format.bytesPerSample);
    // 0.1 s of sound, whole frames, at most 64 KiB; a writer the interrupt
    // handler cannot reach keeps nothing back.
    const std::size_t tenth = std::size_t{format.sampleRate} / 10 * frameBytes;
    batchBytes_ = slot_ < 0 ? 0 : std::clamp<std::size_t>(tenth, frameBytes, kMaxBatchBytes);
    buffer_.reserve(batchBytes_ + 1);
    if (format.wav && !WriteHeader()) {
        Fail();
        return false;
    }
    return true;
}

SoundWriter::~SoundWriter() {
    Close();
}

const SoundWriter* SoundWriter::FirstFailed() {
    for (const SoundWriter* w : OpenWriters())
        if (w->failed_) return w;
    return nullptr;
}

bool SoundWriter::Append(const void* bytes, std::size_t count) {
    if (failed_ || closed_) return false;
    Busy busy;
    if (buffer_.size() < used_ + count) buffer_.resize(used_ + count);
    std::copy_n(static_cast<const std::uint8_t*>(bytes), count, buffer_.data() + used_);
    used_ += count;
    if (used_ >= batchBytes_) return Flush();
    return true;
}

bool SoundWriter::Flush() {
    if (failed_ || closed_) return !failed_;
    Busy busy;
    if (used_ == 0) return true;
    // The switch happens while nothing held back could still cross the
    // limit, so the interrupt path never needs it.
    if (format_.wav && seekable_ && !rf64_ && flushed_ + used_ + batchBytes_ > riffLimit_ &&
        !ConvertToRf64())
        return false;
    const std::size_t count = used_;
    used_ = 0;
    if (!WriteData(buffer_.data(), count)) return false;
    if (format_.wav && !WriteHeader()) {
        Fail();
        return false;
    }
    return true;
}

bool SoundWriter::Close() {
    if (closed_) return !failed_;
    bool ok;
    {
        Busy busy;
        Flush();
        if (slot_ >= 0) slots[slot_].store(nullptr);
        slot_ = -1;
        ok = close(fd_) == 0 && !failed_;
        closed_ = true;
        failed_ = !ok;
    }
    auto& open = OpenWriters();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    return ok;
}

bool SoundWriter::WriteData(const std::uint8_t* bytes, std::size_t count) {
    const std::size_t written = WriteAt(fd_, bytes, count, headerBytes_ + flushed_, seekable_);
    flushed_ += written;
    if (written == count) return true;
    Fail();
    return false;
}

// Keeps only whole frames and a header that describes them.
void SoundWriter::Fail() {
    failed_ = true;
    used_ = 0;
    const std::uint64_t frameBytes =
        std::max<std::uint64_t>(1, std::uint64_t{format_.channels} * format_.bytesPerSample);
    flushed_ -= flushed_ % frameBytes;
    if (seekable_ && ftruncate(fd_, static_cast<off_t>(headerBytes_ + flushed_)) != 0) {
        // The file keeps a partial frame after its data; the header still
        // names only the whole ones.
    }
    if (format_.wav) WriteHeader();
}

bool SoundWriter::WriteHeader() {
    // A pipe gets one header, in front of the data, that leaves the length
    // open.
    if (!seekable_ && begun_ && flushed_ > 0) return true;
    const std::uint64_t sizeShown = seekable_ ? flushed_ : kRiffDataLimit;
    std::uint8_t h[kRf64HeaderBytes];
    const std::uint32_t blockAlign = std::uint32_t{format_.channels} * format_.bytesPerSample;
    std::uint8_t* fmt;
    if (rf64_) {
        PutId(h, "RF64");
        PutLe(h + 4, 0xFFFFFFFFu, 4);
        PutId(h + 8, "WAVE");
        PutId(h + 12, "ds64");
        PutLe(h + 16, 28, 4);
        PutLe(h + 20, flushed_ + kRf64HeaderBytes - 8, 8);
        PutLe(h + 28, flushed_, 8);
        PutLe(h + 36, blockAlign != 0 ? flushed_ / blockAlign : 0, 8);
        PutLe(h + 44, 0, 4);
        fmt = h + 48;
    } else {
        const std::uint64_t data = std::min<std::uint64_t>(sizeShown, kRiffDataLimit);
        PutId(h, "RIFF");
        PutLe(h + 4, data + kWavHeaderBytes - 8, 4);
        PutId(h + 8, "WAVE");
        fmt = h + 12;
    }
    PutId(fmt, "fmt ");
    PutLe(fmt + 4, 16, 4);
    PutLe(fmt + 8, 1, 2);
    PutLe(fmt + 10, format_.channels, 2);
    PutLe(fmt + 12, format_.sampleRate, 4);
    PutLe(fmt + 16, std::uint64_t{format_.sampleRate} * blockAlign, 4);
    PutLe(fmt + 20, blockAlign, 2);
    PutLe(fmt + 22, 8u * format_.bytesPerSample, 2);
    PutId(fmt + 24, "data");
    PutLe(fmt + 28, rf64_ ? 0xFFFFFFFFu : std::min<std::uint64_t>(sizeShown, kRiffDataLimit), 4);
    return WriteAt(fd_, h, headerBytes_, 0, seekable_) == headerBytes_;
}

// Makes room for the ds64 chunk: the data moves back by the difference of
// the two headers, last piece first so that nothing is overwritten unread.
bool SoundWriter::ConvertToRf64() {
    constexpr std::uint32_t shift = kRf64HeaderBytes - kWavHeaderBytes;
    std::vector<std::uint8_t> piece(1 << 20);
    std::uint64_t end = flushed_;
    while (end > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end, piece.size()));
        const std::uint64_t from = kWavHeaderBytes + end - n;
        if (!ReadAt(fd_, piece.data(), n, from) ||
            WriteAt(fd_, piece.data(), n, from + shift, true) != n) {
            Fail();
            return false;
        }
        end -= n;
    }
    rf64_ = true;
    headerBytes_ = kRf64HeaderBytes;
    if (!WriteHeader()) {
        Fail();
        return false;
    }
    return true;
}

void SoundWriter::FlushOnInterrupt() {
    if (failed_ || closed_ || used_ == 0) return;
    const std::size_t count = used_;
    used_ = 0;
    if (WriteData(buffer_.data(), count) && format_.wav) WriteHeader();
}

}  // namespace vard
