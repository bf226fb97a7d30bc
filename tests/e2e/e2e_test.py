#!/usr/bin/env python3
"""The program file as a person uses it: started in a folder of its own on the X server in
$DISPLAY (with a window manager), driven with xdotool, and listened to on the sound server's
monitor ($PULSE_SERVER, sink "taktora").

    python3 e2e_test.py --bin build/default/bin [--server pulse|pipewire] [--heard PATH] [unittest options]

--server: the sound server of scripts/services.sh to run against (its PULSE_SERVER address is in
TAKTORA_PULSEAUDIO_SERVER or TAKTORA_PIPEWIRE_SERVER); without it, whatever PULSE_SERVER names,
and the server restart is skipped. --heard: the monitor's recorder, where the build in --bin has
none of its own (a Windows build, whose Taktora2.exe runs under Wine; its host tools have one).
Exits 77 (skipped) without a display, a sound server or the tools it drives them with."""

import math
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "harness"))
import desk  # noqa: E402
import storm  # noqa: E402

# Generous on purpose: the heard benchmark reports the exact spread; this only has to catch a
# beat that is stretched (a whole 50 ms sleep), bunched or lost, on a machine busy with other
# tests.
MAX_INTERVAL_DEV_MS = 30.0
MERGE_MS = 120.0
SERVER = None  # "pulse" or "pipewire": a server of scripts/services.sh, which can be restarted
OTHER = None  # a folder with a wave file of our own
HEARD = None  # the recorder: --heard, or heard beside the program

# Pitch of each sound's first milliseconds as the analysis measures it (zero crossings).
PITCH = {"Click1": 1875, "Click2": 625, "Click3": 4800, "mine": 1000}


def write_click(path, hz=1000.0, ms=40, rate=48000):
    """A decaying tone loud from its first sample, so its onset is sharp."""
    n = int(rate * ms / 1000)
    frames = b"".join(struct.pack("<h", int(0.7 * 32767 * math.cos(2 * math.pi * hz * i / rate) *
                                            math.exp(-i / rate / 0.008) * min(1.0, (n - 1 - i) / 200)))
                      for i in range(n))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)


def sound_of(hz):
    return min(PITCH, key=lambda k: abs(math.log(hz / PITCH[k]))) if hz else None


def setUpModule():
    global OTHER
    OTHER = tempfile.mkdtemp(prefix="taktora-e2e-files-")
    write_click(os.path.join(OTHER, "mine.wav"))
    desk.give_to_user(OTHER)


def tearDownModule():
    if OTHER:
        shutil.rmtree(OTHER, ignore_errors=True)


def sleep_until(t_ns):
    dt = (t_ns - desk.mono_ns()) / 1e9
    if dt > 0:
        time.sleep(dt)


class Session(desk.ProgramCase):
    """One recorder per test besides the programs; stopped by pid at the end."""

    def setUp(self):
        super().setUp()
        self.rec = desk.Recorder(HEARD)
        self.watch = desk.ServerWatch(self.BIN) if self.on_windows() else None

    def tearDown(self):
        super().tearDown()
        self.rec.cleanup()
        if self.watch:
            self.watch.stop()

    def held_up(self, t_from, t_to):
        """Under Wine, how long its server held every program up within the window (ms), and a
        line that says when; none on Linux."""
        held = self.watch.held(t_from, t_to) if self.watch else []
        said = ", ".join("%.0f ms at %+.0f ms" % (ms, (start - t_from) / 1e6) for start, ms in held)
        return sum(ms for _, ms in held), "Wine's server held its programs up: " + (said or "never")

    # --- what is heard -------------------------------------------------------------------

    def heard(self, t_from, t_to, bpm=None):
        sleep_until(t_to + 150_000_000)  # the recorder's last reads
        # What is checked here is the beat, not the server: a click torn in two by a slip of the
        # stream counts once (the heard benchmark reports such slips). The fastest beat is 250 ms.
        return self.rec.analyse(t_from, t_to, bpm=bpm, onsets=True, merge_ms=MERGE_MS)

    def assertBeat(self, t_from, t_to, bpm, sound=None, what=""):
        """A steady beat at bpm over the window: count, tempo within 1 %, every interval within
        MAX_INTERVAL_DEV_MS of the set one, and the sound expected. The tempo is the median
        interval's: one click held up by less than that bound (under Wine, its server saving the
        registry while the beat loop waits on it) would move the mean of a few intervals by more
        than 1 %, and a wrong or stretched tempo moves the median as much as the mean."""
        r = self.heard(t_from, t_to, bpm)
        n = len(r["onsets"])
        expected = (t_to - t_from) / (60e9 / bpm)
        msg = "%s: %d clicks heard for %.1f expected at %d bpm; %s" % (what, n, expected, bpm, r)
        if self.watch:
            msg += "; " + self.held_up(t_from, t_to)[1]
        self.assertGreaterEqual(n, 3, msg)
        self.assertLessEqual(abs(n - expected), 1.01, msg)
        at = [t for t, _ in r["onsets"]]
        median = statistics.median(b - a for a, b in zip(at, at[1:]))
        self.assertLess(abs(60e9 / bpm / median - 1) * 100, 1.0, "median interval %.3f ms; %s" % (median / 1e6, msg))
        self.assertLess(r["mono_max_ms"], MAX_INTERVAL_DEV_MS, msg)
        if sound:
            heard = [sound_of(hz) for _, hz in r["onsets"]]
            # What was heard, onset and pitch, so that a click off its pitch can be told from a cut one.
            self.assertEqual(heard, [sound] * n, "%s: the sound heard; %s" % (what, r))
        return r

    def assertSilent(self, t_from, t_to, what=""):
        r = self.heard(t_from, t_to)
        self.assertEqual(r["onsets"], [], what + ": clicks heard where none may start")

    def listen(self, seconds, bpm, sound=None, what="", settle_ms=100):
        """assertBeat over the next seconds, less the first settle_ms, left to what was just done."""
        since = desk.mono_ns()
        time.sleep(seconds)
        return self.assertBeat(since + settle_ms * 1_000_000, desk.mono_ns(), bpm, sound, what)

    def listen_silence(self, seconds, what):
        since = desk.mono_ns()
        time.sleep(seconds)
        self.assertSilent(since + 100_000_000, desk.mono_ns(), what)

    def tap_space(self):
        """Space pressed and released through XTest; the monotonic times just before the keys
        were queued and just after they were handed to the server."""
        x = desk.X()
        try:
            before = desk.mono_ns()
            return before, x.tap("space")
        finally:
            x.close()

    def cancel_dialog(self, t):
        desk.answer_file_dialog(t, self.dialog(t), None)
        self.assertTrue(t.wait_window(desk.DIALOG_TITLE, 5, gone=True), "the dialog did not close")
        t.activate(t.wid)

    def ok(self, t, w):
        self.press(t, w, "Return")
        self.assertTrue(t.wait_window(desk.APP_TITLE, 5, gone=True), "the box did not close")


class TempoTest(Session):
    def test_start_tempo_edits_stop_and_close_while_running(self):
        t = self.start_main(self.program())
        self.assertEqual(t.tempo_text(), "120")
        t.tab_to("StartBtn")

        # Space straight to the server, timed on either side of its hand-over: the bound is
        # from the press as delivered, not from a tool that a busy machine may be slow to start.
        before, press = self.tap_space()
        time.sleep(4.2)
        first = self.heard(before - 200_000_000, press + 1_200_000_000)["onsets"]
        # Under Wine a press reaches the program through its server, which holds every program
        # up while it saves the registry: what it held the press up for is not the program's.
        held_ms, held = self.held_up(before, first[0][0] if first else press + 1_200_000_000)
        self.assertTrue(first and first[0][0] >= before and first[0][0] - press < 150e6 + held_ms * 1e6,
                        "first click after Start: %s, the press handed over in %d..%d; %s" % (first, before, press, held))
        # Start pressed as soon as the window shows, as a person may: the first interval too.
        with self.subTest("the first interval after Start"):
            self.assertGreaterEqual(len(first), 2)
            self.assertLess(abs((first[1][0] - first[0][0]) / 1e6 - 500), MAX_INTERVAL_DEV_MS,
                            "first interval %.2f ms at 120 bpm" % ((first[1][0] - first[0][0]) / 1e6))
        self.assertBeat(press + 600_000_000, desk.mono_ns(), 120, "Click1", "after Start")

        # Each edit, then how long the beat is heard, how much of its start is left to the
        # change, the tempo heard and the box's text afterwards. Digit by digit: "9" is out of
        # range and changes nothing, "90" sets the tempo. 300 is held back while the focus stays
        # in the box; leaving it makes it 240. 0 likewise changes nothing until it becomes 40.
        edits = (
            ("after typing 90", lambda: t.type_tempo("90"), 4.6, 700, 90, None),
            ("while 300 stands in the box", lambda: t.type_tempo("300"), 3.5, 100, 90, None),
            ("after leaving the box with 300", lambda: t.tab_to("Memo2"), 3.0, 300, 240, "240"),
            ("while 0 stands in the box", lambda: t.type_tempo("0"), 2.0, 100, 240, None),
            ("after leaving the box with 0", lambda: t.tab_to("Memo2"), 6.2, 1600, 40, "40"),
        )
        for what, edit, seconds, settle_ms, bpm, text in edits:
            edit()
            self.listen(seconds, bpm, what=what, settle_ms=settle_ms)
            if text:
                self.assertEqual(t.tempo_text(), text, what)

        t.press_start()  # the caption reads Stop: this stops
        self.listen_silence(1.8, "after Stop")

        press = desk.mono_ns()
        t.press_start()
        time.sleep(0.6)
        r = self.heard(press, desk.mono_ns())
        self.assertEqual(len(r["onsets"]), 1, "one click at once after the second Start")

        t.close_by_wm(t.wid)
        t7 = desk.mono_ns()
        self.assertExitsCleanly(t)
        time.sleep(1.7)
        self.assertSilent(t7 + 100_000_000, desk.mono_ns(), "after closing while running")
        self.assertEqual(t.settings(), t.default_settings())


class SoundTest(Session):
    def test_choice_open_and_replace(self):
        mine = os.path.join(OTHER, "mine.wav")
        missing = os.path.join(OTHER, "nofile.wav")
        t = self.start_main(self.program())
        t.type_tempo("240")
        t.tab_to("StartBtn")
        t.press_start()
        self.listen(1.6, 240, "Click1", "first sound")

        for slot, sound in ((1, "Click2"), (2, "Click3"), (0, "Click1")):
            t.click_slot(slot)
            self.listen(1.6, 240, sound, "after choosing " + sound, settle_ms=300)

        # A free slot while the beat runs: notice, dialog, a file chosen; the beat then halts.
        t.click_slot(3)
        w = self.notice(t)
        seen = desk.mono_ns()
        self.assertEqual(desk.message_text(t, w), "File Unused not found. Click OK to continue")
        self.assertSilent(seen + 100_000_000, desk.mono_ns(), "while the notice is open")
        self.ok(t, w)
        d = self.dialog(t)
        # A typed pattern filters the list and leaves the dialog open for the name that follows
        # (taken as a name, it would close the dialog and raise a report in its place).
        desk.answer_file_dialog(t, d, "*.WAV")
        desk.answer_file_dialog(t, d, mine)
        self.assertTrue(t.wait_window(desk.DIALOG_TITLE, 5, gone=True), "the dialog did not close")
        t.activate(t.wid)
        self.listen_silence(1.0, "after a missing file's choice")
        t.press_start()  # caption still Stop: the first press only turns it to Start
        time.sleep(0.6)
        t.press_start()
        self.listen(1.6, 240, "mine", "the chosen file")

        # The other free slot, dialog cancelled: the slot stays free, the sound loaded before stays.
        t.click_slot(4)
        w = self.notice(t)
        self.assertEqual(desk.message_text(t, w), "File Unused not found. Click OK to continue")
        self.ok(t, w)
        self.cancel_dialog(t)
        self.listen_silence(0.8, "after a cancelled dialog")
        t.press_start()
        time.sleep(0.4)
        t.press_start()
        self.listen(1.6, 240, "mine", "the sound kept after cancelling")

        # Replace with a typed name that names no file: the error report; the beat goes on.
        t.group_menu(1)
        d = self.dialog(t)
        desk.answer_file_dialog(t, d, missing)
        e = self.notice(t)
        self.assertEqual(desk.message_text(t, e),
                         'Cannot open file "%s". No such file or directory.' % missing)
        self.ok(t, e)
        self.listen(1.6, 240, "mine", "after the failed replace", settle_ms=300)

        # Open on that slot: the missing-file notice names the path; cancelling halts the beat.
        t.group_menu(0)
        w = self.notice(t)
        self.assertEqual(desk.message_text(t, w), "File %s not found. Click OK to continue" % missing)
        self.ok(t, w)
        self.cancel_dialog(t)
        self.listen_silence(0.8, "after Open of a missing file")

        # Open on a slot whose file exists reads it again; no notice.
        t.click_slot(1)
        t.group_menu(0)
        time.sleep(0.5)
        self.assertEqual(t.windows(desk.APP_TITLE), [], "no notice for a file that exists")
        t.activate(t.wid)
        t.press_start()
        time.sleep(0.3)
        t.press_start()
        self.listen(1.6, 240, "Click2", "after Open")
        t.press_start()
        time.sleep(0.3)

        t.close_by_wm(t.wid)
        self.assertExitsCleanly(t)
        d = t.dir + "/"
        self.assertEqual(t.settings(), ("[Names]\r\nFile1=%sClick1.wav\r\nFile2=%sClick2.wav\r\nFile3=%sClick3.wav\r\n"
                                        "File4=%s\r\nFile5=%s\r\n" % (d, d, d, mine, missing)).encode())


class EndingTest(Session):
    def test_sigterm_while_running(self):
        t = self.start_main(self.program())
        t.press_start()
        time.sleep(1.2)
        t.proc.send_signal(signal.SIGTERM)
        ts = desk.mono_ns()
        self.assertExitsCleanly(t)
        time.sleep(1.0)
        self.assertSilent(ts + 100_000_000, desk.mono_ns(), "after SIGTERM")
        self.assertEqual(t.settings(), t.default_settings())

    def test_sigterm_while_idle(self):
        t = self.start_main(self.program())
        t.proc.send_signal(signal.SIGTERM)
        self.assertExitsCleanly(t)
        self.assertEqual(t.settings(), t.default_settings())

    def test_slot_table_read_back_at_next_start(self):
        mine = os.path.join(OTHER, "mine.wav")
        settings = ("[Names]\r\nFile1=%s\r\nFile2=Unused\r\nFile3=Unused\r\nFile4=Unused\r\nFile5=%s\r\n"
                    % (mine, mine)).encode()
        t = self.start_main(self.program(settings=settings))
        t.press_start()
        self.listen(2.2, 120, "mine", "the first slot from the settings file")
        t.press_start()
        t.close_by_wm(t.wid)
        self.assertExitsCleanly(t)
        self.assertEqual(t.settings(), settings)

    def test_first_slot_missing_at_start_up(self):
        t = self.program(with_clicks=False)
        t.start()
        w = self.before_main(t, desk.APP_TITLE, 15)
        self.assertEqual(desk.message_text(t, w), "File %sClick1.wav not found. Click OK to continue" % (t.dir + "/"))
        self.press(t, w, "Return")
        desk.answer_file_dialog(t, self.before_main(t, desk.DIALOG_TITLE), None)
        self.assertTrue(t.wait_main(), "no main window after the dialog")
        t.press_start()
        t0 = desk.mono_ns()
        time.sleep(1.5)
        self.assertSilent(t0, desk.mono_ns(), "a beat with no sound loaded")
        t.close_by_wm(t.wid)
        self.assertExitsCleanly(t)
        self.assertEqual(t.settings(), t.default_settings())


class RestartTest(Session):
    """The sound server killed under a running beat and started again: the beat comes back by
    itself, the window answers meanwhile, and nothing is printed on every try."""

    def test_beat_heard_again_after_the_server_restarts(self):
        if not SERVER:
            self.skipTest("needs a server of scripts/services.sh (--server)")
        t = self.start_main(self.program())
        t.tab_to("StartBtn")
        press = desk.mono_ns()
        t.press_start()
        time.sleep(2.5)
        self.assertBeat(press + 600_000_000, desk.mono_ns(), 120, "Click1", "before the restart")

        # The recorder goes with the server; a new one joins the new server.
        self.rec.stop()
        self.rec.cleanup()
        down = subprocess.Popen(["bash", SERVICES, "restart-sound", os.environ["TAKTORA_SERVICE_DIR"], SERVER, "1.5"])
        time.sleep(0.5)
        t.type_tempo("240")  # while the server is away: the window goes on answering
        t.tab_to("StartBtn")
        self.assertEqual(down.wait(30), 0, "the server did not come back")
        back = desk.mono_ns()
        self.rec = desk.Recorder(HEARD)
        time.sleep(3.5)
        r = self.heard(back, desk.mono_ns(), 240)
        self.assertTrue(r["onsets"] and r["onsets"][0][0] - back < 2e9,
                        "not heard within 2 s of the server's return: %s" % r["onsets"][:2])
        self.assertBeat(r["onsets"][0][0] - 10_000_000, desk.mono_ns(), 240, "Click1", "after the restart")
        self.assertTrue(t.running())
        self.assertEqual(t.stderr_text().strip(), "", "printed while the server was away")
        t.press_start()
        t.close_by_wm(t.wid)
        self.assertExitsCleanly(t)


class LateServerTest(Session):
    """Started where no sound server runs: one line says the program is silent and why (nothing
    of the ALSA library's own), the window answers, and a server started afterwards is heard from
    the next Start on."""

    def setUp(self):
        super().setUp()
        self.late_pid = None
        self.address = os.environ["PULSE_SERVER"]

    def tearDown(self):
        os.environ["PULSE_SERVER"] = self.address
        super().tearDown()
        if self.late_pid:
            os.kill(self.late_pid, signal.SIGKILL)
            os.unlink(os.path.join(os.environ["TAKTORA_SERVICE_DIR"], "pids", "late-%d" % os.getpid()))

    def test_silent_at_start_then_a_server_started_later_is_heard(self):
        if not os.environ.get("TAKTORA_SERVICE_DIR"):
            self.skipTest("needs the services of scripts/services.sh")
        name = "late-%d" % os.getpid()
        late = "unix:%s/%s/native" % (os.environ["TAKTORA_SERVICE_DIR"], name)
        t = self.program()
        t.env["PULSE_SERVER"] = late  # nothing answers there yet
        t.env.pop("PIPEWIRE_RUNTIME_DIR", None)  # nor PipeWire itself, for SDL
        self.start_main(t)
        self.assertTrue(desk.wait_until(lambda: t.stderr_text().endswith("\n"), 10), "nothing said")
        said = t.stderr_text().splitlines()
        self.assertFalse([s for s in said if s.startswith("ALSA lib")], "the ALSA library's own errors")
        self.assertEqual(len(said), 1, "one line at start-up: %r" % said)
        self.assertRegex(said[0], r"^Taktora: silent: no sound server answers and no sound device opens")
        t.tab_to("StartBtn")
        t.press_start()  # a beat nobody hears, on no output
        time.sleep(1.0)
        t.press_start()

        started = subprocess.run(["bash", "-c", 'source "$1"; TAKTORA_SERVICE_DIR="$2"; start_pulse_named "$3"',
                                  "late-server", SERVICES, os.environ["TAKTORA_SERVICE_DIR"], name], timeout=30)
        self.assertEqual(started.returncode, 0, "the late server did not start")
        with open(os.path.join(os.environ["TAKTORA_SERVICE_DIR"], "pids", name)) as f:
            self.late_pid = int(f.read())
        self.assertTrue(desk.wait_until(lambda: len(t.stderr_text().splitlines()) > 1, 15),
                        "the server was not taken up; stderr: %r" % t.stderr_text())
        said = t.stderr_text().splitlines()
        self.assertEqual(len(said), 2, said)
        self.assertRegex(said[1], r"^Taktora: the sound server .*answers now; the next Start plays through it$")

        os.environ["PULSE_SERVER"] = late
        self.rec.cleanup()
        self.rec = desk.Recorder(HEARD)
        press = desk.mono_ns()
        t.press_start()
        time.sleep(3.0)
        r = self.heard(press, desk.mono_ns(), 120)
        self.assertTrue(r["onsets"] and r["onsets"][0][0] - press < 200e6,
                        "the first click not heard on the new server soon after Start: %s" % r["onsets"][:2])
        self.assertBeat(press, desk.mono_ns(), 120, "Click1", "on the server started later")
        t.press_start()
        t.close_by_wm(t.wid)
        self.assertExitsCleanly(t)
        self.assertEqual(len(t.stderr_text().splitlines()), 2, t.stderr_text())


class OpenerTest(desk.ProgramCase):
    """What the program hands a program it starts: the credit line opens the page through the
    desktop's opener, and that opener must get the environment the program was started with,
    nothing the program set for itself (a sound server's queue, say). Under Wine the shell's
    "open" of an address runs winebrowser (the registry's https handler), which runs the first
    of its browsers on the PATH, xdg-open first: the stand-in takes that name. Wine gives every
    Windows process an environment of its own making, so there only the address is checked."""

    def test_the_opener_inherits_the_environment_as_given(self):
        folder = tempfile.mkdtemp(prefix="taktora-e2e-opener-")
        try:
            dump, said = os.path.join(folder, "env"), os.path.join(folder, "args")
            opener = os.path.join(folder, "xdg-open")
            with open(opener, "w") as f:
                f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%s.part' && env -0 > '%s.part' && mv '%s.part' '%s' "
                        "&& mv '%s.part' '%s'\n" % (said, dump, dump, dump, said, said))
            os.chmod(opener, 0o755)
            desk.give_to_user(folder)
            t = self.program()
            t.env["PATH"] = folder + os.pathsep + t.env.get("PATH", "")
            given = dict(t.env)
            self.start_main(t)
            t.press_start()  # the sound output is open and playing
            time.sleep(0.5)
            t.click_credit_line()
            self.assertTrue(desk.wait_until(lambda: os.path.exists(said), 10), "the opener was not started")
            with open(said, encoding="utf-8") as f:
                self.assertRegex(f.read(), r"^https?://[^\n]+\n$", "the opener's arguments: the page's address")
            if not t.on_wine:
                with open(dump, "rb") as f:
                    got = dict(v.split("=", 1) for v in f.read().decode(errors="replace").split("\0") if "=" in v)
                # What the opener's own shell sets for itself.
                for k in ("PWD", "OLDPWD", "SHLVL", "_"):
                    got.pop(k, None)
                added = {k: got[k] for k in got if k not in given}
                changed = {k: (given[k], got[k]) for k in got if k in given and got[k] != given[k]}
                self.assertEqual(added, {}, "set for the opener")
                self.assertEqual(changed, {}, "changed for the opener")
            t.activate(t.wid)
            t.press_start()
            t.close_by_wm(t.wid)
            self.assertExitsCleanly(t)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


class DeviceTest(Session):
    """The device the beat plays on goes away (unplugged, say): the beat goes on, by itself, on the
    device that is left."""

    def test_beat_moves_to_the_remaining_device(self):
        spare = desk.run(["pactl", "load-module", "module-null-sink", "sink_name=spare", "rate=48000"]).strip()
        self.assertTrue(spare.isdigit(), "could not add a sink: %r" % spare)
        try:
            desk.run(["pactl", "set-default-sink", "spare"], check=True)
            t = self.start_main(self.program())
            t.tab_to("StartBtn")
            t.press_start()
            time.sleep(1.5)
            desk.run(["pactl", "set-default-sink", "taktora"], check=True)
            desk.run(["pactl", "unload-module", spare], check=True)
            spare = None
            gone = desk.mono_ns()
            time.sleep(3.0)
            r = self.heard(gone, desk.mono_ns(), 120)
            self.assertTrue(r["onsets"] and r["onsets"][0][0] - gone < 2e9,
                            "not heard on the other device within 2 s: %s" % r["onsets"][:2])
            self.assertBeat(r["onsets"][0][0] - 10_000_000, desk.mono_ns(), 120, "Click1", "on the other device")
            t.press_start()
            t.close_by_wm(t.wid)
            self.assertExitsCleanly(t)
        finally:
            if spare:
                desk.run(["pactl", "unload-module", spare])
            desk.run(["pactl", "set-default-sink", "taktora"])


class StormTest(Session):
    """A short form of scripts/stress.sh: many quick actions while the beat runs at 240."""

    def test_storm_then_steady_beat(self):
        t = self.start_main(self.program())
        s = storm.Storm(t)
        s.start()
        until = time.monotonic() + 15
        while time.monotonic() < until:
            s.act()
            self.assertTrue(t.running(), "the program ended during the storm")
        self.assertGreater(s.done(), 50)
        self.assertEqual(s.calm(), [])
        time.sleep(0.5)
        self.listen(3.0, 240, what="after the storm", settle_ms=0)
        t.close_by_wm(t.wid)
        self.assertExitsCleanly(t)
        self.assertEqual(t.settings(), t.default_settings())


SERVICES = os.path.join(HERE, "..", "..", "scripts", "services.sh")


def main():
    global SERVER, HEARD
    args = sys.argv[1:]
    if "--heard" in args:
        i = args.index("--heard")
        HEARD = os.path.abspath(args[i + 1])
        del args[i:i + 2]
        if not os.path.exists(HEARD):
            print("no recorder at %s" % HEARD)
            return 1
    if "--server" in args:
        i = args.index("--server")
        SERVER = args[i + 1]
        del args[i:i + 2]
        address = os.environ.get({"pulse": "TAKTORA_PULSEAUDIO_SERVER", "pipewire": "TAKTORA_PIPEWIRE_SERVER"}[SERVER])
        if not address or not os.environ.get("TAKTORA_SERVICE_DIR"):
            print("skipped: no %s server of scripts/services.sh" % SERVER)
            return desk.SKIP
        os.environ["PULSE_SERVER"] = address
    # As a desktop user: the test command's unprivileged user, where it made one.
    if os.environ.get("TAKTORA_TEST_USER") and os.geteuid() == 0:
        os.environ["TAKTORA_RUN_AS"] = os.environ["TAKTORA_TEST_USER"]
    bin_dir = args[args.index("--bin") + 1] if "--bin" in args else os.path.join(HERE, "..", "..", "build", "default", "bin")
    own = os.path.abspath(os.path.join(bin_dir, "heard"))
    HEARD = HEARD or own
    files = ("heard",) if HEARD == own else ()
    return desk.test_main(args, needs=("PULSE_SERVER",), tools=("xclip", "parec", "pactl"), files=files,
                          windows_files=(*files, desk.ServerWatch.TOOL))


if __name__ == "__main__":
    sys.exit(main())
