// Instrument assignment, track set-up and the effects of the song walk.
#include "korvel/conversion.h"

#include <algorithm>

namespace korvel {

namespace {

// Effect numbers as they appear in the low nibble of a cell's third byte, the only part of that
// byte PlayCell switches on.
constexpr uint8_t kEffectSlideUp = 1;
constexpr uint8_t kEffectSlideDown = 2;
constexpr uint8_t kEffectPositionJump = 11;
constexpr uint8_t kEffectSetVolume = 12;
constexpr uint8_t kEffectPatternBreak = 13;
constexpr uint8_t kEffectSetSpeed = 15;

// The instrument number is split over two bytes: bit 4 of the first byte adds 16 and the high
// nibble of the third byte adds 0 to 15, so first byte 0x1A and third byte 0x3C give 16 + 3 = 19,
// and the result is always 0 to 31.
int CellInstrument(const uint8_t* cell) {
    return (cell[0] & 16) + (cell[2] >> 4);
}

}  // namespace

// Any volume above 63, such as 64 or 200, gives 127 while 63 gives 126, so the result always fits
// a MIDI data byte.
uint8_t VolumeToVelocity(uint8_t volume) {
    return volume > 63 ? 127 : static_cast<uint8_t>(2 * volume);
}

// Only instruments 1 to instrumentCount get kNone for program and channel, which AssignResources
// and ApplyDefinitions read as not yet chosen, and take their default volume from the sample
// header; index 0 and instruments past the count stay zeroed.
void Conversion::ResetConversion(const ModuleData& module) {
    lastTrack = 0;
    programsTaken.reset();
    channelsTaken.reset();
    for (int i = 0; i <= kMaxInstruments; ++i) {
        modChannelMask[i] = 0;
        mapping[i] = InstrumentMapping{};
        if (i >= 1 && i <= module.instrumentCount) {
            mapping[i].program = kNone;
            mapping[i].channel = kNone;
            mapping[i].volume = module.Sample(i).volume;
        }
    }
}

// Rewrites every cell in place, so it may run only once per loaded module: afterwards byte 1 holds
// the instrument number, and in cells with an instrument byte 0 holds the note and byte 2 only the
// effect nibble; each instrument also gets a bit for every module channel that plays it.
void Conversion::ScanNotes(ModuleData& module) {
    for (int p = 0; p < module.patternCount; ++p) {
        for (int row = 0; row < kRows; ++row) {
            for (int k = 0; k < kModuleChannels; ++k) {
                uint8_t* cell = module.Cell(p, row, k);
                const int i = CellInstrument(cell);
                if (i != 0) {
                    cell[0] = static_cast<uint8_t>(PeriodToNote(cell));
                    modChannelMask[i] |= static_cast<uint8_t>(1 << k);
                    mapping[i].used = true;
                    // Without an instrument this nibble is already zero, so after the scan byte 2
                    // holds just the effect, which StartNote compares with kEffectSetVolume.
                    cell[2] &= 15;
                }
                // Written for every cell, so PlayCell can test byte 1 alone for an instrument.
                cell[1] = static_cast<uint8_t>(i);
            }
        }
    }
}

// Works in instrument order, so lower-numbered instruments get the lower free programs, channels
// and tracks; without countVoices the voice count keeps its earlier value, zero after a reset.
void Conversion::AssignResources(const ModuleData& module, bool countVoices) {
    for (int i = 1; i <= module.instrumentCount; ++i) {
        InstrumentMapping& m = mapping[i];
        if (!m.used) continue;
        if (countVoices) {
            int count = 0;
            // Counts the set bits: an instrument heard on channels 0 and 2 (mask 5) gets 2 voices.
            for (int k = 0; k < kModuleChannels; ++k) count += (modChannelMask[i] >> k) & 1;
            m.voiceCount = static_cast<uint8_t>(count);
        }
        if (m.fixedNote != 0) {
            // A fixed-note instrument always uses program 127, and 127 is not marked taken.
            m.program = 127;
        } else if (m.program == kNone) {
            // The lowest free program; if 0 to 126 are all taken, p stops at 127 and that program
            // is used whether taken or not.
            int p = 0;
            while (p < 127 && programsTaken[p]) ++p;
            programsTaken.set(p);
            m.program = static_cast<uint8_t>(p);
        }
        if (m.channel == kNone) {
            // The lowest free MIDI channel; when all 16 are taken the instrument shares channel 0.
            int n = 0;
            while (n < 16 && channelsTaken[n]) ++n;
            if (n == 16) n = 0;
            channelsTaken.set(n);
            m.channel = static_cast<uint8_t>(n);
        }
        // Track 0 here means no track yet; new tracks continue after those the definition file
        // made.
        if (m.track == 0) {
            ++lastTrack;
            m.track = static_cast<uint8_t>(lastTrack);
        }
    }
}

// Speed kNone makes the first set-speed effect always emit a tempo, and program kNone makes the
// first note on each MIDI channel send a program change.
void Conversion::SetUpTracks(const ModuleData& module) {
    currentTime = 0;
    currentSpeed_ = kNone;
    for (ModChannelState& s : modChannels_) s = ModChannelState{};
    for (MidiChannelState& c : midiChannels_) c = MidiChannelState{kNone, 0};
    tracks.Reset(lastTrack + 1);
    for (int t = 0; t <= lastTrack; ++t) {
        // Each track is named after the lowest-numbered instrument mapped to it; an instrument
        // that was given no track still has track 0 and can name track 0.
        for (int j = 1; j <= module.instrumentCount; ++j) {
            if (mapping[j].track != t) continue;
            const SampleHeader& h = module.Sample(j);
            tracks.Append(
                t, tracks.MakeTextEvent(0, kMetaTrackName, std::string_view(h.name, sizeof h.name),
                                        sizeof h.name));
            break;
        }
    }
    // 458752 is 7 * 65536, the tempo speed 6 gives.
    Add(0, tracks.TempoEvent(currentTime, kInitialTempo));
}

void Conversion::AddTitle(const ModuleData& module) {
    Add(0, tracks.MakeTextEvent(currentTime, kMetaText,
                                std::string_view(module.title, sizeof module.title),
                                sizeof module.title));
}

// Ends the channel's note with a note-on whose velocity byte is zero, which MIDI treats as a
// note-off; a channel that never played is skipped.
void Conversion::StopNote(int k) {
    const ModChannelState& s = modChannels_[k];
    if (s.instrument == 0) return;
    Add(mapping[s.instrument].track,
        tracks.ChannelEvent(currentTime, s.midiChannel, kNoteOn, s.note));
}

// The & 15 keeps the index inside the 16 channel states; a program change goes out only when the
// channel's last program differs.
void Conversion::StartNote(const uint8_t* cell, int k) {
    const int instrument = cell[1];
    const InstrumentMapping& m = mapping[instrument];
    const uint8_t n = m.channel & 15;
    if (m.program != midiChannels_[n].program) {
        Add(m.track, tracks.ChannelEvent(currentTime, n, kProgramChange, m.program));
        midiChannels_[n].program = m.program;
    }
    // A default volume of 40 gives velocity 80; a set-volume parameter in the same cell replaces
    // it.
    const uint8_t velocity = VolumeToVelocity(cell[2] == kEffectSetVolume ? cell[3] : m.volume);
    // Transposition can leave the MIDI range; such notes go to the nearest end.
    const int note = m.fixedNote != 0 ? m.fixedNote : std::clamp(cell[0] + m.transpose, 0, 127);
    // Note 120 with transpose +12 would be 132 and becomes 127. The note goes in the low byte, the
    // velocity in the high byte.
    Add(m.track,
        tracks.ChannelEvent(currentTime, n, kNoteOn, static_cast<uint16_t>(note | velocity << 8)));
    // Recorded so StopNote, pressure and bends reach this note, MIDI channel and instrument track.
    modChannels_[k] =
        ModChannelState{static_cast<uint8_t>(note), n, static_cast<uint8_t>(instrument)};
}

// A new instrument in the cell first ends this module channel's previous note.
bool Conversion::PlayCell(const uint8_t* cell, int k, int& jumpTo) {
    const bool hasInstrument = cell[1] != 0;
    if (hasInstrument) {
        StopNote(k);
        StartNote(cell, k);
    }
    const uint8_t effect = cell[2] & 15;
    const uint8_t parameter = cell[3];
    ModChannelState& s = modChannels_[k];
    switch (effect) {
        case kEffectSlideUp:
        case kEffectSlideDown: {
            // Three bends 4 ticks apart, each moving the MIDI channel's bend by 4; the value is
            // centred on 8192 and masked to 14 bits, so bend 0 sends 8192 and bend -4 sends 8188,
            // and the bend carries over to later notes.
            if (s.instrument == 0) break;
            const int track = mapping[s.instrument].track;
            MidiChannelState& b = midiChannels_[s.midiChannel & 15];
            for (int step = 0; step < 3; ++step) {
                const uint16_t value = static_cast<uint16_t>((b.bend + 8192) & 16383);
                Add(track, tracks.ChannelEvent(currentTime, s.midiChannel, kPitchBend, value));
                b.bend = static_cast<int16_t>(b.bend + (effect == kEffectSlideUp ? 4 : -4));
                currentTime += 4;
            }
            // Takes back the three steps' 12 ticks, so the row still ends where ConvertSong's own
            // 12 put it.
            currentTime -= 12;
            break;
        }
        case kEffectSetVolume:
            // With an instrument in the cell StartNote already used this parameter as velocity.
            if (hasInstrument) break;
            if (parameter > 0 && s.instrument > 0) {
                const uint8_t pressure = VolumeToVelocity(parameter);
                Add(mapping[s.instrument].track,
                    tracks.ChannelEvent(currentTime, s.midiChannel, kKeyPressure,
                                        static_cast<uint16_t>(s.note | pressure << 8)));
            } else if (parameter == 0) {
                StopNote(k);
            }
            break;
        case kEffectPositionJump:
            // The target is a song position; the rest of this row's channels still play before the
            // pattern ends.
            jumpTo = parameter;
            return true;
        case kEffectPatternBreak:
            // The walk continues at the next position; the parameter is not used.
            return true;
        case kEffectSetSpeed:
            if (parameter != currentSpeed_) {
                // Speed 5 gives 6 * 65536 = 393216 microseconds per quarter note.
                Add(0, tracks.TempoEvent(currentTime, (parameter + 1u) * 65536u));
                currentSpeed_ = parameter;
            }
            break;
        default:
            break;
    }
    return false;
}

}  // namespace korvel
