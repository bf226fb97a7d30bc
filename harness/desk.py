"""Drives a desktop program on a private X server as a person would, and listens to the sound
server's monitor; and runs the tests of the program file on it. Standard library only: xdotool,
xclip, xprop and parec (through `heard`) do the work; keys whose moment matters go through XTest
directly (the call xdotool makes)."""

import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

# The main window's caption: the build writes it beside the program file (use_bin).
MAIN_TITLE = None
APP_TITLE = "Taktora2"
DIALOG_TITLE = 'Select a "tick-tock" file'
# The window as laid out: client size and the sound group's place, in design pixels.
DESIGN_CLIENT = (847, 597)
SOUND_GROUP = (511, 176, 314, 201)
TEMPO_BOX = (672, 32, 57, 32)
START_BUTTON = (703, 400, 105, 75)
CREDIT_LINE = (0, 574, 847, 23)
CLICKS = ("Click1.wav", "Click2.wav", "Click3.wav")
SETTINGS = "Taktora.ini"


def use_bin(bin_dir):
    """Takes the program's caption from the build in bin_dir; returns bin_dir."""
    global MAIN_TITLE
    with open(os.path.join(bin_dir, "Taktora2.caption"), encoding="utf-8") as f:
        MAIN_TITLE = f.read()
    return bin_dir


def mono_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


def run(args, timeout=10, check=False):
    """Runs a command to its end; returns its stdout (text)."""
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                       timeout=timeout, check=check)
    return p.stdout


def xdo(*args, timeout=10):
    return run(["xdotool", *map(str, args)], timeout=timeout)


def wait_until(predicate, timeout, step=0.02):
    until = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= until:
            return value
        time.sleep(step)


def end(proc, timeout=5):
    """Stops a process we started, by its pid: TERM, then KILL after timeout seconds."""
    if proc and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


# --- the desktop -----------------------------------------------------------------------------

def have_window_manager():
    return "window id" in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])


class WindowManager:
    """openbox, when no window manager runs yet (alt+F4 needs one); stopped by its pid."""

    def __init__(self):
        self.proc = None
        if have_window_manager():
            return
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        if not wait_until(have_window_manager, 10):
            raise RuntimeError("openbox did not start")

    def stop(self):
        end(self.proc)
        self.proc = None


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


class X:
    """A connection of our own to the X server: XTest keys with the moment they were sent, and
    the moment a window is mapped, from the server's own notifications."""

    CREATE_NOTIFY, MAP_NOTIFY, REPARENT_NOTIFY = 16, 19, 21
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    def __init__(self):
        self.xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x = self.xlib
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = x.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("cannot open the display")
        self.root = x.XDefaultRootWindow(self.dpy)

    def close(self):
        if self.dpy:
            self.xlib.XCloseDisplay(self.dpy)
            self.dpy = None

    def tap(self, key):
        """Presses and releases one key (a button acts on the release); returns the monotonic
        time at which both had been handed to the server."""
        code = self.xlib.XKeysymToKeycode(self.dpy, self.xlib.XStringToKeysym(key.encode()))
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.xlib.XFlush(self.dpy)
        t = mono_ns()
        self.xlib.XSync(self.dpy, 0)
        return t

    def watch_maps(self):
        """Starts listening for top-level windows being created, reparented and mapped."""
        self.xlib.XSelectInput(self.dpy, self.root, self.SUBSTRUCTURE_NOTIFY_MASK)
        self.xlib.XSync(self.dpy, 0)
        self._frames = {}

    def _name(self, window):
        p = ctypes.c_char_p()
        if self.xlib.XFetchName(self.dpy, window, ctypes.byref(p)) and p.value is not None:
            name = p.value.decode(errors="replace")
            self.xlib.XFree(p)
            return name
        return None

    def wait_mapped(self, title, timeout=10):
        """Monotonic time at which a top-level window with this title (or its window manager's
        frame) was mapped; None on timeout. Call watch_maps() before starting the program."""
        fd = self.xlib.XConnectionNumber(self.dpy)
        ev = _XEvent()
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            if not self.xlib.XPending(self.dpy):
                select.select([fd], [], [], 0.05)
                continue
            self.xlib.XNextEvent(self.dpy, ctypes.byref(ev))
            t = mono_ns()
            words = ctypes.cast(ctypes.byref(ev), ctypes.POINTER(ctypes.c_ulong))
            # 64-bit layout: type, serial, send_event, display, then the event's windows.
            if ev.type == self.REPARENT_NOTIFY:
                self._frames[words[6]] = words[5]  # parent (frame) -> window
            elif ev.type == self.MAP_NOTIFY:
                mapped = words[5]
                client = self._frames.get(mapped, mapped)
                if self._name(client) == title:
                    self.xlib.XSelectInput(self.dpy, self.root, 0)
                    return t
        self.xlib.XSelectInput(self.dpy, self.root, 0)
        return None


def clipboard():
    return run(["xclip", "-selection", "clipboard", "-o"], timeout=5)


def clear_clipboard():
    p = subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p.communicate(b"", timeout=5)


def window_geometry(wid):
    """Client-area origin on the screen and size (xwininfo's absolute position is the client's)."""
    info = run(["xwininfo", "-id", str(wid)])
    nums = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
    return (nums.get("Absolute upper-left X", 0), nums.get("Absolute upper-left Y", 0),
            nums.get("Width", 0), nums.get("Height", 0))


# --- a Wayland compositor --------------------------------------------------------------------

class Compositor:
    """A Wayland compositor with weston's debug protocol on (the test command's headless weston),
    seen through its scene graph: the windows it shows, each with its client's pid. It has no
    seat, so nothing can be typed or clicked there."""

    # A window's line: its client's pid, its surface, its title and its app id.
    VIEW = re.compile(r"role xdg_toplevel, PID (\d+), surface ID (\d+), top-level window '(.*)'(?: of (.*))?, 0x[0-9a-f]+\):$", re.M)

    def __init__(self, display):
        self.env = dict(os.environ, WAYLAND_DISPLAY=display)

    def windows(self, pid, title=None, app_id=None):
        """Surface ids of the top-level windows of this pid that it shows (with this title, this
        app id)."""
        out = subprocess.run(["weston-debug", "scene-graph"], env=self.env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True, timeout=10).stdout
        return [int(s) for p, s, t, a in self.VIEW.findall(out)
                if int(p) == pid and title in (None, t) and app_id in (None, a)]

    def wait_window(self, prog, title, timeout=10, other_than=()):
        """A window of the program with this title, once none in other_than shows; None when the
        program ends or the time is up."""
        def look():
            if not prog.running():
                return "exited"
            found = self.windows(prog.pid, title)
            return None if set(found) & set(other_than) else next(iter(found), None)
        w = wait_until(look, timeout)
        return None if w == "exited" else w


# --- a program under test ------------------------------------------------------------------

def proc_status(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError):
        return None


# What a program run as another user keeps of the caller's environment: the display, the sound
# server, the buses a desktop gives every user, the locale, the sanitizers' options of the
# build under test; nothing of root's own.
CARRIED_ENV = ("DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "DBUS_SYSTEM_BUS_ADDRESS", "PATH",
               "LANG", "LANGUAGE", "LC_ALL", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def run_as_user():
    """The unprivileged user that programs run as ($TAKTORA_RUN_AS: the test user of
    scripts/services.sh's use_test_user, where a test or benchmark asks for it), or None: as the
    caller."""
    return os.environ.get("TAKTORA_RUN_AS") or None


def give_to_user(path):
    """Makes a folder the test made for the program (and what is in it) the run-as user's."""
    user = run_as_user()
    if user:
        import pwd
        pw = pwd.getpwnam(user)
        for root, dirs, files in os.walk(path):
            for n in (root, *(os.path.join(root, f) for f in dirs + files)):
                os.lchown(n, pw.pw_uid, pw.pw_gid)


class Program:
    """A program file started in a folder of its own, found on screen by its pid and title.
    user: run it as this user (with a clean environment, its own home and runtime folder, and
    the folder made its own); None as run_as_user() says; "" as the caller."""

    def __init__(self, exe, extra_files=(), folder=None, env=None, name=None, user=None):
        self.dir = folder or tempfile.mkdtemp(prefix="taktora-e2e-")
        self.exe = os.path.join(self.dir, name or os.path.basename(exe))
        if not os.path.exists(self.exe):
            shutil.copy2(exe, self.exe)
        for f in extra_files:
            shutil.copy2(f, os.path.join(self.dir, os.path.basename(f)))
        self.user = run_as_user() if user is None else (user or None)
        if self.user:
            import pwd
            pw = pwd.getpwnam(self.user)
            self._ids = (pw.pw_uid, pw.pw_gid)
            base = {k: os.environ[k] for k in CARRIED_ENV if k in os.environ}
            base.update(USER=self.user, LOGNAME=self.user,
                        HOME=os.environ.get("TAKTORA_RUN_AS_HOME", self.dir),
                        XDG_RUNTIME_DIR=os.environ.get("TAKTORA_RUN_AS_RUNTIME_DIR", self.dir))
            self.env = dict(base, **(env or {}))
        else:
            self.env = dict(os.environ, **(env or {}))
        self.proc = None
        self.started_ns = None

    def start(self, args=()):
        # Into a file, not a pipe: a chatty program must never block on a full pipe.
        self._err = tempfile.TemporaryFile()
        command = [self.exe, *args]
        if self.user:
            # The folder is the user's, with what the test put into it; setpriv keeps the pid.
            for root, dirs, files in os.walk(self.dir):
                for n in (root, *(os.path.join(root, f) for f in dirs + files)):
                    os.lchown(n, *self._ids)
            command = ["setpriv", "--reuid=%d" % self._ids[0], "--regid=%d" % self._ids[1], "--init-groups",
                       "--", *command]
        self.started_ns = mono_ns()
        self.proc = subprocess.Popen(command, cwd=self.dir, env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=self._err)
        return self

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def windows(self, title):
        """Visible windows of this program with exactly this title."""
        out = xdo("search", "--all", "--onlyvisible", "--pid", self.pid, "--name", "^" + re.escape(title) + "$")
        return [int(w) for w in out.split()]

    def wait_window(self, title, timeout=10, gone=False):
        def look():
            found = self.windows(title)
            if gone:
                return not found
            return found[0] if found else (None if self.running() else "exited")
        w = wait_until(look, timeout)
        if w == "exited":
            return None
        return w

    def titles(self):
        out = xdo("search", "--all", "--onlyvisible", "--pid", self.pid, "--name", ".")
        return [xdo("getwindowname", w).rstrip("\n") for w in out.split()]

    def activate(self, wid):
        try:
            run(["xdotool", "windowactivate", "--sync", str(wid)], timeout=5)
        except subprocess.TimeoutExpired:
            raise AssertionError("window %s could not be activated (a modal window above it?)" % wid)

    def keys(self, *keys):
        xdo("key", "--clearmodifiers", *keys)

    def type_digits(self, text, pause=0.05):
        for ch in text:
            xdo("key", ch)
            time.sleep(pause)

    def close_by_wm(self, wid):
        """The window manager's close (alt+F4 under openbox)."""
        self.activate(wid)
        xdo("key", "alt+F4")

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.running():
            self.proc.kill()
            self.proc.wait()

    def stderr_text(self):
        try:
            self._err.seek(0)
            return self._err.read().decode(errors="replace")
        except (AttributeError, OSError, ValueError):
            return ""

    def cleanup(self):
        self.kill()
        if getattr(self, "_err", None):
            self._err.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Taktora(Program):
    """The metronome's window: controls reached through the keyboard's tab order where they can
    be, and by pointer at their laid-out places scaled to the window's real size."""

    # The tab order: StartBtn -> SoundGrp -> Memo1 -> BeatRate -> Memo2 -> Memo3 -> StartBtn.
    ORDER = ("StartBtn", "SoundGrp", "Memo1", "BeatRate", "Memo2", "Memo3")

    def __init__(self, exe, with_clicks=True, **kw):
        clicks = [os.path.join(os.path.dirname(exe), c) for c in CLICKS] if with_clicks else []
        super().__init__(exe, clicks, **kw)
        # The toolkit's own file dialog, which the tests type into, even where the desktop they
        # run from would give its own (GNOME's through the GTK theme, say).
        if "QT_QPA_PLATFORMTHEME" not in (kw.get("env") or {}):
            self.env["QT_QPA_PLATFORMTHEME"] = "generic"
        self.wid = None
        self.focus = "StartBtn"
        self._watches = []

    def settings(self):
        try:
            with open(os.path.join(self.dir, SETTINGS), "rb") as f:
                return f.read()
        except OSError:
            return None

    def write_settings(self, text):
        with open(os.path.join(self.dir, SETTINGS), "wb") as f:
            f.write(text)

    def default_settings(self):
        d = self.dir + "/"
        return ("[Names]\r\nFile1=%sClick1.wav\r\nFile2=%sClick2.wav\r\nFile3=%sClick3.wav\r\n"
                "File4=Unused\r\nFile5=Unused\r\n" % (d, d, d)).encode()

    def watch_settings(self):
        self._watches.append(SettingsWatch(self.dir))
        return self._watches[-1]

    def cleanup(self):
        for w in self._watches:
            w.close()
        super().cleanup()

    def wait_main(self, timeout=15):
        self.wid = self.wait_window(MAIN_TITLE, timeout)
        if self.wid:
            self.focus = "StartBtn"
            self.activate(self.wid)
            # The window opens at its laid-out size: that fixes the scale of the layout.
            _, _, w, h = window_geometry(self.wid)
            self._scale = (w / DESIGN_CLIENT[0], h / DESIGN_CLIENT[1])
        return self.wid

    def tab_to(self, name):
        """Moves the keyboard focus along the tab order (or back, if shorter) to a control."""
        i, j = self.ORDER.index(self.focus), self.ORDER.index(name)
        fwd = (j - i) % len(self.ORDER)
        back = (i - j) % len(self.ORDER)
        if fwd:
            keys = ["Tab"] * fwd if fwd <= back else ["shift+Tab"] * back
            self.keys(*keys)
        self.focus = name

    def tempo_text(self):
        """The tempo box's text, read back through the clipboard."""
        self.tab_to("BeatRate")
        clear_clipboard()
        self.keys("ctrl+a", "ctrl+c")
        return wait_until(lambda: clipboard().strip(), 2)

    def type_tempo(self, text):
        """Selects the box's text and types the new one digit by digit (the focus stays)."""
        self.tab_to("BeatRate")
        self.keys("ctrl+a")
        self.type_digits(text)

    def press_start(self):
        """Space on the Start/Stop button, which has the focus at opening."""
        self.tab_to("StartBtn")
        self.keys("space")

    def scale(self):
        return self._scale

    def resize(self, width, height, settle=True):
        """Resizes the window; with settle, waits until it has the size, as the positions of
        the next clicks are taken from it."""
        xdo("windowsize", self.wid, width, height)
        if settle:
            return wait_until(lambda: window_geometry(self.wid)[2:] == (width, height), 3)
        return True

    def at(self, x, y):
        """A design position inside the client area, scaled to the window's size."""
        sx, sy = self.scale()
        return int(round(x * sx)), int(round(y * sy))

    def slot_point(self, index):
        # Five rows of equal height fill the group below its caption.
        left, top, width, height = SOUND_GROUP
        return self.at(left + width / 2, top + height * (0.254 + 0.1517 * index))

    def click_credit_line(self):
        left, top, width, height = CREDIT_LINE
        x, y = self.at(left + width / 2, top + height / 2)
        xdo("mousemove", "--window", self.wid, x, y, "click", "1")

    def click_slot(self, index):
        x, y = self.slot_point(index)
        xdo("mousemove", "--window", self.wid, x, y, "click", "1")
        self.focus = "SoundGrp"

    def _open_menu(self):
        # On the group's caption row, right of its text: a press on an item would give that
        # item the focus, and the menu acts on the chosen item anyway.
        left, top, width, height = SOUND_GROUP
        x, y = self.at(left + width * 0.75, top + height * 0.05)
        xdo("mousemove", "--window", self.wid, x, y, "click", "3")
        if not wait_until(self.menu_open, 3):
            raise AssertionError("the sound group's menu did not open")

    def menu_open(self):
        # The menu is an override-redirect window titled like the program's notices; it carries
        # no pid, so look among the screen's top-level windows.
        tree = run(["xwininfo", "-root", "-children"])
        for wid in re.findall(r"^\s+(0x[0-9a-f]+) \"%s\"" % re.escape(APP_TITLE), tree, re.M):
            info = run(["xwininfo", "-id", wid])
            if "Override Redirect State: yes" in info and "IsViewable" in info:
                return True
        return False

    def group_menu(self, item):
        """Right click on the sound group, then "Open" (0) or "Replace" (1) by keyboard."""
        self._open_menu()
        self.keys(*(["Down"] * (item + 1)), "Return")

    def menu_and_dismiss(self):
        """Opens the group's menu and dismisses it with Escape."""
        self._open_menu()
        self.keys("Escape")
        if not wait_until(lambda: not self.menu_open(), 3):
            raise AssertionError("the menu did not close on Escape")


class SettingsWatch:
    """Counts the settings file being put in place in a folder: every key written is one rename
    onto it (inotify, through the C library)."""

    IN_CLOSE_WRITE, IN_MOVED_TO, IN_NONBLOCK, IN_CLOEXEC = 0x08, 0x80, os.O_NONBLOCK, os.O_CLOEXEC
    HEADER = struct.Struct("iIII")  # wd, mask, cookie, len; then the name

    def __init__(self, folder):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(self.IN_NONBLOCK | self.IN_CLOEXEC)
        # The kernel merges an event into the same one unread before it: the temp file's close
        # between two renames keeps them apart.
        mask = self.IN_MOVED_TO | self.IN_CLOSE_WRITE
        if self.fd < 0 or libc.inotify_add_watch(self.fd, os.fsencode(folder), mask) < 0:
            raise OSError(ctypes.get_errno(), "inotify on " + folder)
        self.renames = 0

    def replacements(self):
        while True:
            try:
                events = os.read(self.fd, 65536)
            except BlockingIOError:
                return self.renames
            at = 0
            while at < len(events):
                _, mask, _, size = self.HEADER.unpack_from(events, at)
                at += self.HEADER.size
                if mask & self.IN_MOVED_TO and events[at:at + size].rstrip(b"\0") == SETTINGS.encode():
                    self.renames += 1
                at += size

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


def message_text(prog, wid):
    """A message box's text, as a person reads it: its label is selectable by mouse, so a
    triple click selects the whole text and ctrl+c copies it. The text's row is found by trying
    from the top down, above the button row."""
    prog.activate(wid)
    _, _, w, h = window_geometry(wid)
    for y in range(8, max(9, h - 30), 4):
        clear_clipboard()
        xdo("mousemove", "--window", wid, int(w * 0.6), y, "click", "--repeat", "3", "--delay", "60", "1")
        xdo("key", "ctrl+c")
        text = wait_until(clipboard, 0.4)
        if text:
            return text.strip()
    return None


def answer_file_dialog(prog, wid, path=None):
    """Types a name into the file dialog and accepts it, or cancels it when path is None."""
    prog.activate(wid)
    if path is None:
        xdo("key", "Escape")
        return
    xdo("key", "ctrl+a")
    xdo("type", "--delay", "5", path)
    time.sleep(0.2)
    # The completer may have opened a list of names: close it before accepting.
    xdo("key", "Return")


# --- listening --------------------------------------------------------------------------------

def sink_rate(sink="taktora"):
    out = run(["pactl", "list", "sinks", "short"])
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) >= 4 and parts[1] == sink:
            m = re.search(r"(\d+)Hz", parts[3])
            if m:
                return int(m.group(1))
    return 44100


class Recorder:
    """`heard record` on the sink's monitor, started and stopped by its pid."""

    def __init__(self, heard, sink="taktora", folder=None):
        self.heard = heard
        self.dir = folder or tempfile.mkdtemp(prefix="taktora-heard-")
        self.rate = sink_rate(sink)
        self.proc = subprocess.Popen([heard, "record", self.dir, "--device", sink + ".monitor",
                                      "--rate", str(self.rate), "--seconds", "900"],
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


# --- tests of the program file ------------------------------------------------------------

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
        self.assertEqual(t.windows(MAIN_TITLE), [], "the main window came before %r" % title)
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
    ProgramCase.BIN = os.path.abspath(os.path.join(here, "..", "build", "default", "bin"))
    if "--bin" in args:
        i = args.index("--bin")
        ProgramCase.BIN = os.path.abspath(args[i + 1])
        args = args[:i] + args[i + 2:]
    if os.path.exists(os.path.join(ProgramCase.BIN, "Taktora2.caption")):
        use_bin(ProgramCase.BIN)
    missing = [v for v in ("DISPLAY", *needs) if not os.environ.get(v)]
    missing += [x for x in ("xdotool", "xprop", "xwininfo", "openbox", *tools) if not shutil.which(x)]
    if missing:
        print("skipped: no %s" % ", ".join(missing))
        return SKIP
    for f in ("Taktora2", *CLICKS, *files):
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
