// Reading a tracker module: the header, the order list and the patterns are
// taken from the start of the file; every size is checked against what the
// file really holds before it is used.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "common/platform/files.h"
#include "korvel/module_data.h"

namespace korvel {

namespace {

constexpr std::size_t kTitleBytes = 20;
constexpr std::size_t kSampleHeaderBytes = 30;
constexpr std::size_t kSignatureOffset = 1080;
// Header of 31 samples, order list, signature and 256 patterns: nothing past
// this is needed to load a module.
constexpr std::size_t kMostBytesNeeded =
    kTitleBytes + kMaxInstruments * kSampleHeaderBytes + 130 + 4 + 256 * kPatternBytes;

constexpr int kStatusMissing = 2;
constexpr int kStatusShort = 100;
constexpr int kStatusEmpty = 101;
constexpr int kStatusOtherFormat = 102;
constexpr int kStatusUnreadable = 103;

int Refuse(int status, std::string* why, std::string reason) {
    if (why != nullptr) *why = std::move(reason);
    return status;
}

int Short(std::string* why, std::size_t holds, std::size_t claims) {
    return Refuse(kStatusShort, why,
                  "The file holds " + std::to_string(holds) + " bytes; its header claims " +
                      std::to_string(claims) + ".");
}

bool HasAt(const std::vector<uint8_t>& bytes, std::size_t offset, std::string_view text) {
    return bytes.size() >= offset + text.size() &&
           std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

// Modules of the other tracker formats, named by their signatures; empty for
// none of them.
std::string OtherFormat(const std::vector<uint8_t>& bytes) {
    if (HasAt(bytes, 0, "Extended Module:")) return "XM";
    if (HasAt(bytes, 44, "SCRM")) return "S3M";
    if (HasAt(bytes, 0, "IMPM")) return "IT";
    return {};
}

uint16_t BigEndian16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string FieldText(const char* field, std::size_t size) {
    std::size_t n = 0;
    while (n < size && field[n] != 0) ++n;
    return std::string(field, n);
}

int ParseModule(const std::vector<uint8_t>& bytes, int16_t forcedInstrumentCount,
                ModuleData& module, std::string* why) {
    if (bytes.empty()) return Refuse(kStatusEmpty, why, "The file is empty.");
    const bool recognised =
        HasAt(bytes, kSignatureOffset, "M.K.") || HasAt(bytes, kSignatureOffset, "FLT4");
    // Another format read as a module would convert garbage.
    if (!recognised && forcedInstrumentCount == 0) {
        const std::string format = OtherFormat(bytes);
        if (!format.empty()) {
            return Refuse(kStatusOtherFormat, why,
                          "Not a 31-instrument module: it is an " + format + " module.");
        }
    }
    if (bytes.size() < kSignatureOffset + 4) return Short(why, bytes.size(), kSignatureOffset + 4);
    std::memcpy(module.title, bytes.data(), kTitleBytes);

    int count = forcedInstrumentCount > 0 ? forcedInstrumentCount : (recognised ? 31 : 15);
    // The tables hold 31 instruments; the command line rejects more.
    if (count > kMaxInstruments) count = kMaxInstruments;
    module.instrumentCount = static_cast<int16_t>(count);

    std::size_t pos = kTitleBytes;
    module.samples = {};
    for (int i = 0; i < count; ++i, pos += kSampleHeaderBytes) {
        const uint8_t* p = bytes.data() + pos;
        SampleHeader& h = module.samples[i];
        std::memcpy(h.name, p, sizeof h.name);
        h.length = BigEndian16(p + 22);
        h.finetune = p[24];
        h.volume = p[25];
        h.loopStart = BigEndian16(p + 26);
        h.loopLength = BigEndian16(p + 28);
    }

    // songLength and restart, the order list, and the signature when there is one.
    const bool hasSignature = forcedInstrumentCount > 0 || count == 31;
    if (bytes.size() < pos + 130 + (hasSignature ? 4 : 0))
        return Short(why, bytes.size(), pos + 130 + (hasSignature ? 4 : 0));
    // Only 128 order entries exist; a larger length would walk past them.
    module.songLength = bytes[pos] > kOrderEntries ? kOrderEntries : bytes[pos];
    module.restart = bytes[pos + 1];
    std::memcpy(module.order.data(), bytes.data() + pos + 2, kOrderEntries);
    pos += 130;
    std::memset(module.signature, 0, sizeof module.signature);
    if (hasSignature) {
        std::memcpy(module.signature, bytes.data() + pos, 4);
        pos += 4;
    }

    int highest = 0;
    for (int p = 0; p < module.songLength; ++p) {
        if (module.order[p] > highest) highest = module.order[p];
    }
    module.patternCount = static_cast<int16_t>(highest + 1);
    const std::size_t patternBytes = kPatternBytes * module.patternCount;
    if (bytes.size() < pos + patternBytes) return Short(why, bytes.size(), pos + patternBytes);
    module.patterns.assign(bytes.begin() + pos, bytes.begin() + pos + patternBytes);
    pos += patternBytes;

    module.sampleOffset = {};
    uint32_t offset = static_cast<uint32_t>(pos);
    for (int i = 0; i < count; ++i) {
        module.sampleOffset[i] = offset;
        offset += 2u * module.samples[i].length;
    }
    return 0;
}

int LoadModule(const std::string& path, int16_t forcedInstrumentCount, ModuleData& module,
               std::string* why) {
    if (!common::IsRegularFile(path)) {
        std::error_code error;
        const bool exists = std::filesystem::exists(path, error);
        return Refuse(kStatusMissing, why, exists ? "Not a regular file." : "No such file.");
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return Refuse(kStatusMissing, why, "The file cannot be opened.");
    std::vector<uint8_t> bytes(kMostBytesNeeded);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) return Refuse(kStatusUnreadable, why, "The file cannot be read.");
    bytes.resize(got);
    return ParseModule(bytes, forcedInstrumentCount, module, why);
}

}  // namespace korvel
