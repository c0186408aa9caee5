#!/usr/bin/env python3
"""Writes examples/chords.mid, the song of examples/synth.tvn: four chords
on channel 0 at 120 beats a minute, each ended by ordinary note-off messages
(release velocity 64) a little before the next one starts, the last one held
for two beats. Everything is generated here."""

import os
import struct
import sys

DIVISION = 480          # ticks per beat
GAP = 40                # ticks between a chord's note-offs and the next chord
CHORDS = [              # (first beat, beats, notes)
    (0, 1, [60, 64, 67]),        # C major
    (1, 1, [57, 60, 65]),        # F major over A
    (2, 1, [55, 59, 62, 67]),    # G major
    (3, 2, [48, 60, 64, 67]),    # C major, held
]


def var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def track():
    events = [(0, b"\xFF\x51\x03" + (500000).to_bytes(3, "big"))]
    for beat, beats, notes in CHORDS:
        start = beat * DIVISION
        end = (beat + beats) * DIVISION - GAP
        for n in notes:
            events.append((start, bytes([0x90, n, 100])))
            events.append((end, bytes([0x80, n, 64])))
    # Note-offs first where times are equal, then by time.
    events.sort(key=lambda e: (e[0], e[1][0] != 0x80))
    data = b""
    now = 0
    for time, message in events:
        data += var_len(time - now) + message
        now = time
    return data + b"\x00\xFF\x2F\x00"


def main():
    body = track()
    song = b"MThd" + struct.pack(">IHHH", 6, 0, 1, DIVISION)
    song += b"MTrk" + struct.pack(">I", len(body)) + body
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "examples", "chords.mid")
    with open(path, "wb") as f:
        f.write(song)


if __name__ == "__main__":
    main()
