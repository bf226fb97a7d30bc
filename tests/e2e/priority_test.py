#!/usr/bin/env python3
"""The priority a desktop grants: the program file run as the unprivileged user of the test
command, on the private RealtimeKit of scripts/services.sh (start_rtkit, use_test_user). Its
window thread, which runs the beat loop, and its sound-server thread reach nice -11 once the
beat has started (SDL's callback thread where no sound server runs); where no RealtimeKit answers, the beat is heard as ever and nothing is
printed. Exits 77 (skipped) without a display, a sound server, the private RealtimeKit or the
test user.

    python3 priority_test.py --bin build/default/bin [unittest options]"""

import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "harness"))
import desk  # noqa: E402

NICE = -11


def threads(pid):
    """{thread name: (tid, nice)} of a process, from /proc."""
    found = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        found.setdefault(name, (int(tid), int(fields[16])))
    return found


class Priority(desk.ProgramCase):
    def setUp(self):
        super().setUp()
        self.rec = desk.Recorder(os.path.join(self.BIN, "heard"))
        self.extra = []

    def tearDown(self):
        super().tearDown()
        self.rec.cleanup()
        for p in self.extra:
            desk.end(p)

    def run_beat(self, user, bus):
        """Starts the program as user with DBUS_SYSTEM_BUS_ADDRESS bus, presses Start; returns it
        and the moment of the press."""
        t = desk.Taktora(os.path.join(self.BIN, "Taktora2"), user=user, env={"DBUS_SYSTEM_BUS_ADDRESS": bus})
        self.progs.append(t)
        self.start_main(t)
        press = desk.mono_ns()
        t.press_start()
        return t, press

    def beat_heard_and_quiet(self, t, press):
        time.sleep(2.5)
        r = self.rec.analyse(press, desk.mono_ns(), onsets=True)
        self.assertGreaterEqual(len(r["onsets"]), 4, "the beat at 120 was not heard: %s" % r)
        t.press_start()
        t.close_by_wm(t.wid)
        self.assertExitsCleanly(t)
        self.assertEqual(t.stderr_text(), "", "printed")

    def wait_nice(self, t, name):
        """Waits until the first thread whose name starts with name is at NICE or above it (SDL
        asks the desktop for its callback thread itself, where it finds a session bus)."""
        def at_nice():
            named = [nice for n, (_, nice) in threads(t.pid).items() if n.startswith(name)]
            return (named and named[0] <= NICE) or None
        self.assertTrue(desk.wait_until(at_nice, 10), "%s thread not at nice %d or above: %s" % (name, NICE, threads(t.pid)))

    def test_realtimekit_grants_the_user_the_beat_loop_and_sound_threads_priority(self):
        t, press = self.run_beat(os.environ["TAKTORA_TEST_USER"], os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        self.assertNotEqual(os.stat("/proc/%d" % t.pid).st_uid, 0, "not run as the user")
        # The window's thread is the process's first: its tid is the pid.
        self.assertEqual(threads(t.pid)["Taktora2"][0], t.pid)
        self.wait_nice(t, "Taktora2")
        self.wait_nice(t, "sound-server")
        # Nothing else is raised: the toolkit's and the broker's own threads stay as they were.
        others = {n: v for n, v in threads(t.pid).items() if n not in ("Taktora2", "sound-server")}
        self.assertTrue(all(nice == 0 for _, nice in others.values()), others)
        self.beat_heard_and_quiet(t, press)

    def test_realtimekit_grants_the_user_sdls_callback_thread_where_no_server_runs(self):
        t = desk.Taktora(os.path.join(self.BIN, "Taktora2"), user=os.environ["TAKTORA_TEST_USER"],
                         env={"PULSE_SERVER": "unix:/nonexistent/taktora-no-server", "SDL_AUDIODRIVER": "dummy"})
        self.progs.append(t)
        self.start_main(t)
        t.press_start()
        self.wait_nice(t, "Taktora2")
        self.wait_nice(t, "SDLAudioP")
        t.press_start()
        t.close_by_wm(t.wid)
        self.assertExitsCleanly(t)
        self.assertEqual(t.stderr_text(), "", "printed")

    def test_without_realtimekit_the_beat_plays_and_nothing_is_printed(self):
        folder = tempfile.mkdtemp(prefix="taktora-empty-bus-")
        os.chmod(folder, 0o755)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--address=unix:path=%s/bus" % folder, "--nofork",
                                "--nopidfile"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.extra.append(bus)
        self.assertTrue(desk.wait_until(lambda: os.path.exists(folder + "/bus"), 10))
        for where, bus_address in (("no system bus", "unix:path=/nonexistent/taktora-no-bus"),
                                   ("a bus without RealtimeKit", "unix:path=%s/bus" % folder)):
            with self.subTest(where):
                t, press = self.run_beat(os.environ["TAKTORA_TEST_USER"], bus_address)
                self.beat_heard_and_quiet(t, press)

    def test_where_the_kernel_grants_it_no_bus_is_needed(self):
        # As root: setpriority is enough.
        t, press = self.run_beat("", "unix:path=/nonexistent/taktora-no-bus")
        self.wait_nice(t, "Taktora2")
        self.wait_nice(t, "sound-server")
        self.beat_heard_and_quiet(t, press)


def main():
    missing = [v for v in ("TAKTORA_TEST_USER", "DBUS_SYSTEM_BUS_ADDRESS") if not os.environ.get(v)]
    if missing or os.geteuid() != 0:
        print("skipped: no %s" % (", ".join(missing) or "root, to run the program as another user"))
        return desk.SKIP
    return desk.test_main(sys.argv[1:], needs=("PULSE_SERVER",), tools=("parec", "pactl", "dbus-daemon", "setpriv"),
                          files=("heard",))


if __name__ == "__main__":
    sys.exit(main())
