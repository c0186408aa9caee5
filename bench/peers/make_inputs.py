#!/usr/bin/env python3
"""Writes the inputs of the peer benchmarks into a folder: pluck.wav, a
plucked string (16-bit mono, 44100 Hz, 220 Hz, three seconds, decaying), and
song.mid, a dense song of 63 seconds (about 24 notes a second of 0.4 to 2.6
seconds each, so about 35 notes sound at once), with a tempo change every 8
seconds, and notes.txt, the song's notes for the hand-written loop: one line
per note with its first sample, the sample of its note-off (both at 44100 Hz,
the exact time rounded half to even), its key and velocity. All are the same
on every run (fixed seeds).

    make_inputs.py <folder>
"""
import random
from fractions import Fraction
import struct
import sys
from pathlib import Path


def pluck(path):
    rng = random.Random(7)
    rate, freq, seconds = 44100, 220.0, 3.0
    period = int(round(rate / freq))
    line = [rng.uniform(-1.0, 1.0) for _ in range(period)]
    samples = []
    for n in range(int(rate * seconds)):
        a = line[n % period]
        b = line[(n + 1) % period]
        line[n % period] = 0.4985 * (a + b)
        samples.append(int(max(-32768, min(32767, round(a * 26000)))))
    data = struct.pack("<%dh" % len(samples), *samples)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(data))
    path.write_bytes(header + data)


def varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def song(path):
    rng = random.Random(11)
    division = 480  # ticks a quarter; 960 ticks a second at 120 beats a minute
    end = 63 * 960
    events = []  # (tick, order, bytes)
    for k, tempo in enumerate([500000, 470000, 530000, 500000, 489000, 512000, 500000, 520000]):
        events.append((k * 7680, 0, b"\xff\x51\x03" + struct.pack(">I", tempo)[1:]))
    tick = 0
    while True:
        tick += int(rng.expovariate(1.0 / 40.0))
        if tick >= end - 2600:
            break
        key = rng.randint(36, 84)
        velocity = rng.randint(40, 127)
        length = rng.randint(384, 2496)
        events.append((tick, 2, bytes([0x90, key, velocity])))
        events.append((tick + length, 1, bytes([0x80, key, 0])))
    events.sort(key=lambda e: (e[0], e[1]))
    write_notes(path.with_name("notes.txt"), events, division)
    track = bytearray()
    last = 0
    for tick, _, message in events:
        track += varlen(tick - last) + message
        last = tick
    track += varlen(0) + b"\xff\x2f\x00"
    path.write_bytes(b"MThd" + struct.pack(">IHHH", 6, 0, 1, division) + b"MTrk" +
                     struct.pack(">I", len(track)) + bytes(track))


def write_notes(path, events, division, rate=44100):
    """Each note-off ends the latest sounding note of its key."""
    tempo, at_tick, at_seconds = 500000, 0, Fraction(0)
    sounding = {}
    notes = []
    for tick, _, message in events:
        seconds = at_seconds + Fraction(tick - at_tick) * tempo / (division * 1000000)
        if message[0] == 0xFF:
            tempo = int.from_bytes(message[3:6], "big")
            at_tick, at_seconds = tick, seconds
            continue
        sample = round(seconds * rate)
        if message[0] == 0x90:
            note = [sample, None, message[1], message[2]]
            sounding.setdefault(message[1], []).append(note)
            notes.append(note)
        elif sounding.get(message[1]):
            sounding[message[1]].pop()[1] = sample
    lines = ["%d %d %d %d\n" % tuple(n) for n in notes if n[1] is not None]
    path.write_text("".join(lines))


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    folder.mkdir(parents=True, exist_ok=True)
    pluck(folder / "pluck.wav")
    song(folder / "song.mid")


if __name__ == "__main__":
    main()
