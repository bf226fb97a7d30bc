"""A program under test: its file staged in a folder of its own, started (as the test user where
one is asked for) and found on the X screen by its pid and title; what it costs in memory and
processor time. A Windows program file (.exe) runs under Wine, in the prefix and with the warm
wineserver that scripts/services.sh's start_wine gives (WINEPREFIX from the environment)."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from .procs import end, mono_ns, run, wait_until
from .x11 import close_window, wait_for_wine_focus, xdo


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


def is_windows_program(exe):
    return exe.lower().endswith(".exe")


def windows_path(path):
    """A Linux path as a program under Wine names it: the Linux root is drive Z:."""
    return "Z:" + path.replace("/", "\\") if path.startswith("/") else path


def _descendants(pid):
    """pid and the processes started under it, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, ()))
    return found


class ServerWatch:
    """Under Wine: when its server held every Windows program up (server_watch.exe from the
    build), on the monotonic clock, so that a check timed from a key press can tell a press that
    the server held from a program that was slow."""

    TOOL = "server_watch.exe"

    def __init__(self, bin_dir):
        # Into a file, as a Windows program's output always goes here (see Program.start).
        self._out = tempfile.NamedTemporaryFile(prefix="taktora-server-watch-")
        self.proc = subprocess.Popen(["wine", os.path.join(bin_dir, self.TOOL)], stdin=subprocess.DEVNULL,
                                     stdout=self._out, stderr=subprocess.DEVNULL)

    def held(self, t_from, t_to):
        """The hold-ups that overlap t_from..t_to (monotonic ns): (start ns, ms) each."""
        # Wine's performance counter is the host's raw monotonic clock.
        offset = mono_ns() - time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW)
        with open(self._out.name) as f:
            lines = f.read().splitlines()
        found = []
        for line in lines:
            parts = line.split()
            if len(parts) != 3 or parts[0] != "held":
                continue  # a line still being written
            start, ms = int(parts[1]) + offset, float(parts[2])
            if start < t_to and start + ms * 1e6 > t_from:
                found.append((start, ms))
        return found

    def stop(self):
        end(self.proc)
        self._out.close()


class Program:
    """A program file started in a folder of its own, found on screen by its pid and title.
    user: run it as this user (with a clean environment, its own home and runtime folder, and
    the folder made its own); None as run_as_user() says; "" as the caller. A Windows program
    runs as the caller, whose Wine prefix it is."""

    def __init__(self, exe, extra_files=(), folder=None, env=None, name=None, user=None):
        self.dir = folder or tempfile.mkdtemp(prefix="taktora-e2e-")
        self.exe = os.path.join(self.dir, name or os.path.basename(exe))
        self.source_dir = os.path.dirname(os.path.abspath(exe))
        self.on_wine = is_windows_program(self.exe)
        if not os.path.exists(self.exe):
            shutil.copy2(exe, self.exe)
        for f in extra_files:
            shutil.copy2(f, os.path.join(self.dir, os.path.basename(f)))
        self.user = run_as_user() if user is None else (user or None)
        if self.on_wine:
            self.user = None
        if self.user:
            import pwd
            pw = pwd.getpwnam(self.user)
            self._ids = (pw.pw_uid, pw.pw_gid)
            base = {k: os.environ[k] for k in CARRIED_ENV if k in os.environ}
            base.update(USER=self.user, LOGNAME=self.user,
                        HOME=os.environ.get("TAKTORA_RUN_AS_HOME", self.dir),
                        XDG_RUNTIME_DIR=os.environ.get("TAKTORA_RUN_AS_RUNTIME_DIR", self.dir))
            if os.environ.get("TAKTORA_RUN_AS_SESSION_BUS"):
                base["DBUS_SESSION_BUS_ADDRESS"] = os.environ["TAKTORA_RUN_AS_SESSION_BUS"]
            self.env = dict(base, **(env or {}))
        else:
            self.env = dict(os.environ, **(env or {}))
        self.proc = None
        self.started_ns = None

    def native(self, path):
        """A path as the program names it (in its settings file, in its dialog)."""
        return windows_path(path) if self.on_wine else path

    def start(self, args=()):
        # Into a file, not a pipe: a chatty program must never block on a full pipe, and Wine's
        # services, which the first program of a prefix may start, inherit what it was given.
        self._err = tempfile.TemporaryFile()
        command = [self.exe, *args]
        if self.on_wine:
            command = ["wine", *command]
        if self.user:
            # The folder is the user's, with what the test put into it; setpriv keeps the pid.
            for root, dirs, files in os.walk(self.dir):
                for n in (root, *(os.path.join(root, f) for f in dirs + files)):
                    os.lchown(n, *self._ids)
            command = ["setpriv", "--reuid=%d" % self._ids[0], "--regid=%d" % self._ids[1], "--init-groups",
                       "--", *command]
        self.started_ns = mono_ns()
        self.proc = subprocess.Popen(command, cwd=self.dir, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self._err)
        return self

    @property
    def pid(self):
        return self.proc.pid

    def x_pids(self):
        """The pids its X windows carry (_NET_WM_PID). The wine command execs its loader, so a
        Windows program keeps the pid it was started with; a program that wine hands to another
        process (start.exe's) shows its windows under that one's, started under it."""
        if not self.on_wine or not self.running():
            return [self.pid]
        return _descendants(self.pid)

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def windows(self, title):
        """Visible windows of this program with exactly this title."""
        found = []
        for pid in self.x_pids():
            out = xdo("search", "--all", "--onlyvisible", "--pid", pid, "--name", "^" + re.escape(title) + "$")
            found += [int(w) for w in out.split()]
        return found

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
        wids = []
        for pid in self.x_pids():
            wids += xdo("search", "--all", "--onlyvisible", "--pid", pid, "--name", ".").split()
        return [xdo("getwindowname", w).rstrip("\n") for w in wids]

    def activate(self, wid):
        try:
            run(["xdotool", "windowactivate", "--sync", str(wid)], timeout=5)
        except subprocess.TimeoutExpired:
            raise AssertionError("window %s could not be activated (a modal window above it?)" % wid)
        if self.on_wine:
            wait_for_wine_focus(wid, 3)

    def keys(self, *keys):
        xdo("key", "--clearmodifiers", *keys)

    def type_digits(self, text, pause=0.05):
        for ch in text:
            xdo("key", ch)
            time.sleep(pause)

    def close_by_wm(self, wid):
        """The window manager's close (alt+F4 under openbox; WM_CLOSE for a Windows program)."""
        self.activate(wid)
        xdo("key", "alt+F4")

    def ask_to_end(self, wid=None):
        """Asks the program to end as the system asks a program that has not been told by the
        user: SIGTERM on Linux; WM_CLOSE on Windows (what taskkill without /f posts), here the
        window manager's close of its main window, without the keyboard."""
        if not self.on_wine:
            self.proc.send_signal(signal.SIGTERM)
            return
        close_window(wid)

    WINDOW_TEXTS = "window_texts.exe"  # beside the program file in the build

    def window_texts(self, title):
        """Under Wine: the texts of the program's visible windows with this title (a message
        box's), joined by newlines, as the Win32 helper window_texts.exe reads them."""
        with tempfile.TemporaryFile() as out:
            subprocess.run(["wine", os.path.join(self.source_dir, self.WINDOW_TEXTS), title], env=self.env,
                           stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL, timeout=20)
            out.seek(0)
            return out.read().decode("utf-8", errors="replace").strip()

    def log_off(self, timeout=20):
        """Windows' log-off: WM_QUERYENDSESSION, then WM_ENDSESSION, to every top-level window
        of the prefix (wineboot --end-session); returns wineboot's exit code."""
        assert self.on_wine, "a log-off on Linux goes through the session manager"
        return subprocess.run(["wineboot", "--end-session"], env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout).returncode

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.running():
            # A Windows program's process may have started others of its own (an opener).
            for pid in self.x_pids()[1:]:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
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
