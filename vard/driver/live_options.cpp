// Whole-word options: matched exactly (case matters), so they never meet the
// letter scan.
#include "vard/driver/live_options.h"

#include <algorithm>

namespace vard {

// The lambda returns true for each argument it consumes, and the erase-remove idiom drops those
// while keeping the others in their order.
void TakeWholeWordOptions(std::vector<std::string>& arguments, WholeWordOptions& words,
                          Settings& settings) {
    static const std::string kMidiIn = "--midi-in";
    auto taken = [&](const std::string& arg) {
        if (arg == "--devices") return words.listDevices = true;
        if (arg == "--midi-ports") return words.listMidiPorts = true;
        // This matches "--midi-in" exactly or followed by "=", so an argument such as "--midi-inx"
        // stays for the letter scan.
        if (arg == kMidiIn || arg.rfind(kMidiIn + "=", 0) == 0) {
            settings.midiIn = true;
            // Everything after the "=" is the port, so "--midi-in=2" gives "2", while the bare
            // word and "--midi-in=" both give an empty port.
            settings.midiInPort = arg.size() > kMidiIn.size() ? arg.substr(kMidiIn.size() + 1) : "";
            return true;
        }
        return false;
    };
    arguments.erase(std::remove_if(arguments.begin(), arguments.end(), taken), arguments.end());
}

}  // namespace vard
