#!/usr/bin/env python3
"""Runs vard and its peers on the same work, alternately, and prints the
median CPU time (user + system) of each whole process and the ratios of the
performance table: the 64-oscillator bank at several block lengths against a
hand-written C++ loop (sample by sample, and oscillator by oscillator over
each block) and Csound (ksmps 64 and 1), and the sampled-voice song against a
hand-written voice-by-voice loop over the same notes and Csound (ksmps 64 and
1). Csound runs only when `csound` is installed.
The portable interpreter (VARD_BACKEND=interp) is measured beside the native
code.

    run_peers.py [--vard PATH] [--rounds N] [--quick]

--vard defaults to build-bench/vard/driver/vard (`make bench` builds it);
--quick renders 6 seconds instead of 60 (the ratios then weigh start-up more).
"""
import argparse
import array
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent


def cpu_seconds(command, cwd, env=None):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    result = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stderr.decode(errors="replace")))
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def loudness_ratio(a, b):
    """RMS of one raw 16-bit file over that of another."""
    def rms(path):
        data = array.array("h", path.read_bytes())
        return (sum(v * v for v in data) / max(1, len(data))) ** 0.5
    low = rms(b)
    return "%.4f" % (rms(a) / low) if low > 0 else "n/a"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vard", default=str(ROOT / "build-bench" / "vard" / "driver" / "vard"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    vard = Path(args.vard).resolve()
    if not vard.exists():
        sys.exit("no vard at %s (run `make bench` first, or give --vard)" % vard)
    seconds = 6 if args.quick else 60
    song_seconds = 65

    work = Path(tempfile.mkdtemp(prefix="vard-peers-"))
    try:
        subprocess.run([sys.executable, str(HERE / "make_inputs.py"), str(work)], check=True)
        for name in ["osc_bank.tvn", "song.tvn", "osc_bank.csd", "song.csd"]:
            shutil.copy(HERE / name, work / name)
        hand = work / "hand_loop"
        subprocess.run([os.environ.get("CXX", "c++"), "-O2", "-o", str(hand),
                        str(HERE / "hand_loop.cpp")], check=True)
        csound = shutil.which("csound")

        native = dict(os.environ, VARD_BACKEND="native")
        interp = dict(os.environ, VARD_BACKEND="interp")
        osc = ["-e%d" % seconds, "osc_bank.tvn"]
        song = ["-e%d" % song_seconds, "song.tvn"]
        jobs = {}
        for length in (8192, 1024, 256, 64):
            jobs["osc vard -l%d" % length] = ([str(vard), "-l%d" % length] + osc, native)
        jobs["osc vard interp -l8192"] = ([str(vard), "-l8192"] + osc, interp)
        jobs["osc vard interp -l64"] = ([str(vard), "-l64"] + osc, interp)
        jobs["osc hand loop"] = ([str(hand), "osc", str(seconds), "hand.raw"], None)
        jobs["osc hand by oscillator"] = ([str(hand), "osc-blocks", str(seconds), "hand2.raw"], None)
        jobs["song hand by voice"] = ([str(hand), "song", str(song_seconds), "pluck.wav",
                                       "notes.txt", "hand_song.raw"], None)
        for length in (8192, 64):
            jobs["song vard -l%d" % length] = ([str(vard), "-l%d" % length] + song, native)
        jobs["song vard interp -l8192"] = ([str(vard), "-l8192"] + song, interp)
        if csound:
            for k in (64, 1):
                osc_csd = work / ("osc_bank_%d.csd" % k)
                text = (work / "osc_bank.csd").read_text().replace("i1 0 60 ", "i1 0 %d " % seconds)
                osc_csd.write_text(text)
                jobs["osc csound ksmps %d" % k] = ([csound, "--ksmps=%d" % k, osc_csd.name], None)
                jobs["song csound ksmps %d" % k] = ([csound, "--ksmps=%d" % k, "song.csd"], None)

        times = {name: [] for name in jobs}
        for r in range(args.rounds):
            for name, (command, env) in jobs.items():
                times[name].append(cpu_seconds(command, work, env))
            print("round %d of %d done" % (r + 1, args.rounds), file=sys.stderr)
        median = {name: statistics.median(t) for name, t in times.items()}

        print("CPU seconds of whole processes, medians of %d alternating rounds:" % args.rounds)
        for name in jobs:
            print("  %-26s %8.3f" % (name, median[name]))

        def ratio(a, b):
            if a in median and b in median and median[b] > 0:
                return "%.2f" % (median[a] / median[b])
            return "n/a"

        print("\nratios:")
        rows = [
            ("osc -l8192 / hand loop", "osc vard -l8192", "osc hand loop"),
            ("osc -l8192 / hand by oscillator", "osc vard -l8192", "osc hand by oscillator"),
            ("osc -l8192 / csound ksmps 64", "osc vard -l8192", "osc csound ksmps 64"),
            ("osc -l64 / osc -l8192", "osc vard -l64", "osc vard -l8192"),
            ("osc -l64 / csound ksmps 64", "osc vard -l64", "osc csound ksmps 64"),
            ("osc -l256 / osc -l8192", "osc vard -l256", "osc vard -l8192"),
            ("osc -l256 / csound ksmps 64", "osc vard -l256", "osc csound ksmps 64"),
            ("osc -l1024 / osc -l8192", "osc vard -l1024", "osc vard -l8192"),
            ("osc interp / native, -l8192", "osc vard interp -l8192", "osc vard -l8192"),
            ("osc interp / native, -l64", "osc vard interp -l64", "osc vard -l64"),
            ("song -l8192 / hand by voice", "song vard -l8192", "song hand by voice"),
            ("song interp -l8192 / hand by voice", "song vard interp -l8192", "song hand by voice"),
            ("song -l8192 / csound ksmps 64", "song vard -l8192", "song csound ksmps 64"),
            ("song -l8192 / csound ksmps 1", "song vard -l8192", "song csound ksmps 1"),
            ("song -l64 / song -l8192", "song vard -l64", "song vard -l8192"),
            ("song interp / native, -l8192", "song vard interp -l8192", "song vard -l8192"),
        ]
        for label, a, b in rows:
            print("  %-34s %s" % (label, ratio(a, b)))
        # The hand-written song plays the same notes: the same loudness.
        print("\nsong loudness, hand by voice / vard: %s" % loudness_ratio(
            work / "hand_song.raw", work / "song.raw"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
