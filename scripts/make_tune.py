#!/usr/bin/env python3
"""Writes examples/tune.mod, a small four-channel module made for the
examples: four synthesised samples and two patterns that use a speed change,
a slide, volume changes and a pattern break. Everything is generated here, so
the repository needs no module from elsewhere."""

import math
import os
import struct
import sys

# Periods of the middle octaves, by semitone name.
PERIODS = {
    "C2": 856, "D2": 763, "E2": 679, "F2": 641, "G2": 571, "A2": 508, "B2": 453,
    "C3": 428, "D3": 381, "E3": 340, "F3": 320, "G3": 285, "A3": 254, "B3": 226,
    "C4": 214,
}


def signed_bytes(values):
    return bytes((max(-128, min(127, int(round(v)))) & 0xFF) for v in values)


def make_samples():
    lead = signed_bytes(90 * (2 * abs(2 * (i / 64 - math.floor(i / 64 + 0.5))) - 1)
                        for i in range(1024))
    bass = signed_bytes(70 if (i // 32) % 2 == 0 else -70 for i in range(512))
    kick = signed_bytes(120 * math.exp(-i / 700) * math.sin(2 * math.pi * i * (60 - i / 80) / 8000)
                        for i in range(2400))
    seed = 12345
    hat = []
    for i in range(800):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        hat.append(((seed >> 16) % 200 - 100) * math.exp(-i / 150))
    hat = signed_bytes(hat)
    # (name, data, volume, loop start in bytes, loop length in bytes)
    return [
        ("lead", lead, 48, 0, 1024),
        ("bass", bass, 56, 0, 512),
        ("kick", kick, 64, 0, 0),
        ("hat", hat, 40, 0, 0),
    ]


def cell(instrument=0, note=None, effect=0, parameter=0):
    period = PERIODS[note] if note else 0
    return bytes([(instrument & 0x10) | (period >> 8), period & 0xFF,
                  ((instrument & 0x0F) << 4) | effect, parameter])


def make_pattern(variation):
    rows = [[cell() for _ in range(4)] for _ in range(64)]
    melody = ["C3", "E3", "G3", "C4", "A3", "G3", "E3", "D3"]
    bass_line = ["C2", "C2", "A2", "G2"]
    for row in range(0, 64, 4):
        rows[row][0] = cell(1, melody[(row // 4 + variation) % len(melody)])
        if row % 8 == 0:
            rows[row][1] = cell(2, bass_line[(row // 16) % len(bass_line)])
        rows[row][2] = cell(3, "C3") if row % 16 == 0 else cell(4, "C3")
    rows[2][0] = cell(effect=12, parameter=20)  # quieter tail of the first note
    rows[6][0] = cell(effect=1, parameter=2)    # a short slide up
    rows[7][0] = cell(effect=2, parameter=2)    # and back down
    if variation == 0:
        rows[0][3] = cell(effect=15, parameter=5)
    else:
        rows[47][3] = cell(effect=13, parameter=0)  # the second pattern ends early
    return b"".join(b"".join(r) for r in rows)


def make_module():
    samples = make_samples()
    out = bytearray(b"korvel example tune".ljust(20, b"\0"))
    for i in range(31):
        if i < len(samples):
            name, data, volume, loop_start, loop_length = samples[i]
            out += name.encode().ljust(22, b"\0")
            out += struct.pack(">HBBHH", len(data) // 2, 0, volume, loop_start // 2,
                               loop_length // 2)
        else:
            out += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    order = [0, 1, 0, 1]
    out += bytes([len(order), 127]) + bytes(order).ljust(128, b"\0")
    out += b"M.K."
    out += make_pattern(0) + make_pattern(1)
    for _, data, _, _, _ in samples:
        out += data
    return bytes(out)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "examples", "tune.mod")
    with open(target, "wb") as f:
        f.write(make_module())


if __name__ == "__main__":
    main()
