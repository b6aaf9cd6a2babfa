#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The break key at the prompt: *Break*, the notice, one key, status 0, no show.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/e2e.sh"

dir=$(new_game_dir break)
start break 25 "$dir"
if wait_row break 24 "$prompt"; then
    tm send-keys -t break -l ab
    tm send-keys -t break C-c
    # The notice's line end on row 24 scrolls the screen up by one row.
    check "break: the notice" wait_row break 24 "Hit any key to return to system"
    check "break: *Break* after the typed text" same "$(row break 23)" "$prompt ab*Break*"
    tm send-keys -t break k
    check_ended break 0
    check "break: no show" eval '! screen break | grep -q "DOS RULES"'
    check "break: the file is untouched" cmp -s "$shipped" "$dir/GAME.NEW"
fi
stop break


summary
