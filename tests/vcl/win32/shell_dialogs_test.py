#!/usr/bin/env python3
"""The Win32 open dialog, message box and context menu, shown by shell_probe under Wine on the
X server of the test command and answered through xdotool as a user answers them.
    shell_dialogs_test.py PROBE.exe CASE
Needs DISPLAY (with a window manager for the focus) and a running Wine prefix; skips (77)
without them."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "harness"))
from desk.x11 import paste_text, wait_for_wine_focus  # noqa: E402

SKIP = 77
FILTER = "WAV sounds (*.wav)|*.wav|All files (*.*)|*.*"
TYPES = "WAV sounds (*.wav)|All files (*.*)"
MESSAGE = 'Sound "<Take & 2>" \u00dc\u20ac could not be read'


def win(path):
    return "Z:" + path.replace("/", "\\")


def wait_for(check, what, timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def window_named(title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return None


def seen_of(out):
    text = wait_for(lambda: read(out + ".seen"), "the probe's view of its window")
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


class Probe:
    def __init__(self, exe, work, *args):
        self.out = os.path.join(work, "result")
        # Wine's own services inherit the standard streams: none of them may be a pipe the
        # caller waits on.
        self.process = subprocess.Popen(["wine", exe, args[0], win(self.out)] + list(args[1:]),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, cwd=work)

    def result(self):
        self.process.wait(timeout=30)
        return wait_for(lambda: read(self.out), "the probe's result").splitlines()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), check=True)


def focus(window):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], check=False)
    if not wait_for_wine_focus(window, 5):
        raise AssertionError("timed out waiting for the focus on " + window)
    time.sleep(0.2)


def enter_text(text):
    # A name beyond ASCII is pasted, as a person pastes one: typed through xdotool's borrowed keys,
    # Wine now and then missed a letter (the key's new meaning not yet read when it came).
    if text.isascii():
        subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)
    else:
        paste_text(text)


def expect(actual, wanted, what):
    if actual != wanted:
        raise AssertionError("%s: %r, wanted %r" % (what, actual, wanted))


def open_dialog(exe, work, title, typed, keys, last=None):
    folder = os.path.join(work, "sounds")
    os.makedirs(folder, exist_ok=True)
    args = ["open", win(folder), title, FILTER] + ([last] if last else [])
    probe = Probe(exe, work, *args)
    try:
        window = wait_for(lambda: window_named(title), "the dialog titled " + title)
        seen = seen_of(probe.out)
        expect(seen.get("title"), title, "dialog title")
        expect(seen.get("types"), TYPES, "file types")
        focus(window)
        if typed is not None:
            key("ctrl+a")
            enter_text(typed)
        key(*keys)
        result = probe.result()
    finally:
        probe.kill()
    # The current folder stays where it was.
    expect(result[3], result[2], "current folder after the dialog")
    return folder, seen, result


def case_pasted_path_outside_ansi_round_trips(exe, work):
    target = os.path.join(work, "\u00dc\u20ac.wav")
    open(target, "wb").close()
    _, _, result = open_dialog(exe, work, "Pick a click", win(target), ["Return"])
    expect(result[:2], ["1", win(target)], "chosen")


def case_bare_name_lands_in_initial_folder(exe, work):
    folder, _, result = open_dialog(exe, work, "Pick a click", "take.wav", ["Return"])
    expect(result[:2], ["1", win(os.path.join(folder, "take.wav"))], "chosen")


def case_last_name_fills_the_name_box(exe, work):
    folder = os.path.join(work, "sounds")
    os.makedirs(folder, exist_ok=True)
    last = os.path.join(folder, "old.wav")
    open(last, "wb").close()
    _, seen, result = open_dialog(exe, work, "Pick a click", None, ["Return"], last=win(last))
    if seen.get("name") not in ("old.wav", win(last)):
        raise AssertionError("name box: %r" % seen.get("name"))
    expect(result[:2], ["1", win(last)], "chosen")


def case_cancel_keeps_the_name(exe, work):
    folder = os.path.join(work, "sounds")
    os.makedirs(folder, exist_ok=True)
    last = os.path.join(folder, "kept.wav")
    _, _, result = open_dialog(exe, work, "Pick a click", "other.wav", ["Escape"], last=win(last))
    expect(result[:2], ["0", win(last)], "after cancel")


def case_title_and_text(exe, work):
    probe = Probe(exe, work, "message")
    try:
        seen = seen_of(probe.out)
        window = wait_for(lambda: window_named(seen["title"]), "the box titled " + seen["title"])
        expect(seen.get("text"), MESSAGE, "box text")
        focus(window)
        key("Return")
        result = probe.result()
    finally:
        probe.kill()
    # Captioned with the application's title.
    expect(result[0], seen["title"], "box title")


def case_click_after_menu_is_gone(exe, work):
    probe = Probe(exe, work, "menu")
    try:
        window = wait_for(lambda: window_named("Shell probe menu owner"), "the menu's owner")
        expect(seen_of(probe.out).get("menu"), "shown", "menu")
        focus(window)
        key("Down", "Down", "Return")
        result = probe.result()
    finally:
        probe.kill()
    expect(result, ["\u00dc\u20ac item", "gone"], "chosen item and the menu at its handler")


CASES = {
    "OpenDialog.pasted_path_outside_ansi_round_trips": case_pasted_path_outside_ansi_round_trips,
    "OpenDialog.bare_name_lands_in_initial_folder": case_bare_name_lands_in_initial_folder,
    "OpenDialog.last_name_fills_the_name_box": case_last_name_fills_the_name_box,
    "OpenDialog.cancel_keeps_the_name": case_cancel_keeps_the_name,
    "MessageBox.title_and_text": case_title_and_text,
    "PopupMenu.click_after_menu_is_gone": case_click_after_menu_is_gone,
}


def main():
    exe, case = sys.argv[1], sys.argv[2]
    if not os.environ.get("DISPLAY") or not os.environ.get("WINEPREFIX") or not shutil.which("xdotool"):
        print("skipped: needs DISPLAY, WINEPREFIX (start_xvfb, start_openbox, start_wine) and xdotool")
        return SKIP
    # A folder under /tmp, so that its Windows name stays short (drive Z: is the root).
    work = tempfile.mkdtemp(prefix="shell-", dir="/tmp")
    try:
        CASES[case](exe, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
