#!/usr/bin/env python3
"""Where odd intervals come from: runs beat_bench with --dump while the sink's monitor is
recorded, then sets every click heard beside its call, the frame it was placed at and the
stream jumps the sound layer had seen by then.

    python3 placed_heard.py --bin build/default/bin [--seconds 60] [--tempos 190,240]
        [--latency MS] [--settle S] [--join MS] [--limit MS] [--keep DIR]

Per tempo it prints the delay from call to sound, the intervals that stray over 0.25 ms (--limit)
from their calls' spacing (on the sink's clock; with --join on the monotonic clock, as the sink's
rate moves then) and, for each, the jumps that came with it. A stray interval with no jump beside
it is the clock's error; one pair of opposite strays with a jump is a click the stream slipped
under before the jump was seen. --join: another client with that latency (ms) plays into the sink
through the middle third of each tempo's run. Needs PULSE_SERVER with the sink "taktora";
scripts/bench-placed-heard.sh provides it."""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "harness"))
import desk  # noqa: E402

desk.Recorder.pipewire_latency_ms = 10  # see Recorder

LIMIT_MS = 0.25


def placements(path):
    rows = []
    for line in open(path):
        if line.startswith("#"):
            continue
        call, frame, _target, late, jumps = line.split()[:5]
        rows.append({"call": int(call), "frame": int(frame), "late": late == "1", "jumps": int(jumps)})
    return rows


def p99(values):
    v = sorted(abs(x) for x in values)
    return v[min(len(v) - 1, max(0, -(-99 * len(v) // 100) - 1))] if v else float("nan")


def report(bpm, placed, onsets, sink_rate, a_local=False, limit_ms=LIMIT_MS):
    """onsets: (monotonic ns, sink sample) of every click heard."""
    # Each call gets the first click heard after it, within 40 ms.
    pairs, j = [], 0
    for p in placed:
        while j < len(onsets) and onsets[j][0] < p["call"]:
            j += 1
        if j < len(onsets) and onsets[j][0] - p["call"] < 40e6:
            pairs.append((p, onsets[j]))
            j += 1
    print("%d bpm: %d calls, %d heard, %d placed late, %d jumps" %
          (bpm, len(placed), len(pairs), sum(p["late"] for p in placed),
           placed[-1]["jumps"] - placed[0]["jumps"] if placed else 0))
    if len(pairs) < 3:
        return
    # The sink's samples per second of the calls' clock, over the whole run.
    rate = (pairs[-1][1][1] - pairs[0][1][1]) / ((pairs[-1][0]["call"] - pairs[0][0]["call"]) / 1e9)
    delay = statistics.median(h[0] - p["call"] for p, h in pairs) / 1e6
    print("  call to sound %.3f ms (median); sink %.2f samples a second" % (delay, rate))
    # Each interval less the set one, ms: as heard on the sink's samples and on the calls' clock,
    # as placed, and what the server made of the placed frames.
    nominal = 60e3 / bpm
    steps = list(zip(pairs, pairs[1:]))
    heard_sink = [(h1[1] - h0[1]) / sink_rate * 1e3 - nominal for (_, h0), (_, h1) in steps]
    heard_mono = [(h1[1] - h0[1]) / rate * 1e3 - nominal for (_, h0), (_, h1) in steps]
    frames = [(p1["frame"] - p0["frame"]) / sink_rate * 1e3 - nominal for (p0, _), (p1, _) in steps]
    server = [((h1[1] - h0[1]) - (p1["frame"] - p0["frame"])) / sink_rate * 1e3 for (p0, h0), (p1, h1) in steps]
    # On the monotonic clock as the recorder's reads put each onset: the judge where the sink's
    # rate moves (PulseAudio with another client); against the calls' spacing, what placement did.
    heard_local = [(h1[0] - h0[0]) / 1e6 - nominal for (_, h0), (_, h1) in steps]
    local_calls = [((h1[0] - h0[0]) - (p1["call"] - p0["call"])) / 1e6 for (p0, h0), (p1, h1) in steps]
    print("  p99 ms of |interval - set|: heard on the sink %.4f, on the calls' clock %.4f, on the monotonic "
          "clock %.4f (less the calls' spacing %.4f); placed frames %.4f; heard less placed %.4f" %
          (p99(heard_sink), p99(heard_mono), p99(heard_local), p99(local_calls), p99(frames), p99(server)))
    stray = 0
    for i in range(1, len(pairs)):
        (p0, h0), (p1, h1) = pairs[i - 1], pairs[i]
        off = ((h1[1] - h0[1]) / rate * 1e9 - (p1["call"] - p0["call"])) / 1e6
        if a_local:
            off = ((h1[0] - h0[0]) - (p1["call"] - p0["call"])) / 1e6
        if abs(off) > limit_ms:
            stray += 1
            print("  interval %4d at %7.3f s: %+7.3f ms, jumps %+d" %
                  (i, (p1["call"] - pairs[0][0]["call"]) / 1e9, off, p1["jumps"] - p0["jumps"]))
    print("  intervals over %.2f ms off: %d of %d" % (limit_ms, stray, len(pairs) - 1))


def joiner(bench, a):
    """A client that joins a third into each tempo's run and leaves at two thirds, as the heard
    benchmark's join conditions do. The tempos' runs are told apart by the placements written."""
    tempos = a.tempos.split(",")
    for bpm in tempos:
        # The run of this tempo starts once the one before has written its placements.
        started = time.monotonic()
        if bpm != tempos[0]:
            before = os.path.join(a.keep_dir, tempos[tempos.index(bpm) - 1] + ".placements")
            while not os.path.exists(before) and bench.poll() is None:
                time.sleep(0.01)
            started = time.monotonic()
        else:
            started += a.settle or 1.5
        third = a.seconds / 3
        time.sleep(max(0.0, started + third - time.monotonic()))
        if bench.poll() is not None:
            return
        extra = subprocess.Popen(["pacat", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
                                  "--latency-msec=%g" % a.join, "--device=taktora", "/dev/zero"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(third)
        extra.send_signal(signal.SIGTERM)
        extra.wait(5)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "..", "build", "default", "bin"))
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--tempos", default="190,240")
    ap.add_argument("--latency", type=float, default=0, help="ms from a call to its click")
    ap.add_argument("--settle", type=float, default=0, help="s from the window shown to Start")
    ap.add_argument("--join", type=float, default=0, help="ms latency of a client joining mid-run")
    ap.add_argument("--limit", type=float, default=LIMIT_MS, help="ms off that makes an interval stray")
    ap.add_argument("--keep")
    a = ap.parse_args()
    work = a.keep or tempfile.mkdtemp(prefix="taktora-placed-")
    a.keep_dir = work
    os.makedirs(os.path.join(work, "heard"), exist_ok=True)
    rec = desk.Recorder(os.path.join(a.bin, "heard"), folder=os.path.join(work, "heard"))
    try:
        args = [os.path.join(a.bin, "beat_bench"), "--seconds", str(a.seconds), "--tempos", a.tempos,
                "--dump", work]
        if a.latency:
            args += ["--latency", str(a.latency)]
        if a.settle:
            args += ["--settle", str(a.settle)]
        bench = subprocess.Popen(args)
        if a.join:
            joiner(bench, a)
        if bench.wait() != 0:
            raise subprocess.CalledProcessError(bench.returncode, args)
        rec.stop()
        r = rec.analyse(onsets=True)
        onsets = [(t, sample) for (t, _), sample in zip(r["onsets"], r["onset_samples"])]
        for bpm in a.tempos.split(","):
            report(int(bpm), placements(os.path.join(work, bpm + ".placements")), onsets, rec.rate,
                   a_local=bool(a.join), limit_ms=a.limit)
    finally:
        rec.stop()
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
