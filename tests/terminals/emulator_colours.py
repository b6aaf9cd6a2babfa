#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The program's colours as real desktop terminals draw them, by pixels.

Each emulator runs under Xvfb with the program in it, COLORTERM taken away
(as after ssh, which does not pass it on), and is photographed with
ImageMagick's `import`: once at the menu and once at the end of the show.
In the menu the header must be white, the option rows light grey and the
hot letters yellow, on black; in the show each of the fifteen colours must
be what the program sent. The values expected are written out here from
the cube's levels (0, 95, 135, 175, 215, 255) and the grey ramp (8 + 10k),
each beside the VGA value it stands for, and held to within a few units.

Usage: emulator_colours.py GEARFLIP MKDEMO [--keep DIR]
Exit status 77 (skipped) when Xvfb, import or every emulator is missing, or
when keys cannot be typed into a terminal (TIOCSTI needs root here).
--keep DIR leaves the screenshots in DIR."""

import argparse
import collections
import fcntl
import os
import shutil
import shlex
import signal
import subprocess
import sys
import tempfile
import termios
import time

# Xvfb display numbers of this suite.
DISPLAYS = range(21, 30)
# A bound against a program or an emulator that never gets there, not a
# time anything is expected to take.
LIMIT = 60

# By PC colour: the colour sent to a terminal of 256 colours, as RGB, and
# the VGA value it stands for.
SENT = {0: (0x00, 0x00, 0x00), 1: (0x00, 0x00, 0xAF), 2: (0x00, 0xAF, 0x00), 3: (0x00, 0xAF, 0xAF),
        4: (0xAF, 0x00, 0x00), 5: (0xAF, 0x00, 0xAF), 6: (0xAF, 0x5F, 0x00), 7: (0xA8, 0xA8, 0xA8),
        8: (0x58, 0x58, 0x58), 9: (0x5F, 0x5F, 0xFF), 10: (0x5F, 0xFF, 0x5F), 11: (0x5F, 0xFF, 0xFF),
        12: (0xFF, 0x5F, 0x5F), 13: (0xFF, 0x5F, 0xFF), 14: (0xFF, 0xFF, 0x5F), 15: (0xFF, 0xFF, 0xFF)}
VGA = {0: 0x000000, 1: 0x0000AA, 2: 0x00AA00, 3: 0x00AAAA, 4: 0xAA0000, 5: 0xAA00AA, 6: 0xAA5500, 7: 0xAAAAAA,
       8: 0x555555, 9: 0x5555FF, 10: 0x55FF55, 11: 0x55FFFF, 12: 0xFF5555, 13: 0xFF55FF, 14: 0xFFFF55, 15: 0xFFFFFF}
NAMES = {0: "black", 1: "blue", 2: "green", 3: "cyan", 4: "red", 5: "magenta", 6: "brown", 7: "light grey",
         8: "dark grey", 9: "light blue", 10: "light green", 11: "light cyan", 12: "light red",
         13: "light magenta", 14: "yellow", 15: "white"}
# The show's rows 1-23, by PC colour.
SHOW_ROWS = [8, 9, 10, 11, 12, 13, 14, 15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]
# How far a drawn colour may lie from the one sent, in any channel.
TOLERANCE = 3

INNER = """#!/bin/sh
# Inside the emulator: where the keys go, then the program without
# COLORTERM, then a mark that it ended; the window stays.
tty > "$1/tty"
echo "$TERM" > "$1/term"
cd "$1/game"
sh -c 'echo $$ > "$1/pid"; exec env -u COLORTERM SDL_AUDIODRIVER=dummy "$2"' inner "$1" "$2"
echo ended > "$1/ended"
exec sleep 600
"""


def emulators():
    """Each emulator that is installed: its name and its command line, given
    the inner script's arguments."""
    found = []
    if shutil.which("konsole"):
        found.append(("konsole", lambda argv: ["konsole", "--nofork", "--hide-menubar", "--hide-tabbar",
                                               "-p", "TerminalColumns=80", "-p", "TerminalRows=25",
                                               "-p", "ScrollBarPosition=2", "-p", "ShowTerminalSizeHint=false", "-e"] + argv))
    # A VTE terminal: whichever is installed.
    if shutil.which("sakura"):
        # sakura reads its command as one line of shell words.
        found.append(("sakura", lambda argv: ["sakura", "-c", "80", "-r", "25", "-e", shlex.join(argv)]))
    elif shutil.which("xfce4-terminal"):
        found.append(("xfce4-terminal", lambda argv: ["xfce4-terminal", "--disable-server", "--geometry=80x25",
                                                      "-x"] + argv))
    if shutil.which("alacritty"):
        found.append(("alacritty", lambda argv: ["alacritty", "-o", "window.dimensions.columns=80",
                                                 "-o", "window.dimensions.lines=25", "-e"] + argv))
    return found


def wait_for(what, test):
    end = time.monotonic() + LIMIT
    while not test():
        if time.monotonic() > end:
            raise RuntimeError("not reached in %d s: %s" % (LIMIT, what))
        time.sleep(0.05)


def free_display():
    for n in DISPLAYS:
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    return None


def screenshot(display):
    """The root window as a list of pixel rows, each the bytes r, g, b, ..."""
    ppm = subprocess.run(["import", "-display", ":%d" % display, "-window", "root", "-depth", "8", "ppm:-"],
                         capture_output=True, check=True).stdout
    fields = []
    i = 0
    while len(fields) < 4:  # P6, width, height, maximum, each after blanks or comments
        while ppm[i:i + 1].isspace():
            i += 1
        if ppm[i:i + 1] == b"#":
            i = ppm.index(b"\n", i)
            continue
        j = i
        while not ppm[j:j + 1].isspace():
            j += 1
        fields.append(ppm[i:j])
        i = j
    i += 1
    width, height, maximum = int(fields[1]), int(fields[2]), int(fields[3])
    if fields[0] != b"P6" or maximum != 255:
        raise RuntimeError("import gave no 8-bit PPM")
    return [ppm[i + y * width * 3:i + (y + 1) * width * 3] for y in range(height)]


def pixels(row):
    return [tuple(row[x:x + 3]) for x in range(0, len(row), 3)]


def save(image, path):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (len(image[0]) // 3, len(image)))
        f.write(b"".join(image))


def settled(display, ready, before):
    """A screenshot once `ready` holds, the screen is no longer `before` and
    two in a row are the same. Taken too early, it shows too little, and
    the colours looked for are missing from it."""
    wait_for("the screen", ready)
    last = screenshot(display)
    end = time.monotonic() + LIMIT
    while True:
        now = screenshot(display)
        if now == last and now != before:
            return now
        if time.monotonic() > end:
            raise RuntimeError("the screen did not settle")
        last = now


def waiting_for_keys(pid_file):
    """The program is in its wait for a key."""
    try:
        with open(pid_file) as f:
            pid = int(f.read())
        with open("/proc/%d/wchan" % pid) as f:
            return f.read().strip() in ("do_sys_poll", "do_select", "poll_schedule_timeout")
    except (OSError, ValueError):
        return False


def type_keys(tty, keys):
    fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
    try:
        for ch in keys:
            fcntl.ioctl(fd, termios.TIOCSTI, ch.encode())
    finally:
        os.close(fd)


def distance(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


def rgb(c):
    return "(%d,%d,%d)" % c


def measure(menu, show):
    """The colours drawn, by what they stand for: a list of (what, PC colour,
    measured RGB or None, how it was found)."""
    # The terminal's area: where the menu and the show differ.
    ys = [y for y in range(len(menu)) if menu[y] != show[y]]
    if not ys:
        raise RuntimeError("the menu and the show look the same")
    xs = [x // 3 for y in ys for x in range(0, len(menu[y]), 3) if menu[y][x:x + 3] != show[y][x:x + 3]]
    x0, x1, y0, y1 = min(xs), max(xs) + 1, min(ys), max(ys) + 1
    crop = lambda image: [pixels(row[x0 * 3:x1 * 3]) for row in image[y0:y1]]
    menu, show = crop(menu), crop(show)
    background = collections.Counter(px for row in show for px in row).most_common(1)[0][0]
    # The show's text rows as bands of pixel rows holding anything but the
    # background: rows 1-23, one after another, give the cell's height.
    inked = [any(distance(px, background) > 40 for px in row) for row in show]
    bands = []
    for y, ink in enumerate(inked):
        if ink and (y == 0 or not inked[y - 1]):
            bands.append(y)
    if len(bands) < 23:
        raise RuntimeError("the show has %d rows of text, not 23" % len(bands))
    pitch = (bands[22] - bands[0]) / 22.0

    def rows(image, first, last):
        top = int(bands[0] + (first - 1) * pitch - 0.3 * pitch)
        bottom = int(bands[0] + last * pitch - 0.3 * pitch)
        return [px for row in image[max(top, 0):bottom] for px in row]

    def dominant(drawn):
        ink = collections.Counter(px for px in drawn if distance(px, background) > 40)
        return ink.most_common(1)[0][0] if ink else None

    def nearest(drawn, want):
        # Among the colours drawn in more than a few pixels: glyph edges
        # blend into the background in ones and twos.
        ink = [c for c, n in collections.Counter(drawn).items() if n >= 4]
        return min(ink, key=lambda c: distance(c, want)) if ink else None

    found = [("background", 0, background, "most of the screen")]
    found.append(("header (row 1)", 15, dominant(rows(menu, 1, 1)), "most of its glyphs' pixels"))
    found.append(("option rows (5-22)", 7, dominant(rows(menu, 5, 22)), "most of their glyphs' pixels"))
    found.append(("hot letters (rows 5-22)", 14, nearest(rows(menu, 5, 22), SENT[14]), "the nearest drawn"))
    seen = set()
    for r, pc in enumerate(SHOW_ROWS, start=1):
        if pc in seen:
            continue
        seen.add(pc)
        found.append(("show row %d" % r, pc, dominant(rows(show, r, r)), "most of its glyphs' pixels"))
    return found


def run_one(name, command, display, work, gearflip, mkdemo, keep):
    here = os.path.join(work, name)
    os.makedirs(os.path.join(here, "game"))
    subprocess.run([mkdemo, os.path.join(here, "game", "GAME.NEW")], check=True, stdout=subprocess.DEVNULL)
    inner = os.path.join(work, "inner.sh")
    home = os.path.join(here, "home")
    runtime = os.path.join(here, "runtime")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": ":%d" % display, "HOME": home,
           "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_DATA_HOME": os.path.join(home, ".local"),
           "XDG_CACHE_HOME": os.path.join(home, ".cache"), "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8",
           "LIBGL_ALWAYS_SOFTWARE": "1", "COLORTERM": "truecolor"}
    argv = command([inner, here, gearflip])
    if name == "konsole" and shutil.which("dbus-run-session"):
        argv = ["dbus-run-session"] + argv
    log = open(os.path.join(here, "emulator.log"), "wb")
    bare = screenshot(display)
    proc = subprocess.Popen(argv, env=env, cwd=home, stdout=log, stderr=log, start_new_session=True)
    try:
        pid_file = os.path.join(here, "pid")
        menu = settled(display, lambda: waiting_for_keys(pid_file) or proc.poll() is not None, bare)
        if proc.poll() is not None:
            raise RuntimeError("the emulator ended at once (see %s)" % log.name)
        with open(os.path.join(here, "tty")) as f:
            tty = f.read().strip()
        with open(os.path.join(here, "term")) as f:
            term = f.read().strip()
        type_keys(tty, "q\r")
        wait_for("the quit screen's key wait", lambda: waiting_for_keys(pid_file))
        type_keys(tty, " ")
        show = settled(display, lambda: os.path.exists(os.path.join(here, "ended")), menu)
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        log.close()
    if keep:
        save(menu, os.path.join(keep, name + "-menu.ppm"))
        save(show, os.path.join(keep, name + "-show.ppm"))
    return term, measure(menu, show)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("gearflip")
    ap.add_argument("mkdemo")
    ap.add_argument("--keep")
    args = ap.parse_args()
    for tool in ("Xvfb", "import"):
        if not shutil.which(tool):
            print("skipped: no %s" % tool)
            return 77
    found = emulators()
    names = [name for name, _ in found]
    for wanted in ("konsole", "a VTE terminal (sakura or xfce4-terminal)", "alacritty"):
        if not any(name in wanted for name in names):
            print("note: %s is not installed and is left out" % wanted)
    if not found:
        print("skipped: none of konsole, sakura, xfce4-terminal, alacritty")
        return 77
    if os.geteuid() != 0:
        print("skipped: keys are typed into the emulators' terminals by TIOCSTI, which needs root")
        return 77
    display = free_display()
    if display is None:
        print("skipped: every display of %d-%d is taken" % (DISPLAYS[0], DISPLAYS[-1]))
        return 77
    gearflip = os.path.abspath(args.gearflip)
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "inner.sh"), "w") as f:
            f.write(INNER)
        os.chmod(os.path.join(work, "inner.sh"), 0o755)
        xvfb = subprocess.Popen(["Xvfb", ":%d" % display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            wait_for("Xvfb", lambda: os.path.exists("/tmp/.X11-unix/X%d" % display) or xvfb.poll() is not None)
            if xvfb.poll() is not None:
                print("skipped: Xvfb did not start on :%d" % display)
                return 77
            for name, command in found:
                try:
                    term, colours = run_one(name, command, display, work, gearflip, os.path.abspath(args.mkdemo), args.keep)
                except RuntimeError as e:
                    print("FAIL %s: %s" % (name, e))
                    failures += 1
                    continue
                print("%s (TERM=%s, no COLORTERM):" % (name, term))
                for what, pc, got, how in colours:
                    want = SENT[pc]
                    vga = tuple((VGA[pc] >> s) & 0xFF for s in (16, 8, 0))
                    bad = got is None or distance(got, want) > TOLERANCE
                    failures += bad
                    print("  %s %-24s %-13s drawn %-15s sent %-15s VGA %-15s (%s)" % (
                        "FAIL" if bad else "ok  ", what, NAMES[pc], rgb(got) if got else "nothing", rgb(want),
                        rgb(vga), how))
        finally:
            xvfb.terminate()
            xvfb.wait()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
