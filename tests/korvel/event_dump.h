// Readable lines for the events of a converted track, so that tests can list
// what a conversion must give: "12 on c0 48 127", "0 tempo 458752".
#pragma once

#include <string>
#include <vector>

#include "korvel/midi_track.h"

namespace korvel_test {

// Builds one line per event: the tick, a space, then a word for the status and its operands. For
// channel events channelOrType is printed as the channel "c<n>"; for meta events it is the meta
// type.
inline std::string DescribeEvent(const korvel::EventTracks& tracks, const korvel::TrackEvent& e) {
    std::string s = std::to_string(e.time) + " ";
    const std::string channel = "c" + std::to_string(e.channelOrType);
    // Both payload bytes are read for every status, even in cases that print neither.
    const int d1 = e.payload[0], d2 = e.payload[1];
    switch (e.status) {
        case korvel::kNoteOn:
            return s + "on " + channel + " " + std::to_string(d1) + " " + std::to_string(d2);
        case korvel::kProgramChange:
            return s + "prog " + channel + " " + std::to_string(d1);
        case korvel::kKeyPressure:
            return s + "kp " + channel + " " + std::to_string(d1) + " " + std::to_string(d2);
        case korvel::kPitchBend:
            // The two payload bytes are joined low byte first, so payload {4, 32} prints 4 | 32 <<
            // 8 = 8196.
            return s + "bend " + channel + " " + std::to_string(d1 | d2 << 8);
        case korvel::kMetaStatus:
            // Tempo events print e.Value() rather than payload bytes, as in "0 tempo 458752".
            if (e.channelOrType == korvel::kMetaTempo)
                return s + "tempo " + std::to_string(e.Value());
            // Other meta events print their text in quotes when tracks.Text gives one: "name" for
            // the track-name type and "text" for every other type. A meta event without text falls
            // back to its type number.
            if (const std::string* text = tracks.Text(e)) {
                return s + (e.channelOrType == korvel::kMetaTrackName ? "name '" : "text '") +
                       *text + "'";
            }
            return s + "meta " + std::to_string(e.channelOrType);
        default:
            // An unlisted status still yields a line with its raw number, so unexpected events
            // show up in a compared list.
            return s + "status " + std::to_string(e.status);
    }
}

// Gives one line per event of track t, in the order the track stores them, so a test can compare a
// whole track with a single EXPECT_EQ.
inline std::vector<std::string> DescribeTrack(const korvel::EventTracks& tracks, int t) {
    std::vector<std::string> lines;
    for (const korvel::TrackEvent& e : tracks.Track(t)) lines.push_back(DescribeEvent(tracks, e));
    return lines;
}

}  // namespace korvel_test
