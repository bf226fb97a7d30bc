#!/usr/bin/env python3
"""Staying up under load and abuse: while the beat runs at 240, a storm of tempo edits, sound
choices, Start and Stop presses, context menus dismissed with Escape and window resizes, bounded
by a count and a time; then a steady beat at 240 is listened to, the window closed, and the
settings file and the memory compared.

    python3 stress.py --bin build/default/bin [--actions 3000] [--minutes 4] [--seed 1]

Exit 0 when nothing crashed or hung, the beat kept its tempo afterwards, the settings file is
whole and the memory at the end is within the bound of the memory after the first minute."""

import argparse
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "harness"))
import desk  # noqa: E402
import storm  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "..", "build", "default", "bin"))
    ap.add_argument("--actions", type=int, default=3000)
    ap.add_argument("--minutes", type=float, default=5)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--rss-bound-kb", type=int, default=2048)
    a = ap.parse_args()
    desk.use_bin(a.bin)
    if not os.environ.get("XDG_RUNTIME_DIR"):
        os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="taktora-stress-runtime-")
    wm = desk.WindowManager()
    rec = desk.Recorder(os.path.join(a.bin, "heard"))
    t = desk.Taktora(os.path.join(a.bin, "Taktora2"))
    failures = []
    try:
        t.start()
        if not t.wait_main():
            print("no main window")
            return 1
        s = storm.Storm(t, a.seed)
        s.start()
        began = time.monotonic()
        until = began + a.minutes * 60
        rss_minute = None
        while s.done() < a.actions and time.monotonic() < until:
            s.act()
            if rss_minute is None and time.monotonic() - began >= 60:
                rss_minute = desk.proc_status(t.pid, "VmRSS")
            if s.done() % 200 == 0:
                if not t.running():
                    failures.append("the program ended during the storm (code %s)" % t.proc.returncode)
                    break
                print("  %d actions, %.0f s, VmRSS %s kB" % (s.done(), time.monotonic() - began,
                                                               desk.proc_status(t.pid, "VmRSS")), flush=True)
        storm_s = time.monotonic() - began
        print("storm: %d actions in %.1f s (%s)" % (s.done(), storm_s, s.summary()))
        if not t.running():
            failures.append("the program ended during the storm")
            raise SystemExit
        if rss_minute is None:
            rss_minute = desk.proc_status(t.pid, "VmRSS")

        # Calm: the window answers, the tempo box takes 240 and the beat runs at it.
        failures += s.calm()
        time.sleep(1.0)
        t0 = desk.mono_ns()
        time.sleep(20)
        t1 = desk.mono_ns()
        rss_end = desk.proc_status(t.pid, "VmRSS")
        hwm = desk.proc_status(t.pid, "VmHWM")
        time.sleep(0.2)
        r = rec.analyse(t0, t1, bpm=240)
        print("after the storm, 20 s at 240: clicks %d, tempo error %.4f %%, sd %.3f ms, p99 %.3f ms, max %.3f ms"
              % (r.get("clicks", 0), r.get("mono_tempo_err_pct", float("nan")), r.get("mono_sd_ms", float("nan")),
                 r.get("mono_p99_ms", float("nan")), r.get("mono_max_ms", float("nan"))))
        if abs(r.get("clicks", 0) - 80) > 1:
            failures.append("%s clicks in 20 s at 240" % r.get("clicks"))
        if abs(r.get("mono_tempo_err_pct", 99)) > 0.01:
            failures.append("tempo error beyond 0.01 %")
        if r.get("mono_p99_ms", 99) >= 0.25:
            failures.append("p99 interval deviation not under 0.25 ms")
        print("memory: VmRSS %d kB after the first minute, %d kB at the end (%+d kB); VmHWM %d kB"
              % (rss_minute, rss_end, rss_end - rss_minute, hwm))
        if storm_s < 60:
            print("memory bound not checked: the storm was shorter than a minute")
        elif abs(rss_end - rss_minute) > a.rss_bound_kb:
            failures.append("VmRSS moved by more than %d kB" % a.rss_bound_kb)

        t.close_by_wm(t.wid)
        code = t.wait_exit(15)
        print("close: exit code %s" % code)
        if code != 0:
            failures.append("exit code %s" % code)
        if t.settings() != t.default_settings():
            failures.append("settings file not whole: %r" % t.settings())
        else:
            print("settings file: whole (five keys, the default paths)")
    except SystemExit:
        pass
    except AssertionError as e:
        failures.append("hang or lost window: %s" % e)
    finally:
        t.cleanup()
        rec.cleanup()
        wm.stop()
    for f in failures:
        print("FAILED: " + f)
    print("stress: %s" % ("ok" if not failures else "FAILED"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
