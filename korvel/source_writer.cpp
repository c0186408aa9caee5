// The generated source, its number formatting and the sample extraction.
#include "korvel/source_writer.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/platform/files.h"
#include "korvel/file_names.h"

namespace korvel {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr double kNote48Frequency = 130.8128;
constexpr double kBaseRate = 8000;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

double TransposeFactor(int semitones) {
    return std::exp(semitones * std::log(2.0) / 12);
}

// A name that stays inside the folder it is looked up in.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

}  // namespace

std::string FormatReal(double x, int decimals) {
    // printf settles an exact half towards an even digit (0.0625 -> "0.062");
    // a half is rounded away from zero here, so such a value is moved to the
    // next step up first. The product is exact when fma finds no remainder.
    double scale = 1;
    for (int d = 0; d < decimals; ++d) scale *= 10;
    const double scaled = std::fabs(x) * scale;
    if (scaled < 0x1p52 && std::fma(std::fabs(x), scale, -scaled) == 0 &&
        scaled - std::floor(scaled) == 0.5) {
        x = std::copysign((std::floor(scaled) + 1) / scale, x);
    }
    const int size = std::snprintf(nullptr, 0, "%.*f", decimals, x);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, x);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

std::string SourceWriter::SourceFileName() const {
    return SplitPath(settings_.modulePath).base + ".TVN";
}

// A copy that fails half way is removed, so that a later run does not take
// the partial file for an existing one.
bool SourceWriter::ExtractSample(int i, const std::string& path) {
    // "x" never replaces a file that appeared since the check.
    File out(std::fopen(path.c_str(), "wbx"));
    if (!out) {
        problems_.push_back("Could not create sample file \"" + path + "\".");
        return true;
    }
    File in(std::fopen(settings_.modulePath.c_str(), "rb"));
    uint32_t remaining = 2u * module_.Sample(i).length;
    bool ok = true;
    // What the module file lacks of the sample is left out.
    if (in && std::fseek(in.get(), static_cast<long>(module_.sampleOffset[i - 1]), SEEK_SET) == 0) {
        std::vector<char> buffer(4096);
        while (remaining > 0) {
            const std::size_t want = remaining < buffer.size() ? remaining : buffer.size();
            const std::size_t got = std::fread(buffer.data(), 1, want, in.get());
            if (got == 0) break;
            if (std::fwrite(buffer.data(), 1, got, out.get()) != got) {
                ok = false;
                break;
            }
            remaining -= static_cast<uint32_t>(got);
        }
    }
    if (std::fclose(out.release()) == 0 && ok) return true;
    std::remove(path.c_str());
    return false;
}

std::string SourceWriter::PlaceSampleFile(int i) {
    const SampleHeader& h = module_.Sample(i);
    const std::string name = FieldText(h.name, sizeof h.name);
    std::string candidate = settings_.sampleDirectory + name;
    if (IsPlainFileName(name) && common::IsRegularFile(candidate)) return candidate;
    candidate =
        settings_.sampleDirectory + SplitPath(settings_.modulePath).base + "." + std::to_string(i);
    if (common::IsRegularFile(candidate)) return candidate;
    if (failedWrite_.empty() && !ExtractSample(i, candidate)) failedWrite_ = candidate;
    return candidate;
}

std::string SourceWriter::InstrumentBlock(int i) {
    const InstrumentMapping& m = conversion_.mapping[i];
    const SampleHeader& h = module_.Sample(i);
    std::string text;
    auto line = [&text](const std::string& s) { text += s + kLineEnd; };

    if (m.voiceCount > 1) line("#repeat " + std::to_string(m.voiceCount));
    std::string head =
        "midivoice([" + std::to_string(m.channel) + "],[" + std::to_string(m.program) + "]";
    if (m.fixedNote != 0) head += ",[" + std::to_string(m.fixedNote) + "]";
    line(head + ") {");
    line(std::string("\tvel = midi(NOTE_ON_VEL, midi(CHNL_PRES") +
         (m.persist ? "" : ", midi(NOTE_OFF_VEL)") + "));");
    const double factor = TransposeFactor(m.transpose);
    if (m.fixedNote == 0) {
        line("\tmod = midi(NOTE_ON_PITCH, pitch(8000, " + FormatReal(kNote48Frequency * factor, 4) +
             "));");
    } else {
        line("\tmod = pitch(" + FormatReal(kBaseRate * factor, 4) + ");");
    }
    std::string sample =
        "\tsampl = midi(NOTE_ON_RESET, sample(\"" + PlaceSampleFile(i) + "\", mod, 1, 1";
    if (h.loopLength > 1 && h.loopStart < h.length) {
        sample += ", " + std::to_string(2u * h.loopStart);
    }
    line(sample + "))[1];");
    line("\tout = sampl*vel;");
    if (m.pan == 0) {
        line("\tadd = add + out");
    } else {
        line("\tladd = ladd + out*" + FormatReal((1 - m.pan) / 2, 3) + ";");
        line("\tradd = radd + out*" + FormatReal((1 + m.pan) / 2, 3));
    }
    line("};");
    if (m.voiceCount > 1) line("#enddef");
    return text;
}

std::string SourceWriter::SourceText() {
    std::string text = "midifile(\"" + settings_.midiPath + "\");" + kLineEnd;
    for (int i = 1; i <= module_.instrumentCount; ++i) {
        if (conversion_.mapping[i].used && module_.Sample(i).length != 0) {
            text += InstrumentBlock(i);
        }
    }
    return text;
}

bool SourceWriter::WriteSourceFile() {
    const std::string text = SourceText();
    // A failed sample leaves no source behind that would name it.
    if (!failedWrite_.empty()) return false;
    switch (common::WriteWholeFile(SourceFileName(), text)) {
        case common::WriteResult::kOk:
            return true;
        case common::WriteResult::kFailed:
            failedWrite_ = SourceFileName();
            return false;
        case common::WriteResult::kNotCreated:
            break;
    }
    return false;
}

}  // namespace korvel
