# SPDX-License-Identifier: MIT
"""The real program in a real pseudo-terminal, every byte it writes kept:
the screens a run goes through, marked where each is whole. A pyte screen
follows the output only to tell when to type; the oracles read the bytes
afterwards, each on its own.

A wait ends on what the screen shows, after an event the recording sees
where the screen alone cannot tell (the editor's mark, for a screen that
looks as it did before the editor ran), or when the output ends. The limit
is against a program that never gets there: a screen not reached is a miss,
kept with what the screen showed instead, and marked all the same, for the
oracles to show it too."""

import os
import pty
import select
import shlex
import shutil
import signal
import subprocess
import time

import pyte

HERE = os.path.dirname(os.path.abspath(__file__))
PROMPT = "Select Option [F,L,N,2,3,5,6,V,P,M,B,T,C,U,O,E,S,R,A,G,I,D,H,Q]? "
MODES = ["scroll-region", "origin", "insert", "line-drawing", "shifted-out", "reverse-screen", "hidden-cursor",
         "no-autowrap", "all"]


class Run:
    def __init__(self, argv, env, cwd, screen_session=None, screen_class=pyte.Screen):
        self.screen_session = screen_session
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        import fcntl
        import struct
        import termios
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.out = bytearray()
        self.marks = {}
        self.missed = []
        self.screen = screen_class(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.ended = False
        self.sent = 0

    def pump(self, timeout):
        if self.ended:
            return False
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.master, 65536)
        except OSError:
            data = b""
        if not data:
            self.ended = True
            return False
        self.out += data
        self.stream.feed(data)
        return True

    def shows(self, row, col, line, text):
        s = self.screen
        return (s.cursor.y + 1, s.cursor.x + 1) == (row, col) and s.display[line - 1].startswith(text)

    def wait(self, name, row, col, line, text, after=None, limit=15):
        """With `after`, those bytes must have come since the last `send`
        first: the screen counts only in the output that follows them. The
        output is searched, not the screen, since one read may bring both
        the mark and the screen that wipes it."""
        end = time.monotonic() + limit
        while True:
            seen = after is None or self.out.find(after, self.sent) >= 0
            if seen and self.shows(row, col, line, text):
                break
            if time.monotonic() >= end or not self.pump(end - time.monotonic()):
                why = "" if seen else "no %r in the output; " % after.decode()
                self.missed.append((name, why + "the screen showed", self.display()))
                break
        self.marks[name] = len(self.out)

    def display(self):
        s = self.screen
        return ["cursor at row %d, column %d" % (s.cursor.y + 1, s.cursor.x + 1)] + \
            ["%2d|%s" % (y + 1, text.rstrip()) for y, text in enumerate(s.display)]

    def wait_end(self, name, limit=30):
        end = time.monotonic() + limit
        while time.monotonic() < end and self.pump(end - time.monotonic()):
            pass
        if not self.ended:
            self.missed.append((name, "the output went on; the screen showed", self.display()))
        self.marks[name] = len(self.out)

    def send(self, text):
        self.sent = len(self.out)
        os.write(self.master, text.encode())

    def close(self):
        if self.screen_session:
            # screen keeps a process of its own past the one started here.
            subprocess.run([shutil.which("screen"), "-S", self.screen_session, "-X", "quit"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.master)


def environment(term, colorterm, extra):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/"), "LANG": "C.UTF-8",
           "TERM": term, "SDL_AUDIODRIVER": "dummy"}
    if colorterm:
        env["COLORTERM"] = colorterm
    env.update(extra)
    return env


def screen_wrapper(work, argv, term, session, unmarked=False):
    """GNU screen in between: its own terminal is xterm-256color, the window
    gets `term` as a common .screenrc sets it; the program's end is marked on
    row 25 once screen has drawn all it wrote, and the window stays. With
    `unmarked` the program is started without STY, as a login from inside
    screen is."""
    rc = os.path.join(work, "screenrc")
    with open(rc, "w") as f:
        f.write("startup_message off\nterm %s\nzombie qr\nvbell off\nhardstatus ignore\naltscreen off\n" % term)
    script = os.path.join(work, "in_screen.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\n%s%s\nprintf '\\0337\\033[25;1Hended\\0338'\nexec sleep 600\n"
                % ("env -u STY " if unmarked else "", " ".join(shlex.quote(a) for a in argv)))
    os.chmod(script, 0o755)
    return [shutil.which("screen"), "-c", rc, "-S", session, script]


def record(binary, mkdemo, work, term, colorterm="", in_screen=False, unmarked=False, screen_class=pyte.Screen):
    """The scenarios, each a run: their transcripts and marks, and the screens
    not reached. `screen_class`: the pyte screen that follows the output,
    held to a terminal's rules where pyte's own differ."""
    game = os.path.join(work, "game")
    empty = os.path.join(work, "empty")
    os.makedirs(game, exist_ok=True)
    os.makedirs(empty, exist_ok=True)
    results = {}

    def start(cwd, extra=None):
        argv = [os.path.abspath(binary)]
        env = environment(term, colorterm, extra or {})
        session = None
        if in_screen:
            session = "gearflip-oracle-%d-%d" % (os.getpid(), len(results))
            argv = screen_wrapper(work, argv, term, session, unmarked)
            env["TERM"] = "xterm-256color"
            env.pop("STY", None)
        return Run(argv, env, cwd, session, screen_class)

    def ending(run, name):
        if in_screen:
            run.wait(name, 24, 1, 25, "ended")
        else:
            run.wait_end(name)

    subprocess.run([os.path.abspath(mkdemo), os.path.join(game, "GAME.NEW")], check=True, stdout=subprocess.DEVNULL)
    run = start(game)
    try:
        run.wait("menu", 24, 66, 24, PROMPT)
        run.send("v\r")
        run.wait("toggle", 24, 66, 9, "ENABLED  : USE")
        run.send("q\r")
        run.wait("quit", 4, 1, 3, "Press any key")
        run.send("x")
        ending(run, "exit-show")
        results["game"] = run
    finally:
        run.close()

    run = start(empty)
    try:
        run.wait("error", 4, 1, 3, "Press any key")
        run.send("x")
        ending(run, "exit-show")
        results["missing"] = run
    finally:
        run.close()

    os.remove(os.path.join(game, "GAME.NEW"))
    subprocess.run([os.path.abspath(mkdemo), os.path.join(game, "GAME.NEW")], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(game, "KRV_TZQ.TXT"), "w") as f:
        f.write("help\n")
    queue = os.path.join(work, "modes")
    with open(queue, "w") as f:
        f.write("\n".join(MODES) + "\n")
    # VISUAL is a command line: a folder with blanks or quotes is quoted in it.
    run = start(game, {"VISUAL": shlex.quote(os.path.join(HERE, "leave_mode.sh")), "LEAVE_MODES": queue})
    try:
        run.wait("before-help", 24, 66, 24, PROMPT)
        for mode in MODES:
            run.send("h\r")
            # The menu after the editor looks as the menu before it: only
            # the editor's mark tells them apart.
            run.wait("after-" + mode, 24, 66, 24, PROMPT, after=("EDITED " + mode.upper()).encode())
        results["help"] = run
    finally:
        run.close()
    return results
