// The driver's words about sound devices: the listing `--devices` prints and
// the end-of-run report of underruns and overruns.
#include "vard/driver/device_ports.h"

#include <cstdio>

namespace vard {
namespace {

// Callers whose format has one conversion pass 0.0 for b, which printf ignores; a negative
// snprintf result yields an empty string.
std::string Format(const char* format, double a, double b) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, format, a, b);
    return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Ports with no trouble episodes produce no line; each port is numbered by its 1-based position in
// its list.
void ReportPorts(const std::vector<std::unique_ptr<AudioPort>>& ports, bool output,
                 std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < ports.size(); ++i) {
        AudioPort& port = *ports[i];
        const DeviceTrouble trouble = port.Trouble();
        if (trouble.episodes == 0) continue;
        DeviceCaps caps;
        port.GetCaps(caps);
        const double rate = port.format().samplesPerSec;
        // For example, 22050 frames at 44100 Hz report 0.500 s; a rate of 0 reports 0 seconds
        // instead of dividing.
        const double seconds = rate > 0 ? static_cast<double>(trouble.frames) / rate : 0.0;
        std::string line = output ? "Underruns on output device " : "Overruns on input device ";
        line += std::to_string(i + 1) + " (" + caps.productName + "): ";
        line += std::to_string(trouble.episodes);
        line += Format(output ? ", %.3f s played as silence" : ", %.3f s of recording lost",
                       seconds, 0.0);
        lines.push_back(line);
    }
}

// Devices are shown with numbers id + 1; a device whose Describe fails is skipped, leaving a gap
// in the numbers.
void ListDirection(AudioDriver& driver, WaveDirection direction, int defaultDevice,
                   std::string& text) {
    const bool output = direction == WaveDirection::Output;
    text += output ? "Output devices (outdevice):\n" : "Input devices (indevice):\n";
    const int count = driver.DeviceCount(direction);
    if (count == 0) text += "  none\n";
    for (int id = 0; id < count; ++id) {
        DeviceListing listing;
        if (!driver.Describe(direction, id, listing)) continue;
        char head[16];
        std::snprintf(head, sizeof head, "%4d  ", id + 1);
        text += head;
        text += listing.name;
        text += "  (" + std::to_string(listing.channels) + " channels";
        if (listing.defaultRate > 0) text += Format(", %.0f Hz", listing.defaultRate, 0.0);
        if (!listing.system.empty()) text += ", " + listing.system;
        text += ")";
        // Marks the listed device whose number equals the settings default, which is what number 0
        // selects.
        if (id + 1 == defaultDevice) text += "  <- device 0";
        text += "\n";
    }
    const char* key = output ? "DefaultOut" : "DefaultIn";
    // A default of 0 means no key was read; one below 1 or above the count, such as 3 with two
    // devices, names no listed device.
    if (defaultDevice == 0) {
        text += std::string("  Device 0 is not a device: the settings file has no ") + key + ".\n";
    } else if (defaultDevice < 1 || defaultDevice > count) {
        text += std::string("  Device 0 is not a device: ") + key + "=" +
                std::to_string(defaultDevice) + " is not in the list.\n";
    }
}

}  // namespace

// Output ports are reported before input ports.
std::vector<std::string> TroubleReport(AudioDevices& audio) {
    std::vector<std::string> lines;
    ReportPorts(audio.outputs, true, lines);
    ReportPorts(audio.inputs, false, lines);
    return lines;
}

std::string DeviceListText(AudioDriver& driver, int defaultOut, int defaultIn) {
    std::string text;
    ListDirection(driver, WaveDirection::Output, defaultOut, text);
    ListDirection(driver, WaveDirection::Input, defaultIn, text);
    return text;
}

}  // namespace vard
