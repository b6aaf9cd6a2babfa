#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A burst of resizes with keys typed among them: whatever the order in which
# the sizes and the frames meet, the last size is the one drawn, and the
# keys typed meanwhile all count. A window too small for the screens shows
# the size they need until it is enlarged.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/e2e.sh"

sizes=(40x10 300x100 81x26 79x24 120x50 20x5)
keys='  v  '

# The whole menu at 80x25 with V on: every row as it must read.
menu_with_v_on() {
    local r
    for r in $(seq 1 23); do
        case $r in
            2) screen "$1" | sed -n 2p ;; # the authorship line, whatever its words
            1 | 3 | 4 | 23) printf '%s\n' "$(menu_fixed "$r")" ;;
            8) printf '%s\n' "$(menu_row 8 off 4)" ;;
            9) printf '%s\n' "$(menu_row 9 on)" ;;
            22) printf '%s\n' "$(menu_row 22 off 12)" ;;
            *) printf '%s\n' "$(menu_row "$r" off)" ;;
        esac
    done
    printf '%s\n' "$prompt"
}
shows_menu() { [ "$(screen "$1" | sed -n 1,24p)" = "$(menu_with_v_on "$1")" ]; }

for run in 1 2 3; do
    name=burst$run
    dir=$(new_game_dir "$name")
    start "$name" 25 "$dir"
    if wait_row "$name" 24 "$prompt"; then
        for i in $(seq 0 49); do
            size=${sizes[$(((i * 7 + run) % 6))]}
            tm resize-window -t "$name" -x "${size%x*}" -y "${size#*x}"
            [ $((i % 10)) -eq 9 ] && tm send-keys -t "$name" -l -- "${keys:i/10:1}"
        done
        tm resize-window -t "$name" -x 80 -y 25
        tm send-keys -t "$name" Enter
        if poll "${wait_limit:-15}" shows_menu "$name"; then
            pass
        else
            fail "$name: after the burst the whole menu at 80x25; the screen:"
            screen "$name" | sed 's/^/  |/' >&2
        fi
    fi
    stop "$name"
done

notice='Gearflip needs a window of 80x24, this one is 60x18'
dir=$(new_game_dir small)
start small 25 "$dir"
tm resize-window -t small -x 60 -y 18
if check "small: the notice in place of the screen" wait_row small 1 "$notice"; then
    check "small: nothing below the notice" same "$(screen small | sed -n '2,$p' | tr -d '\n')" ""
    poke "$work/games/small.expect" V1=60
    type_line small v
    check "small: the key typed under the notice is acted on" \
        poll "${wait_limit:-15}" cmp -s "$dir/GAME.NEW" "$work/games/small.expect"
    tm resize-window -t small -x 80 -y 24
    if poll "${wait_limit:-15}" shows_menu small; then
        pass
    else
        fail "small: enlarged to 80x24, the whole menu; the screen:"
        screen small | sed 's/^/  |/' >&2
    fi
fi
stop small

summary
