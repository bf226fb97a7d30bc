"""Listening: `heard record` on the sound server's monitor, and the figures `heard analyse` finds
in what it recorded."""

import os
import re
import select
import shutil
import subprocess
import tempfile
import time

from .procs import end, run


def sink_rate(sink="taktora"):
    out = run(["pactl", "list", "sinks", "short"])
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) >= 4 and parts[1] == sink:
            m = re.search(r"(\d+)Hz", parts[3])
            if m:
                return int(m.group(1))
    return 44100


def on_pipewire():
    return "PipeWire" in run(["pactl", "info"])


class Recorder:
    """`heard record` on the sink's monitor, started and stopped by its pid."""

    # PipeWire runs the whole graph at the period its lowest client asks for: asking 2 ms set it
    # to 128 frames, where the recording now and then gained a period (an exactly spaced track
    # heard 128 or 256 frames off at 44.1 kHz in 9 of 16 recordings); at 10 ms none did, in 8.
    # The benchmarks ask for 10 ms there. The tests keep 2 ms: with 10 ms one run of them heard
    # the beat slip by 1,024 frames on PipeWire, not yet understood.
    pipewire_latency_ms = 2

    def __init__(self, heard, sink="taktora", folder=None):
        self.heard = heard
        self.dir = folder or tempfile.mkdtemp(prefix="taktora-heard-")
        self.rate = sink_rate(sink)
        latency_ms = self.pipewire_latency_ms if on_pipewire() else 2
        self.proc = subprocess.Popen([heard, "record", self.dir, "--device", sink + ".monitor",
                                      "--rate", str(self.rate), "--seconds", "900",
                                      "--latency-ms", str(latency_ms)],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], 10)
        if not ready or self.proc.stdout.readline().strip() != "ready":
            self.stop()
            raise RuntimeError("the recorder did not start")
        time.sleep(0.3)  # let the fit have reads before anything plays

    def stop(self):
        end(self.proc, 10)

    def analyse(self, t_from=None, t_to=None, bpm=None, interval_ns=None, press=None, onsets=False,
                merge_ms=None, quiet_after=None):
        """Figures for the clicks heard between two monotonic times (ns). With onsets, also
        "onsets" as (time ns, pitch Hz) and "onset_samples", the sink sample of each."""
        args = [self.heard, "analyse", self.dir, "--nominal-rate", str(self.rate)]
        for k, v in (("--from", t_from), ("--to", t_to), ("--bpm", bpm), ("--interval-ns", interval_ns),
                     ("--press", press), ("--merge-ms", merge_ms), ("--quiet-after", quiet_after)):
            if v is not None:
                args += [k, str(v)]
        if onsets:
            args.append("--list")
        out = run(args, timeout=60)
        result = {"onsets": [], "onset_samples": []}
        for line in out.splitlines():
            k, _, v = line.partition("=")
            if k == "onset":
                fields = v.split()
                result["onsets"].append((float(fields[0]), float(fields[2]) if len(fields) > 2 else None))
                result["onset_samples"].append(float(fields[1]))
            elif k == "error":
                result[k] = v
            else:
                try:
                    result[k] = float(v)
                except ValueError:
                    result[k] = v
        return result

    def cleanup(self):
        self.stop()
        if os.environ.get("TAKTORA_KEEP_RECORDINGS"):
            print("recording kept in " + self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)
