#!/usr/bin/env bash
# How short a block a 32-voice sampled program can play with, live: for each
# block length, 60 s (or $SECONDS_PER_RUN) through a private JACK server with
# the dummy backend (no sound hardware needed), then the underruns vard
# reports, its mean Load figure and the processor time it used.
#   bash bench/jack_voices.sh [path/to/vard] [block lengths...]
set -euo pipefail
vard=$(realpath "${1:-build/vard/driver/vard}")
shift || true
lengths=("${@:-1024 512 256 128 64}")
seconds=${SECONDS_PER_RUN:-60}
command -v jackd >/dev/null || { echo "jackd is missing (scripts/install-deps installs jackd2)"; exit 1; }

work=$(mktemp -d)
server="vardbench$$"
cleanup() { [ -n "${jack:-}" ] && kill "$jack" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
cd "$work"

# The instrument's sample: one second of a 500 Hz sine, stereo, 44100 Hz.
printf '{\n  s = wavegen(4, delta(500)) * 0.5\n  outfile("tone.wav", 44100, 2, 2, s, s)\n}\n' > tone.tvn
"$vard" -w -e1 tone.tvn < /dev/null > /dev/null

# 32 voices, each a looping sample retuned to its note.
{
  echo '{'
  echo '  mix = 0'
  echo '#repeat 32'
  echo '  midivoice([0], [0:127]) {'
  echo '    rate = midi(144, pitch(44100, 500))'
  echo '    tone = midi(130, midi(146, sample("tone.wav", rate, 2, 2, 0)))'
  echo '    mix = mix + tone[1] * 0.03'
  echo '  };'
  echo '#enddef'
  echo '  outdevice(1, 44100, 2, 2, mix, mix)'
  echo '}'
} > voices.tvn

# A song that holds 32 keys (40 ... 71) for 61 s: 96 ticks a quarter, one
# quarter a second; the note-offs come 5856 ticks (varlen AD 60) later.
track=""
for key in $(seq 40 71); do track+=$(printf '\\x00\\x90\\x%02x\\x64' "$key"); done
track+='\xad\x60\x80\x28\x00'
for key in $(seq 41 71); do track+=$(printf '\\x00\\x80\\x%02x\\x00' "$key"); done
track+='\x00\xff\x2f\x00'
length=$(printf "$track" | wc -c)
{
  printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk'
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((length >> 24 & 255)) \
    $((length >> 16 & 255)) $((length >> 8 & 255)) $((length & 255)))"
  printf "$track"
} > hold.mid

jackd -n "$server" -r -d dummy -r 44100 -p 256 > jackd.log 2>&1 &
jack=$!
sleep 2

printf '%8s  %10s  %8s  %10s\n' "-l" "underruns" "Load" "CPU %"
for l in "${lengths[@]}"; do
  start=$(date +%s.%N)
  /usr/bin/time -f '%U %S' -o cpu.txt env JACK_DEFAULT_SERVER="$server" \
    "$vard" -mhold.mid -l"$l" -e"$seconds" voices.tvn < /dev/null > run.txt 2>&1 || true
  end=$(date +%s.%N)
  underruns=$(grep -o 'Underruns on output[^:]*: [0-9]*, [0-9.]* s' run.txt | sed 's/.*: //' || true)
  load=$(tr '\r' '\n' < run.txt | sed -n 's/^Load: *\([0-9.]*\).*/\1/p' | tail -n +20 |
    awk '{ s += $1; n++ } END { if (n) printf "%.1f", s / n }')
  cpu=$(awk -v t="$(cat cpu.txt)" -v a="$start" -v b="$end" \
    'BEGIN { split(t, p, " "); printf "%.1f", 100 * (p[1] + p[2]) / (b - a) }')
  printf '%8s  %10s  %8s  %10s\n' "$l" "${underruns:-0}" "$load" "$cpu"
  [ -n "${VERBOSE:-}" ] && tr '\r' '\n' < run.txt | tail -n 4
done
