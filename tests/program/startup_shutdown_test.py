#!/usr/bin/env python3
"""The program file started as a user starts it, in a folder of its own on the X server in
$DISPLAY, and ended every way a desktop ends a program: signals, the window manager's close, a
log-off through the session manager. Sound is not listened to here. The Windows program file
(a --bin with Taktora2.exe) runs under Wine, where the log-off is wineboot's; the cases of
Linux's own ways are left out there.

    python3 startup_shutdown_test.py --bin build/default/bin [unittest options]
    python3 startup_shutdown_test.py --list [--windows]

Exits 77 (skipped) without a display or the tools it drives it with."""

import os
import signal
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "harness"))
import desk  # noqa: E402


class SessionManager:
    """fake_session_manager, started by its path and told what to do on its standard input."""

    def __init__(self, exe):
        self.proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        word, _, rest = self._answer().partition(" ")
        self.address = rest if word == "address" else None

    def ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self._answer()

    def _answer(self, timeout=20):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        return self.proc.stdout.readline().strip() if ready else ""

    def stop(self):
        self.proc.stdin.close()  # the end of its input ends it
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            desk.end(self.proc)
        self.proc.stdout.close()


class SoundFile:
    """What SDL's disk driver wrote, read on from where the last look ended; it writes silence
    as zeros."""

    def __init__(self, path):
        self.path, self.seen = path, 0

    def sounded(self):
        """Whether anything but silence was written since the last look."""
        try:
            with open(self.path, "rb") as f:
                f.seek(self.seen)
                written = f.read()
        except OSError:
            written = b""
        self.seen += len(written)
        return written.strip(b"\0") != b""


def wait_until_other(t, title, old, timeout=10):
    """A window of the program with this title other than old, once old has gone."""
    def look():
        found = t.windows(title)
        return None if old in found else next(iter(found), None)
    return desk.wait_until(look, timeout)


class StartupShutdown(desk.ProgramCase):
    # A server that is not there sends the program to SDL's output, and the dummy driver keeps
    # that apart from any device.
    ENV = {"PULSE_SERVER": "unix:/nonexistent/taktora-no-server", "SDL_AUDIODRIVER": "dummy"}

    def hold(self, path):
        """A Windows program holding the file open, sharing nothing, until the case ends."""
        out = tempfile.NamedTemporaryFile()
        holder = subprocess.Popen(["wine", os.path.join(self.BIN, "hold_file.exe"), desk.windows_path(path)],
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        self.addCleanup(out.close)
        self.addCleanup(desk.end, holder)
        held = desk.wait_until(lambda: open(out.name).read() == "held\n" or holder.poll() is not None, 20)
        self.assertTrue(held and holder.poll() is None, "the file was not held")

    def assertEndsSavingOnce(self, t, watch):
        self.assertExitsCleanly(t)
        self.assertEqual(t.settings(), t.default_settings())
        self.assertEqual(watch.replacements(), 5)  # one save: a rename per key

    @desk.linux_only("signals")
    def test_ending_signals_run_the_normal_close_and_save(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(sig.name):
                t = self.program()
                watch = t.watch_settings()
                self.start_main(t)
                t.proc.send_signal(sig)
                self.assertEndsSavingOnce(t, watch)

    def test_close_while_the_beat_runs_saves_once_and_ends(self):
        for running in (False, True):
            with self.subTest("running" if running else "idle"):
                t = self.program()
                watch = t.watch_settings()
                self.start_main(t)
                if running:
                    t.press_start()  # the Start button has the focus
                    time.sleep(0.4)
                t.close_by_wm(t.wid)
                self.assertEndsSavingOnce(t, watch)

    @desk.linux_only("signals")
    def test_a_signal_while_the_beat_runs_saves_once(self):
        t = self.program()
        watch = t.watch_settings()
        self.start_main(t)
        t.press_start()
        time.sleep(0.4)
        t.proc.send_signal(signal.SIGTERM)
        self.assertEndsSavingOnce(t, watch)

    def test_a_read_only_settings_file_is_reported_and_the_program_still_ends(self):
        t = self.program()
        before = ("[Names]\r\nFile1=%s\r\n" % t.native(t.dir + "/Click2.wav")).encode()
        t.write_settings(before)
        os.chmod(os.path.join(t.dir, desk.SETTINGS), 0o444)
        self.start_main(t)
        t.press_start()
        time.sleep(0.3)
        t.close_by_wm(t.wid)
        report = self.notice(t, 10)
        self.assertEqual(desk.message_text(t, report),
                         "Unable to write to %s." % t.native(os.path.join(t.dir, desk.SETTINGS)))
        self.assertIsNone(t.wait_exit(0.3), "ended before the report was answered")
        self.press(t, report, "Return")
        self.assertExitsCleanly(t)
        self.assertEqual(t.settings(), before)

    def test_a_missing_first_sound_asks_before_the_window_shows(self):
        t = self.program(with_clicks=False)
        t.start()
        self.press(t, self.before_main(t, desk.APP_TITLE), "Return")
        self.press(t, self.before_main(t, desk.DIALOG_TITLE), "Escape")
        self.assertTrue(t.wait_main(), "the window did not open after the dialog")
        t.ask_to_end(t.wid)
        self.assertExitsCleanly(t)
        self.assertEqual(t.settings(), t.default_settings())  # cancelled: the slot stays as it was

    def test_an_unreadable_first_sound_is_reported_before_the_window_shows(self):
        t = self.program(with_clicks=self.on_windows())
        # Present, but not a file that can be read whole: a pipe nobody writes to; on Windows a
        # click that another program holds open without sharing it.
        if t.on_wine:
            self.hold(os.path.join(t.dir, "Click1.wav"))
        else:
            os.mkfifo(os.path.join(t.dir, "Click1.wav"), 0o644)
        t.start()
        report = self.before_main(t, desk.APP_TITLE)
        self.assertTrue(desk.message_text(t, report).startswith(
            'Cannot open file "%s". ' % t.native(os.path.join(t.dir, "Click1.wav"))), "the report names the file")
        self.press(t, report, "Return")
        self.assertTrue(t.wait_main(), "the window did not open after the report")
        t.ask_to_end(t.wid)
        self.assertExitsCleanly(t)

    @desk.linux_only("signals")
    def test_a_signal_during_the_start_up_notice_still_saves_and_ends(self):
        t = self.program(with_clicks=False)
        watch = t.watch_settings()
        t.start()
        self.notice(t, 10)
        t.proc.send_signal(signal.SIGTERM)
        self.assertExitsCleanly(t)
        self.assertEqual(watch.replacements(), 5)

    @desk.linux_only("signals")
    def test_a_failed_save_in_a_close_during_the_start_up_notice_is_reported(self):
        t = self.program(with_clicks=False)
        before = ("[Names]\r\nFile1=%s/Click1.wav\r\n" % t.dir).encode()  # a file that is not there
        t.write_settings(before)
        os.chmod(os.path.join(t.dir, desk.SETTINGS), 0o444)
        t.start()
        notice = self.before_main(t, desk.APP_TITLE)
        t.proc.send_signal(signal.SIGTERM)
        # The notice goes; the close's report of the failed save comes in its place, and
        # neither the file dialog nor the main window shows.
        report = wait_until_other(t, desk.APP_TITLE, notice)
        self.assertTrue(report, "no report of the failed save; windows: %s" % (t.titles() if t.running() else "gone"))
        self.assertEqual(desk.message_text(t, report),
                         "Unable to write to %s." % os.path.join(t.dir, desk.SETTINGS))
        self.assertEqual(t.windows(desk.MAIN_TITLE) + t.windows(desk.DIALOG_TITLE), [])
        self.assertIsNone(t.wait_exit(0.3), "ended before the report was answered")
        self.press(t, report, "Return")
        self.assertExitsCleanly(t)
        self.assertEqual(t.settings(), before)

    def test_arguments_other_than_the_toolkits_own_change_nothing(self):
        t = self.start_main(self.program())
        size = desk.window_geometry(t.wid)[2:]
        t.ask_to_end(t.wid)
        self.assertExitsCleanly(t)
        for args in (["Click2.wav"], ["--help"], ["-h"], ["--version"], ["-v", "-x", "foo"],
                     ["/nowhere/Bell.wav", "240"]):
            with self.subTest(" ".join(args)):
                t = self.program()
                watch = t.watch_settings()
                self.start_main(t, args)
                self.assertEqual(desk.window_geometry(t.wid)[2:], size)
                self.assertEqual(t.windows(desk.APP_TITLE), [], "a notice or report came up")
                t.ask_to_end(t.wid)
                self.assertEndsSavingOnce(t, watch)
        if self.on_windows():
            return  # no toolkit there
        # The toolkit's own options still work, as users of its programs expect.
        t = self.program()
        t.start(["-qwindowtitle", "Other title"])
        self.assertTrue(t.wait_window("Other title"))
        t.proc.send_signal(signal.SIGTERM)
        self.assertExitsCleanly(t)

    @desk.linux_only("the X session manager")
    def test_a_log_off_saves_and_halts_the_beat_and_only_the_sessions_end_ends_the_program(self):
        manager = SessionManager(os.path.join(self.BIN, "fake_session_manager"))
        self.addCleanup(manager.stop)
        self.assertTrue(manager.address, "the session manager did not start")
        t = self.program()
        sound = SoundFile(os.path.join(t.dir, "sound.raw"))
        t.env.update(SESSION_MANAGER=manager.address, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=sound.path)
        watch = t.watch_settings()
        t.start()
        # The toolkit joins the session while it starts, and waits for the manager's answers.
        self.assertEqual(manager.ask("client"), "client", "the program did not join the session")
        self.assertTrue(t.wait_main())
        t.press_start()
        time.sleep(1.2)
        self.assertTrue(sound.sounded(), "no beat before the log-off")

        self.assertEqual(manager.ask("save"), "saved ok")
        self.assertEqual(watch.replacements(), 5)  # the slot table, saved once
        self.assertEqual(t.settings(), t.default_settings())
        time.sleep(0.3)  # a click already started may end
        sound.sounded()
        self.assertEqual(manager.ask("cancel"), "ok")
        # Called off: the window stays, the beat halted.
        self.assertIsNone(t.wait_exit(1.2), "the program ended though the log-off was called off")
        self.assertNotEqual(t.windows(desk.MAIN_TITLE), [])
        self.assertFalse(sound.sounded(), "the beat went on after the save request")

        # The next log-off goes through: the program ends only when the session does.
        self.assertEqual(manager.ask("save"), "saved ok")
        self.assertIsNone(t.wait_exit(0.3))
        self.assertEqual(watch.replacements(), 10)
        self.assertEqual(manager.ask("die"), "ok")
        self.assertExitsCleanly(t)
        self.assertEqual(watch.replacements(), 15)  # and its normal close saves once more


class SoundFiles(desk.ProgramCase):
    """The file dialog, a sound replaced through the group's menu, and the slot table it leaves
    in the settings file, read back at the next start, for a name no ANSI code page holds.
    Nothing is listened to: a sound that cannot be read comes with a notice or a report."""

    ENV = StartupShutdown.ENV
    # Cyrillic, CJK and Latin together: no ANSI code page has all three.
    NAME = "\u0422\u0438\u043a-\u0442\u0430\u043a \u62cd\u5b50 \u00dc.wav"

    def assertNoNotice(self, t, what):
        shown = desk.wait_until(lambda: t.windows(desk.APP_TITLE), 1.5)
        self.assertFalse(shown, "%s: %s" % (what, desk.message_text(t, shown[0]) if shown else ""))

    def test_a_sound_replaced_by_a_name_beyond_the_code_page_round_trips(self):
        folder = tempfile.mkdtemp(prefix="taktora-sounds-", dir="/tmp")
        self.addCleanup(shutil.rmtree, folder, True)
        mine = os.path.join(folder, self.NAME)
        shutil.copy(os.path.join(self.BIN, "Click3.wav"), mine)

        t = self.start_main(self.program())
        # Replace on the second slot: the dialog, the name typed, no report.
        t.click_slot(1)
        t.group_menu(1)
        desk.answer_file_dialog(t, self.dialog(t), mine)
        self.assertTrue(t.wait_window(desk.DIALOG_TITLE, 5, gone=True), "the dialog did not close")
        self.assertNoNotice(t, "after replacing the sound")
        # A free slot: its notice, then the dialog, cancelled; the slot stays free.
        t.activate(t.wid)
        t.click_slot(4)
        notice = self.notice(t)
        self.assertEqual(desk.message_text(t, notice), "File Unused not found. Click OK to continue")
        self.press(t, notice, "Return")
        desk.answer_file_dialog(t, self.dialog(t), None)
        self.assertTrue(t.wait_window(desk.DIALOG_TITLE, 5, gone=True), "the dialog did not close")
        t.activate(t.wid)
        t.close_by_wm(t.wid)
        self.assertExitsCleanly(t)
        d = t.native(t.dir + "/")
        saved = ("[Names]\r\nFile1=%sClick1.wav\r\nFile2=%s\r\nFile3=%sClick3.wav\r\n"
                 "File4=Unused\r\nFile5=Unused\r\n" % (d, t.native(mine), d)).encode("utf-8")
        self.assertEqual(t.settings(), saved)

        # The next start reads the name back: Open on its slot reads the file again, with no
        # notice of a missing file, and the table is saved as it was read.
        again = self.start_main(self.program(settings=saved))
        again.click_slot(1)
        again.group_menu(0)
        self.assertNoNotice(again, "Open on the slot read back")
        again.activate(again.wid)
        again.close_by_wm(again.wid)
        self.assertExitsCleanly(again)
        self.assertEqual(again.settings(), saved)


class Monitor:
    """The sound server's sink monitor recorded by parec into a file, read on from where the last
    look ended: whether anything but silence was played. Stopped by its pid."""

    def __init__(self):
        self.file = tempfile.NamedTemporaryFile()
        self.proc = subprocess.Popen(["parec", "--raw", "-d", "@DEFAULT_MONITOR@", "--format=s16le", "--rate=8000",
                                      "--channels=1", "--latency-msec=20"],
                                     stdin=subprocess.DEVNULL, stdout=self.file, stderr=subprocess.DEVNULL)
        self.sound = SoundFile(self.file.name)

    def sounded(self):
        return self.sound.sounded()

    def stop(self):
        desk.end(self.proc)
        self.file.close()


class WindowsLogOff(desk.ProgramCase):
    """Windows' log-off: WM_QUERYENDSESSION to every top-level window, then WM_ENDSESSION; with
    FALSE where another program called it off (end_session.exe sends that one, as wineboot
    cannot), with TRUE through wineboot --end-session. Heard on the sound server's monitor."""

    def end_session(self, t, what):
        with tempfile.TemporaryFile() as out:
            done = subprocess.run(["wine", os.path.join(self.BIN, "end_session.exe"), desk.MAIN_TITLE, what],
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL, timeout=30)
            out.seek(0)
            self.assertEqual(done.returncode, 0, "%s: the window was not reached" % what)
            return out.read().decode().strip()

    @desk.windows_only("WM_QUERYENDSESSION and WM_ENDSESSION")
    def test_a_log_off_saves_and_halts_the_beat_and_only_the_sessions_end_ends_the_program(self):
        if not os.environ.get("PULSE_SERVER") or not shutil.which("parec"):
            self.skipTest("no sound server to listen to (PULSE_SERVER, parec)")
        monitor = Monitor()
        self.addCleanup(monitor.stop)
        t = self.program()
        watch = t.watch_settings()
        self.start_main(t)
        t.press_start()
        self.assertTrue(desk.wait_until(monitor.sounded, 3),
                        "no beat before the log-off")

        self.assertEqual(self.end_session(t, "query"), "1", "the program called the log-off off")
        self.assertEqual(watch.replacements(), 5)  # the slot table, saved once
        self.assertEqual(t.settings(), t.default_settings())
        time.sleep(0.3)  # a click already started may end
        monitor.sounded()
        self.end_session(t, "cancel")
        # Called off: the window stays, the beat halted.
        self.assertIsNone(t.wait_exit(1.2), "the program ended though the log-off was called off")
        self.assertNotEqual(t.windows(desk.MAIN_TITLE), [])
        self.assertFalse(monitor.sounded(), "the beat went on after the log-off's query")

        # The next log-off goes through: the query's save, then the session's end closes the
        # program, whose normal close saves once more.
        self.assertEqual(t.log_off(), 0, "the program called the log-off off")
        self.assertExitsCleanly(t)
        self.assertEqual(watch.replacements(), 15)
        self.assertEqual(t.settings(), t.default_settings())


class OnWayland(desk.ProgramCase):
    """The program on a Wayland desktop as GNOME gives one: the session says Wayland, and an X
    server (XWayland's place, taken by the test X server) is there too. The compositor is the
    test command's headless weston, which has no seat: what is checked is what it shows, what
    the program says on its error output and what it does on the ending signals."""

    LINUX_ONLY = "Wayland"

    def setUp(self):
        super().setUp()
        display = os.environ.get("TAKTORA_WAYLAND_DISPLAY")
        if not display:
            self.skipTest("no Wayland compositor (TAKTORA_WAYLAND_DISPLAY)")
        self.compositor = desk.Compositor(display)
        # Every message of the toolkit marked, so that none goes unseen.
        self.ENV = dict(StartupShutdown.ENV, WAYLAND_DISPLAY=display, XDG_SESSION_TYPE="wayland",
                        XDG_CURRENT_DESKTOP="GNOME", QT_MESSAGE_PATTERN="qt-message %{type}: %{message}")

    def program(self, with_clicks=True):
        t = super().program(with_clicks)
        t.env.pop("QT_QPA_PLATFORM", None)  # the toolkit chooses, as on a desktop
        return t

    def shown(self, t, title, other_than=()):
        w = self.compositor.wait_window(t, title, 10, other_than)
        self.assertTrue(w, "the compositor shows no window %r of the program; stderr: %s" % (title, t.stderr_text()[-2000:]))
        return w

    def assertNoToolkitMessage(self, t):
        self.assertNotIn("qt-message", t.stderr_text())

    def test_it_runs_natively_shows_its_window_and_ends_saving_on_a_signal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(sig.name):
                t = self.program()
                watch = t.watch_settings()
                t.start()
                self.shown(t, desk.MAIN_TITLE)
                self.assertEqual(t.titles(), [], "a window of the program on the X server")
                # Named as the menu entry, so the desktop shows the entry's name and icon for it.
                self.assertNotEqual(self.compositor.windows(t.pid, app_id="taktora"), [])
                t.proc.send_signal(sig)
                self.assertExitsCleanly(t)
                self.assertEqual(t.settings(), t.default_settings())
                self.assertEqual(watch.replacements(), 5)
                self.assertNoToolkitMessage(t)

    def test_the_start_up_notice_shows_before_the_window_and_a_signal_ends_it_saving(self):
        t = self.program(with_clicks=False)
        watch = t.watch_settings()
        t.start()
        self.shown(t, desk.APP_TITLE)
        self.assertEqual(self.compositor.windows(t.pid, desk.MAIN_TITLE), [], "the main window came first")
        t.proc.send_signal(signal.SIGTERM)
        self.assertExitsCleanly(t)
        self.assertEqual(watch.replacements(), 5)
        self.assertNoToolkitMessage(t)

    def test_a_failed_save_in_a_close_during_the_start_up_notice_is_shown(self):
        t = self.program(with_clicks=False)
        t.write_settings(("[Names]\r\nFile1=%s/Click1.wav\r\n" % t.dir).encode())
        os.chmod(os.path.join(t.dir, desk.SETTINGS), 0o444)
        t.start()
        notice = self.shown(t, desk.APP_TITLE)
        t.proc.send_signal(signal.SIGTERM)
        self.shown(t, desk.APP_TITLE, other_than=[notice])  # the report, in the notice's place
        # Without a seat nobody can answer it: it stays, and so does the program.
        self.assertIsNone(t.wait_exit(0.3), "ended with the report unanswered")
        self.assertEqual(self.compositor.windows(t.pid, desk.MAIN_TITLE), [])
        self.assertNoToolkitMessage(t)


if __name__ == "__main__":
    sys.exit(desk.test_main(sys.argv[1:], files=("fake_session_manager",),
                            windows_files=(desk.Program.WINDOW_TEXTS, "hold_file.exe", "end_session.exe")))
