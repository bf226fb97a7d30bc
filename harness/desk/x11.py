"""The X desktop, driven as a person drives it: xdotool, xclip, xprop and xwininfo do the work;
keys whose moment matters go through XTest directly (the call xdotool makes), and the moment a
window is mapped comes from the server's own notifications."""

import ctypes
import ctypes.util
import re
import select
import subprocess
import time

from .procs import end, mono_ns, run, wait_until


def xdo(*args, timeout=10):
    return run(["xdotool", *map(str, args)], timeout=timeout)


def wait_for_wine_focus(wid, timeout):
    """Whether the X focus reached wid within timeout. The window manager calls a Wine window
    active before Wine has taken the focus for it; keys sent in between go to the window that had
    it."""
    return bool(wait_until(lambda: xdo("getwindowfocus").strip() == str(wid), timeout))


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


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


def close_window(wid):
    """The window manager's close of a window, asked for as a pager asks (_NET_CLOSE_WINDOW), so
    no keyboard focus is needed; the window gets WM_DELETE_WINDOW from it."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_XClientMessage)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = xlib.XOpenDisplay(None)
    if not dpy:
        raise RuntimeError("cannot open the display")
    try:
        root = xlib.XDefaultRootWindow(dpy)
        ev = _XClientMessage(type=33, send_event=1, window=int(wid), format=32,
                             message_type=xlib.XInternAtom(dpy, b"_NET_CLOSE_WINDOW", 0))
        ev.data[0], ev.data[1] = 0, 2  # time, source: a pager
        # SubstructureRedirect | SubstructureNotify: to the window manager.
        xlib.XSendEvent(dpy, root, 0, (1 << 20) | (1 << 19), ctypes.byref(ev))
        xlib.XFlush(dpy)
    finally:
        xlib.XCloseDisplay(dpy)


def paste_text(text):
    """Puts text on the clipboard and pastes it with ctrl+v, as a person pastes a name: letters
    that no key of the keyboard map gives reach the program whole, where typing them through
    xdotool's borrowed keys loses some."""
    p = subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p.communicate(text.encode("utf-8"), timeout=5)
    xdo("key", "--clearmodifiers", "ctrl+v")


def clipboard():
    """The clipboard's text; empty when its owner does not answer within 5 s (under Wine its
    clipboard manager now and then leaves a request unanswered), so the caller copies again."""
    try:
        return run(["xclip", "-selection", "clipboard", "-o"], timeout=5)
    except subprocess.TimeoutExpired:
        return ""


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
