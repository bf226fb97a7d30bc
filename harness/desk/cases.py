"""Tests of the program file: a unittest case that stages, starts and cleans up the programs it
drives, and the main that runs a suite on the program files of a build."""

import functools
import os
import shutil
import sys
import tempfile
import time
import unittest

from . import layout
from .window import APP_TITLE, CLICKS, DIALOG_TITLE, Taktora
from .x11 import WindowManager, xdo


SKIP = 77  # CTest's "skipped", as the test folders' CMakeLists set it


class ProgramCase(unittest.TestCase):
    """Tests of the program file in BIN (test_main sets it), each program in a folder of its own
    that goes, with the program, at the end of the test."""

    BIN = None
    PROGRAM = "Taktora2"  # the program file's name in BIN: Taktora2.exe for the Windows build
    ENV = {}  # over the test's own environment, for every program the case starts

    LINUX_ONLY = None  # why a whole class of cases has no Windows counterpart

    @classmethod
    def on_windows(cls):
        return cls.PROGRAM.lower().endswith(".exe")

    def setUp(self):
        self.progs = []
        if self.on_windows() and self.LINUX_ONLY:
            self.skipTest("not on Windows: " + self.LINUX_ONLY)

    def tearDown(self):
        for p in self.progs:
            p.cleanup()

    def program(self, with_clicks=True, settings=None):
        t = Taktora(os.path.join(self.BIN, self.PROGRAM), with_clicks=with_clicks, env=self.ENV)
        if settings is not None:
            t.write_settings(settings)
        self.progs.append(t)
        return t

    def start_main(self, t, args=()):
        t.start(args)
        if not t.wait_main():
            state = "still running" if t.running() else "ended with %s" % t.proc.returncode
            self.fail("the main window did not appear (the program %s, windows %s); stderr: %s"
                      % (state, t.titles() if t.running() else "-", t.stderr_text()[-2000:]))
        return t

    def assertExitsCleanly(self, t, timeout=10):
        code = t.wait_exit(timeout)
        self.assertIsNotNone(code, "the program did not end")
        self.assertEqual(code, 0, "exit code; stderr: " + t.stderr_text()[-2000:])

    def window(self, t, title, timeout=5):
        w = t.wait_window(title, timeout)
        self.assertTrue(w, "no window titled %r; windows: %s" % (title, t.titles() if t.running() else "gone"))
        return w

    def notice(self, t, timeout=5):
        """The program's notice or error report (both carry the application's title)."""
        return self.window(t, APP_TITLE, timeout)

    def dialog(self, t, timeout=5):
        return self.window(t, DIALOG_TITLE, timeout)

    def before_main(self, t, title, timeout=10):
        """A window of the program that must come while its main window is not showing yet."""
        w = self.window(t, title, timeout)
        self.assertEqual(t.windows(layout.MAIN_TITLE), [], "the main window came before %r" % title)
        return w

    def press(self, t, wid, key):
        """A key in one of the program's windows, given the keyboard first."""
        t.activate(wid)
        xdo("key", key)


def linux_only(reason):
    """Marks a case that has no Windows counterpart: left out of the Windows build's list, and
    skipped with the reason where it is run there all the same."""
    def mark(case):
        @functools.wraps(case)
        def run(self, *args, **kw):
            if self.on_windows():
                self.skipTest("not on Windows: " + reason)
            return case(self, *args, **kw)
        run.linux_only = reason
        return run
    return mark


def windows_only(reason):
    """Marks a case that only the Windows program has (its log-off, say)."""
    def mark(case):
        @functools.wraps(case)
        def run(self, *args, **kw):
            if not self.on_windows():
                self.skipTest("only on Windows: " + reason)
            return case(self, *args, **kw)
        run.windows_only = reason
        return run
    return mark


def _applies(test, windows):
    if windows and getattr(type(test), "LINUX_ONLY", None):
        return False
    method = getattr(test, getattr(test, "_testMethodName", ""), None)
    return not getattr(method, "windows_only" if not windows else "linux_only", None)


def _cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from _cases(test)
        else:
            yield test


WINDOWS_PROGRAM = "Taktora2.exe"


def test_main(args, needs=(), tools=(), files=(), windows_files=None):
    """Runs the unittest cases of the __main__ module on the program files in --bin DIR (default
    build/default/bin) and returns the exit code: SKIP without $DISPLAY, the variables in needs
    or the tools, 1 without the files in DIR. The Windows program (Taktora2.exe) runs under Wine
    where DIR holds it and no Linux one, or with --windows; then windows_files stand for files.
    `--list` prints the cases' names, one a line."""
    if "--list" in args:
        # The cases that apply to the program the list is for (--windows: the Windows one).
        for test in _cases(unittest.defaultTestLoader.loadTestsFromModule(sys.modules["__main__"])):
            if _applies(test, "--windows" in args):
                print(test.id().split(".", 1)[1])
        return 0
    here = os.path.dirname(os.path.abspath(__file__))
    ProgramCase.BIN = os.path.abspath(os.path.join(here, "..", "..", "build", "default", "bin"))
    if "--bin" in args:
        i = args.index("--bin")
        ProgramCase.BIN = os.path.abspath(args[i + 1])
        args = args[:i] + args[i + 2:]
    windows = "--windows" in args
    args = [a for a in args if a != "--windows"]
    if not os.path.exists(os.path.join(ProgramCase.BIN, "Taktora2")) and \
            os.path.exists(os.path.join(ProgramCase.BIN, WINDOWS_PROGRAM)):
        windows = True
    ProgramCase.PROGRAM = WINDOWS_PROGRAM if windows else "Taktora2"
    if windows:
        needs, tools = (*needs, "WINEPREFIX"), (*tools, "wine", "wineboot")
        files = files if windows_files is None else windows_files
    described = (layout.CAPTION_FILE, layout.LAYOUT_FILE)
    if all(os.path.exists(os.path.join(ProgramCase.BIN, f)) for f in described):
        layout.use_bin(ProgramCase.BIN)
    missing = [v for v in ("DISPLAY", *needs) if not os.environ.get(v)]
    missing += [x for x in ("xdotool", "xprop", "xwininfo", "openbox", *tools) if not shutil.which(x)]
    if missing:
        print("skipped: no %s" % ", ".join(missing))
        return SKIP
    for f in (ProgramCase.PROGRAM, *CLICKS, *described, *files):
        if not os.path.exists(os.path.join(ProgramCase.BIN, f)):
            print("no %s in %s" % (f, ProgramCase.BIN))
            return 1
    if not os.environ.get("XDG_RUNTIME_DIR"):
        os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="taktora-tests-runtime-")
    wm = WindowManager()
    started = time.monotonic()
    try:
        result = unittest.main(argv=[sys.argv[0], "-v", *args], exit=False).result
    finally:
        wm.stop()
    print("%s: %.1f s" % (os.path.basename(sys.argv[0]), time.monotonic() - started))
    if not result.wasSuccessful():
        return 1
    return SKIP if result.testsRun and len(result.skipped) == result.testsRun else 0
