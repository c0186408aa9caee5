// The gain: a module sample reaches at most full scale and a note at most
// velocity 1.0, and a four-channel module sounds at most four notes at once,
// so a gain of 1/4 can never clip; -dGAIN= on vard's command line changes it.
#include "korvel/play_program.h"

#include <cstdio>
#include <memory>

#include "korvel/file_names.h"

namespace korvel {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};

}  // namespace

std::string PlayProgramName(const ConverterSettings& settings) {
    return "play_" + SplitPath(settings.modulePath).base + ".tvn";
}

std::string PlayProgramText(const ConverterSettings& settings) {
    const std::string base = SplitPath(settings.modulePath).base;
    return "// Plays " + base +
           " with its own samples, as converted by korvel:\n"
           "//     vard -e " +
           PlayProgramName(settings) +
           "\n"
           "// renders the song and two seconds more to " +
           base +
           ".wav, 16-bit stereo at 44100\n"
           "// frames a second. The mix is scaled by GAIN, 0.25 unless vard is given\n"
           "// -dGAIN=<value>: four channels at full level then just reach full scale.\n"
           "// Most modules stay well below it; the level report at the end of the run\n"
           "// shows the peak and how many samples a larger gain clipped.\n"
           "#define NOTE_OFF_VEL 129\n"
           "#define NOTE_ON_PITCH 144\n"
           "#define NOTE_ON_VEL 145\n"
           "#define NOTE_ON_RESET 146\n"
           "#define CHNL_PRES 160\n"
           "#ifndef GAIN\n"
           "#define GAIN 0.25\n"
           "#endif\n"
           "{\n"
           "\tadd = 0;\n"
           "\tladd = 0;\n"
           "\tradd = 0;\n"
           "#include " +
           base +
           ".TVN\n"
           "\toutfile(\"" +
           base + ".wav\", 44100, 2, 2, (ladd + add) * GAIN, (radd + add) * GAIN)\n}\n";
}

bool WritePlayProgram(const ConverterSettings& settings) {
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(PlayProgramName(settings).c_str(), "wb"));
    if (!out) return false;
    const std::string text = PlayProgramText(settings);
    const bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
    return std::fclose(out.release()) == 0 && written;
}

}  // namespace korvel
