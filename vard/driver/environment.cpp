// Reads the environment of the process into the run's options.
#include "vard/driver/environment.h"

#include <cstdlib>

namespace vard {
namespace {

// An unset variable gives an empty string, so it cannot be told apart from one set to empty text.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

// Each variable is read once here, so changes to the environment after this call have no effect on
// the options.
EnvironmentOptions ReadEnvironment() {
    EnvironmentOptions options;
    options.backend = Variable("VARD_BACKEND");
    options.audio.driver = Variable("VARD_AUDIO");
    options.audio.outputFile = Variable("VARD_AUDIO_OUT");
    options.audio.inputFile = Variable("VARD_AUDIO_IN");
    options.paths.include = Variable("VARD_INCLUDE");
    options.paths.samples = Variable("VARD_SAMPLES");
    options.midiInFile = Variable("VARD_MIDI_IN");
    options.user.configHome = Variable("XDG_CONFIG_HOME");
    options.user.home = Variable("HOME");
    options.dumpCode = Variable("VARD_DUMP_CODE");
    return options;
}

}  // namespace vard
