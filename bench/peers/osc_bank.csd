; Benchmark peer of osc_bank.tvn: 64 instances of one instrument, each an
; oscil on a 32768-entry sine table, summed into a 16-bit mono file at 44100
; Hz for 60 seconds. The run script sets ksmps with --ksmps.
<CsoundSynthesizer>
<CsOptions>
-d -m0 -W -o osc_bank_cs.wav
</CsOptions>
<CsInstruments>
sr = 44100
ksmps = 64
nchnls = 1
0dbfs = 1

instr 1
    aout oscil 1/64, p4, 1
    out aout
endin
</CsInstruments>
<CsScore>
f1 0 32768 10 1
i1 0 60 55.0
i1 0 60 58.27
i1 0 60 61.735
i1 0 60 65.406
i1 0 60 69.296
i1 0 60 73.416
i1 0 60 77.782
i1 0 60 82.407
i1 0 60 87.307
i1 0 60 92.499
i1 0 60 97.999
i1 0 60 103.826
i1 0 60 110.0
i1 0 60 116.541
i1 0 60 123.471
i1 0 60 130.813
i1 0 60 138.591
i1 0 60 146.832
i1 0 60 155.563
i1 0 60 164.814
i1 0 60 174.614
i1 0 60 184.997
i1 0 60 195.998
i1 0 60 207.652
i1 0 60 220.0
i1 0 60 233.082
i1 0 60 246.942
i1 0 60 261.626
i1 0 60 277.183
i1 0 60 293.665
i1 0 60 311.127
i1 0 60 329.628
i1 0 60 349.228
i1 0 60 369.994
i1 0 60 391.995
i1 0 60 415.305
i1 0 60 440.0
i1 0 60 466.164
i1 0 60 493.883
i1 0 60 523.251
i1 0 60 554.365
i1 0 60 587.33
i1 0 60 622.254
i1 0 60 659.255
i1 0 60 698.456
i1 0 60 739.989
i1 0 60 783.991
i1 0 60 830.609
i1 0 60 880.0
i1 0 60 932.328
i1 0 60 987.767
i1 0 60 1046.502
i1 0 60 1108.731
i1 0 60 1174.659
i1 0 60 1244.508
i1 0 60 1318.51
i1 0 60 1396.913
i1 0 60 1479.978
i1 0 60 1567.982
i1 0 60 1661.219
i1 0 60 1760.0
i1 0 60 1864.655
i1 0 60 1975.533
i1 0 60 2093.005
e
</CsScore>
</CsoundSynthesizer>
