#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command in a pseudo-terminal of its own (script(1)), where Wine
# gives a Windows program a real console; exits with the command's status.
# What the terminal received is shown afterwards as plain text, without
# the escape sequences Wine's console draws with.
#
# Usage: in_pty.sh COMMAND [ARG...]
set -eu

transcript=$(mktemp "${TMPDIR:-/tmp}/gearflip-pty.XXXXXX")
trap 'rm -f "$transcript"' EXIT
line=""
for arg in "$@"; do
    line="$line '$(printf '%s' "$arg" | sed "s/'/'\\\\''/g")'"
done
status=0
# A pane-sized terminal: Wine's console takes its size from it.
script -qec "stty rows 25 cols 80 2>/dev/null; exec $line" "$transcript" </dev/null >/dev/null || status=$?
# Wine moves the cursor over blanks instead of writing them.
perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g' "$transcript" |
    grep -v '^[[:space:]]*$' || :
exit "$status"
