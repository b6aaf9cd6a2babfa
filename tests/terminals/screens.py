# SPDX-License-Identifier: MIT
"""The expected screens of screens.txt, and the comparison of a terminal's
cells with them, shared by every oracle of this folder.

A terminal's screen comes in as rows of cells (ch, fg, bg, blink), fg and bg
as ANSI indexes (0-15) or None for the terminal's default colour."""

import os
import shlex

ROWS, COLS = 25, 80
HERE = os.path.dirname(os.path.abspath(__file__))


class Expected:
    def __init__(self):
        # (ch, pc foreground with 16 for blinking) per cell; None for a blank
        self.cells = [[None] * COLS for _ in range(ROWS)]
        self.cursor = (1, 1)

    def copy(self):
        e = Expected()
        e.cells = [list(r) for r in self.cells]
        e.cursor = self.cursor
        return e

    def text(self, row):
        return "".join(c[0] if c else " " for c in self.cells[row - 1]).rstrip()


def shipped_menu(path=os.path.join(HERE, "..", "support", "menu_screen.txt")):
    """The menu of a shipped file from the suites' one menu fixture: rows
    1-24, the prompt's cursor after "? "."""
    menu = Expected()
    fills = {"{status}": ("Disabled", None), "{players}": ("4", 14), "{units}": ("12", 14)}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            row, colour, text = line.rstrip("\n").split("\t", 2)
            cells = menu.cells[int(row) - 1]
            col, i = 0, 0
            while i < len(text):
                piece, piece_colour = text[i], int(colour)
                if text[i] == "^":
                    i += 1
                    piece, piece_colour = text[i], 14
                else:
                    for name, (value, value_colour) in fills.items():
                        if text.startswith(name, i):
                            piece, piece_colour = value, value_colour or int(colour)
                            i += len(name) - 1
                            break
                for ch in piece:
                    cells[col] = None if ch == " " else (ch, piece_colour)
                    col += 1
                i += 1
            if int(row) == 24:
                menu.cursor = (24, col + 1)
    return menu


def load(path=os.path.join(HERE, "screens.txt")):
    screens = {"menu": shipped_menu()}
    current = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            words = shlex.split(line)
            if words[0] == "screen":
                current = screens[words[3]].copy() if len(words) > 2 and words[2] == "like" else Expected()
                screens[words[1]] = current
            elif words[0] == "row":
                row = int(words[1])
                cells = current.cells[row - 1] = [None] * COLS
                col = 0
                for colour, text in zip(words[2::2], words[3::2]):
                    for ch in text:
                        cells[col] = None if ch == " " else (ch, int(colour))
                        col += 1
            elif words[0] == "cursor":
                current.cursor = (int(words[1]), int(words[2]))
    return screens


def ansi_to_pc(ansi):
    """ANSI puts red in bit 0 of a colour, the PC blue."""
    return (ansi & 8) | ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2)


# The PC text palette as the VGA shows it, for terminals sent 24-bit colour.
VGA_RGB = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
           "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"]


def differences(expected, cells, cursor, coloured=True, rows=ROWS):
    """The cells where a terminal's screen departs from `expected`, as
    readable lines. With `coloured` False the terminal has no colours: the
    text counts, blink on the cells that blink, and no colour at all. A
    blink of None is one the terminal does not tell. Rows past `rows` are
    not looked at."""
    out = []
    for r in range(rows):
        for c in range(COLS):
            want = expected.cells[r][c]
            ch, fg, bg, blink = cells[r][c]
            where = "row %d col %d" % (r + 1, c + 1)
            if (ch or " ") != (want[0] if want else " "):
                out.append("%s: %r, not %r" % (where, ch, want[0] if want else " "))
                continue
            if not coloured:
                if fg is not None or bg is not None:
                    out.append("%s: colour %s on %s where the terminal has none" % (where, fg, bg))
                if blink is not None and bool(want and want[1] >= 16) != bool(blink and want):
                    out.append("%s: blink %s" % (where, blink))
                continue
            if bg != 0:
                out.append("%s: background %s, not black" % (where, bg))
            if want is None:
                continue
            if blink is None:
                want = (want[0], want[1] & 15)
            shown = None if fg is None else ansi_to_pc(fg) + (16 if blink else 0)
            if shown != want[1]:
                out.append("%s %r: colour %s, not %d" % (where, ch, shown, want[1]))
    if tuple(cursor) != expected.cursor:
        out.append("cursor at %s, not %s" % (tuple(cursor), expected.cursor))
    return out
