#!/usr/bin/env python3
"""The zip a Windows user gets: what it holds, the program file in it, and a run from the folder
it is unpacked into, under Wine on the test command's X server.
    package_test.py ZIP BUILT_EXE CAPTION_FILE OBJDUMP WINDRES CMAKE CHECK_DLLS CASE
The run needs DISPLAY (with a window manager, for alt+F4) and a running Wine prefix; it skips
(77) without them."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

# The Win32 shell tests' helpers: Windows paths, waiting, windows found by their titles and focused.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vcl", "win32"))
from shell_dialogs_test import expect, focus, wait_for, win, window_named  # noqa: E402

SKIP = 77
CLICKS = ["Click1.wav", "Click2.wav", "Click3.wav"]
# A folder such as a user makes: a blank, a letter of the ANSI code page and one beyond it.
FOLDER = "Metronom \u00dcbung \u2669"


def run(*command):
    return subprocess.run(list(command), capture_output=True, text=True, check=True).stdout


def unpack(args, into):
    """The zip's one folder, unpacked under into; its path."""
    with zipfile.ZipFile(args.zip) as z:
        z.extractall(into)
    (top,) = os.listdir(into)
    return os.path.join(into, top)


def case_holds_the_program_and_its_clicks(args, work):
    with zipfile.ZipFile(args.zip) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
    top = os.path.splitext(os.path.basename(args.zip))[0]
    expect(names, sorted(top + "/" + n for n in ["Taktora2.exe"] + CLICKS), "files in the zip")
    folder = unpack(args, work)
    for click in CLICKS:
        with open(os.path.join(folder, click), "rb") as f:
            expect(f.read(4), b"RIFF", click)


def sections(objdump, exe):
    return re.findall(r"^\s*\d+\s+(\S+)\s", run(objdump, "-h", exe), re.M)


def case_program_is_stripped_with_its_resources(args, work):
    exe = os.path.join(unpack(args, work), "Taktora2.exe")
    debug = [s for s in sections(args.objdump, exe) if s.startswith(".debug")]
    expect(debug, [], "debug sections in the zipped program")
    expect("no symbols" in run(args.objdump, "-t", exe), True, "symbol table gone")
    # The build tree's program keeps its debug info, for the debugger.
    expect(".debug_info" in sections(args.objdump, args.built), True, "debug info in the build tree")
    # Every resource as it was: the icons, the layout, the version and the manifest.
    resources = run(args.windres, "-i", exe, "-O", "rc")
    expect(resources, run(args.windres, "-i", args.built, "-O", "rc"), "resources after stripping")
    for wanted in ["RT_GROUP_ICON", "/* Has 6 elements.  */", '"TFORM1" RCDATA', "RT_MANIFEST",
                   "FILEVERSION 2, 1, 0, 0", 'VALUE "FileVersion", "2.1"',
                   'VALUE "OriginalFilename", "Taktora2.exe"']:
        expect(wanted in resources, True, "resource " + wanted)
    size = os.path.getsize(exe)
    if size > 2 * 1024 * 1024:
        raise AssertionError("zipped program is %d bytes" % size)


def case_needs_only_system_dlls(args, work):
    exe = os.path.join(unpack(args, work), "Taktora2.exe")
    subprocess.run([args.cmake, "-DEXE=" + exe, "-DOBJDUMP=" + args.objdump, "-P", args.check_dlls],
                   check=True)


def run_and_close(args, folder, work):
    """Starts the unpacked program from another folder, waits for its window, closes it as a user
    does and waits for it to end; what it left in the current folder is checked too."""
    if not os.environ.get("DISPLAY") or not os.environ.get("WINEPREFIX"):
        print("needs DISPLAY and the Wine prefix of start_wine")
        sys.exit(SKIP)
    elsewhere = tempfile.mkdtemp(prefix="elsewhere-", dir=work)
    with open(args.caption, encoding="utf-8") as f:
        caption = f.read()
    exe = win(os.path.join(folder, "Taktora2.exe"))
    # Started by its Windows path, as a shortcut would. Wine's services inherit the standard
    # streams: none of them may be a pipe the caller waits on.
    program = subprocess.Popen(["wine", exe], cwd=elsewhere, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_for(lambda: window_named(caption), "the window titled " + caption, 60)
        focus(window)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+F4"], check=True)
        expect(program.wait(timeout=30), 0, "exit code")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    expect(os.listdir(elsewhere), [], "files left in the current folder")
    with open(os.path.join(folder, "Taktora.ini"), "rb") as f:
        return f.read()


def defaults(folder):
    here = win(folder) + "\\"
    return ["File%d=%s%s\r\n" % (i + 1, here, c) for i, c in enumerate(CLICKS)]


def case_runs_from_a_fresh_folder(args, work):
    folder = unpack(args, os.path.join(work, FOLDER))
    written = run_and_close(args, folder, work).decode("utf-8")
    expect(written, "[Names]\r\n" + "".join(defaults(folder)) + "File4=Unused\r\nFile5=Unused\r\n",
           "settings file beside the program")


def case_keeps_a_settings_file_in_the_ansi_code_page(args, work):
    # As the Windows programs before UTF-8 wrote it, in Wine's code page here (1252): the
    # program must read "ü" from its byte and write it back as that byte.
    folder = unpack(args, os.path.join(work, "Metronom \u00dcbung"))
    old = win(os.path.join(folder, "M\u00fcller.wav"))
    before = "; by hand\r\n[Other]\r\nNote=Gr\u00fc\u00df\r\n[Names]\r\nFile4=" + old + "\r\n"
    with open(os.path.join(folder, "Taktora.ini"), "wb") as f:
        f.write(before.encode("cp1252"))
    written = run_and_close(args, folder, work)
    expect(written, (before + "".join(defaults(folder)) + "File5=Unused\r\n").encode("cp1252"),
           "settings file after the run")


CASES = {
    "Package.holds_the_program_and_its_clicks": case_holds_the_program_and_its_clicks,
    "Package.program_is_stripped_with_its_resources": case_program_is_stripped_with_its_resources,
    "Package.needs_only_system_dlls": case_needs_only_system_dlls,
    "Package.runs_from_a_fresh_folder": case_runs_from_a_fresh_folder,
    "Package.keeps_a_settings_file_in_the_ansi_code_page": case_keeps_a_settings_file_in_the_ansi_code_page,
}


class Args:
    def __init__(self, argv):
        (self.zip, self.built, self.caption, self.objdump, self.windres, self.cmake,
         self.check_dlls, self.case) = argv


def main():
    args = Args(sys.argv[1:])
    work = tempfile.mkdtemp(prefix="taktora-package-")
    try:
        CASES[args.case](args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
