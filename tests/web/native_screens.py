# SPDX-License-Identifier: MIT
"""The native program's screens for the page's suite to match: the real
binary in a pseudo-terminal (tests/terminals/record.py's Run), on an
xterm whose entry says sixteen colours, as the page's terminal is told
(xterm.js there holds the VGA colours in its palette), each screen read by libvterm (gearflip_vterm_cells) where
the screen is whole. Writes one JSON object per screen to stdout:

    native_screens.py GEARFLIP MKDEMO VTERM_CELLS WORKDIR"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "terminals"))
from record import PROMPT, Run, environment  # noqa: E402

# The keys typed at the menu, one a step, and the row that shows the step's
# menu is whole: every letter with a row of its own, a player count, D.
TOGGLES = [("f", 5), ("l", 6), ("n", 7), ("3", 8), ("v", 9), ("p", 10), ("m", 11), ("b", 12), ("t", 13),
           ("c", 14), ("u", 15), ("o", 16), ("e", 17), ("a", 20), ("g", 21), ("i", 22)]


def main():
    binary, mkdemo, cells, work = sys.argv[1:5]
    terminfo = os.path.join(work, "terminfo")
    entry = os.path.join(work, "xterm-16pc.src")
    with open(entry, "w") as f:
        f.write("xterm-16pc|xterm with the sixteen colours of its palette,\n\tcolors#16, pairs#256, use=xterm-256color,\n")
    subprocess.run(["tic", "-x", "-o", terminfo, entry], check=True, capture_output=True)
    env = environment("xterm-16pc", "", {"VISUAL": "/bin/true", "PAGER": "/bin/true", "TERMINFO": terminfo})
    out = []

    def run_in(folder, steps):
        run = Run([os.path.abspath(binary)], env, folder)
        try:
            for name, keys, wait in steps:
                if keys:
                    run.send(keys)
                if wait == "end":
                    run.wait_end(name)
                else:
                    run.wait(name, *wait)
            transcript = os.path.join(work, "transcript")
            with open(transcript, "wb") as f:
                f.write(run.out)
            marks = ["%s=%d" % (n, run.marks[n]) for n, _, _ in steps]
            lines = subprocess.run([cells, transcript] + marks, check=True, capture_output=True, text=True).stdout
            for line in lines.splitlines():
                screen = json.loads(line)
                screen["missed"] = screen["name"] in run.missed
                out.append(screen)
        finally:
            run.close()

    def fresh(name, length=None):
        folder = os.path.join(work, name)
        os.makedirs(folder)
        game = os.path.join(folder, "GAME.NEW")
        subprocess.run([mkdemo, game], check=True, stdout=subprocess.DEVNULL)
        if length is not None:
            os.truncate(game, length)
        with open(os.path.join(folder, "KRV_TZQ.TXT"), "w") as f:
            f.write("help\n")  # the editor is asked for, and VISUAL stands in for it
        return folder

    steps = [("menu", None, (24, 66, 24, PROMPT))]
    for key, row in TOGGLES:
        steps.append(("toggle-" + key, key + "\r", (24, 66, row, "ENABLED ")))
    steps.append(("restore", "d\r", (24, 66, 5, "Disabled")))
    steps.append(("help", "h\r", (24, 66, 24, PROMPT, 15, True)))
    steps.append(("quit", "q\r", (4, 1, 3, "Press any key")))
    steps.append(("exit-show", "x", "end"))
    run_in(fresh("game"), steps)
    for name, length in (("short", 1215024), ("long", 1215026)):
        run_in(fresh(name, length), [("error-" + name, None, (4, 1, 3, "Press any key")),
                                     ("error-" + name + "-show", "x", "end")])
    for screen in out:
        print(json.dumps(screen))


if __name__ == "__main__":
    main()
