#!/usr/bin/env python3
"""The WASAPI output under Wine, heard from the private sound server's null sink: every click of a
track played at exact call times is heard, each in its place (no interval off by 50 ms); the client
stops while idle and wakes no more; a long sound falls silent soon after Stop; and, with
--recover, the clicks are heard again within 3 s of the sound server's restart.

  heard_wasapi.py PLAYER.exe [--recover] [--figures] [--poll-ms N] [--fill-ms N] [--stall STALL.exe]
  heard_wasapi.py --track FRAME_TRACK.exe [--clicks N] [--queue-ms N] [--wait-s N] [--poll-ms N]

With --stall, wine_server_stall holds Wine's server up again and again while the clicks play, as
its registry save does, and no interval may be off by more than STALL_SLIP_NS: a sound path that
waits on that server to learn the engine wants frames runs dry meanwhile and slips.

With --track it hears wasapi_frame_track instead, a track counted in frames with no clock at all,
and prints the same figures for it: what the sound path does to a stream that is written exactly.

Needs PULSE_SERVER (with PULSE_SINK=taktora) and WINEPREFIX from scripts/services.sh (start_pulse
or start_pipewire, start_wine); exits 77 (skipped) without them. --figures prints key=value lines
for the benchmark."""

import array
import os
import subprocess
import sys
import tempfile
import threading
import time

SLIP_NS = 50_000_000
STALL_SLIP_NS = 2_000_000

RATE = 48000
HERE = os.path.dirname(os.path.abspath(__file__))
SERVICES = os.path.join(HERE, "..", "..", "..", "scripts", "services.sh")


def now():
    # Wine's performance counter is the raw monotonic clock.
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW)


class Recorder:
    """parec on the sink's monitor: mono float samples, and when each read came."""

    def __init__(self):
        self.samples = array.array("f")
        self.reads = []  # (time ns, samples so far)
        self.proc = subprocess.Popen(["parec", "--device=taktora.monitor", "--latency-msec=2", "--format=float32le",
                                      "--rate=%d" % RATE, "--channels=1", "--raw"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        deadline = time.time() + 10
        while not self.reads and time.time() < deadline:
            time.sleep(0.01)

    def _read(self):
        while True:
            data = self.proc.stdout.read1(4096)
            if not data:
                return
            t = now()
            data = data[: len(data) // 4 * 4]
            self.samples.frombytes(data)
            self.reads.append((t, len(self.samples)))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.thread.join(10)

    def time_of(self, sample):
        """The monotonic time of a sample, judged on that clock: the sink's sample clock runs a
        little off it, so the slope is fitted to the reads, and the line put at its earliest read
        (a read comes after its samples, never before)."""
        if getattr(self, "_line", (0,))[0] != len(self.reads):
            reads = self.reads[len(self.reads) // 10:]
            mt = sum(t for t, _ in reads) / len(reads)
            mn = sum(n for _, n in reads) / len(reads)
            sxx = sum((n - mn) ** 2 for _, n in reads)
            slope = sum((n - mn) * (t - mt) for t, n in reads) / sxx if sxx > 0 else 1e9 / RATE
            if abs(slope * RATE / 1e9 - 1) > 0.01:
                slope = 1e9 / RATE
            offset = min(t - n * slope for t, n in reads)
            self._line = (len(self.reads), offset, slope)
        return self._line[1] + sample * self._line[2]

    def onsets(self, t_from=None, t_to=None):
        """First samples over a threshold after at least 20 ms of quiet."""
        found, quiet, armed = [], 0, True
        lo = 0 if t_from is None else max(0, int((t_from - self.time_of(0)) * RATE / 1e9))
        hi = len(self.samples) if t_to is None else min(len(self.samples), int((t_to - self.time_of(0)) * RATE / 1e9))
        for i in range(lo, hi):
            a = abs(self.samples[i])
            if a < 0.02:
                quiet += 1
                if quiet >= RATE // 50:
                    armed = True
            else:
                quiet = 0
                if armed and a >= 0.1:
                    found.append(i)
                    armed = False
        return found

    def quiet_after(self, t, t_to):
        """When the sound fell silent for good after t, looking up to t_to."""
        first = max(0, int((t - self.time_of(0)) * RATE / 1e9))
        end = min(len(self.samples), int((t_to - self.time_of(0)) * RATE / 1e9))
        last = first
        for i in range(first, end):
            if abs(self.samples[i]) >= 0.02:
                last = i
        return self.time_of(last)


class Player:
    def __init__(self, exe, args, folder):
        self.out_path = os.path.join(folder, "player.out")
        self.out = open(self.out_path, "w")
        # Wine's services inherit the descriptors: none of them may be a pipe a caller waits on.
        self.proc = subprocess.Popen(["wine", exe] + args, stdin=subprocess.DEVNULL, stdout=self.out,
                                     stderr=subprocess.STDOUT, cwd=os.path.dirname(exe))

    def lines(self):
        with open(self.out_path) as f:
            return [line.split() for line in f.read().splitlines() if line]

    def wait_for(self, word, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for parts in self.lines():
                if parts and parts[0] in (word, "error"):
                    return parts
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        return None


def track(args):
    """The frame-counted track: each interval judged against the track's own spacing."""
    exe = os.path.abspath(args[0])
    opts = dict(zip(args[1::2], args[2::2]))
    clicks, interval_ms = int(opts.get("--clicks", 120)), 250
    folder = tempfile.mkdtemp(prefix="taktora-wasapi-")
    rec = Recorder()
    player = Player(exe, ["--clicks", str(clicks), "--interval-ms", str(interval_ms),
                          "--queue-ms", opts.get("--queue-ms", "30"), "--wait-s", opts.get("--wait-s", "0"),
                          "--poll-ms", opts.get("--poll-ms", "0")], folder)
    try:
        if not player.wait_for("end", clicks * interval_ms / 1000 + int(opts.get("--wait-s", 0)) + 60):
            print("the track did not play through:", open(player.out_path).read())
            return 1
    finally:
        if player.proc.poll() is None:
            player.proc.kill()
        player.proc.wait(10)
        time.sleep(0.2)
        rec.stop()
    lines = player.lines()
    word = {p[0]: p[1:] for p in lines}
    start = int(word["start"][0])
    heard = rec.onsets(start - 100_000_000)
    if len(heard) != clicks:
        print("heard %d clicks of %d" % (len(heard), clicks))
        return 1
    at = [rec.time_of(h) for h in heard]
    dev = [(at[i + 1] - at[i]) / 1e6 - interval_ms for i in range(clicks - 1)]
    ad = sorted(abs(d) for d in dev)
    print("open=%s" % word["open"][0])
    print("p99_ms=%.4f\nmax_ms=%.4f" % (ad[min(len(ad) - 1, int(0.99 * len(ad)))], ad[-1]))
    print("slips_ms=" + ",".join("%.2f" % d for d in dev if abs(d) > 0.25))
    print("tempo_error_pct=%.4f" % ((at[-1] - at[0]) / (clicks - 1) / 1e6 / interval_ms * 100 - 100))
    print("dry=%d" % sum(1 for p in lines if p[0] == "dry"))
    print("late_wakes=%s worst_gap_ms=%s" % tuple(word["wakes"]))
    print("late_at_s=" + ",".join("%.2f" % (int(p[1]) / 1e9) for p in lines if p[0] == "late"))
    print("slips_at_s=" + ",".join("%.2f" % ((at[i] - start) / 1e9) for i, d in enumerate(dev) if abs(d) > 0.25))
    print("cpu_ms_per_s=%s" % word["cpu"][0])
    return 0


def main():
    args = sys.argv[1:]
    if args and args[0] == "--track":
        if not os.environ.get("PULSE_SERVER") or not os.environ.get("WINEPREFIX"):
            print("skipped: no private sound server or Wine prefix (scripts/services.sh)")
            return 77
        return track(args[1:])
    exe = os.path.abspath(args[0])
    recover, figures = "--recover" in args, "--figures" in args
    opts = dict(zip(args[1:], args[2:]))
    stall = os.path.abspath(opts["--stall"]) if "--stall" in opts else None
    if not os.environ.get("PULSE_SERVER") or not os.environ.get("WINEPREFIX"):
        print("skipped: no private sound server or Wine prefix (scripts/services.sh)")
        return 77
    if recover and not os.environ.get("TAKTORA_SERVICE_DIR"):
        print("skipped: the sound server was not started by scripts/services.sh, so it cannot be restarted")
        return 77
    if subprocess.run(["pactl", "info"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        print("skipped: the sound server does not answer")
        return 77
    server = "pipewire" if os.environ.get("PULSE_SERVER") == os.environ.get("TAKTORA_PIPEWIRE_SERVER") else "pulse"
    folder = tempfile.mkdtemp(prefix="taktora-wasapi-")
    failures = []
    rec = Recorder()
    staller = None
    if stall:
        # From before the first click to past the last; the player idles 1.5 s first.
        staller = subprocess.Popen(["wine", stall, "Z:" + folder.replace("/", "\\"), "9"],
                                   stdin=subprocess.DEVNULL, stdout=open(os.path.join(folder, "stall.out"), "w"),
                                   stderr=subprocess.STDOUT)
    player = Player(exe, ["--idle-ms", "1500", "--clicks", "20", "--interval-ms", "250",
                          "--poll-ms", opts.get("--poll-ms", "-1"), "--fill-ms", opts.get("--fill-ms", "0")]
                    + (["--recover-s", "8"] if recover else []), folder)
    try:
        opened = player.wait_for("open", 30)
        if not opened or opened[0] == "error":
            print("the player did not open a stream:", open(player.out_path).read())
            return 1
        if not player.wait_for("beat2" if recover else "end", 60):
            print("the player did not get through its track:", open(player.out_path).read())
            return 1
        lines = player.lines()
        calls = [int(p[1]) for p in lines if p[0] == "call"][:20]
        stop = next(int(p[1]) for p in lines if p[0] == "stop")
        idles = [(int(p[1]), int(p[2])) for p in lines if p[0] == "idle"]
        idle_cpu = [float(p[3]) for p in lines if p[0] == "idle" and len(p) > 3]
        latency_ns = int(opened[-1].split("|")[1]) if "|" in opened[-1] else 0

        heard = rec.onsets(calls[0] - 100_000_000, stop - 200_000_000)
        if len(heard) != len(calls):
            failures.append("heard %d clicks of %d" % (len(heard), len(calls)))
        else:
            at = [rec.time_of(h) for h in heard]
            dev = sorted(abs((at[i + 1] - at[i]) - (calls[i + 1] - calls[i])) for i in range(len(calls) - 1))
            p99 = dev[min(len(dev) - 1, int(0.99 * len(dev)))] / 1e6
            first = (rec.time_of(heard[0]) - calls[0]) / 1e6
            # How exact the intervals are is the benchmark's to say (scripts/bench-wasapi.sh):
            # a loaded machine stalls Wine's driver. Here only a click out of place fails: one
            # placed by the wrong clock or unit, doubled or dropped, is off by far more.
            if dev[-1] > SLIP_NS:
                failures.append("an interval off by %.3f ms" % (dev[-1] / 1e6))
            if stall and dev[-1] > STALL_SLIP_NS:
                failures.append("an interval off by %.3f ms while the server was held up" % (dev[-1] / 1e6))
            # Up to the client's stop for want of clicks, before anything else plays.
            quiet = (rec.quiet_after(stop, idles[-1][0]) - stop) / 1e6
            if figures:
                print("server=%s" % server)
                print("latency_ms=%.3f" % (latency_ns / 1e6))
                print("deviations_us=" + ",".join("%.0f" % ((at[i + 1] - at[i] - calls[i + 1] + calls[i]) / 1e3)
                                                  for i in range(len(calls) - 1)))
                print("p99_ms=%.4f\nmax_ms=%.4f" % (p99, dev[-1] / 1e6))
                print("first_click_ms=%.3f" % first)
                print("silence_after_stop_ms=%.3f" % quiet)
                print("idle_cpu_ms_per_s=" + ",".join("%.1f" % c for c in idle_cpu))
            if quiet > 100:
                failures.append("sound %.1f ms after Stop" % quiet)
        for t, wakes in idles:
            if wakes != 0:
                failures.append("woke %d times in a second while idle" % wakes)
        if len(idles) < 2:
            failures.append("the client was not stopped while idle")

        if recover:
            beat2 = int(player.wait_for("beat2", 5)[1])
            while now() < beat2 + 1_000_000_000:
                time.sleep(0.01)
            rec.stop()
            subprocess.run(["bash", SERVICES, "restart-sound", os.environ["TAKTORA_SERVICE_DIR"], server, "0"],
                           check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            back = now()
            rec = Recorder()
            player.wait_for("end", 30)
            again = rec.onsets(back)
            if not again:
                failures.append("no click heard after the server came back")
            else:
                delay = (rec.time_of(again[0]) - back) / 1e6
                if figures:
                    print("heard_again_ms=%.1f" % delay)
                if delay > 3000:
                    failures.append("heard again only %.0f ms after the server was back" % delay)
    finally:
        if player.proc.poll() is None:
            player.proc.kill()
        player.proc.wait(10)
        if staller:
            staller.wait(30)
            saves = [float(l.split()[1]) for l in open(os.path.join(folder, "stall.out")) if l.startswith("save ")]
            if not saves:
                failures.append("the server was not held up: " + open(os.path.join(folder, "stall.out")).read())
            elif figures:
                print("server_held_ms=%.1f-%.1f (%d times)" % (min(saves), max(saves), len(saves)))
        rec.stop()
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
