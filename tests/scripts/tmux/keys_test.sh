#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shipped menu, read row by row with its colours, and every key, with
# the game file compared byte for byte with what that key must have written.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/e2e.sh"

dir=$(new_game_dir keys)
start keys 25 "$dir"
if wait_row keys 24 "$prompt"; then
    check_shipped_menu keys 25

    # Each letter: upper case turns its option on, lower case off again.
    for k in F L N V P M B T C U O E A G I; do
        r=$(option_row "$k")
        case $k in I) on_cur=50 off_cur=12 ;; *) on_cur= off_cur= ;; esac
        # shellcheck disable=SC2046
        act keys "$k" "$r" "$(menu_row "$r" on $on_cur)" $(writes_of "$k" on)
        lower=$(tr 'A-Z' 'a-z' <<<"$k")
        # shellcheck disable=SC2046
        act keys "$lower" "$r" "$(menu_row "$r" off $off_cur)" $(writes_of "$k" off)
    done
    # The digits: each turns the group on with its count, and off again.
    for n in 2 3 5 6; do
        act keys "$n" 8 "$(menu_row 8 on "$n")" LAN1=60 LAN2="$n"
        act keys "$n" 8 "$(menu_row 8 off 4)" LAN1=117 LAN2=6
    done
    # S and R share two bytes: each in both cases, from both off.
    act keys S 18 "$(menu_row 18 on)" SR1=60 SR2=8
    act keys s 18 "$(menu_row 18 off)" SR1=117 SR2=8
    act keys R 19 "$(menu_row 19 on)" SR1=60 SR2=2
    act keys r 19 "$(menu_row 19 off)" SR1=117 SR2=8
    # D and d put back every site, whatever was on.
    for d in D d; do
        for k in F A G I; do
            # shellcheck disable=SC2046
            act keys "$k" "$(option_row "$k")" "$(menu_row "$(option_row "$k")" on "$([ "$k" = I ] && echo 50)")" \
                $(writes_of "$k" on)
        done
        act keys 5 8 "$(menu_row 8 on 5)" LAN1=60 LAN2=5
        act keys S 18 "$(menu_row 18 on)" SR1=60 SR2=8
        # shellcheck disable=SC2046
        act keys "$d" 5 "$(menu_row 5 off)" $(writes_of F off) $(writes_of A off) $(writes_of G off) \
            $(writes_of I off) LAN1=117 LAN2=6 SR1=117 SR2=8
        check "keys: after $d the file is the shipped image" cmp -s "$shipped" "$dir/GAME.NEW"
        check_shipped_menu keys 25
    done
fi
stop keys


summary
