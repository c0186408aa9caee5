; Benchmark peer of song.tvn: song.mid played by an instrument that starts the
; pluck sample pluck.wav with loscil at every note, at the note's pitch and
; scaled by its velocity, into a 16-bit mono file at 44100 Hz for 65 seconds.
; Onsets fall on the control grid: ksmps 64 rounds them to 64 samples, ksmps 1
; makes them exact. The run script sets ksmps with --ksmps.
<CsoundSynthesizer>
<CsOptions>
-d -m0 -W -o song_cs.wav -F song.mid
</CsOptions>
<CsInstruments>
sr = 44100
ksmps = 64
nchnls = 1
0dbfs = 1

massign 0, 1

instr 1
    icps cpsmidi
    ivel veloc 0, 1
    asig loscil ivel * 0.125, icps, 1, 220, 0
    out asig
endin
</CsInstruments>
<CsScore>
f1 0 0 1 "pluck.wav" 0 0 0
f0 65
e
</CsScore>
</CsoundSynthesizer>
