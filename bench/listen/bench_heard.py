#!/usr/bin/env python3
"""What is heard: Taktora and GTick side by side, recorded from the sink's monitor and timed on
the monotonic clock with one analysis, after that analysis has been checked on a click track
with exact spacing made by sox.

    python3 bench_heard.py --bin build/default/bin [--seconds 30] [--tempos 40,120,190,240]
        [--no-gtick]

Needs DISPLAY (with a window manager, started here if missing) and PULSE_SERVER with the sink
"taktora"; scripts/bench-heard.sh provides them."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import desk  # noqa: E402

GTICKRC = """SampleFilename = <default>
SoundDevice = /dev/dsp
CommandOnStart = 
CommandOnStop = 
MinBPM = 30
MaxBPM = 250
Speed = %d
Volume = 100
Meter = 1
ShowAccentTable = 0
Accents = 1
ShowProfiles = 0
ProfileSelected = 1
VisualTick = 0
"""


def sh(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def self_check(heard, tempos, work):
    """A track of clicks exactly N samples apart (N = the sink's rate * 60 / bpm, rounded),
    played with paplay and recorded like the programs. On the sink's own clock the analysis
    must find exactly that spacing."""
    ok = True
    rate = desk.sink_rate()
    print("Analysis check: sox click track, exact spacing, played into the sink at %d Hz" % rate)
    print("  %-5s %9s %6s %12s %10s %10s %14s" % ("bpm", "spacing", "clicks", "err % (sink)", "p99 ms",
                                                   "max ms", "sink vs mono %"))
    # The rate goes before -n, so that the null input's samples are counted at it (after -n it
    # would set only the output's, and sox would resample from its own default).
    click = os.path.join(work, "click.wav")
    sh("sox", "-r", str(rate), "-c", "1", "-n", "-b", "16", click, "synth", "0.03", "sine", "1850", "0", "25",
       "fade", "0", "0.03", "0.025", "gain", "-3")
    click_len = int(subprocess.run(["soxi", "-s", click], stdout=subprocess.PIPE, text=True).stdout)
    lead = os.path.join(work, "lead.wav")
    sh("sox", "-r", str(rate), "-c", "1", "-n", "-b", "16", lead, "trim", "0", "%ds" % (rate // 2))
    for bpm in tempos:
        n = round(rate * 60 / bpm)
        count = max(6, int(8 * bpm / 60))
        rest = os.path.join(work, "rest.wav")
        beat = os.path.join(work, "beat.wav")
        track = os.path.join(work, "track.wav")
        sh("sox", "-r", str(rate), "-c", "1", "-n", "-b", "16", rest, "trim", "0", "%ds" % (n - click_len))
        sh("sox", click, rest, beat)
        sh("sox", beat, os.path.join(work, "beats.wav"), "repeat", str(count - 1))
        sh("sox", lead, os.path.join(work, "beats.wav"), track)
        rec = desk.Recorder(heard)
        t0 = desk.mono_ns()
        sh("paplay", "--device=taktora", track)
        time.sleep(0.3)
        t1 = desk.mono_ns()
        rec.stop()
        r = rec.analyse(t0, t1, interval_ns=n / rate * 1e9)
        rec.cleanup()
        good = (r.get("clicks") == count and abs(r["sink_tempo_err_pct"]) < 0.001 and r["sink_p99_ms"] < 0.01
                and r["sink_max_ms"] < 0.01)
        ok &= good
        print("  %-5d %7d s %6d %12.6f %10.4f %10.4f %14.4f   %s" % (
            bpm, n, r.get("clicks", 0), r.get("sink_tempo_err_pct", float("nan")), r.get("sink_p99_ms", float("nan")),
            r.get("sink_max_ms", float("nan")), r.get("mono_tempo_err_pct", float("nan")), "ok" if good else "FAILED"))
    print("  (last column: the same clicks on the monotonic clock, i.e. how fast the sink ran)")
    return ok


def run_taktora(x, heard, bin_dir, bpm, seconds):
    rec = desk.Recorder(heard)
    try:
        t = desk.Taktora(os.path.join(bin_dir, "Taktora2"))
        x.watch_maps()
        t.start()
        try:
            mapped = x.wait_mapped(desk.MAIN_TITLE, 20)
            if not t.wait_main():
                raise RuntimeError("Taktora's window did not appear")
            time.sleep(1.0)
            t.type_tempo(str(bpm))
            t.tab_to("StartBtn")
            time.sleep(0.5)
            return measure(x, rec, t, bpm, seconds, mapped, stop=lambda: t.keys("space"),
                           close=lambda: t.close_by_wm(t.wid))
        finally:
            t.cleanup()
    finally:
        rec.cleanup()


def run_gtick(x, heard, bpm, seconds):
    home = tempfile.mkdtemp(prefix="taktora-gtick-home-")
    with open(os.path.join(home, ".gtickrc"), "w") as f:
        f.write(GTICKRC % bpm)
    rec = desk.Recorder(heard)
    try:
        p = desk.Program(shutil.which("gtick"), env={"HOME": home}, folder=tempfile.mkdtemp(prefix="taktora-gtick-"))
        x.watch_maps()
        p.start()
        try:
            mapped = x.wait_mapped("GTick 0.5.5", 20)
            wid = p.wait_window("GTick 0.5.5", 10)
            if not wid:
                raise RuntimeError("GTick's window did not appear")
            p.activate(wid)
            time.sleep(1.5)
            return measure(x, rec, p, bpm, seconds, mapped, stop=lambda: p.keys("space"),
                           close=lambda: p.close_by_wm(wid))
        finally:
            p.cleanup()
    finally:
        rec.cleanup()
        shutil.rmtree(home, ignore_errors=True)


def measure(x, rec, p, bpm, seconds, mapped, stop, close):
    """rec was started before the program: a recorder that joins the sink changes its latency,
    and a stream that sees the server shift just before Start places its first clicks off."""
    cpu0 = desk.cpu_seconds(p.pid)
    press = x.tap("space")
    time.sleep(seconds)
    t_end = desk.mono_ns()
    cpu1 = desk.cpu_seconds(p.pid)
    hwm = desk.proc_status(p.pid, "VmHWM")
    stop()
    time.sleep(0.4)
    close()
    code = p.wait_exit(10)
    rec.stop()
    r = rec.analyse(press - 100_000_000, t_end, bpm=bpm, press=press)
    r["cpu_pct"] = (cpu1 - cpu0) / ((t_end - press) / 1e9) * 100
    r["startup_ms"] = (mapped - p.started_ns) / 1e6 if mapped else float("nan")
    r["hwm_mb"] = (hwm or 0) / 1024
    r["exit"] = code
    return r


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "..", "build", "default", "bin"))
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--tempos", default="40,120,190,240")
    ap.add_argument("--no-gtick", action="store_true")
    a = ap.parse_args()
    tempos = [int(v) for v in a.tempos.split(",")]
    heard = os.path.join(a.bin, "heard")
    if not os.environ.get("XDG_RUNTIME_DIR"):
        os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="taktora-bench-runtime-")
    wm = desk.WindowManager()
    work = tempfile.mkdtemp(prefix="taktora-bench-")
    x = desk.X()
    try:
        checked = self_check(heard, tempos, work)
        if not checked:
            print("The analysis failed its check: no figures.")
            return 1
        programs = [("Taktora", lambda bpm: run_taktora(x, heard, a.bin, bpm, a.seconds))]
        if not a.no_gtick and shutil.which("gtick"):
            programs.append(("GTick", lambda bpm: run_gtick(x, heard, bpm, a.seconds)))
        rows = []
        for name, run in programs:
            for bpm in tempos:
                rows.append((name, bpm, run(bpm)))
        print()
        print("What is heard, %g s per tempo; intervals on the monotonic clock (the sink's own clock "
              "in 'err %% sink')" % a.seconds)
        head = ("program", "bpm", "clicks", "err %", "err % sink", "sd ms", "p99 ms", "max ms", "1st iv",
                "1st ms", "cpu %", "start ms", "VmHWM MB", "exit")
        print("%-8s %4s %6s %9s %10s %7s %7s %7s %7s %7s %6s %8s %8s %4s" % head)
        for name, bpm, r in rows:
            g = lambda k: r.get(k, float("nan"))  # noqa: E731
            print("%-8s %4d %6d %9.4f %10.4f %7.3f %7.3f %7.3f %7.2f %7.2f %6.2f %8.1f %8.1f %4s" % (
                name, bpm, int(g("clicks")), g("mono_tempo_err_pct"), g("sink_tempo_err_pct"), g("mono_sd_ms"),
                g("mono_p99_ms"), g("mono_max_ms"), g("mono_first_interval_ms") - 60e3 / bpm, g("press_delay_ms"), g("cpu_pct"), g("startup_ms"), g("hwm_mb"),
                r.get("exit")))
        print("err %: (set interval / measured period - 1) * 100, period from a line through onset time against "
              "beat number; sd: of the intervals; p99, max: of |interval - set interval|;")
        print("1st iv: the first interval minus the set one (ms), also counted in p99 and max;")
        print("1st: from the Space key sent by XTest to the first click on the monitor; start: exec to the "
              "window's MapNotify (X events, the window manager's frame); cpu from /proc/<pid>/stat over the run.")
        targets = []
        for name, bpm, r in rows:
            if name != "Taktora":
                continue
            targets += [("tempo error within 0.01 %% at %d" % bpm, abs(r.get("mono_tempo_err_pct", 99)) <= 0.01),
                        ("p99 under 0.25 ms at %d" % bpm, r.get("mono_p99_ms", 99) < 0.25),
                        ("first click within 20 ms at %d" % bpm, 0 <= r.get("press_delay_ms", 99) <= 20),
                        ("start-up under 250 ms at %d" % bpm, r.get("startup_ms", 9999) < 250)]
        print("Taktora against its targets: " + ", ".join("%s %s" % (n, "met" if ok else "MISSED") for n, ok in targets))
        return 0
    finally:
        x.close()
        wm.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
