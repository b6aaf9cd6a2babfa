#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Help: a recording interpreter, then the installed editor stand-in with a
# recording editor, then with a recording pager and no help file beside the
# game; after each the cycle reads the file again.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/e2e.sh"

recorder() { # recorder PATH: records its arguments, PATH and terminal mode, then sets V on
    cat >"$1" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$1.args"
printf '%s\n' "\$PATH" >"$1.path"
stty -g >"$1.stty"
printf '\\074' | dd of=GAME.NEW bs=1 seek=615606 conv=notrunc status=none
EOF
    chmod +x "$1"
}
recorder "$work/comspec"
recorder "$work/visual"
recorder "$work/pager"

dir=$(new_game_dir help1)
start help1 25 "$dir" COMSPEC="$work/comspec"
if wait_row help1 24 "$prompt"; then
    poke "$work/games/help1.expect" V1=60
    act help1 h 9 "$(menu_row 9 on)"
    check "help1: the interpreter got /C and the command line" \
        same "$(cat "$work/comspec.args")" "$(printf '/C\nEDIT.COM KRV_TZQ.TXT')"
    check "help1: the child had the terminal in its normal mode" \
        cmp -s "$work/comspec.stty" "$results/help1/stty.before"
    type_line help1 q
    wait_row help1 1 "Battle control initiated." && tm send-keys -t help1 Enter
    check_ended help1 0
fi
stop help1

dir=$(new_game_dir help2)
printf 'help of my own\n' >"$dir/KRV_TZQ.TXT"
start help2 25 "$dir" VISUAL="$(sq "$work/visual")"
if wait_row help2 24 "$prompt"; then
    poke "$work/games/help2.expect" V1=60
    act help2 H 9 "$(menu_row 9 on)"
    check "help2: the editor opened the help file by its bare name" \
        same "$(cat "$work/visual.args")" "KRV_TZQ.TXT"
    check "help2: the installed stand-in was found at the end of PATH" \
        same "$(cat "$work/visual.path")" "/usr/local/bin:/usr/bin:/bin:$(cd "$prefix" && pwd -P)/libexec/gearflip"
    check_shipped_menu_but_v() { # the rest of the menu came back whole
        same "$(row help2 1)" "$(menu_fixed 1)" && same "$(row help2 23)" "$(menu_fixed 23)"
    }
    check "help2: the menu came back whole" check_shipped_menu_but_v
fi
stop help2

dir=$(new_game_dir help3)
start help3 25 "$dir" PAGER="$(sq "$work/pager")"
if wait_row help3 24 "$prompt"; then
    type_line help3 h
    check "help3: the stand-in shows the installed help and waits" \
        poll 15 eval 'screen help3 | tr -d "\n" | grep -q "Press Enter to return."'
    check "help3: the pager was given the installed help text" \
        same "$(cat "$work/pager.args" 2>/dev/null)" "$(cd "$prefix" && pwd -P)/share/gearflip/KRV_TZQ.TXT"
    poke "$work/games/help3.expect" V1=60
    act help3 "" 9 "$(menu_row 9 on)"
fi
stop help3


summary
