#!/usr/bin/env python3
"""The program file as a screen reader meets it: its window read over AT-SPI on a private
accessibility bus, the way Orca reads it (roles, names, values, relations, actions), and the
events a reader is sent while the keys are pressed, with the data the events carry.

The bus comes from scripts/services.sh (start_a11y_bus): TAKTORA_A11Y_SESSION_BUS is the session
bus the program is given to find it, TAKTORA_A11Y_BUS the accessibility bus itself.

    python3 screen_reader_test.py --bin build/default/bin [unittest options]
    python3 screen_reader_test.py --list

Exits 77 (skipped) without a display, the bus or pyatspi."""

import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "harness"))
import desk  # noqa: E402

pyatspi = GLib = None
NEEDS = ("TAKTORA_A11Y_SESSION_BUS", "TAKTORA_A11Y_BUS")


def load_pyatspi():
    """pyatspi, on the private accessibility bus: it reads the bus's address when it loads."""
    global pyatspi, GLib
    os.environ["AT_SPI_BUS_ADDRESS"] = os.environ["TAKTORA_A11Y_BUS"]
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = os.environ["TAKTORA_A11Y_SESSION_BUS"]
    import pyatspi as atspi
    from gi.repository import GLib as glib
    pyatspi, GLib = atspi, glib


def pump(seconds=0.0):
    """Lets the events that have arrived be delivered, for at least this long."""
    context = GLib.MainContext.default()
    until = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= until:
            return
        time.sleep(0.01)


def pump_until(predicate, timeout=5):
    until = time.monotonic() + timeout
    while True:
        pump()
        value = predicate()
        if value or time.monotonic() >= until:
            return value
        time.sleep(0.01)


class Heard:
    """The events of some kinds that reach a screen reader, with what each carried."""

    def __init__(self, *kinds):
        self.kinds, self.events = kinds, []
        pyatspi.Registry.registerEventListener(self._on, *kinds)

    def _on(self, event):
        # What the event carried is read now, as a reader reads it on arrival.
        self.events.append((event.type, event.source, event.detail1, event.any_data))

    def clear(self):
        pump()
        del self.events[:]

    def stop(self):
        pyatspi.Registry.deregisterEventListener(self._on, *self.kinds)


def role(obj):
    return obj.getRoleName()


def walk(obj):
    yield obj
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def relation_targets(obj, kind):
    for r in obj.getRelationSet():
        if r.getRelationType() == kind:
            return [r.getTarget(i) for i in range(r.getNTargets())]
    return []


def orca_position(obj):
    """The "n of m" Orca speaks for an item of a group: it counts the item's "member of" targets
    that show, from the end of the list, as GTK lists a group."""
    members = [m for m in relation_targets(obj, pyatspi.RELATION_MEMBER_OF)
               if m.getState().contains(pyatspi.STATE_SHOWING)]
    if obj not in members:
        return None
    return len(members) - members.index(obj), len(members)


class ScreenReader(desk.ProgramCase):
    # No sound server: SDL's output, silent, or into a file where a case reads the beat.
    ENV = {"PULSE_SERVER": "unix:/nonexistent/taktora-no-server", "SDL_AUDIODRIVER": "dummy"}

    def setUp(self):
        super().setUp()
        # Listening before the program starts: the toolkit sends only the events someone listens
        # to, and learns of a new listener only some time after it registers.
        self.heard = Heard("object:property-change:accessible-name", "object:property-change:accessible-value",
                           "object:state-changed:focused")
        self.addCleanup(self.heard.stop)

    def open(self, **env):
        t = self.program()
        t.env.update(env, DBUS_SESSION_BUS_ADDRESS=os.environ["TAKTORA_A11Y_SESSION_BUS"])
        # Found through the session bus, as a desktop session offers it.
        t.env.pop("AT_SPI_BUS_ADDRESS", None)
        self.start_main(t)
        desktop = pyatspi.Registry.getDesktop(0)
        app = pump_until(lambda: next((a for a in desktop if a is not None and a.get_process_id() == t.pid), None), 10)
        self.assertIsNotNone(app, "the program is not on the accessibility bus")
        frame = pump_until(lambda: next((w for w in app if w is not None and w.name == desk.MAIN_TITLE), None), 10)
        self.assertIsNotNone(frame, "no window %r on the bus; the program has %s" % (desk.MAIN_TITLE, [w.name for w in app]))
        self.objects = {}
        for obj in walk(frame):
            self.objects.setdefault(role(obj), []).append(obj)
        return t, frame

    def one(self, role_name):
        found = self.objects.get(role_name, [])
        self.assertEqual(len(found), 1, "%s: %s" % (role_name, [o.name for o in found]))
        return found[0]

    def end(self, t):
        t.close_by_wm(t.wid)
        self.assertExitsCleanly(t)

    def test_the_window_reads_as_laid_out(self):
        t, frame = self.open()
        self.assertEqual(role(frame), "frame")
        self.assertEqual(self.objects.get("frame"), [frame], "only the window is a frame")

        spin = self.one("spin button")
        label = next(o for o in self.objects["label"] if o.name == "Beats per minute (40 to 240)")
        self.assertEqual(spin.name, label.name, "named by its caption")
        self.assertEqual(relation_targets(spin, pyatspi.RELATION_LABELLED_BY), [label])
        value = spin.queryValue()
        self.assertEqual((value.currentValue, value.minimumValue, value.maximumValue, value.minimumIncrement),
                         (120, 40, 240, 1))
        self.assertEqual(spin.queryText().getText(0, -1), "120")

        start = self.one("push button")
        self.assertEqual(start.name, "Start")
        self.assertTrue(start.getState().contains(pyatspi.STATE_FOCUSED), "Start has the focus at opening")

        group = self.one("panel")
        self.assertEqual(group.name, "Sound")
        slots = self.objects["radio button"]
        for i, (slot, caption) in enumerate(zip(slots, ["Click1", "Click2", "Click3", "Unused", "Unused"])):
            with self.subTest(slot=i):
                self.assertEqual(slot.name, caption)
                self.assertEqual(orca_position(slot), (i + 1, 5))
                self.assertEqual(relation_targets(slot, pyatspi.RELATION_LABELLED_BY), [group])
                self.assertEqual(slot.getState().contains(pyatspi.STATE_CHECKED), i == 0)

        link = self.one("link")
        self.assertTrue(link.name.strip(), "named by its own text")
        action = link.queryAction()
        self.assertEqual([action.getName(i) for i in range(action.nActions)], ["click"])

        memos = self.objects["text"]
        self.assertEqual([m.name for m in memos], ["Description", "Hint on the sounds", "Hint on the button"])
        for memo in memos:
            self.assertTrue(memo.getState().contains(pyatspi.STATE_EDITABLE), memo.name)
            self.assertTrue(memo.queryText().characterCount > 0, memo.name)
        self.end(t)

    def test_tab_reports_each_stop_in_the_layouts_order(self):
        t, _ = self.open()
        self.heard.clear()
        order = [("radio button", "Click1"), ("text", "Description"),
                 ("spin button", "Beats per minute (40 to 240)"), ("text", "Hint on the sounds"),
                 ("text", "Hint on the button"), ("push button", "Start")]
        for want in order:
            t.keys("Tab")
            got = pump_until(lambda: [(role(s), s.name) for kind, s, on, _ in self.heard.events if on == 1], 5)
            self.assertEqual(got[-1:], [want])
            self.heard.clear()
        self.end(t)

    def test_start_and_stop_are_sent_with_the_new_name(self):
        t, _ = self.open()
        start = self.one("push button")
        self.heard.clear()
        for caption in ("Stop", "Start"):
            with self.subTest(caption):
                t.keys("space")
                names = lambda: [(s, data) for kind, s, _, data in self.heard.events if kind.endswith("accessible-name")]
                got = pump_until(names, 5)
                self.assertEqual(got, [(start, caption)], "one name change, carrying the new name")
                self.assertEqual(start.name, caption, "the reader's own copy of the name")
                self.heard.clear()
        self.end(t)

    def test_every_step_and_typed_change_is_sent_once_and_the_value_follows(self):
        t, _ = self.open()
        spin = self.one("spin button")
        t.tab_to("BeatRate")
        pump_until(lambda: spin.getState().contains(pyatspi.STATE_FOCUSED), 5)
        self.heard.clear()
        values = lambda: [s for kind, s, _, _ in self.heard.events if kind.endswith("accessible-value")]
        steps = [("Up", 121), ("Up", 122), ("Up", 123), ("Down", 122), ("Down", 121),
                 ("ctrl+a", None), ("2", 2), ("3", 23), ("9", 239), ("Up", 240), ("Up", None)]
        for key, value in steps:
            t.keys(key)
            if value is None:  # nothing changed: nothing to say
                pump(0.3)
                self.assertEqual(values(), [], "after %s" % key)
                continue
            self.assertEqual(pump_until(values, 5), [spin], "after %s to %d" % (key, value))
            pump(0.05)
            self.assertEqual(values(), [spin], "once, after %s to %d" % (key, value))
            self.assertEqual(spin.queryValue().currentValue, value)
            self.heard.clear()
        self.assertEqual(t.tempo_text(), "240")
        self.end(t)

    def test_a_value_set_by_the_reader_is_a_typed_one(self):
        t, _ = self.open()
        spin = self.one("spin button")
        # As the arrows do, a value outside the range stops at its end.
        for given, shown in ((150, "150"), (239.6, "240"), (300, "240"), (12, "40"), (88, "88")):
            with self.subTest(given=given):
                self.heard.clear()
                spin.queryValue().currentValue = given
                pump_until(lambda: spin.queryText().getText(0, -1) == shown, 5)
                self.assertEqual(spin.queryText().getText(0, -1), shown)
                self.assertEqual(spin.queryValue().currentValue, int(shown))
        self.assertEqual(t.tempo_text(), "88", "on screen")
        self.end(t)

    def test_a_tempo_set_by_the_reader_changes_the_running_beat(self):
        sound = os.path.join(tempfile.mkdtemp(prefix="taktora-a11y-"), "sound.raw")
        self.addCleanup(lambda: os.path.exists(sound) and os.remove(sound))
        t, _ = self.open(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=sound)
        spin = self.one("spin button")
        t.press_start()
        # The disk driver paces itself by sleeping, and writes fewer bytes a second the busier
        # the machine: each part's spacing is taken over the bytes written in its own time.
        time.sleep(0.5)
        grown = [(time.monotonic(), os.path.getsize(sound))]
        time.sleep(1.8)
        grown.append((time.monotonic(), os.path.getsize(sound)))
        at = grown[-1][1]
        spin.queryValue().currentValue = 60
        time.sleep(3.6)
        grown.append((time.monotonic(), os.path.getsize(sound)))
        t.press_start()
        with open(sound, "rb") as f:
            data = f.read()
        # A click starts where a long run of silence (zero bytes) ends; the clicks' spacing in
        # bytes is the tempo's, whatever the output's format.
        onsets = [m.end() for m in re.finditer(rb"\x00{8000,}", data) if m.end() < len(data)]
        before = [b - a for a, b in zip(onsets, onsets[1:]) if b < at]
        after = [b - a for a, b in zip(onsets, onsets[1:]) if a > at]
        self.assertGreaterEqual(len(before), 2, onsets)
        self.assertGreaterEqual(len(after), 2, onsets)
        rate = [(s1 - s0) / (t1 - t0) for (t0, s0), (t1, s1) in zip(grown, grown[1:])]
        ratio = (sorted(after)[len(after) // 2] / rate[1]) / (sorted(before)[len(before) // 2] / rate[0])
        self.assertAlmostEqual(ratio, 2.0, delta=0.05,
                               msg="120 to 60 beats per minute: %s, bytes a second %s" % (onsets, rate))
        self.end(t)

    def test_the_link_action_opens_the_page_as_a_click_does(self):
        folder = tempfile.mkdtemp(prefix="taktora-a11y-opener-")
        given = os.path.join(folder, "given")
        opener = os.path.join(folder, "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%s.part' && mv '%s.part' '%s'\n" % (given, given, given))
        os.chmod(opener, 0o755)
        t, _ = self.open(PATH=folder + os.pathsep + os.environ.get("PATH", ""))
        link = self.one("link")
        self.assertTrue(link.queryAction().doAction(0))
        self.assertTrue(desk.wait_until(lambda: os.path.exists(given), 10), "the opener was not started")
        with open(given) as f:
            args = f.read().split()
        self.assertEqual(len(args), 1, args)
        self.assertRegex(args[0], r"^https?://")
        self.end(t)


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--list" not in args and all(os.environ.get(v) for v in NEEDS):
        try:
            load_pyatspi()
        except ImportError as e:
            print("skipped: no pyatspi (%s)" % e)
            sys.exit(desk.SKIP)
    sys.exit(desk.test_main(args, needs=NEEDS))
