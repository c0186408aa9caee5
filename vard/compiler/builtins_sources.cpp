// Handlers of the sound-source built-ins: average, delay, delta, wavegen,
// pitch, infile and sample. They read their arguments left to right, check
// each as it is read, open or load the sound files they name, and build the
// nodes of the code buffer.
#include <cstdio>
#include <memory>
#include <string>
#include <typeinfo>

#include "common/platform/find_file.h"
#include "common/platform/run_files.h"
#include "vard/audio/decoded_sound.h"
#include "vard/audio/sound_file.h"
#include "vard/base/diagnostics.h"
#include "vard/compiler/builtins.h"
#include "vard/compiler/compiler.h"
#include "vard/engine/average_delay_nodes.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/sample_nodes.h"
#include "vard/engine/wave_nodes.h"
#include "vard/preprocess/source_reader.h"

namespace vard {
namespace {

constexpr std::uint32_t kMaxWindow = 65535;
// Zero bytes behind loaded sample data, so that a read one frame ahead of the
// last frame stays inside the block.
constexpr std::uint32_t kSamplePadding = 16;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};

// "(" and the name argument, searched along the sample path; message 2 with
// the name as written when it is nowhere.
std::string ReadSoundFileName(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    reader.Expect('(');
    char name[kQuotedSize];
    reader.ReadQuoted(name);
    std::string found = common::FindFile(name, compiler.GetSettings().samplePath);
    if (found.empty()) throw FatalError(kCouldNotOpenFile, std::string(name));
    if (common::TheRunFiles().IsOutput(found)) throw FatalError(kFileReadAndWritten, found);
    common::TheRunFiles().AddInput(found);
    return found;
}

struct ByteRange {
    std::uint64_t offset;
    std::uint64_t length;
};

// Where the sound of a file of size bytes lies: the data of a recognised
// file, which runs to the end of the file when its header gives no length
// (a recording that was never closed), or the whole of any other file.
ByteRange SoundBytes(const SoundFileInfo& info, bool recognised, std::uint64_t size) {
    if (!recognised) return {0, size};
    ByteRange range{info.dataOffset, info.dataLength};
    if (range.length == 0 && range.offset < size) range.length = size - range.offset;
    return range;
}

// What a file holds when the WAV and Creative Voice readers do not take it:
// libsndfile's decoded 16-bit frames, when it can decode the file.
struct SoundSource {
    SoundFileInfo info;
    bool recognised = false;
    bool decoded = false;
    std::uint64_t decodedBytes = 0;
};

SoundSource ResolveSoundSource(const std::string& found) {
    SoundSource source;
    source.recognised = ResolveSoundFile(found, source.info);
    if (source.recognised) return source;
    DecodedSoundInfo decoded;
    if (!ProbeDecodedSound(found, decoded)) return source;
    source.info.sampleRate = decoded.sampleRate;
    source.info.bytesPerSample = 2;
    source.info.channels = decoded.channels;
    source.info.isUnsigned = false;
    source.info.dataOffset = 0;
    source.info.dataLength = 0;
    source.decodedBytes = decoded.Bytes();
    source.recognised = true;
    source.decoded = true;
    return source;
}

// Message 25, saying what the file holds when it shows a header.
[[noreturn]] void CannotResolve(const std::string& found) {
    const std::string what = DescribeUnreadableSound(found);
    if (what.empty()) throw FatalError(kCannotResolveWaveFormat, found);
    throw FatalError(kCannotResolveWaveFormatFound, "\"" + found + "\" (" + what + ")");
}

// The file's bytes, or its decoded frames.
std::FILE* OpenSoundBytes(const std::string& path, bool decoded) {
    std::FILE* stream = decoded ? OpenDecodedSound(path) : std::fopen(path.c_str(), "rb");
    if (stream == nullptr) throw FatalError(kCouldNotOpenFile, path);
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

std::uint64_t FileSize(std::FILE* stream) {
    if (std::fseek(stream, 0, SEEK_END) != 0) return 0;
    const long size = std::ftell(stream);
    std::fseek(stream, 0, SEEK_SET);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// The sample data of found as a pool block: from the cache, or loaded,
// converted to two's complement and remembered.
SampleCacheEntry LoadSample(Compiler& compiler, const std::string& found, const SoundFileInfo& info,
                            bool recognised, bool decoded, int bytes) {
    SampleCache& cache = compiler.Samples();
    std::size_t index;
    if (cache.SearchKey(found.c_str(), index)) return cache[index];

    std::FILE* raw = OpenSoundBytes(found, decoded);
    std::unique_ptr<std::FILE, FileCloser> stream(raw);
    const std::uint64_t size = FileSize(raw);
    const auto [offset, length] = SoundBytes(info, recognised, size);
    if (length == 0 || offset + length > size) throw FatalError(kCannotResolveWaveFormat, found);
    if (length > BlockPool::kMaxPoolSize - kSamplePadding) throw FatalError(kOutOfMemory);

    BlockPool& pool = compiler.Code().pool();
    std::uint16_t handle = 0;
    const std::uint32_t length32 = static_cast<std::uint32_t>(length);
    if (!pool.AllocPoolBlock(length32 + kSamplePadding, handle)) throw FatalError(kOutOfMemory);
    const std::uint32_t base = pool.BlockOffset(handle);
    FillBlock(pool.Region(), base, pool.BlockSize(handle), 0);
    if (std::fseek(raw, static_cast<long>(offset), SEEK_SET) != 0 ||
        !pool.ReadToPool(raw, base, length32)) {
        throw FatalError(kCouldNotOpenFile, found);
    }
    if (info.isUnsigned) {
        XorWords(pool.Region(), base, length32 / 2, bytes == 1 ? 0x8080 : 0x8000);
        // The word-wise pass leaves the last byte of an odd length alone.
        if (bytes == 1 && length32 % 2 != 0) pool.Bytes()[base + length32 - 1] ^= 0x80;
    }
    SampleCacheEntry entry{common::DuplicateText(found.c_str()), handle, length32};
    cache.InsertSorted(entry);
    return SampleCacheEntry{nullptr, handle, length32};
}

}  // namespace

SignalNode* HandleAverage(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    reader.Expect('(');
    SignalNode* x = compiler.ArgSignal();
    reader.Expect(',');
    const std::uint32_t n = compiler.ArgIntegerFull();
    if (n > kMaxWindow) throw FatalError(kRangeError);
    reader.Expect(')');
    if (n == 0) return x;
    return compiler.Code().Make<AverageNode>(x, static_cast<std::uint16_t>(n));
}

SignalNode* HandleDelay(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    reader.Expect('(');
    SignalNode* x = compiler.ArgSignal();
    reader.Expect(',');
    const float t = compiler.ArgReal();
    if (!(t > 0.0f)) throw FatalError(kRangeError);
    SignalNode* offset = nullptr;
    if (reader.Accept(',')) offset = compiler.ArgSignal();
    reader.Expect(')');
    return compiler.Code().Make<DelayNode>(x, t, offset);
}

SignalNode* HandleDelta(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    float frequency = 0.0f;
    if (reader.Accept('(')) {
        frequency = compiler.ArgReal();
        reader.Expect(')');
    }
    return compiler.Code().Make<DeltaNode>(frequency);
}

SignalNode* HandleWavegen(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    reader.Expect('(');
    const std::int16_t kind = compiler.ArgIntegerLow();
    if (!IsWaveKind(kind)) throw FatalError(kRangeError);
    reader.Expect(',');
    SignalNode* increment = compiler.ArgSignal();
    reader.Expect(')');
    return compiler.Code().Make<WavegenNode>(static_cast<std::uint16_t>(kind), increment);
}

SignalNode* HandlePitch(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    reader.Expect('(');
    // Reals, so that a natural frequency such as 130.8128 keeps its fraction.
    const float n = compiler.ArgReal();
    float d = 1.0f;
    if (reader.Accept(',')) {
        d = compiler.ArgReal();
        if (d == 0.0f) throw FatalError(kRangeError);
    }
    reader.Expect(')');
    return compiler.Code().Make<PitchNode>(n, d);
}

SignalNode* HandleInfile(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    const std::string found = ReadSoundFileName(compiler);
    SoundSource source = ResolveSoundSource(found);
    SoundFileInfo& info = source.info;
    const bool recognised = source.recognised;
    bool resolved = recognised;
    if (!reader.Accept(')')) {
        reader.Expect(',');
        info.sampleRate = compiler.ArgReal();
        if (!reader.Accept(')')) {
            reader.Expect(',');
            info.bytesPerSample = static_cast<std::uint16_t>(compiler.ArgOneOrTwo());
            reader.Expect(',');
            info.channels = static_cast<std::uint16_t>(compiler.ArgOneOrTwo());
            info.isUnsigned = false;
            reader.Expect(')');
            resolved = true;
        }
    }
    if (!resolved) CannotResolve(found);
    std::FILE* stream = OpenSoundBytes(found, source.decoded);
    // A recognised file plays only its sample data; a headerless one is
    // sound from its first byte to its last; a decoded one is streamed
    // through the decoder.
    const ByteRange data = source.decoded ? ByteRange{0, source.decodedBytes}
                                          : SoundBytes(info, recognised, FileSize(stream));
    return compiler.Code().Make<FileInputNode>(
        stream, data.offset, data.length, static_cast<float>(info.sampleRate),
        static_cast<std::uint8_t>(info.bytesPerSample), info.channels, info.isUnsigned);
}

SignalNode* HandleSample(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    const std::string found = ReadSoundFileName(compiler);
    reader.Expect(',');
    SignalNode* speed = compiler.ArgSignal();
    SoundSource source = ResolveSoundSource(found);
    SoundFileInfo& info = source.info;
    const bool recognised = source.recognised;
    bool resolved = recognised;
    std::uint32_t loop = 0;
    bool looping = false;
    if (!reader.Accept(')')) {
        reader.Expect(',');
        info.bytesPerSample = static_cast<std::uint16_t>(compiler.ArgOneOrTwo());
        reader.Expect(',');
        info.channels = static_cast<std::uint16_t>(compiler.ArgOneOrTwo());
        if (reader.Accept(',')) {
            loop = compiler.ArgIntegerFull();
            looping = true;
        }
        reader.Expect(')');
        resolved = true;
    }
    if (!resolved) CannotResolve(found);
    const SampleCacheEntry data =
        LoadSample(compiler, found, info, recognised, source.decoded, info.bytesPerSample);

    // Whole frames that leave room for a read one frame ahead.
    const std::uint32_t frameBytes = std::uint32_t{info.bytesPerSample} * info.channels;
    const std::uint32_t room = compiler.Code().pool().BlockSize(data.handle);
    std::uint32_t frames = data.length / frameBytes;
    if (room < frameBytes) {
        frames = 0;
    } else if (frames > (room - frameBytes) / frameBytes) {
        frames = (room - frameBytes) / frameBytes;
    }
    // The loop position counts frames.
    if (looping && loop >= frames) throw FatalError(kRangeError);
    return compiler.Code().Make<SampleNode>(
        static_cast<std::uint8_t>(info.bytesPerSample), info.channels, speed, data.handle,
        static_cast<std::int32_t>(frames), looping ? static_cast<std::int32_t>(loop) : -1);
}

bool IsNoteOnTarget(const SignalNode* node) {
    return dynamic_cast<const FrequencyNode*>(node) != nullptr;
}

}  // namespace vard
