"""What the build says about the window it made: its caption, and where its layout puts each
control, the order Tab visits them in and the sound group's rows (Taktora2.caption and
Taktora2.layout.json beside the program file, written by the build)."""

import json
import os

# Both come from the build in use_bin's folder.
MAIN_TITLE = None
LAYOUT = None

CAPTION_FILE = "Taktora2.caption"
LAYOUT_FILE = "Taktora2.layout.json"


class Layout:
    """The window as laid out, in the layout's own pixels: rectangles are (left, top, width,
    height) in the client area, which the window scales as a whole to its real size."""

    def __init__(self, data):
        self.data = data
        self.client = tuple(data["client"])
        self.tab_stops = tuple(data["tab_stops"])

    def rect(self, name):
        return tuple(self.data["controls"][name]["rect"])

    def rows(self, name):
        """A radio group's items, each its row as the group lays it out."""
        return [tuple(item["rect"]) for item in self.data["controls"][name]["items"]]

    def caption_rect(self, name):
        """A radio group's caption: one line of its font across its top."""
        return tuple(self.data["controls"][name]["caption_rect"])


def use_bin(bin_dir):
    """Takes the program's caption and its layout from the build in bin_dir; returns bin_dir."""
    global MAIN_TITLE, LAYOUT
    with open(os.path.join(bin_dir, CAPTION_FILE), encoding="utf-8") as f:
        MAIN_TITLE = f.read()
    with open(os.path.join(bin_dir, LAYOUT_FILE), encoding="utf-8") as f:
        LAYOUT = Layout(json.load(f))
    return bin_dir


def current():
    if LAYOUT is None:
        raise RuntimeError("no layout: use_bin() names the build's program folder first")
    return LAYOUT
