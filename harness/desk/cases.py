"""Tests of the program file: a unittest case that stages, starts and cleans up the programs it
drives, and the main that runs a suite on the program files of a build."""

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
    ENV = {}  # over the test's own environment, for every program the case starts

    def setUp(self):
        self.progs = []

    def tearDown(self):
        for p in self.progs:
            p.cleanup()

    def program(self, with_clicks=True, settings=None):
        t = Taktora(os.path.join(self.BIN, "Taktora2"), with_clicks=with_clicks, env=self.ENV)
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


def _cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from _cases(test)
        else:
            yield test


def test_main(args, needs=(), tools=(), files=()):
    """Runs the unittest cases of the __main__ module on the program files in --bin DIR (default
    build/default/bin) and returns the exit code: SKIP without $DISPLAY, the variables in needs
    or the tools, 1 without the files in DIR. `--list` prints the cases' names, one a line."""
    if "--list" in args:
        for test in _cases(unittest.defaultTestLoader.loadTestsFromModule(sys.modules["__main__"])):
            print(test.id().split(".", 1)[1])
        return 0
    here = os.path.dirname(os.path.abspath(__file__))
    ProgramCase.BIN = os.path.abspath(os.path.join(here, "..", "..", "build", "default", "bin"))
    if "--bin" in args:
        i = args.index("--bin")
        ProgramCase.BIN = os.path.abspath(args[i + 1])
        args = args[:i] + args[i + 2:]
    described = (layout.CAPTION_FILE, layout.LAYOUT_FILE)
    if all(os.path.exists(os.path.join(ProgramCase.BIN, f)) for f in described):
        layout.use_bin(ProgramCase.BIN)
    missing = [v for v in ("DISPLAY", *needs) if not os.environ.get(v)]
    missing += [x for x in ("xdotool", "xprop", "xwininfo", "openbox", *tools) if not shutil.which(x)]
    if missing:
        print("skipped: no %s" % ", ".join(missing))
        return SKIP
    for f in ("Taktora2", *CLICKS, *described, *files):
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
