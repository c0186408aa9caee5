// Turning the patterns of a module into MIDI events: which channel, program,
// track and note treatment each instrument gets, and the walk over the song
// that makes note-ons, pressures, bends and tempo changes. Every row lasts 12
// ticks (a sixteenth note at 48 ticks per quarter); a speed s becomes the
// tempo (s + 1) * 65536 microseconds per quarter note.
#pragma once

#include <bitset>
#include <cstdint>

#include "korvel/midi_track.h"
#include "korvel/module_data.h"

namespace korvel {

constexpr int kMaxTracks = 33;  // track 0 and at most 32 described by a definition file
constexpr uint8_t kNone = 255;
constexpr uint32_t kInitialTempo = 458752;

struct InstrumentMapping {
    uint8_t program;
    uint8_t track;
    uint8_t channel;
    uint8_t fixedNote;
    int8_t transpose;
    uint8_t volume;
    bool persist;
    bool used;
    uint8_t voiceCount;
    double pan;
};

struct ModChannelState {
    uint8_t note;
    uint8_t midiChannel;
    uint8_t instrument;  // 0: nothing played yet
};

struct MidiChannelState {
    uint8_t program;  // kNone until a program change is sent
    int16_t bend;
};

// 127 above 63, else twice the volume.
uint8_t VolumeToVelocity(uint8_t volume);

class Conversion {
  public:
    // Mapping of instrument 1 ... 31 (index 0 is unused).
    InstrumentMapping mapping[kMaxInstruments + 1] = {};
    uint8_t modChannelMask[kMaxInstruments + 1] = {};
    std::bitset<128> programsTaken;
    std::bitset<16> channelsTaken;
    int lastTrack = 0;
    EventTracks tracks;
    uint32_t currentTime = 0;

    void ResetConversion(const ModuleData& module);
    void ScanNotes(ModuleData& module);
    void AssignResources(const ModuleData& module, bool countVoices);
    void SetUpTracks(const ModuleData& module);
    void AddTitle(const ModuleData& module);
    // Walks the song; calls onPosition once for every song position played.
    template <typename OnPosition>
    void ConvertSong(const ModuleData& module, OnPosition onPosition);

    // The whole conversion after ResetConversion (and a definition file).
    template <typename OnPosition>
    void Convert(ModuleData& module, bool countVoices, OnPosition onPosition) {
        ScanNotes(module);
        AssignResources(module, countVoices);
        SetUpTracks(module);
        AddTitle(module);
        ConvertSong(module, onPosition);
    }

  private:
    void Add(int track, const TrackEvent& event) { tracks.Insert(track, event); }
    void StartNote(const uint8_t* cell, int k);
    void StopNote(int k);
    // One row of one channel; true when the row ends the pattern. jumpTo is
    // set by a position jump.
    bool PlayCell(const uint8_t* cell, int k, int& jumpTo);

    ModChannelState modChannels_[kModuleChannels] = {};
    MidiChannelState midiChannels_[16] = {};
    uint8_t currentSpeed_ = kNone;
};

template <typename OnPosition>
void Conversion::ConvertSong(const ModuleData& module, OnPosition onPosition) {
    // A song that jumps back would be walked for ever; it ends at the first
    // position that would be played a second time.
    std::bitset<kOrderEntries> played;
    int pos = 0;
    while (pos >= 0 && pos < module.songLength && !played[pos]) {
        played[pos] = true;
        const int pattern = module.order[pos];
        const uint8_t* cells = module.patterns.data() + kPatternBytes * pattern;
        int next = pos + 1;
        bool stop = false;
        for (int row = 0; row < kRows && !stop; ++row) {
            for (int k = 0; k < kModuleChannels; ++k) {
                int jumpTo = -1;
                if (PlayCell(cells + 16 * row + 4 * k, k, jumpTo)) stop = true;
                if (jumpTo >= 0) next = jumpTo;
            }
            currentTime += 12;
        }
        onPosition();
        pos = next;
    }
    for (int k = 0; k < kModuleChannels; ++k) StopNote(k);
}

}  // namespace korvel
