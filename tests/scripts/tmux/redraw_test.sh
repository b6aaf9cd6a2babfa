#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lines that are no key redraw the menu from what was read, without reading
# the file again; a comma line is asked again; an option whose bytes no rule
# knows shows no status and is left alone by its key.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/e2e.sh"

dir=$(new_game_dir redraw)
start redraw 25 "$dir"
if wait_row redraw 24 "$prompt"; then
    poke "$dir/GAME.NEW" V1=60 # behind the menu's back
    for line in x FF '' '   ' 4 ff q5; do
        # Wait for the echo where there is one to see, so that the redraw
        # that follows is the one this line caused.
        if [ -n "${line// /}" ]; then
            tm send-keys -t redraw -l -- "$line"
            wait_row redraw 24 "$prompt $line"
            line_end=
        else
            line_end=$line
        fi
        type_line redraw "$line_end"
        check "redraw: '$line' brings the prompt back" wait_row redraw 24 "$prompt"
    done
    check "redraw: V still shows what the last cycle read" same "$(row redraw 9)" "$(menu_row 9 off)"
    type_line redraw "f,l"
    check "redraw: a comma line is refused" wait_row redraw 23 "Redo from start"
    check "redraw: the refused line stays above it" same "$(row redraw 22)" "$prompt f,l"
    check "redraw: and the prompt asks again" same "$(row redraw 24)" "$prompt"
    poke "$work/games/redraw.expect" V1=60
    act redraw l 6 "$(menu_row 6 on)" L1=235
    check "redraw: the next cycle reads the file again" same "$(row redraw 9)" "$(menu_row 9 on)"
    # An option holding bytes no rule knows shows no status and is left
    # alone by its key; D mends it.
    poke "$dir/GAME.NEW" V1=17 LAN1=60 LAN2=4
    poke "$work/games/redraw.expect" V1=17 LAN1=60 LAN2=4
    act redraw l 9 "$(menu_row 9 none)" L1=117
    check "redraw: an unknown player pair shows no status or count" same "$(row redraw 8)" "$(menu_row 8 none)"
    check "redraw: the unknown row in its own colours" \
        same "$(glyph_colours "$(menu_row 9 none)" "$(colours redraw 9)")" \
        "$(glyph_colours "$(menu_row 9 none)" "$(expected_colours 9 "$(menu_row 9 none)")")"
    type_line redraw v
    type_line redraw 2
    act redraw l 6 "$(menu_row 6 on)" L1=235 # v and 2 wrote nothing before it
    check "redraw: V still shows no status" same "$(row redraw 9)" "$(menu_row 9 none)"
    act redraw D 9 "$(menu_row 9 off)" V1=117 LAN1=117 LAN2=6 L1=117
    check "redraw: D gives back the shipped image" cmp -s "$shipped" "$dir/GAME.NEW"
fi
stop redraw


summary
