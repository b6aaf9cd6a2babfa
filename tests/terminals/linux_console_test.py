#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The program on the kernel's own console: Debian's kernel boots in QEMU
with an initramfs holding the program, runs it on tty1 with TERM=linux,
types keys into it and sends every screen back as /dev/vcsa1 holds it. Each
must equal screens.txt, cell by cell: character, colour and blink.

The program lies in the root folder of the machine, its editor stand-in and
help text where an installed prefix of "/" puts them, taken from the build
tree beside GEARFLIP: H opens the help text through the stand-in (busybox
less shows it), and the menu comes back.

Usage: linux_console_test.py GEARFLIP MKDEMO VT_HELPER [KEEP_DIR]
The kernel is GEARFLIP_KERNEL, else the newest /boot/vmlinuz-*; the helper
and data folders below the prefix are GEARFLIP_HELPER_SUBDIR and
GEARFLIP_DATA_SUBDIR (libexec/gearflip and share/gearflip when not set).
Exits 77 (skipped) when QEMU, the kernel or busybox is not there. With
KEEP_DIR, each screen's /dev/vcsa1 contents are written there as NAME.vcsa."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screens  # noqa: E402

SKIP = 77


def kernel():
    k = os.environ.get("GEARFLIP_KERNEL")
    if k:
        return k
    found = sorted(glob.glob("/boot/vmlinuz-*"), key=os.path.getmtime)
    return found[-1] if found else None


def libraries(binary):
    """The shared objects the dynamic loader would load for `binary`."""
    out = subprocess.run(["ldd", binary], capture_output=True, text=True, check=True).stdout
    libs = []
    for line in out.splitlines():
        parts = line.split()
        for p in parts:
            if p.startswith("/"):
                libs.append(p)
    return libs


def terminfo_entry(name):
    for d in ("/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"):
        p = os.path.join(d, name[0], name)
        if os.path.exists(p):
            return p
    return None


def build_initramfs(root, gearflip, mkdemo, helper, busybox):
    tree = os.path.join(root, "tree")
    for d in ("bin", "proc", "sys", "dev", "tmp", "game", "empty"):
        os.makedirs(os.path.join(tree, d))
    shutil.copy(busybox, os.path.join(tree, "bin", "busybox"))
    shutil.copy(helper, os.path.join(tree, "bin", "vt_helper"))
    shutil.copy(gearflip, os.path.join(tree, "gearflip"))
    built = os.path.dirname(os.path.abspath(gearflip))  # the build tree mirrors an installed prefix
    for subdir, name in ((os.environ.get("GEARFLIP_HELPER_SUBDIR", "libexec/gearflip"), "EDIT.COM"),
                         (os.environ.get("GEARFLIP_DATA_SUBDIR", "share/gearflip"), "KRV_TZQ.TXT")):
        os.makedirs(os.path.join(tree, subdir), exist_ok=True)
        shutil.copy(os.path.join(built, subdir, name), os.path.join(tree, subdir, name))
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "linux_console", "init"),
                os.path.join(tree, "init"))
    for lib in libraries(gearflip):
        dest = tree + lib
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copy(lib, dest)  # follows the link: the file itself under the name asked for
    entry = terminfo_entry("linux")
    if entry is None:
        sys.exit("no terminfo entry for linux on this system")
    os.makedirs(os.path.dirname(tree + entry), exist_ok=True)
    shutil.copy(entry, tree + entry)
    subprocess.run([mkdemo, os.path.join(tree, "game", "GAME.NEW")], check=True, stdout=subprocess.DEVNULL)
    image = os.path.join(root, "initramfs.cpio")
    names = subprocess.run(["find", "."], cwd=tree, capture_output=True, check=True).stdout
    with open(image, "wb") as f:
        subprocess.run(["cpio", "--quiet", "-o", "-H", "newc", "-R", "0:0"], cwd=tree, input=names, stdout=f,
                       check=True)
    return image


def parse_dumps(text):
    """screen NAME, hex lines, end: the console's cells per name."""
    found = {}
    name, hexes = None, []
    for line in text.splitlines():
        if line.startswith("screen "):
            name, hexes = line[7:].strip(), []
        elif line == "end" and name:
            found[name] = bytes.fromhex("".join(hexes))
            name = None
        elif name:
            hexes.append(line.strip())
    return found


def cells_of(dump):
    rows, cols, cx, cy = dump[0], dump[1], dump[2], dump[3]
    assert (rows, cols) == (screens.ROWS, screens.COLS), "console of %dx%d" % (cols, rows)
    grid = []
    for r in range(rows):
        row = []
        for c in range(cols):
            ch, attr = dump[4 + 2 * (r * cols + c)], dump[5 + 2 * (r * cols + c)]
            # The attribute is the PC's own: foreground in the low nibble,
            # background in bits 4-6, blink in bit 7.
            row.append((chr(ch), screens.ansi_to_pc(attr & 15), screens.ansi_to_pc((attr >> 4) & 7),
                        bool(attr & 0x80)))
        grid.append(row)
    return grid, (cy + 1, cx + 1)


def main():
    sys.stdout.reconfigure(line_buffering=True)
    gearflip, mkdemo, helper = sys.argv[1:4]
    qemu = shutil.which("qemu-system-x86_64")
    busybox = shutil.which("busybox") or "/bin/busybox"
    k = kernel()
    if not qemu or not k or not os.access(k, os.R_OK) or not os.path.exists(busybox):
        print("skipped: needs qemu-system-x86_64, a readable kernel and busybox-static")
        return SKIP
    with tempfile.TemporaryDirectory() as root:
        image = build_initramfs(root, gearflip, mkdemo, helper, busybox)
        log, dumps = os.path.join(root, "log"), os.path.join(root, "dumps")
        started = time.monotonic()
        # TCG: the KVM of some hosts boots nothing. The limit is against a
        # machine that never powers off, not a measure of the run.
        argv = [qemu, "-nodefaults", "-accel", "tcg", "-device", "VGA", "-display", "none", "-no-reboot",
             "-m", "256", "-kernel", k, "-initrd", image,
             "-append", "console=ttyS0 consoleblank=0 panic=-1 quiet",
             "-serial", "file:" + log, "-serial", "file:" + dumps]
        machine = subprocess.Popen(argv, stdin=subprocess.DEVNULL)
        try:
            returncode = machine.wait(timeout=240)
        except subprocess.TimeoutExpired:
            machine.kill()
            returncode = machine.wait()
            print("the machine did not power off; stopped")
        took = time.monotonic() - started
        with open(log, errors="replace") as f:
            log_text = f.read()
        with open(dumps) as f:
            found = parse_dumps(f.read())
    print("machine ran %.1f s, exit %d" % (took, returncode))
    if len(sys.argv) > 4:
        os.makedirs(sys.argv[4], exist_ok=True)
        for name, dump in found.items():
            with open(os.path.join(sys.argv[4], name + ".vcsa"), "wb") as f:
                f.write(dump)
    wanted = screens.load()
    failures = 0
    # The help text as the stand-in's pager shows it: the helper folder was
    # found from the root folder, and the text beside it.
    help_screen = found.get("help")
    if help_screen is None or not "".join(c[0] for c in cells_of(help_screen)[0][0]).startswith("GEARFLIP HELP"):
        print("FAIL help: the help text not shown")
        failures += 1
    else:
        print("ok   help: the help text shown")
    for name, expect in (("menu", "menu"), ("toggle", "toggle"), ("after-help", "toggle"), ("quit", "quit"),
                         ("exit-show-after-quit", "exit-show"), ("error", "error"),
                         ("exit-show-after-error", "exit-show")):
        if name not in found:
            print("FAIL %s: not shown" % name)
            failures += 1
            continue
        grid, cursor = cells_of(found[name])
        wrong = screens.differences(wanted[expect], grid, cursor)
        print("%s %s: %d cells differ" % ("FAIL" if wrong else "ok  ", name, len(wrong)))
        for w in wrong[:20]:
            print("    " + w)
        failures += bool(wrong)
    if failures:
        print("--- the machine's console log ---")
        print("\n".join(l for l in log_text.splitlines() if "vt-test" in l or "Kernel panic" in l or "error" in l.lower()))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
