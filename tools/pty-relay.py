#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a program in a pseudo-terminal of its own, the size of ours, and
passes its bytes to our terminal unchanged, as script(1) does, logging
them; keys come from our terminal and from a FIFO, so that a picture maker
can type into a terminal window it cannot reach otherwise.

Usage: pty-relay.py KEYS_FIFO LOG PROGRAM [ARG...]"""

import fcntl
import os
import select
import sys
import termios
import tty


def main():
    keys_path, log_path, argv = sys.argv[1], sys.argv[2], sys.argv[3:]
    master, slave = os.openpty()
    size = fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, size)
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.execvp(argv[0], argv)
    os.close(slave)
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    keys = os.open(keys_path, os.O_RDWR)
    try:
        with open(log_path, "ab", buffering=0) as log:
            while True:
                ready, _, _ = select.select([master, 0, keys], [], [])
                if master in ready:
                    try:
                        data = os.read(master, 65536)
                    except OSError:
                        break  # the program and every holder of its terminal ended
                    if not data:
                        break
                    os.write(1, data)
                    log.write(data)
                for source in (0, keys):
                    if source in ready:
                        os.write(master, os.read(source, 1024))
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
