"""The storm: quick tempo edits, sound choices, Start and Stop presses, context menus dismissed
with Escape and window resizes while the beat runs, in a seeded random order; and the calm after
it, in which the window must answer as it did before."""

import random
import time

import desk

KINDS = ("tempo", "sound", "start/stop", "menu", "resize")
# In range and out of it; sizes down to one below the laid-out size (scroll bars).
TEMPOS = ("40", "60", "99", "120", "190", "240", "300", "0", "7", "1000")
SIZES = ((700, 500), (900, 650), (500, 400), (1000, 800), (300, 200))


class Storm:
    """Actions on a desk.Taktora whose main window is showing, one a call to act()."""

    def __init__(self, t, seed=1):
        self.t = t
        self.rnd = random.Random(seed)
        self.counts = dict.fromkeys(KINDS, 0)
        self.running = False

    def start(self):
        """The beat at 240, from the window as it opened."""
        self.t.type_tempo("240")
        self.t.tab_to("StartBtn")
        self.t.press_start()
        self.running = True

    def act(self):
        t, kind = self.t, self.rnd.choice(KINDS)
        if kind == "tempo":
            t.type_tempo(self.rnd.choice(TEMPOS))
        elif kind == "sound":
            t.click_slot(self.rnd.randrange(3))  # the free slots would open a dialog
        elif kind == "start/stop":
            t.press_start()
            self.running = not self.running
        elif kind == "menu":
            t.menu_and_dismiss()
        else:
            # Back to the laid-out size at once, so the next click lands where it aims.
            t.resize(*self.rnd.choice(SIZES), settle=False)
            t.resize(*desk.LAYOUT.client)
        self.counts[kind] += 1

    def done(self):
        return sum(self.counts.values())

    def summary(self):
        return ", ".join("%s %d" % kv for kv in self.counts.items())

    def calm(self):
        """After the storm: the main window alone at its laid-out size, the tempo box takes 240,
        and the beat runs again. Returns what was wrong, in words (empty when nothing was)."""
        t, wrong = self.t, []
        t.resize(*desk.LAYOUT.client)
        time.sleep(0.3)
        titles = t.titles()
        if titles != [desk.MAIN_TITLE]:
            wrong.append("the windows after the storm: %s" % titles)
        t.type_tempo("240")
        t.tab_to("Memo2")
        if t.tempo_text() != "240":
            wrong.append("the tempo box does not read 240 after the storm")
        if not self.running:
            t.press_start()
            self.running = True
        t.tab_to("StartBtn")
        return wrong
