#!/bin/sh
# SPDX-License-Identifier: MIT
# An editor that leaves the terminal in a mode and exits: the next mode named
# in the file $LEAVE_MODES is taken off its first line and set. Its last
# bytes, after the mode, are the mode's name in capitals at the top left
# ("EDITED SCROLL-REGION"), which every one of the modes prints as it is,
# whole on one row: the mark that the recording looks for to know the
# editor has run.
mode=$(head -n 1 "$LEAVE_MODES")
tail -n +2 "$LEAVE_MODES" >"$LEAVE_MODES.rest" && mv "$LEAVE_MODES.rest" "$LEAVE_MODES"
case $mode in
    scroll-region) printf '\033[5;10r' ;;
    origin) printf '\033[?6h' ;;
    insert) printf '\033[4h' ;;
    line-drawing) printf '\033(0' ;;
    shifted-out) printf '\033)0\016' ;;
    reverse-screen) printf '\033[?5h' ;;
    hidden-cursor) printf '\033[?25l' ;;
    no-autowrap) printf '\033[?7l' ;;
    all) printf '\033[5;10r\033[?6h\033[4h\033(0\033)0\016\033[?5h\033[?25l\033[?7l' ;;
esac
printf '\033[HEDITED %s' "$(printf '%s' "$mode" | tr a-z A-Z)"
