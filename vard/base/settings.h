// The run's settings: read from the settings file beside the program, then
// overridden by the command line. One record owned by the driver and handed
// to every stage that reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vard {

constexpr std::uint16_t kClipOutput = 1;   // RenderFlags bit 0
constexpr std::uint16_t kHighQuality = 2;  // RenderFlags bit 1

constexpr std::uint8_t kDisplayNormal = 1;
constexpr std::uint8_t kDisplayKaraoke = 2;

struct Settings {
    std::string sourceFileName;
    std::string includePath = ".";
    std::string samplePath = ".";
    std::int16_t defaultInDevice = 0;
    std::int16_t defaultOutDevice = 0;
    std::string midiFileName;
    float startTime = 0.0f;
    std::int32_t blockLength = 8192;
    double sampleRate = 22050.0;
    std::uint16_t renderFlags = kClipOutput | kHighQuality;
    bool autoQuality = true;
    std::uint8_t displayMode = kDisplayNormal;

    // -e<seconds>: end after round(seconds × rate) samples. -e alone ends two
    // seconds after the song's last event (no effect without a song).
    bool endGiven = false;
    bool endAfterSong = false;
    double endSeconds = 0.0;
    // -w: outfile writes a RIFF WAVE header kept up to date after every block.
    bool writeWav = false;

    // The outfile statements compiled, in order, with the rate each asked
    // for: the run warns when they differ.
    struct OutfileRate {
        std::string name;
        double rate;
    };
    std::vector<OutfileRate> outfileRates;

    // --midi-in[=<port>]: play what arrives on a live MIDI input; the port as
    // given (empty: a port of our own for others to connect to).
    bool midiIn = false;
    std::string midiInPort;
};

// The warning for outfile statements that ask for different rates, naming
// each file and the rate every one of them runs at; empty when they agree.
std::string OutfileRateWarning(const Settings& settings);

}  // namespace vard
