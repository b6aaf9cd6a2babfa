#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The menu on the kernel's own console, as its screen shows it: the
program on tty1 of the console test's QEMU machine (the same kernel,
initramfs and helper), and QEMU's own picture of the VGA screen taken by
its monitor's screendump once the menu is there, in the card's font and
palette. Nothing of Gearflip draws it.

Usage: linux-console-screenshot.py GEARFLIP MKDEMO VT_HELPER OUT.ppm
Exits 77 when QEMU, the kernel or busybox is missing."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "terminals"))
import linux_console_test as harness  # noqa: E402

# The machine's only process: the menu, a note on the second serial port
# when it is drawn, then nothing until QEMU is told to quit.
INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
cd /game
setsid sh -c 'TERM=linux HOME=/ exec /gearflip <>/dev/tty1 >&0 2>&0' &
vt_helper wait 24 66 24 "Select Option [F,L,N,2,3,5,6,V,P,M,B,T,C,U,O,E,S,R,A,G,I,D,H,Q]?"
vt_helper dump menu
exec sleep 3600
"""


def main():
    gearflip, mkdemo, helper, out = sys.argv[1:5]
    qemu = shutil.which("qemu-system-x86_64")
    busybox = shutil.which("busybox") or "/bin/busybox"
    k = harness.kernel()
    if not qemu or not k or not os.access(k, os.R_OK) or not os.path.exists(busybox):
        print("needs qemu-system-x86_64, a readable kernel and busybox-static", file=sys.stderr)
        return 77
    with tempfile.TemporaryDirectory() as root:
        harness.build_initramfs(root, gearflip, mkdemo, helper, busybox)
        tree = os.path.join(root, "tree")
        with open(os.path.join(tree, "init"), "w") as f:
            f.write(INIT)
        os.chmod(os.path.join(tree, "init"), 0o755)
        image = os.path.join(root, "initramfs.cpio")
        names = subprocess.run(["find", "."], cwd=tree, capture_output=True, check=True).stdout
        with open(image, "wb") as f:
            subprocess.run(["cpio", "--quiet", "-o", "-H", "newc", "-R", "0:0"], cwd=tree, input=names, stdout=f,
                           check=True)
        dumps = os.path.join(root, "dumps")
        machine = subprocess.Popen(
            [qemu, "-nodefaults", "-accel", "tcg", "-device", "VGA", "-display", "none", "-no-reboot", "-m", "256",
             "-kernel", k, "-initrd", image, "-append", "console=ttyS0 consoleblank=0 panic=-1 quiet vt.global_cursor_default=0",
             "-serial", "null", "-serial", "file:" + dumps, "-monitor", "stdio"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 240
            while "end" not in (open(dumps).read().split() if os.path.exists(dumps) else []):
                if machine.poll() is not None or time.monotonic() > deadline:
                    print("the machine never showed the menu", file=sys.stderr)
                    return 1
                time.sleep(0.2)
            # The monitor takes one command after the other: the picture is
            # written when quit is read.
            machine.stdin.write(("screendump %s\nquit\n" % os.path.abspath(out)).encode())
            machine.stdin.close()
            machine.wait(timeout=30)
        finally:
            if machine.poll() is None:
                machine.kill()
                machine.wait()
    return 0 if os.path.exists(out) else 1


if __name__ == "__main__":
    sys.exit(main())
