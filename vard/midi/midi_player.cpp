// Scheduling of the song in samples, voice allocation, and the delivery of
// each event to the components of the voices it concerns. Every delivery is
// a timed node operation at the event's offset in the block, so the program
// the code buffer writes needs no per-sample test for events.
#include "vard/midi/midi_player.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/platform/console.h"
#include "common/platform/printable_text.h"
#include "vard/base/settings.h"
#include "vard/engine/code_buffer.h"
#include "vard/midi/live_input.h"
#include "vard/midi/midi_tables.h"

namespace vard {
namespace {

// Controller 7 sets a channel's volume, which scales the velocity of that channel's later note-ons
// in DispatchEvent.
constexpr std::uint8_t kVolumeController = 7;
constexpr std::uint16_t kBendCentre = 8192;
// Fixed-point level where 32768 stands for 1.0. It is what kNoteOnFull components receive.
constexpr std::int32_t kFullLevel = 32768;  // 1.0

// Marks the low byte of each component's status word, so Deliver can reject a word with one bit
// test before scanning components. All controller words share the low byte, so for them the scan
// still compares the full word.
std::bitset<256> StatusSetOf(const MidiVoiceBlock& block) {
    std::bitset<256> set;
    for (const MidiComponent& c : block.components) set.set(c.status & 0xFF);
    return set;
}

// A note-on with velocity 0 counts as a release. Key pressure also reaches NoteOff, and this test
// keeps it from moving the voice.
bool IsNoteOff(const MidiEvent& event) {
    const std::uint8_t kind = event.status & 0xF0;
    return kind == 0x80 || (kind == 0x90 && event.data[1] == 0);
}

}  // namespace

// Each block becomes a voice in the given order, and order_ starts as 0..n-1. Every channel starts
// at program 0, volume 127 and a centred bend.
MidiPlayer::MidiPlayer(CodeBuffer& owner, VoiceBlocks voices, std::unique_ptr<MidiSong> song,
                       std::uint8_t displayMode, common::Console& console)
    : SignalNode(owner), song_(std::move(song)), displayMode_(displayMode), console_(console) {
    voices_.reserve(voices.size());
    for (MidiVoiceBlock& block : voices) {
        Voice voice;
        voice.statusSet = StatusSetOf(block);
        voice.block = std::move(block);
        voices_.push_back(std::move(voice));
        order_.push_back(order_.size());
    }
    programs_.fill(0);
    volumes_.fill(127);
    pitchBends_.fill(kBendCentre);
    TheMidiTables();
}

// Without timing, InitState leaves nextDue_ at kNeverDue, so no song event is ever due.
bool MidiPlayer::HasTiming() const {
    if (!song_) return false;
    const MidiHeader& header = song_->header;
    if (header.smpte) return SmpteTicksPerSecond(header) > 0.0;
    return header.division != 0;
}

// Resets playback to the song's start. Time code fixes samplesPerTick_ once: 25 frames of 40 ticks
// give 1000 ticks per second, which at 48000 Hz is 48 samples per tick.
void MidiPlayer::InitState() {
    if (live_ != nullptr) live_->Begin(owner_.sampleRate());
    liveBlocks_ = 0;
    lastLiveOffset_ = 0;
    nextIndex_ = 0;
    nextDue_ = kNeverDue;
    blockStart_ = 0;
    lastTick_ = 0;
    tempoTick_ = 0;
    tempoSample_ = 0.0L;
    eventOffset_ = 0;
    if (!HasTiming()) return;
    if (song_->header.smpte) {
        samplesPerTick_ = static_cast<long double>(owner_.sampleRate()) /
                          static_cast<long double>(SmpteTicksPerSecond(song_->header));
        ScheduleNext();
    } else {
        // One quarter note per second until the song sets a tempo.
        SetTempo(1.0);
    }
}

// Example: division 480 at 0.5 s per quarter and 48000 Hz gives 50 samples per tick. A change at
// tick 960 first adds 960 × 50 = 48000 to tempoSample_, and only then takes the new rate.
void MidiPlayer::SetTempo(double secondsPerQuarter) {
    if (!song_ || song_->header.smpte || song_->header.division == 0) return;
    // The new tempo counts from the tick of the event that sets it.
    tempoSample_ += static_cast<long double>(lastTick_ - tempoTick_) * samplesPerTick_;
    tempoTick_ = lastTick_;
    samplesPerTick_ =
        static_cast<long double>(owner_.sampleRate()) * secondsPerQuarter / song_->header.division;
    // The following event's due sample depends on the new rate.
    ScheduleNext();
}

// lastTick_ only rises, so an event stamped earlier than its predecessor is due at the
// predecessor's sample. A time that rounds past kNeverDue makes this and every later event never
// due.
void MidiPlayer::ScheduleNext() {
    const EventList& events = song_->events;
    if (nextIndex_ >= events.Count()) {
        nextDue_ = kNeverDue;
        return;
    }
    // Events out of time order happen with the one before them.
    const std::int32_t time = events.RecordAddress(nextIndex_)->time;
    if (time > lastTick_) lastTick_ = time;
    const long double exact =
        tempoSample_ + static_cast<long double>(lastTick_ - tempoTick_) * samplesPerTick_;
    const long double rounded = std::nearbyint(exact);
    nextDue_ = rounded >= 0.0L && rounded < static_cast<long double>(kNeverDue)
                   ? static_cast<std::int64_t>(rounded)
                   : kNeverDue;
}

// Ties go to the song event. Each song dispatch reschedules, since a tempo event changes when the
// next one is due. A due time before the block's start, left by SkipSamples, plays at offset 0.
void MidiPlayer::ResetForBlock() {
    ResetCounts();
    const std::int32_t length = owner_.blockLength();
    if (live_ != nullptr) UpdateLiveAnchor();
    lastLiveOffset_ = 0;
    // Song and live events merged by offset: a node takes its timed values
    // in time order.
    for (;;) {
        // Stays valid when nextDue_ is kNeverDue, because both values fit in 64 bits.
        const std::int64_t songOffset = nextDue_ - blockStart_;
        const bool songDue = song_ && songOffset < length && nextIndex_ < song_->events.Count();
        MidiEvent liveEvent{};
        std::int32_t liveOffset = 0;
        const bool liveDue = live_ != nullptr && NextLive(length, liveEvent, liveOffset);
        if (!songDue && !liveDue) break;
        if (songDue && (!liveDue || songOffset <= liveOffset)) {
            eventOffset_ = songOffset < 0 ? 0 : static_cast<std::int32_t>(songOffset);
            DispatchEvent(*song_->events.RecordAddress(nextIndex_));
            ++nextIndex_;
            ScheduleNext();
        } else {
            // The peeked message is removed only once it is taken.
            live_->Pop();
            eventOffset_ = liveOffset;
            DispatchEvent(liveEvent);
        }
    }
    blockStart_ += length;
}

// The lead is samples computed minus the device's time in samples. For example, 96000 run against
// a device at 1.5 s at 48000 Hz gives a lead of 24000.
void MidiPlayer::UpdateLiveAnchor() {
    const double rate = owner_.sampleRate();
    inputNow_ = live_->Now();
    double device = deviceClock_ ? deviceClock_() : std::nan("");
    if (std::isnan(device)) device = inputNow_;
    leadNow_ = static_cast<std::int64_t>(owner_.samplesRun()) -
               static_cast<std::int64_t>(std::llround(device * rate));
    const std::int32_t block = std::max<std::int32_t>(1, owner_.configuredBlockLength());
    // About a second of blocks, and never fewer than two rings' worth.
    const std::int64_t window = std::max<std::int64_t>(16, std::llround(rate / block));
    // The first block seeds both halves, so the largest lead does not start from zero.
    if (liveBlocks_ == 0) leadPrevious_ = leadCurrent_ = leadNow_;
    // Each window moves its maximum into leadPrevious_ and starts afresh. liveLead_ is therefore
    // the largest lead of the last one to two windows.
    if (liveBlocks_ % window == 0) {
        leadPrevious_ = leadCurrent_;
        leadCurrent_ = leadNow_;
    } else {
        leadCurrent_ = std::max(leadCurrent_, leadNow_);
    }
    ++liveBlocks_;
    liveLead_ = std::max(leadPrevious_, leadCurrent_);
}

// Messages are taken strictly in arrival order. One that lands in a later block holds back all
// those after it.
bool MidiPlayer::NextLive(std::int32_t length, MidiEvent& event, std::int32_t& offset) {
    LiveMidiMessage message;
    for (;;) {
        if (!live_->Peek(message)) return false;
        if (ToMidiEvent(message, event)) break;
        live_->Pop();  // nothing a voice takes
    }
    // Its age when the block began, on the input's clock; a message younger
    // than that (it came during this drain) is not due yet.
    const std::int64_t age = std::llround((inputNow_ - message.seconds) * owner_.sampleRate());
    // Example: a 256-sample block, an unchanged lead and an age of 100 samples give offset 156. A
    // message that arrived during this drain has a negative age and lands past the block.
    const std::int64_t at = owner_.configuredBlockLength() + (liveLead_ - leadNow_) - age;
    if (at >= length) return false;
    // A message later than its place (the program fell behind) plays at
    // once, and never before one already placed.
    offset = static_cast<std::int32_t>(std::max<std::int64_t>(at, lastLiveOffset_));
    lastLiveOffset_ = offset;
    return true;
}

// Only the clock moves. Song events in the skipped span are dispatched at offset 0 by the next
// ResetForBlock.
void MidiPlayer::SkipSamples(std::int32_t delta) {
    blockStart_ += delta;
}

void MidiPlayer::EmitValue() {
    Emit().LoadImm(Reg::A, 0);
}

// Takes the event by value so the velocity can be scaled without changing the song. For example,
// velocity 100 at volume 64 becomes 64 × 100 / 128 = 50.
void MidiPlayer::DispatchEvent(MidiEvent event) {
    const std::uint8_t channel = event.channel & 0x0F;
    switch (event.status & 0xF0) {
        case 0x80:
        case 0xA0:
            NoteOff(event);
            break;
        case 0x90:
            if (event.data[1] == 0) {
                NoteOff(event);
            } else {
                event.data[1] = static_cast<std::uint8_t>(volumes_[channel] * event.data[1] / 128);
                NoteOn(event);
            }
            break;
        case 0xB0:
            if (event.data[0] == kVolumeController) volumes_[channel] = event.data[1] & 0x7F;
            SendToChannel(event);
            break;
        case 0xC0:
            // Only recorded; it picks voices at later note-ons.
            programs_[channel] = event.data[0] & 0x7F;
            break;
        case 0xD0:
            SendToChannel(event);
            break;
        case 0xE0:
            pitchBends_[channel] = BendValue(event) & 0x3FFF;
            SendToChannel(event);
            break;
        default:
            if (event.status != kMetaStatus) break;
            if (event.channel == kMetaText || event.channel == kMetaCopyright) {
                PrintText(event);
            } else if (event.channel == kMetaTempo) {
                // Converts microseconds to seconds, so 500000 becomes 0.5.
                SetTempo(TempoValue(event) / 1000000.0);
            }
            break;
    }
}

// Searches from the back, where released voices go, so the most recently released matching voice
// is taken first. Otherwise it takes the held voice that started longest ago. With no match, the
// note is dropped.
void MidiPlayer::NoteOn(const MidiEvent& event) {
    const std::uint8_t channel = event.channel;
    const std::uint8_t key = event.data[0] & 0x7F;
    if (channel >= 16) return;
    for (std::size_t k = order_.size(); k-- > 0;) {
        Voice& voice = voices_[order_[k]];
        const MidiVoiceBlock& block = voice.block;
        if (!SetContains(block.channels, channel)) continue;
        if (!SetContains(block.programs, programs_[channel])) continue;
        if (block.notes && !SetContains(*block.notes, key)) continue;

        SendEvent(voice, event);
        voice.currentNote = key;
        voice.currentChannel = channel;
        // The voice starts with the channel's current bend.
        MidiEvent bend{};
        bend.time = event.time;
        bend.status = static_cast<std::uint8_t>(0xE0 | channel);
        bend.channel = channel;
        // Little-endian, as BendValue reads it: 8192 gives bytes 0 and 32.
        bend.data[0] = static_cast<std::uint8_t>(pitchBends_[channel] & 0xFF);
        bend.data[1] = static_cast<std::uint8_t>(pitchBends_[channel] >> 8);
        SendEvent(voice, bend);
        // The front holds the newest notes, so NoteOff finds the latest note-on of a key first.
        MoveToFront(k);
        return;
    }
}

// Only the first holder of the key on that channel, counted from the front, receives the event.
void MidiPlayer::NoteOff(const MidiEvent& event) {
    const std::uint8_t key = event.data[0] & 0x7F;
    for (std::size_t k = 0; k < order_.size(); ++k) {
        Voice& voice = voices_[order_[k]];
        if (voice.currentNote != key || voice.currentChannel != event.channel) continue;
        SendEvent(voice, event);
        if (IsNoteOff(event)) MoveToEnd(k);
        return;
    }
}

// A voice keeps its channel after release, so released voices still follow controllers, pressure
// and bend. Voices never played (channel 255) get nothing.
void MidiPlayer::SendToChannel(const MidiEvent& event) {
    for (std::size_t index : order_) {
        Voice& voice = voices_[index];
        if (voice.currentChannel == event.channel) SendEvent(voice, event);
    }
}

// A release sends velocity, gate-off, gate-on and zero words, each to whichever components follow
// them. Controller 7 with value 100 becomes word 7 × 256 + kControlChange and value 25600. A bend
// is centred, so 8192 becomes 0. The remaining kinds use the bare kind as the word.
void MidiPlayer::SendEvent(Voice& voice, const MidiEvent& event) {
    const std::uint8_t kind = event.status & 0xF0;
    if (kind == 0x80 || (kind == 0x90 && event.data[1] == 0)) {
        Deliver(voice, kNoteOffVelocity, kind == 0x80 ? VelocityScale(event.data[1]) : 0);
        Deliver(voice, kNoteOffGateOff, 0);
        Deliver(voice, kNoteOffGateOn, 0);
        Deliver(voice, kNoteOffZero, 0);
    } else if (kind == 0x90) {
        Deliver(voice, kNoteOnPitch, event.data[0] & 0x7F);
        Deliver(voice, kNoteOnVelocity, VelocityScale(event.data[1]));
        Deliver(voice, kNoteOnGateOn, 0);
        Deliver(voice, kNoteOnGateOff, 0);
        Deliver(voice, kNoteOnFull, kFullLevel);
    } else if (kind == 0xA0) {
        Deliver(voice, kKeyPressure, VelocityScale(event.data[1]));
    } else if (kind == 0xB0) {
        Deliver(voice, static_cast<std::uint16_t>((event.data[0] & 0x7F) * 256 + kControlChange),
                (event.data[1] & 0x7F) * 256);
    } else if (kind == 0xE0) {
        Deliver(voice, kPitchBend, static_cast<std::int32_t>(BendValue(event) & 0x3FFF) - 8192);
    } else {
        Deliver(voice, kind, VelocityScale(event.data[0]));
    }
}

// Components match the full word, which tells controllers apart. A key number goes out as a
// frequency through NoteFrequency.
void MidiPlayer::Deliver(Voice& voice, std::uint16_t word, std::int32_t value) {
    if (!voice.statusSet.test(word & 0xFF)) return;
    for (const MidiComponent& component : voice.block.components) {
        if (component.status != word) continue;
        SignalNode* node = component.node;
        // A node that cannot take a frequency or a gate ignores it.
        switch (word) {
            case kNoteOnPitch:
                node->SetParamAt(NoteFrequency(static_cast<unsigned>(value)), eventOffset_);
                break;
            case kNoteOnGateOn:
            case kNoteOffGateOn:
                node->GateAt(true, eventOffset_);
                break;
            case kNoteOffGateOff:
            case kNoteOnGateOff:
                node->GateAt(false, eventOffset_);
                break;
            default:
                node->SetValueAt(value, eventOffset_);
                break;
        }
    }
}

// Display modes other than normal and karaoke print nothing.
void MidiPlayer::PrintText(const MidiEvent& event) {
    std::string text = MetaText(song_->events, event);
    if (displayMode_ == kDisplayNormal) {
        // Below the progress line rather than over it.
        console_.EndLine();
        console_.WriteLine(common::PrintableText(text));
    } else if (displayMode_ == kDisplayKaraoke) {
        // Slashes, backslashes, at signs and line ends break the lyric lines;
        // syllables otherwise run on.
        std::string shown;
        shown.reserve(text.size() + 8);
        std::size_t start = 0;
        // Runs to at == size to flush the last piece with no line end. For example, "Hel/lo" shows
        // as "Hel", a line end, then "lo"; the separator itself is dropped.
        for (std::size_t at = 0; at <= text.size(); ++at) {
            if (at < text.size() &&
                std::string_view("/\\@\r\n").find(text[at]) == std::string_view::npos)
                continue;
            shown += common::PrintableText(std::string_view(text).substr(start, at - start));
            if (at < text.size()) shown += "\r\n";
            start = at + 1;
        }
        console_.Write(shown);
    }
}

// Rotates one element to the front and keeps the rest in order: [a,b,c,d] with position 2 becomes
// [c,a,b,d].
void MidiPlayer::MoveToFront(std::size_t position) {
    if (position == 0) return;
    std::rotate(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(position),
                order_.begin() + static_cast<std::ptrdiff_t>(position) + 1);
}

// [a,b,c,d] with position 1 becomes [a,c,d,b].
void MidiPlayer::MoveToEnd(std::size_t position) {
    std::rotate(order_.begin() + static_cast<std::ptrdiff_t>(position),
                order_.begin() + static_cast<std::ptrdiff_t>(position) + 1, order_.end());
}

}  // namespace vard
