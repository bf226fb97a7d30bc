#!/usr/bin/env python3
"""What is heard: Taktora and GTick side by side, each recorded from the sink's monitor and timed
with one analysis, on PulseAudio and on PipeWire, in the conditions a musician meets: alone, a
second client joining and leaving (2 ms and 10 ms latency requests), an overloaded machine, the
sound server restarted under the beat, Stop, and left idle between two Starts. The analysis is
first checked on a click track with exact spacing made by sox.

    python3 bench_heard.py --bin build/default/bin [--seconds 30] [--tempos 120,240]
        [--servers pulse,pipewire] [--conditions alone,join2,join10,overload,restart,stop,idle]
        [--no-gtick]

Needs DISPLAY (with a window manager, started here if missing) and the servers of
scripts/services.sh (TAKTORA_SERVICE_DIR, TAKTORA_PULSEAUDIO_SERVER, TAKTORA_PIPEWIRE_SERVER);
scripts/bench-heard.sh provides them.

Each beat is judged on the sink's own samples where its clock is steady (PipeWire; PulseAudio
alone at 48 kHz), and on the monotonic clock where it is not: PulseAudio's null sink runs fast, and
unevenly, while another client asks it for a low latency (up to 0.16 % with 2 ms), and at 44.1 kHz
(TAKTORA_SINK_RATE) 0.04 % fast throughout."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "harness"))
import desk  # noqa: E402

desk.Recorder.pipewire_latency_ms = 10  # see Recorder

SERVICES = os.path.join(HERE, "..", "..", "scripts", "services.sh")
ADDRESS = {"pulse": "TAKTORA_PULSEAUDIO_SERVER", "pipewire": "TAKTORA_PIPEWIRE_SERVER"}
# The processes that make up each server, as scripts/services.sh records them.
SERVER_PIDS = {"pulse": ["pulse"], "pipewire": ["pipewire", "pipewire-pulse", "wireplumber"]}
CONDITIONS = ["alone", "join2", "join10", "overload", "restart", "stop", "idle"]
IDLE_AFTER_S = 30  # the idle figures are taken this long after a Stop...
IDLE_WINDOW_S = 15  # ...over this long
SPIN_MS = 50  # the beat loop spins this long after every beat, by design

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


def use_server(server):
    os.environ["PULSE_SERVER"] = os.environ[ADDRESS[server]]


def server_pids(server):
    pids = []
    for name in SERVER_PIDS[server]:
        try:
            with open(os.path.join(os.environ["TAKTORA_SERVICE_DIR"], "pids", name)) as f:
                pids.append(int(f.read().strip()))
        except (OSError, ValueError):
            pass
    return pids


def cpu_of(pids):
    total = 0.0
    for pid in pids:
        c = desk.cpu_seconds(pid)
        total += c or 0.0
    return total


def thread_cpu(pid):
    """CPU seconds of the main thread and of all the others."""
    main = others = 0.0
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return 0.0, 0.0
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            c = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except (OSError, IndexError):
            continue
        if int(tid) == pid:
            main += c
        else:
            others += c
    return main, others


def wakeups(pid):
    """Context switches of all the process's threads so far: each is a wake-up or a preemption."""
    n = 0
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return 0
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        n += int(line.split()[1])
        except OSError:
            continue
    return n


def sink_state(sink="taktora"):
    out = subprocess.run(["pactl", "list", "short", "sinks"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) >= 5 and parts[1] == sink:
            return parts[4]
    return "?"


def corked(app):
    """Whether the application's stream on the server is corked (the mixer shows it paused), or
    "none" without one."""
    out = subprocess.run(["pactl", "list", "sink-inputs"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout
    # Wine names the stream after the program's file.
    app = "Taktora2.exe" if app == WIN else app
    for block in out.split("Sink Input #")[1:]:
        if 'application.name = "%s"' % app in block:
            for line in block.splitlines():
                if line.strip().startswith("Corked:"):
                    return line.split(":", 1)[1].strip()
    return "none"


def first_intervals(samples, rate, bpm, n=3):
    """The first intervals heard less the set one, ms, on the sink's own samples (as the p99 of a
    run alone is judged)."""
    return [(b - a) / rate * 1e3 - 60e3 / bpm for a, b in zip(samples, samples[1:])][:n]


def run_idle(x, heard, bin_dir, server, name, bpm, seconds):
    """Started, stopped and left alone: the CPU and the sink 30 s after the Stop; then a Start
    just after the sink woke from its suspension (the recorder wakes it), and one from idle on a
    running sink (the stream corked again meanwhile, the sink kept awake by the recorder)."""
    use_server(server)
    module = None
    if server == "pulse":
        # As desktops load it: the sink sleeps 5 s after its last stream went quiet.
        module = subprocess.run(["pactl", "load-module", "module-suspend-on-idle"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True).stdout.strip()
    rec = desk.Recorder(heard)
    s = Subject(name, x, bin_dir, bpm)
    r = {}
    try:
        s.open()
        pid = s.p.pid
        spids = server_pids(server)
        wpids = wineserver_pid() if name == WIN else []
        s.toggle()
        time.sleep(min(seconds, 5))
        stop_at = s.toggle()
        time.sleep(0.5)
        rec.stop()
        rec.cleanup()
        while desk.mono_ns() < stop_at + IDLE_AFTER_S * 1e9:
            time.sleep(0.1)
        r["sink_at_30s"] = sink_state()
        r["corked_at_30s"] = corked(name) if taktora(name) else "-"
        c0, s0, w0, t0, v0 = desk.cpu_seconds(pid), cpu_of(spids), wakeups(pid), desk.mono_ns(), cpu_of(wpids)
        time.sleep(IDLE_WINDOW_S)
        c1, s1, w1, t1, v1 = desk.cpu_seconds(pid), cpu_of(spids), wakeups(pid), desk.mono_ns(), cpu_of(wpids)
        span = (t1 - t0) / 1e9
        r["idle_cpu_pct"] = (c1 - c0) / span * 100
        r["idle_wine_cpu_pct"] = (v1 - v0) / span * 100 if wpids else float("nan")
        r["idle_server_cpu_pct"] = (s1 - s0) / span * 100
        r["idle_wakeups_per_s"] = (w1 - w0) / span
        r["sink_at_end"] = sink_state()
        for key, settle in (("woken", 0.0), ("corked", 7.0)):
            if key == "woken":
                rec = desk.Recorder(heard)  # wakes the sink; it has run 0.3 s at the press
            else:
                time.sleep(settle)  # the stream goes quiet again; the recorder keeps the sink up
                r["corked_before_" + key] = corked(name) if taktora(name) else "-"
            press = s.toggle()
            time.sleep(min(seconds, 6))
            end = s.toggle()
            time.sleep(0.3)
            q = rec.analyse(press - 100_000_000, end, bpm=bpm, press=press, onsets=True)
            r[key + "_1st_ms"] = q.get("press_delay_ms", float("nan"))
            r[key + "_first"] = first_intervals(q["onset_samples"], rec.rate, bpm)
            r[key + "_p99_ms"] = q.get("sink_p99_ms", float("nan"))
            r[key + "_max_ms"] = q.get("sink_max_ms", float("nan"))
        r["exit"] = s.close()
        return r
    finally:
        s.cleanup()
        rec.cleanup()
        if module and module.isdigit():
            subprocess.run(["pactl", "unload-module", module], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def thread_nice(pid, names):
    """The niceness of the first thread of each name, from /proc; "?" where none."""
    found = {}
    for tid in sorted(os.listdir("/proc/%d/task" % pid), key=int):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except OSError:
            continue
        found.setdefault(stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()[16])
    return [found.get(n, "?") for n in names]


def self_check(heard, tempos, work):
    """A track of clicks exactly N samples apart, played with paplay and recorded like the
    programs: on the sink's own clock the analysis must find exactly that spacing."""
    ok = True
    rate = desk.sink_rate()
    print("  %-5s %9s %6s %12s %10s %10s %14s" % ("bpm", "spacing", "clicks", "err % (sink)", "p99 ms",
                                                   "max ms", "sink vs mono %"))
    # The rate goes before -n, so that the null input's samples are counted at it.
    click = os.path.join(work, "click.wav")
    sh("sox", "-r", str(rate), "-c", "1", "-n", "-b", "16", click, "synth", "0.03", "sine", "1850", "0", "25",
       "fade", "0", "0.03", "0.025", "gain", "-3")
    click_len = int(subprocess.run(["soxi", "-s", click], stdout=subprocess.PIPE, text=True).stdout)
    lead = os.path.join(work, "lead.wav")
    sh("sox", "-r", str(rate), "-c", "1", "-n", "-b", "16", lead, "trim", "0", "%ds" % (rate // 2))
    for bpm in tempos:
        n = round(rate * 60 / bpm)
        count = max(6, int(8 * bpm / 60))
        rest, beat, track = (os.path.join(work, x) for x in ("rest.wav", "beat.wav", "track.wav"))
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
    return ok


WIN = "Taktora.exe"  # the Windows program's name in the tables
WIN_DIR = None  # its build's folder (--windows)


def taktora(name):
    return name in ("Taktora", WIN)


def wineserver_pid():
    try:
        with open(os.path.join(os.environ["TAKTORA_SERVICE_DIR"], "pids", "wineserver")) as f:
            return [int(f.read().strip())]
    except (OSError, ValueError, KeyError):
        return []


class Subject:
    """One program under test, started in a folder of its own."""

    def __init__(self, name, x, bin_dir, bpm):
        self.name, self.x, self.bpm = name, x, bpm
        self.home = None
        if name == "Taktora":
            self.p = desk.Taktora(os.path.join(bin_dir, "Taktora2"))
            self.title = desk.MAIN_TITLE
        elif name == WIN:
            # Under Wine, as the caller, whose prefix it is.
            self.p = desk.Taktora(os.path.join(WIN_DIR, "Taktora2.exe"))
            self.title = desk.MAIN_TITLE
        else:
            self.home = tempfile.mkdtemp(prefix="taktora-gtick-home-")
            with open(os.path.join(self.home, ".gtickrc"), "w") as f:
                f.write(GTICKRC % bpm)
            # The reference stays as it was measured: as the caller.
            self.p = desk.Program(shutil.which("gtick"), env={"HOME": self.home},
                                  folder=tempfile.mkdtemp(prefix="taktora-gtick-"), user="")
            self.title = "GTick 0.5.5"

    def open(self):
        self.x.watch_maps()
        self.p.start()
        self.mapped = self.x.wait_mapped(self.title, 20)
        if taktora(self.name):
            if not self.p.wait_main():
                raise RuntimeError("Taktora's window did not appear")
            time.sleep(1.0)
            self.p.type_tempo(str(self.bpm))
            self.p.tab_to("StartBtn")
            time.sleep(0.5)
        else:
            self.wid = self.p.wait_window(self.title, 10)
            if not self.wid:
                raise RuntimeError("GTick's window did not appear")
            self.p.activate(self.wid)
            time.sleep(1.5)

    def toggle(self):
        """Space on the start button: the moment the key went to the server."""
        return self.x.tap("space")

    def close(self):
        self.p.close_by_wm(self.p.wid if taktora(self.name) else self.wid)
        return self.p.wait_exit(10)

    def cleanup(self):
        self.p.cleanup()
        if self.home:
            shutil.rmtree(self.home, ignore_errors=True)


def run(x, heard, bin_dir, server, name, bpm, condition, seconds):
    """One program at one tempo in one condition; returns the figures."""
    use_server(server)
    rec = desk.Recorder(heard)
    s = Subject(name, x, bin_dir, bpm)
    r = {}
    extra = None
    try:
        s.open()
        pid = s.p.pid
        spids = server_pids(server)
        wpids = wineserver_pid() if name == WIN else []
        cpu0, main0, srv0, wine0 = desk.cpu_seconds(pid), thread_cpu(pid), cpu_of(spids), cpu_of(wpids)
        press = s.toggle()
        third = seconds / 3
        end = press + int(seconds * 1e9)
        back = stop_at = None
        if condition in ("join2", "join10"):
            time.sleep(third)
            extra = subprocess.Popen(["pacat", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
                                      "--latency-msec=%s" % condition[4:], "--device=taktora", "/dev/zero"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(third)
            extra.send_signal(signal.SIGTERM)
            extra.wait(5)
            extra = None
        elif condition == "overload":
            time.sleep(third)
            n = os.cpu_count() or 2
            extra = subprocess.Popen(["stress-ng", "--cpu", str(3 * n), "--timer", str(n), "--timer-freq", "500",
                                      "--timeout", "%ds" % int(third), "--quiet"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            extra.wait(third + 30)
            extra = None
        elif condition == "restart":
            time.sleep(third)
            rec.stop()
            r["before"] = rec.analyse(press - 100_000_000, desk.mono_ns(), bpm=bpm)
            rec.cleanup()
            subprocess.run(["bash", SERVICES, "restart-sound", os.environ["TAKTORA_SERVICE_DIR"], server, "0"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            back = desk.mono_ns()
            spids = server_pids(server)
            srv0 = None  # the server's CPU starts over with it
            rec = desk.Recorder(heard)
        elif condition == "stop":
            # Stop while a click sounds: a few milliseconds after one is heard.
            time.sleep(third)
            so_far = rec.analyse(press - 100_000_000, desk.mono_ns(), onsets=True)["onsets"]
            if so_far:
                interval = 60e9 / bpm
                due = so_far[-1][0] + interval
                while due < desk.mono_ns() + 50e6:
                    due += interval
                time.sleep(max(0.0, (due + 3e6 - desk.mono_ns()) / 1e9))
            stop_at = s.toggle()
            time.sleep(1.0)
            end = desk.mono_ns()
        while desk.mono_ns() < end:
            time.sleep(0.05)
        t_end = desk.mono_ns()
        cpu1, main1, srv1, wine1 = desk.cpu_seconds(pid), thread_cpu(pid), cpu_of(spids), cpu_of(wpids)
        hwm = desk.proc_status(pid, "VmHWM")
        if name == "Taktora":  # Wine's threads have the Windows names of none
            print("    as %s: nice of the window thread %s, of the sound-server thread %s" % (
                s.p.user or "the caller", *thread_nice(pid, ("Taktora2", "sound-server"))), flush=True)
        if condition != "stop":
            s.toggle()
            time.sleep(0.4)
        r["exit"] = s.close()
        rec.stop()
        span = (t_end - press) / 1e9
        if condition == "restart":
            after = rec.analyse(back, t_end, bpm=bpm, onsets=True)
            r.update(after)
            r["again_ms"] = (after["onsets"][0][0] - back) / 1e6 if after["onsets"] else float("nan")
            if after["onsets"]:
                r.update(rec.analyse(after["onsets"][0][0] - 5_000_000, t_end, bpm=bpm))
            span = (t_end - back) / 1e9
        elif condition == "stop":
            q = rec.analyse(press - 100_000_000, t_end, bpm=bpm, quiet_after=stop_at, onsets=True)
            r.update(q)
            heard_before = [o for o, _ in q["onsets"] if o < stop_at]
            r["silence_ms"] = (q["quiet_ns"] - stop_at) / 1e6
            r["stop_into_click_ms"] = (stop_at - heard_before[-1]) / 1e6 if heard_before else float("nan")
        else:
            r.update(rec.analyse(press - 100_000_000, t_end, bpm=bpm, press=press))
        r["sink_vs_mono_pct"] = (r.get("rate", float("nan")) / rec.rate - 1) * 100
        r["cpu_pct"] = (cpu1 - cpu0) / span * 100
        beats = r.get("clicks", 0)
        r["cpu_less_spin_pct"] = r["cpu_pct"] - beats * SPIN_MS / 1e3 / span * 100 if taktora(name) else r["cpu_pct"]
        r["wine_cpu_pct"] = (wine1 - wine0) / span * 100 if wpids else float("nan")
        r["cpu_others_pct"] = (main1[1] - main0[1]) / span * 100
        r["server_cpu_pct"] = (srv1 - srv0) / span * 100 if srv0 is not None else float("nan")
        r["startup_ms"] = (s.mapped - s.p.started_ns) / 1e6 if s.mapped else float("nan")
        r["hwm_mb"] = (hwm or 0) / 1024
        return r
    finally:
        if extra and extra.poll() is None:
            extra.kill()
        s.cleanup()
        rec.cleanup()


def call_to_sound(x, heard, bin_dir, server, seconds=12):
    """The beat benchmark's calls set beside what the monitor heard: the delay from a click's
    call to its sound, which is the output's latency plus the server's own path."""
    use_server(server)
    work = tempfile.mkdtemp(prefix="taktora-calls-")
    rec = desk.Recorder(heard)
    try:
        t0 = desk.mono_ns()
        subprocess.run([os.path.join(bin_dir, "beat_bench"), "--seconds", str(seconds), "--tempos", "240",
                        "--dump", work], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        time.sleep(0.3)
        rec.stop()
        heard_at = [o for o, _ in rec.analyse(t0, desk.mono_ns(), onsets=True)["onsets"]]
        calls = []
        with open(os.path.join(work, "240.placements")) as f:
            for line in f:
                if not line.startswith("#"):
                    calls.append(int(line.split()[0]))
        delays = []
        for c in calls:
            after = [o for o in heard_at if 0 <= o - c < 100e6]
            if after:
                delays.append((after[0] - c) / 1e6)
        delays.sort()
        if not delays:
            return float("nan"), float("nan"), 0
        return delays[len(delays) // 2], delays[-1] - delays[0], len(delays)
    finally:
        rec.cleanup()
        shutil.rmtree(work, ignore_errors=True)


def clock_for(server, condition, name):
    # PulseAudio's null sink keeps time only while no other client asks it for a low latency, and
    # only at 48 kHz: at 44.1 kHz its 2 ms blocks are no whole number of frames and it runs 0.04 %
    # fast of the monotonic clock, which the program keeps time on. Wine's own stream is such a
    # client: with the Windows program alone the sink's samples run about 0.016 % fast of that
    # clock (the sink % column).
    steady = os.environ.get("TAKTORA_SINK_RATE", "48000") == "48000"
    return "mono" if server == "pulse" and (condition != "alone" or not steady or name == WIN) else "sink"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "..", "build", "default", "bin"))
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--tempos", default="120,240")
    ap.add_argument("--servers", default="pulse,pipewire")
    ap.add_argument("--conditions", default=",".join(CONDITIONS))
    ap.add_argument("--no-gtick", action="store_true")
    ap.add_argument("--windows", metavar="DIR", help="also the Windows program of this build folder, under Wine")
    a = ap.parse_args()
    global WIN_DIR
    WIN_DIR = a.windows
    desk.use_bin(a.bin)
    tempos = [int(v) for v in a.tempos.split(",")]
    servers = [v for v in a.servers.split(",") if v]
    conditions = [v for v in a.conditions.split(",") if v]
    heard = os.path.join(a.bin, "heard")
    for server in servers:
        if not os.environ.get(ADDRESS[server]):
            print("no %s server (run through scripts/bench-heard.sh)" % server)
            return 1
    if not os.environ.get("XDG_RUNTIME_DIR"):
        os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="taktora-bench-runtime-")
    wm = desk.WindowManager()
    work = tempfile.mkdtemp(prefix="taktora-bench-")
    x = desk.X()
    programs = (["Taktora"] + ([WIN] if WIN_DIR else [])
                + (["GTick"] if not a.no_gtick and shutil.which("gtick") else []))
    rows = []
    idle_rows = []
    try:
        for server in servers:
            use_server(server)
            print("Analysis check on %s: sox click track, exact spacing, played into the sink" % server)
            if not self_check(heard, tempos, work):
                print("The analysis failed its check: no figures.")
                return 1
        for server in servers:
            for condition in conditions:
                for name in programs:
                    for bpm in tempos:
                        print("  %s, %s, %s, %d bpm ..." % (server, condition, name, bpm), flush=True)
                        if condition == "idle":
                            idle_rows.append((server, name, bpm, run_idle(x, heard, a.bin, server, name, bpm,
                                                                          a.seconds)))
                            continue
                        rows.append((server, condition, name, bpm, run(x, heard, a.bin, server, name, bpm, condition,
                                                                       a.seconds)))
        delays = {server: call_to_sound(x, heard, a.bin, server) for server in servers}
    finally:
        x.close()
        wm.stop()
        shutil.rmtree(work, ignore_errors=True)

    g = lambda r, k: r.get(k, float("nan"))  # noqa: E731
    print()
    print("What is heard, %g s per run. Intervals on the clock named (sink: the sink's own samples; mono: the "
          "monotonic clock)." % a.seconds)
    head = ("server", "condition", "program", "bpm", "clock", "sink %", "clicks", "err %", "sd ms", "p99 ms",
            "max ms", "kept ms", "1st ms", "again ms", "silent ms", "cpu %", "-spin %", "others %", "server %",
            "wine %", "start ms", "exit")
    print("%-8s %-9s %-11s %4s %5s %7s %6s %8s %6s %7s %7s %7s %6s %8s %9s %6s %7s %8s %8s %6s %8s %4s" % head)
    for server, condition, name, bpm, r in rows:
        c = clock_for(server, condition, name)
        print("%-8s %-9s %-11s %4d %5s %7.4f %6d %8.4f %6.3f %7.3f %7.3f %7.3f %6.2f %8.1f %9.2f %6.2f %7.2f %8.2f "
              "%8.2f %6.2f %8.1f %4s"
              % (server, condition, name, bpm, c, g(r, "sink_vs_mono_pct"),
                 int(g(r, "clicks") if g(r, "clicks") == g(r, "clicks") else 0),
                 g(r, c + "_tempo_err_pct"), g(r, c + "_sd_ms"), g(r, c + "_p99_ms"), g(r, c + "_max_ms"),
                 g(r, c + "_kept_ms"), g(r, "press_delay_ms"), g(r, "again_ms"), g(r, "silence_ms"), g(r, "cpu_pct"),
                 g(r, "cpu_less_spin_pct"), g(r, "cpu_others_pct"), g(r, "server_cpu_pct"), g(r, "wine_cpu_pct"),
                 g(r, "startup_ms"), r.get("exit")))
    print("sink %: how far the sink's samples ran from the monotonic clock over the run;")
    print("err %: (set interval / measured period - 1) * 100; sd of the intervals; p99, max of |interval - set|;")
    print("kept: how far the beat's phase moved from the first quarter to the last (a slip that stayed);")
    print("1st: Space sent by XTest to the first click; again: the server back to the first click heard;")
    print("silent: Stop sent to the last sound above -50 dBFS (Stop sent a few ms into a click);")
    print("cpu: the program over the run; -spin: less the beat loop's 50 ms spin after each beat; others: its threads")
    print("other than the window's; server: the sound server's processes; wine: the wineserver of the prefix,")
    print("which serves %s alone (its window messages, waits, timers); start: exec to the window mapped." % WIN)
    if idle_rows:
        print()
        print("Left idle: CPU, wake-ups and the sink %d to %d s after a Stop; then Start just after the sink woke "
              "(woken) and from idle on a running sink (corked)." % (IDLE_AFTER_S, IDLE_AFTER_S + IDLE_WINDOW_S))
        print("%-8s %-11s %4s %7s %9s %6s %9s %-10s %-10s %-7s %7s %-22s %7s %7s %-22s %7s %4s" % (
            "server", "program", "bpm", "cpu %", "server %", "wine %", "wakeup/s", "sink 30s", "sink end", "corked",
            "1st ms", "first intervals ms", "p99 ms", "1st ms", "first intervals ms", "p99 ms", "exit"))
        fmt = lambda v: " ".join("%+.2f" % i for i in v) if v else "-"  # noqa: E731
        for server, name, bpm, r in idle_rows:
            print("%-8s %-11s %4d %7.2f %9.2f %6.2f %9.1f %-10s %-10s %-7s %7.2f %-22s %7.3f %7.2f %-22s %7.3f %4s" % (
                server, name, bpm, g(r, "idle_cpu_pct"), g(r, "idle_server_cpu_pct"), g(r, "idle_wine_cpu_pct"),
                g(r, "idle_wakeups_per_s"),
                r.get("sink_at_30s"), r.get("sink_at_end"), r.get("corked_at_30s"), g(r, "woken_1st_ms"),
                fmt(r.get("woken_first")), g(r, "woken_p99_ms"), g(r, "corked_1st_ms"), fmt(r.get("corked_first")),
                g(r, "corked_p99_ms"), r.get("exit")))
        print("cpu, server, wine: the program's, the sound server's and the wineserver's CPU; wakeup/s: the program's")
        print("context switches;")
        print("sink: its state at 30 s and at the window's end; corked: the program's stream then (pactl);")
        print("first intervals: the first three heard less the set one; p99 of |interval - set| over the run.")
    for server in servers:
        median, spread, n = delays[server]
        print("Call to sound on %s (beat benchmark at 240, %d clicks): median %.2f ms, spread %.2f ms" % (
            server, n, median, spread))

    # The targets, for Taktora; for the Windows program those it has under Wine.
    verdicts = []
    for server, condition, name, bpm, r in rows:
        if name != WIN:
            continue
        c = clock_for(server, condition, name)
        where = "%s %s %d" % (server, condition, bpm)
        if condition in ("alone", "join2", "join10", "overload"):
            if not (server == "pulse" and condition == "join2"):
                verdicts.append((WIN + " p99 <= 0.25 ms, " + where, g(r, c + "_p99_ms") <= 0.25))
            verdicts.append((WIN + " tempo within 0.01 %, " + where, abs(g(r, c + "_tempo_err_pct")) <= 0.01))
        if condition == "restart":
            verdicts.append((WIN + " heard again within 3 s, " + where, g(r, "again_ms") <= 3000))
        if condition == "stop":
            verdicts.append((WIN + " silent within 15 ms of Stop, " + where, g(r, "silence_ms") <= 15))
        if condition == "alone":
            verdicts.append((WIN + " first click within 30 ms, " + where, 0 <= g(r, "press_delay_ms") <= 30))
            lx = [q for sv, cd, nm, b, q in rows if (sv, cd, nm, b) == (server, condition, "Taktora", bpm)]
            if lx:
                # Under Wine the spin's message calls are served by the wineserver: its CPU counts.
                verdicts.append((WIN + " CPU + wine less spin within 1 of Linux's, " + where,
                                 abs(g(r, "cpu_less_spin_pct") + g(r, "wine_cpu_pct") - g(lx[0], "cpu_less_spin_pct"))
                                 <= 1))
    for server, name, bpm, r in idle_rows:
        if name == WIN:
            verdicts.append((WIN + " idle CPU <= 0.1 %%, %s idle %d" % (server, bpm), g(r, "idle_cpu_pct") <= 0.1))
    for server, condition, name, bpm, r in rows:
        if name != "Taktora":
            continue
        c = clock_for(server, condition, name)
        where = "%s %s %d" % (server, condition, bpm)
        if condition in ("alone", "join2", "join10", "overload"):
            if not (server == "pulse" and condition == "join2"):
                verdicts.append(("p99 <= 0.25 ms, " + where, g(r, c + "_p99_ms") <= 0.25))
            verdicts.append(("tempo within 0.01 %, " + where, abs(g(r, c + "_tempo_err_pct")) <= 0.01))
        if condition == "overload":
            verdicts.append(("no kept slip, " + where, abs(g(r, c + "_kept_ms")) < 0.25))
        if condition == "restart":
            verdicts.append(("heard again within 2 s, " + where, g(r, "again_ms") <= 2000))
        if condition == "stop":
            verdicts.append(("silent within 5 ms of Stop, " + where, g(r, "silence_ms") <= 5))
        if condition == "alone":
            verdicts.append(("first click within 20 ms, " + where, 0 <= g(r, "press_delay_ms") <= 20))
            gt = [q for sv, cd, nm, b, q in rows if (sv, cd, nm, b) == (server, condition, "GTick", bpm)]
            if gt:
                verdicts.append(("CPU less spin <= GTick's + 0.5, " + where,
                                 g(r, "cpu_less_spin_pct") <= g(gt[0], "cpu_pct") + 0.5))
                verdicts.append(("server CPU <= with GTick + 1, " + where,
                                 g(r, "server_cpu_pct") <= g(gt[0], "server_cpu_pct") + 1))
    for server, name, bpm, r in idle_rows:
        if name != "Taktora":
            continue
        where = "%s idle %d" % (server, bpm)
        gt = [q for sv, nm, b, q in idle_rows if (sv, nm, b) == (server, "GTick", bpm)]
        verdicts.append(("idle CPU <= 0.1 %, " + where, g(r, "idle_cpu_pct") <= 0.1))
        if gt:
            verdicts.append(("idle server CPU <= with GTick + 0.1, " + where,
                             g(r, "idle_server_cpu_pct") <= g(gt[0], "idle_server_cpu_pct") + 0.1))
        for key in ("woken", "corked"):
            verdicts.append(("first click within 20 ms, %s, %s" % (key, where), 0 <= g(r, key + "_1st_ms") <= 20))
            first = r.get(key + "_first") or [float("nan")]
            verdicts.append(("first intervals within 0.25 ms, %s, %s" % (key, where),
                             all(abs(v) <= 0.25 for v in first)))
    print("Taktora against its targets:")
    for what, ok in verdicts:
        print("  %-62s %s" % (what, "met" if ok else "MISSED"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
