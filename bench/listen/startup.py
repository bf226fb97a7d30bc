#!/usr/bin/env python3
"""Start-up time: from the program's exec to its main window mapped (the X server's own
notification), with each sound server of scripts/services.sh, with none (no socket) and with one
that never answers (a socket that takes connections and says nothing, as a hung server does).

    python3 startup.py --bin build/default/bin [--runs 10] [--servers pulse,pipewire,none,mute]

Needs DISPLAY with a window manager and the servers' addresses (TAKTORA_PULSEAUDIO_SERVER,
TAKTORA_PIPEWIRE_SERVER); scripts/bench-startup.sh provides them."""

import argparse
import os
import shutil
import socket
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "harness"))
import desk  # noqa: E402

WINDOW_WAIT_S = 10
ADDRESS = {"pulse": "TAKTORA_PULSEAUDIO_SERVER", "pipewire": "TAKTORA_PIPEWIRE_SERVER"}


def once(x, exe, address):
    p = desk.Taktora(exe, env={"PULSE_SERVER": address})
    try:
        x.watch_maps()
        p.start()
        mapped = x.wait_mapped(desk.MAIN_TITLE, WINDOW_WAIT_S)
        if mapped is None:
            return None  # killed in the cleanup
        if not p.wait_main():
            raise RuntimeError("no window; stderr: " + p.stderr_text())
        p.close_by_wm(p.wid)
        if p.wait_exit(10) != 0:
            raise RuntimeError("did not end cleanly; stderr: " + p.stderr_text())
        return (mapped - p.started_ns) / 1e6
    finally:
        p.cleanup()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--servers", default="pulse,pipewire,none,mute")
    a = ap.parse_args()
    desk.use_bin(a.bin)
    exe = os.path.join(a.bin, "Taktora2")
    nowhere = tempfile.mkdtemp(prefix="taktora-no-server-")
    mute = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    mute.bind(os.path.join(nowhere, "mute"))
    mute.listen(64)
    x = desk.X()
    print("start-up, exec to the main window mapped, ms (%d runs each)" % a.runs)
    print("%-10s %8s %8s %8s" % ("server", "median", "min", "max"))
    try:
        for server in a.servers.split(","):
            if server in ADDRESS:
                address = os.environ.get(ADDRESS[server])
            else:
                address = "unix:%s/%s" % (nowhere, "mute" if server == "mute" else "native")
            if not address:
                print("%-10s (not running)" % server)
                continue
            once(x, exe, address)  # the first run reads the files from disk
            runs = [once(x, exe, address) for _ in range(a.runs)]
            ms = [m for m in runs if m is not None]
            line = "%-10s %8.1f %8.1f %8.1f" % (server, statistics.median(ms), min(ms), max(ms)) if ms else "%-10s" % server
            if len(ms) < len(runs):
                line += "  no window within %d s in %d of %d runs" % (WINDOW_WAIT_S, len(runs) - len(ms), len(runs))
            print(line)
    finally:
        x.close()
        mute.close()
        shutil.rmtree(nowhere, ignore_errors=True)


if __name__ == "__main__":
    main()
