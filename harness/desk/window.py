"""The metronome's own windows: the main window, reached by the keyboard's tab order and by
pointer at the places the build's description of its layout gives (layout.py), its settings
file, its message boxes and its file dialog."""

import ctypes
import os
import re
import struct
import time

from . import layout
from .procs import run, wait_until
from .program import Program
from .x11 import clear_clipboard, clipboard, paste_text, window_geometry, xdo

APP_TITLE = "Taktora2"
DIALOG_TITLE = 'Select a "tick-tock" file'
CLICKS = ("Click1.wav", "Click2.wav", "Click3.wav")
SETTINGS = "Taktora.ini"


class Taktora(Program):
    """The metronome's window: controls reached through the keyboard's tab order where they can
    be, and by pointer at their laid-out places scaled to the window's real size."""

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
        d = self.native(self.dir + "/")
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
        self.wid = self.wait_window(layout.MAIN_TITLE, timeout)
        if self.wid:
            # The window opens with the focus on its first tab stop.
            self.focus = self.ORDER[0]
            self.activate(self.wid)
            # The window opens at its laid-out size: that fixes the scale of the layout.
            _, _, w, h = window_geometry(self.wid)
            client = layout.current().client
            self._scale = (w / client[0], h / client[1])
        return self.wid

    @property
    def ORDER(self):
        """The controls Tab stops at, in its order (StartBtn first, where the focus opens)."""
        return layout.current().tab_stops

    def tab_to(self, name):
        """Moves the keyboard focus along the tab order (or back, if shorter) to a control."""
        order = self.ORDER
        i, j = order.index(self.focus), order.index(name)
        fwd = (j - i) % len(order)
        back = (i - j) % len(order)
        if fwd:
            keys = ["Tab"] * fwd if fwd <= back else ["shift+Tab"] * back
            self.keys(*keys)
        self.focus = name

    def tempo_text(self):
        """The tempo box's text, read back through the clipboard."""
        self.tab_to("BeatRate")
        clear_clipboard()
        self.keys("ctrl+a", "ctrl+c")
        text = wait_until(lambda: clipboard().strip(), 2)
        for _ in range(2 if self.on_wine and not text else 0):
            # Wine's clipboard manager takes the cleared X clipboard over in the background, and a
            # copy made while it holds the Windows clipboard is lost: copy again.
            self.keys("ctrl+c")
            text = wait_until(lambda: clipboard().strip(), 2)
            if text:
                break
        return text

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

    def centre(self, rect):
        left, top, width, height = rect
        return self.at(left + width / 2, top + height / 2)

    def slot_point(self, index):
        return self.centre(layout.current().rows("SoundGrp")[index])

    def click_credit_line(self):
        x, y = self.centre(layout.current().rect("StaticText1"))
        xdo("mousemove", "--window", self.wid, x, y, "click", "1")

    def click_slot(self, index):
        x, y = self.slot_point(index)
        xdo("mousemove", "--window", self.wid, x, y, "click", "1")
        self.focus = "SoundGrp"

    def _open_menu(self):
        # On the group's caption row, right of its text: a press on an item would give that
        # item the focus, and the menu acts on the chosen item anyway.
        left, top, width, height = layout.current().caption_rect("SoundGrp")
        x, y = self.at(left + width * 0.75, top + height / 2)
        xdo("mousemove", "--window", self.wid, x, y, "click", "3")
        if not wait_until(self.menu_open, 3):
            raise AssertionError("the sound group's menu did not open")

    def menu_open(self):
        # The menu is an override-redirect window titled like the program's notices; it carries
        # no pid, so look among the screen's top-level windows. Under Wine it has no title and
        # carries the program's pid.
        tree = run(["xwininfo", "-root", "-children"])
        name = r"\(has no name\)" if self.on_wine else r"\"%s\"" % re.escape(APP_TITLE)
        for wid in re.findall(r"^\s+(0x[0-9a-f]+) %s" % name, tree, re.M):
            info = run(["xwininfo", "-id", wid])
            if "Override Redirect State: yes" in info and "IsViewable" in info:
                if not self.on_wine:
                    return True
                pid = re.search(r"= (\d+)", run(["xprop", "-id", wid, "_NET_WM_PID"]))
                if pid and int(pid.group(1)) in self.x_pids():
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
    from the top down, above the button row. A Windows box's text is read by a Win32 helper
    (Program.window_texts): Wine's boxes copy nothing."""
    prog.activate(wid)
    if prog.on_wine:
        return prog.window_texts(xdo("getwindowname", wid).rstrip("\n")) or None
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
    if path.isascii():
        xdo("type", "--delay", "20" if prog.on_wine else "5", prog.native(path))
    else:
        paste_text(prog.native(path))
    time.sleep(0.2)
    # The completer may have opened a list of names: close it before accepting.
    xdo("key", "Return")
