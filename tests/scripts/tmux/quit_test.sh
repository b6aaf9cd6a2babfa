#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Quitting at 80x25 and 80x24: the quit screen, the show, the screen it
# leaves, status 0, the terminal as it was.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/e2e.sh"

for rows in 25 24; do
    name=quit$rows
    dir=$(new_game_dir "$name")
    start "$name" "$rows" "$dir"
    if wait_row "$name" 24 "$prompt"; then
        if [ "$rows" = 24 ]; then check_shipped_menu "$name" 24; fi
        act "$name" v 9 "$(menu_row 9 on)" V1=60
        type_line "$name" "$([ "$rows" = 25 ] && echo q || echo Q)"
        if wait_row "$name" 3 "Press any key to exit..."; then
            check "$name: quit screen row 1" same "$(row "$name" 1)" "Battle control initiated."
            check "$name: quit screen row 2" same "$(row "$name" 2)" ""
            check "$name: quit screen in light grey" \
                same "$(glyph_colours "Battle control initiated." "$(colours "$name" 1)" | tr -d 7_)" ""
            check "$name: cursor at row 4, column 1" same "$(cursor "$name")" "0,3"
            tm send-keys -t "$name" Escape
            check_ended "$name" 0
            check_show_screen "$name"
            check "$name: the file holds what was typed" cmp -s "$work/games/$name.expect" "$dir/GAME.NEW"
        else
            fail "$name: no quit screen"
        fi
    fi
    stop "$name"
done


summary
