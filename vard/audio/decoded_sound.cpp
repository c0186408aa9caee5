// The decoder is libsndfile; its frames reach the caller through a stream of
// our own (fopencookie), which turns byte reads and seeks into frame reads
// and seeks of the decoder. Samples are read as reals of -1 ... 1 and
// rounded to 16 bits, so 24- and 32-bit data keeps its top bits and float
// data its level.
#include "vard/audio/decoded_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "common/formats/chunk_stream.h"

#if VARD_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace vard {
namespace {

// Reads a little-endian 16-bit value, low byte first.
std::uint16_t Little16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// A channel count the nodes take.
constexpr int kMaxChannels = 255;

#if VARD_HAVE_SNDFILE

// The deleter closes the decoder handle whenever a Sndfile goes out of scope, early returns
// included.
struct SndfileCloser {
    void operator()(SNDFILE* f) const {
        if (f != nullptr) sf_close(f);
    }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

Sndfile OpenSndfile(const std::string& name, SF_INFO& info) {
    // The info block is zeroed before sf_open, as libsndfile expects for files it reads by their
    // own header.
    std::memset(&info, 0, sizeof info);
    Sndfile file(sf_open(name.c_str(), SFM_READ, &info));
    if (!file) return file;
    // No channels, more than kMaxChannels, a negative frame count or a rate that is not positive
    // (NaN included) refuse the file; returning an empty Sndfile closes the opened one on the way
    // out.
    if (info.channels < 1 || info.channels > kMaxChannels || info.frames < 0 ||
        !(info.samplerate > 0)) {
        return Sndfile();
    }
    // Every format reads as -1.0 ... 1.0 (float data as it is stored).
    sf_command(file.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    return file;
}

// Rounded to the nearest 16-bit sample; float data beyond full scale is
// clipped rather than wrapped.
std::int16_t ToSixteenBits(double v) {
    // Worked: 0.5 gives 16384.5, floored to 16384; -1.0 gives -32768; 1.0 gives 32768, clipped to
    // 32767.
    const double scaled = std::floor(v * 32768.0 + 0.5);
    if (!(scaled > -32768.0)) return -32768;  // NaN too
    if (scaled > 32767.0) return 32767;
    return static_cast<std::int16_t>(scaled);
}

// The decoded frames as bytes: a window of frames decoded at a time, the
// byte position of the reader, and where the decoder stands.
class DecodedStream {
  public:
    // Each frame takes two bytes per channel, so 1000 stereo frames make 4000 bytes in
    // totalBytes_.
    DecodedStream(Sndfile file, const SF_INFO& info)
        : file_(std::move(file)),
          channels_(static_cast<std::uint32_t>(info.channels)),
          frameBytes_(2u * channels_),
          totalBytes_(static_cast<std::uint64_t>(info.frames) * frameBytes_) {}

    ssize_t Read(char* out, std::size_t size) {
        std::size_t done = 0;
        // Reading stops at totalBytes_, so a read at or past the end returns 0, which the stream
        // takes as end of file.
        while (done < size && position_ < totalBytes_) {
            const std::uint64_t frame = position_ / frameBytes_;
            // A window is decoded only when the position leaves the frames already converted;
            // successive reads copy from bytes_ without calling the decoder.
            if (frame < windowStart_ || frame >= windowStart_ + windowFrames_) {
                // A failed decode ends the read with the bytes copied so far.
                if (!Decode(frame)) break;
            }
            // Worked: stereo window from frame 4096 starts at byte 16384; position 16390 gives at
            // 6, inside frame 4097.
            const std::uint64_t at = position_ - windowStart_ * frameBytes_;
            const std::uint64_t left = std::uint64_t{windowFrames_} * frameBytes_ - at;
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, size - done));
            std::memcpy(out + done, bytes_.data() + at, n);
            done += n;
            position_ += n;
        }
        return static_cast<ssize_t>(done);
    }

    // Only the byte position moves; decoding waits for the next Read, and a target past the end is
    // accepted and then reads nothing.
    int Seek(off64_t* offset, int whence) {
        std::int64_t base = 0;
        if (whence == SEEK_CUR) base = static_cast<std::int64_t>(position_);
        if (whence == SEEK_END) base = static_cast<std::int64_t>(totalBytes_);
        const std::int64_t target = base + *offset;
        if (target < 0) return -1;
        position_ = static_cast<std::uint64_t>(target);
        *offset = target;
        return 0;
    }

  private:
    static constexpr std::uint32_t kWindowFrames = 4096;

    bool Decode(std::uint64_t frame) {
        // The decoder seeks only when it does not already stand at the wanted frame, so sequential
        // reads go on without seeking.
        if (frame != decoderFrame_) {
            if (sf_seek(file_.get(), static_cast<sf_count_t>(frame), SEEK_SET) < 0) return false;
            decoderFrame_ = frame;
        }
        samples_.resize(std::size_t{kWindowFrames} * channels_);
        // Near the end got may be fewer than kWindowFrames frames.
        const sf_count_t got = sf_readf_double(file_.get(), samples_.data(), kWindowFrames);
        // When nothing is decoded the old window stays and Read stops.
        if (got <= 0) return false;
        windowStart_ = frame;
        windowFrames_ = static_cast<std::uint32_t>(got);
        decoderFrame_ = frame + static_cast<std::uint64_t>(got);
        bytes_.resize(std::size_t{windowFrames_} * frameBytes_);
        // Each sample becomes two bytes, low first, in the decoder's interleaved order.
        for (std::size_t i = 0; i < std::size_t{windowFrames_} * channels_; ++i) {
            const auto v = static_cast<std::uint16_t>(ToSixteenBits(samples_[i]));
            bytes_[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
            bytes_[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        return true;
    }

    Sndfile file_;
    std::uint32_t channels_;
    std::uint32_t frameBytes_;
    std::uint64_t totalBytes_;
    std::uint64_t position_ = 0;
    std::uint64_t decoderFrame_ = 0;
    std::uint64_t windowStart_ = 0;
    std::uint32_t windowFrames_ = 0;
    std::vector<double> samples_;
    std::vector<std::uint8_t> bytes_;
};

#endif  // VARD_HAVE_SNDFILE

// The low 16 bits as 0x and four uppercase hex digits: 17 gives 0x0011.
std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

// What the "fmt " chunk of a RIFF WAVE file says; empty when the file is no
// WAV file.
std::string DescribeWave(const std::string& name) {
    common::ChunkStream stream(false, common::kSoundFileBufferSize);
    if (!stream.Open(name)) return {};
    char head[12];
    // The first 12 bytes must hold RIFF at offset 0 and WAVE at offset 8; anything else is no WAV
    // file.
    if (!stream.Read(head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        return {};
    }
    common::ChunkHeader format;
    std::memcpy(format.id, "fmt ", 4);
    if (!common::FindChunk(stream, format)) return "a WAV file without a format chunk";
    std::uint8_t pcm[16];
    // Fields are taken at offsets 0 (tag), 2 (channels), 12 (block alignment) and 14 (bits per
    // sample).
    common::ReadChunkData(stream, format, pcm, sizeof pcm);
    const std::uint16_t tag = Little16(pcm);
    const std::uint16_t channels = Little16(pcm + 2);
    const std::uint16_t blockAlign = Little16(pcm + 12);
    std::uint16_t bits = Little16(pcm + 14);
    if (channels == 0) return "a WAV file of 0 channels";
    // A bit count of 0 is derived from the block alignment: 6 bytes over 2 channels give 24 bits.
    if (bits == 0) bits = static_cast<std::uint16_t>(8 * (blockAlign / channels));
    // WAVE format tags: 1 integer PCM, 3 IEEE float, 0xFFFE extensible.
    constexpr std::uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;
    std::string what;
    if (tag == kFloat) {
        what = std::to_string(bits) + "-bit float data";
    } else if (tag == kPcm || tag == kExtensible) {
        what = std::to_string(bits) + "-bit data";
    } else {
        what = "compressed data, format tag " + Hex4(tag);
    }
    common::ChunkHeader data;
    std::memcpy(data.id, "data", 4);
    if (!common::FindChunk(stream, data)) what += ", no whole data chunk";
    return what;
}

}  // namespace

bool ProbeDecodedSound(const std::string& name, DecodedSoundInfo& info) {
#if VARD_HAVE_SNDFILE
    SF_INFO sf;
    Sndfile file = OpenSndfile(name, sf);
    // OpenSndfile applies the same checks as opening, and the handle closes on return.
    if (!file) return false;
    info.sampleRate = sf.samplerate;
    info.channels = static_cast<std::uint16_t>(sf.channels);
    info.frames = static_cast<std::uint64_t>(sf.frames);
    return true;
#else
    (void)name;
    (void)info;
    return false;
#endif
}

std::FILE* OpenDecodedSound(const std::string& name) {
#if VARD_HAVE_SNDFILE
    SF_INFO sf;
    Sndfile file = OpenSndfile(name, sf);
    if (!file) return nullptr;
    // From here the stream owns the decoder; the close callback deletes it.
    auto* stream = new DecodedStream(std::move(file), sf);
    cookie_io_functions_t functions{};
    // Lambdas without captures convert to the plain function pointers the cookie table holds.
    functions.read = [](void* cookie, char* out, std::size_t size) -> ssize_t {
        return static_cast<DecodedStream*>(cookie)->Read(out, size);
    };
    functions.seek = [](void* cookie, off64_t* offset, int whence) -> int {
        return static_cast<DecodedStream*>(cookie)->Seek(offset, whence);
    };
    functions.close = [](void* cookie) -> int {
        delete static_cast<DecodedStream*>(cookie);
        return 0;
    };
    std::FILE* result = fopencookie(stream, "rb", functions);
    // A failed fopencookie never calls close, so the stream is deleted here.
    if (result == nullptr) {
        delete stream;
        return nullptr;
    }
    // Unbuffered, each read and seek goes straight to DecodedStream, which already keeps a decoded
    // window.
    std::setvbuf(result, nullptr, _IONBF, 0);
    return result;
#else
    (void)name;
    return nullptr;
#endif
}

std::string DescribeUnreadableSound(const std::string& name) {
    // The WAV check comes first since it can name the data; otherwise only the magic bytes are
    // looked at.
    std::string what = DescribeWave(name);
    if (!what.empty()) return what;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return {};
    char magic[4] = {};
    const bool read = std::fread(magic, 1, 4, f) == 4;
    std::fclose(f);
    // A file shorter than four bytes gives an empty answer.
    if (!read) return {};
    if (std::memcmp(magic, "FORM", 4) == 0) return "an AIFF file that could not be decoded";
    if (std::memcmp(magic, "fLaC", 4) == 0) return "a FLAC file that could not be decoded";
    if (std::memcmp(magic, "OggS", 4) == 0) return "an Ogg file that could not be decoded";
    return {};
}

}  // namespace vard
