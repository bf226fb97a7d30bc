"""Drives a desktop program on a private X server as a person would, and listens to the sound
server's monitor; and runs the tests of the program file on it. Standard library only. One
module a job; `import desk` gives them all:

  procs    the monotonic clock, commands, waiting, stopping what we started
  x11      the X desktop: window manager, XTest keys and map times, clipboard, geometry
  wayland  a Wayland compositor's windows
  program  a program file staged, started (as the test user, or under Wine) and found on screen
  layout   the caption and the layout the build describes beside the program
  window   the metronome's windows: main window, settings file, message box, file dialog
  listen   recording the sink's monitor and the figures found in it
  cases    the unittest case and main of the program file's tests
"""

from . import layout
from .cases import SKIP, ProgramCase, linux_only, test_main, windows_only
from .layout import Layout, use_bin
from .listen import Recorder, sink_rate
from .procs import end, mono_ns, run, wait_until
from .program import (CARRIED_ENV, Program, ServerWatch, cpu_seconds, give_to_user, is_windows_program,
                      proc_status, run_as_user, windows_path)
from .wayland import Compositor
from .window import (APP_TITLE, CLICKS, DIALOG_TITLE, SETTINGS, SettingsWatch, Taktora,
                     answer_file_dialog, message_text)
from .x11 import (X, WindowManager, clear_clipboard, clipboard, close_window, have_window_manager,
                  paste_text, window_geometry, xdo)


def __getattr__(name):
    # Set by use_bin after the import, so read where they live.
    if name in ("MAIN_TITLE", "LAYOUT"):
        return getattr(layout, name)
    raise AttributeError("module %r has no attribute %r" % (__name__, name))
