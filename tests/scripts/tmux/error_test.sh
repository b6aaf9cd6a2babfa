#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The error screen for a missing file: its colours and blink, the show,
# status 0, and nothing created.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/e2e.sh"

dir=$work/games/missing
mkdir -p "$dir"
start missing 25 "$dir"
if wait_row missing 3 "Press any key to exit..."; then
    check "missing: error row 1" same "$(row missing 1)" "$error_row"
    check "missing: row 2 empty" same "$(row missing 2)" ""
    check "missing: ERROR! blinks, the rest does not" \
        same "$(blinks missing 1)" "******$(printf '%*s' $((${#error_row} - 6)) '' | tr ' ' .)"
    check "missing: row 1 in light red (ANSI 9)" \
        same "$(glyph_colours "$error_row" "$(colours missing 1)")" \
        "$(glyph_colours "$error_row" "$(printf '%*s' ${#error_row} '' | tr ' ' 9)")"
    check "missing: ERROR! is sent with SGR 5 and light red (91, or the cube's 203)" \
        eval 'screen_sgr missing | head -1 | grep -Eq "$(printf "\033")\[5m.*$(printf "\033")\[(91|38;5;203)m.*ERROR!"'
    check "missing: row 3 in light grey" \
        same "$(glyph_colours "Press any key to exit..." "$(colours missing 3)" | tr -d 7_)" ""
    check "missing: cursor at row 4, column 1" same "$(cursor missing)" "0,3"
    tm send-keys -t missing x
    check_ended missing 0
    check_show_screen missing
    check "missing: nothing was created" same "$(ls -A "$dir")" ""
else
    fail "missing: no error screen"
fi
stop missing


summary
