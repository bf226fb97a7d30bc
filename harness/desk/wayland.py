"""A Wayland compositor, seen through weston's scene graph."""

import os
import re
import subprocess

from .procs import wait_until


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
