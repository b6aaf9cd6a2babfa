#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The program's screens as other terminals show them: recorded from the
real binary in a pseudo-terminal with the TERM under test, then read by
libvterm, pyte and xterm.js, each held to that terminal's rules, and every
cell compared with screens.txt.

Usage: oracle_test.py [--colorterm VALUE] [--in-screen [--unmarked]] TERM GEARFLIP MKDEMO VTERM_CELLS NODE_MODULES
With --unmarked the program runs in GNU screen without STY, as after a
login from inside it.
NODE_MODULES is where @xterm/headless is installed; without it, or without
node, xterm.js is left out and said so."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import record  # noqa: E402
import screens  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# What each terminal's terminfo entry promises (infocmp): how many colours.
# Eight: the bright ones are bold with 30-37. None: no colour at all.
COLOURS = {"xterm-256color": 256, "xterm": 8, "linux": 8, "screen": 8, "screen-256color": 256,
           "tmux-256color": 256, "vt100": 0, "ansi": 8}

# Which recorded screen is to look like which expected one.
EXPECT = {"menu": "menu", "toggle": "toggle", "quit": "quit", "exit-show": "exit-show", "error": "error",
          "before-help": "menu", "menu-after-modes-at-start": "menu"}
MENUS = ("menu", "toggle", "before-help", "menu-after-modes-at-start")


# Whether an erase fills with the current background (terminfo bce).
BCE = {"xterm-256color": True, "xterm": True, "linux": True, "screen": False, "screen-256color": False,
       "tmux-256color": False, "vt100": False, "ansi": False}


# Terminals without the pending wrap at the last column (no xenl).
NO_PENDING_WRAP = {"ansi"}

# A terminal of 256 colours is sent, for each PC colour, the one of the cube
# (levels 0, 95, 135, 175, 215, 255) or the grey ramp (8 + 10k) nearest its
# VGA value: its index and its RGB, by PC number, written out from those
# levels.
CUBE_INDEX = [16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231]
CUBE_RGB = ["#000000", "#0000af", "#00af00", "#00afaf", "#af0000", "#af00af", "#af5f00", "#a8a8a8",
            "#585858", "#5f5fff", "#5fff5f", "#5fffff", "#ff5f5f", "#ff5fff", "#ffff5f", "#ffffff"]


class TermScreen(pyte.Screen):
    """pyte held to a terminal's rules where its own differ. It takes 90-97
    as bold with 30-37, as the Linux console does; a terminal of sixteen
    colours or more takes them as colours of their own. Its erase of the
    screen fills only the cells written before; a terminal fills them all,
    with the current background where it has bce, else with its own, as it
    does for every erase and for the row a scroll brings in. It always waits
    at the last column, where some terminals wrap at once. And it keeps the
    old bottom margin on an empty ESC [ r."""

    bright = False
    bce = True
    pending_wrap = True

    def draw(self, data):
        # Without the pending wrap a character in the last column moves the
        # cursor on at once, scrolling at the bottom, as such terminals do.
        if self.pending_wrap:
            return super().draw(data)
        for ch in data:
            super().draw(ch)
            if self.cursor.x >= self.columns and pyte.modes.DECAWM in self.mode:
                self.carriage_return()
                self.linefeed()

    def set_margins(self, top=None, bottom=None):
        # pyte reads an empty ESC [ r as a top margin of 0 and keeps the old
        # bottom one; a terminal takes it as the whole screen.
        if not top and not bottom:
            return super().set_margins()
        return super().set_margins(top, bottom)

    def blank(self):
        if self.bce:
            return self.cursor.attrs._replace(data=" ")
        return self.cursor.attrs._replace(data=" ", fg="default", bg="default", bold=False, reverse=False)

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        rows = {0: range(self.cursor.y + 1, self.lines), 1: range(self.cursor.y)}.get(how, range(self.lines))
        for y in rows:
            line = self.buffer[y]
            for x in range(self.columns):
                line[x] = self.blank()
        if how in (0, 1) and not self.bce:
            self.erase_in_line(how)

    def erase_in_line(self, how=0, private=False):
        super().erase_in_line(how, private)
        if not self.bce:
            cols = {0: range(self.cursor.x, self.columns), 1: range(self.cursor.x + 1)}.get(how, range(self.columns))
            for x in cols:
                self.buffer[self.cursor.y][x] = self.blank()

    def erase_characters(self, count=None):
        super().erase_characters(count)
        if not self.bce:
            for x in range(self.cursor.x, min(self.cursor.x + (count or 1), self.columns)):
                self.buffer[self.cursor.y][x] = self.blank()

    def index(self):
        top, bottom = self.margins or pyte.screens.Margins(0, self.lines - 1)
        scrolls = self.cursor.y == bottom
        super().index()
        if scrolls:
            line = self.buffer[bottom]
            for x in range(self.columns):
                line[x] = self.blank()

    def select_graphic_rendition(self, *attrs, **kwargs):
        if not self.bright:
            return super().select_graphic_rendition(*attrs, **kwargs)
        run = []
        i = 0
        while i < len(attrs):
            a = attrs[i]
            if a in (38, 48):
                n = 3 if i + 1 < len(attrs) and attrs[i + 1] == 5 else 5
                run.extend(attrs[i:i + n])
                i += n
                continue
            if 90 <= a <= 97 or 100 <= a <= 107:
                if run:
                    super().select_graphic_rendition(*run, **kwargs)
                    run = []
                key = "fg" if a < 100 else "bg"
                names = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
                self.cursor.attrs = self.cursor.attrs._replace(**{key: "bright-" + names[a % 10]})
            else:
                run.append(a)
            i += 1
        if run or not attrs:
            super().select_graphic_rendition(*run, **kwargs)


PYTE_NAMES = {"black": 0, "red": 1, "green": 2, "brown": 3, "blue": 4, "magenta": 5, "cyan": 6, "white": 7}


def pyte_cells(transcript, marks, colours, bce, pending_wrap):
    screen = TermScreen(80, 25)
    screen.bright = colours >= 16
    screen.bce = bce
    screen.pending_wrap = pending_wrap
    stream = pyte.ByteStream(screen)
    fed = 0
    out = {}
    for name, offset in sorted(marks.items(), key=lambda m: m[1]):
        stream.feed(transcript[fed:offset])
        fed = max(fed, offset)
        cells = []
        for y in range(25):
            line = screen.buffer[y]
            row = []
            for x in range(80):
                c = line[x]
                row.append([c.data or " ", pyte_colour(c.fg), pyte_colour(c.bg), c.bold, None,
                            c.reverse or pyte.modes.DECSCNM in screen.mode])
            cells.append(row)
        out[name] = {"cells": cells, "cursor": [screen.cursor.y + 1, screen.cursor.x + 1],
                     "cursor_hidden": screen.cursor.hidden}
    return out


def pyte_colour(value):
    if value == "default":
        return None
    if value.startswith("bright-"):
        return PYTE_NAMES[value[7:]] + 8
    if value in PYTE_NAMES:
        return PYTE_NAMES[value]
    return "#" + value.lower()  # 256-colour indexes and 24-bit colours alike, as pyte keeps them


def tool_cells(argv):
    out = {}
    lines = subprocess.run(argv, capture_output=True, text=True, check=True).stdout.splitlines()
    for line in lines:
        d = json.loads(line)
        cells = d["cells"]
        d["cells"] = [cells[r * 80:(r + 1) * 80] for r in range(25)]
        out[d["name"]] = d
    return out


def normalise(cells, colours, mode):
    """Each cell as (character, foreground, background, blink) in ANSI
    indexes, read by the terminal's rules; and what no such terminal would
    be sent."""
    faults = set()
    out = []
    for row in cells:
        new = []
        for ch, fg, bg, bold, blink, reverse in row:
            if reverse:
                faults.add("reverse video")
            if bold and colours != 8 and ch.strip():
                faults.add("bold where colours are selected by number" if colours else "bold")
            new.append((ch, colour_of(fg, bold and ch.strip(), colours, mode, faults),
                        colour_of(bg, False, colours, mode, faults), blink))
        out.append(new)
    return out, faults


def colour_of(value, bold, colours, mode, faults):
    """A colour as the ANSI index of the PC colour it stands for, `mode`
    being "direct" (the VGA values), "cube" (the cube's nearest) or
    "palette" (the terminal's own sixteen)."""
    if value is None:
        return None
    if isinstance(value, str):  # pyte keeps a 256-colour index as its RGB
        table = {"direct": screens.VGA_RGB, "cube": CUBE_RGB}.get(mode)
        if table is None:
            faults.add("colour %s on a terminal of the palette" % value)
        elif value in table:
            return screens.ansi_to_pc(table.index(value))
        else:
            faults.add("colour %s outside the PC's %s" % (value, "palette" if mode == "direct" else "nearest"))
        return None
    if mode == "direct":
        faults.add("colour %d where 24 bits are taken" % value)
        return value
    if mode == "cube":
        if value in CUBE_INDEX:
            return screens.ansi_to_pc(CUBE_INDEX.index(value))
        faults.add("colour %d, not the cube's nearest" % value)
        return value
    if colours == 0:
        faults.add("colour %d" % value)
        return value
    if value >= 16 or (colours == 8 and value >= 8):
        faults.add("colour %d beyond the terminal's %d" % (value, colours))
        return value
    return value + 8 if colours == 8 and bold and value < 8 else value


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--colorterm", default="")
    ap.add_argument("--in-screen", action="store_true")
    ap.add_argument("--unmarked", action="store_true")
    ap.add_argument("term")
    ap.add_argument("gearflip")
    ap.add_argument("mkdemo")
    ap.add_argument("vterm_cells")
    ap.add_argument("node_modules")
    a = ap.parse_args()
    if a.in_screen and not shutil.which("screen"):
        print("skipped: no GNU screen")
        return 77
    colours = 256 if a.in_screen else COLOURS[a.term]
    bce = True if a.in_screen else BCE[a.term]  # in screen: what screen draws on, an xterm
    # COLORTERM is believed of an entry of 256 colours but not of GNU
    # screen's own, and not inside screen, which drops 24 bits.
    screen_entry = a.term == "screen" or a.term.startswith(("screen-", "screen."))
    if a.colorterm and colours >= 256 and not a.in_screen and not screen_entry:
        mode = "direct"
    else:
        mode = "cube" if colours >= 256 else "palette"
    node = shutil.which("node")
    xterm_js = node and os.path.isdir(os.path.join(a.node_modules, "@xterm", "headless"))
    wanted = screens.load()
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        runs = record.record(a.gearflip, a.mkdemo, work, a.term, a.colorterm, a.in_screen, a.unmarked, TermScreen)
        # A terminal left in every mode by whatever ran before.
        game = runs["game"]
        prelude = b"\033[5;10r\033[?6h\033[4h\033(0\033)0\016\033[?5h\033[?25l\033[?7l"
        transcripts = {name: (bytes(r.out), dict(r.marks)) for name, r in runs.items()}
        if not a.in_screen:  # in screen the modes would be left in screen's own terminal, not the window
            transcripts["modes-at-start"] = (prelude + bytes(game.out),
                                             {"menu-after-modes-at-start": len(prelude) + game.marks["menu"]})
        for run in runs.values():
            for name, why, shown in run.missed:
                print("FAIL the screen %s was not reached: %s:" % (name, why))
                for text in shown:
                    print("        " + text)
                failures += 1
        for scenario, (transcript, marks) in transcripts.items():
            path = os.path.join(work, scenario + ".bytes")
            with open(path, "wb") as f:
                f.write(transcript)
            ordered = sorted(marks.items(), key=lambda m: m[1])
            args = ["%s=%d" % m for m in ordered]
            oracles = {"libvterm": tool_cells([a.vterm_cells, path] + args),
                       "pyte": pyte_cells(transcript, marks, colours, bce,
                                                 a.term not in NO_PENDING_WRAP or a.in_screen)}
            if xterm_js:
                oracles["xterm.js"] = tool_cells([node, os.path.join(HERE, "xterm_cells.js"), a.node_modules, path]
                                                 + args)
            for name, _ in ordered:
                expect = wanted[EXPECT.get(name, "menu")]
                for oracle, shown in oracles.items():
                    d = shown[name]
                    cells, faults = normalise(d["cells"], colours, mode)
                    rows = 24 if a.in_screen and name == "exit-show" else 25  # row 25: the end's mark
                    wrong = screens.differences(expect, cells, d["cursor"], coloured=colours > 0, rows=rows)
                    if d.get("cursor_hidden") and (name in MENUS or name.startswith("after-")):
                        faults.add("cursor hidden")
                    bad = wrong or faults
                    print("%s %-9s %-26s %4d cells differ%s" % ("FAIL" if bad else "ok  ", oracle, name, len(wrong),
                                                             "; " + ", ".join(sorted(faults)) if faults else ""))
                    for w in wrong[:6]:
                        print("        " + w)
                    failures += bool(bad)
    if not xterm_js:
        print("note: xterm.js left out: no node or no @xterm/headless in %s" % a.node_modules)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
