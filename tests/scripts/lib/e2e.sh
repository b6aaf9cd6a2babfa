# SPDX-License-Identifier: MIT
# Gearflip end to end, as a person meets it: installed into a prefix, run in
# a real terminal (tmux) on a demo game file, typed at with send-keys and
# read back with capture-pane. Sourced by each scenario under tests/scripts/tmux/
# after lib/checks.sh; a scenario then starts sessions with `start`, checks
# with the helpers below, and ends with `summary`.
#
# What a scenario may rely on: $work (its scratch folder, removed at exit),
# $gearflip (the installed program), $shipped (a shipped-state image), the
# site table (pos, def, en by site id), the menu texts, and the helpers.
set -u

lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=${GEARFLIP_SOURCE_DIR:-$(cd "$lib/../../.." && pwd)}
build=${GEARFLIP_BUILD_DIR:-$source_dir/build}
mkdemo=${GEARFLIP_MKDEMO:-$build/gearflip-mkdemo}

work=$(mktemp -d "${TMPDIR:-/tmp}/gearflip-e2e.XXXXXX") || exit 1
. "$lib/tmux_session.sh"
cleanup() {
    tm kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

tmux_ready_or_skip

# The program as installed, not as built: its editor stand-in and help text
# must be found from the prefix. Scenarios run side by side, and an install
# writes its configured files into the build tree first: one at a time.
prefix=$work/prefix
if ! flock "$build/.e2e-install.lock" cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAIL: cmake --install into a temporary prefix" >&2
    exit 1
fi
gearflip=$prefix/bin/gearflip
[ -x "$gearflip" ] || { echo "FAIL: no $gearflip after install" >&2; exit 1; }
shipped=$work/shipped.img
"$mkdemo" "$shipped" || { echo "FAIL: gearflip-mkdemo" >&2; exit 1; }

# ---------------------------------------------------------------------------
# The patch sites (pos, def, en, sites_of) and poke.
. "$lib/../../support/patch_sites.sh"

# The writes that turn a whole option on (enabled bytes) or off (defaults).
writes_of() { # writes_of OWNER on|off
    local id
    for id in $(sites_of "$1"); do
        if [ "$2" = on ]; then printf '%s=%s ' "$id" "${en[$id]}"; else printf '%s=%s ' "$id" "${def[$id]}"; fi
    done
}

# ---------------------------------------------------------------------------
# The menu as it must read.
prompt='Select Option [F,L,N,2,3,5,6,V,P,M,B,T,C,U,O,E,S,R,A,G,I,D,H,Q]?'
error_row='ERROR! Korvane DOS Version 1.22p "GAME.NEW" file not found!'
. "$lib/menu_screen.sh"
# menu_row ROW on|off|none [CURRENT]: the text of an option row.
menu_row() {
    local status=
    case $2 in on) status='ENABLED ' ;; off) status=Disabled ;; esac
    menu_text "$1" "$status" "${3-}"
}
menu_fixed() {
    case $1 in
        1 | 3 | 4 | 23) menu_text "$1" '' '' ;;
    esac
}
option_row() { # the row of an option key
    case $1 in
        F) echo 5 ;; L) echo 6 ;; N) echo 7 ;; 2 | 3 | 5 | 6) echo 8 ;; V) echo 9 ;; P) echo 10 ;;
        M) echo 11 ;; B) echo 12 ;; T) echo 13 ;; C) echo 14 ;; U) echo 15 ;; O) echo 16 ;;
        E) echo 17 ;; S) echo 18 ;; R) echo 19 ;; A) echo 20 ;; G) echo 21 ;; I) echo 22 ;;
    esac
}

# The expected colour digits of a menu row: white (f) for the title rows,
# light grey (7) for the rest, yellow (b) for each hot letter (the character
# after a "[") and for the current values.
# glyph_colours TEXT DIGITS: the colour digits of a row with those of its
# blanks put as "_": a blank shows no foreground, so the terminal may hold
# any there.
glyph_colours() {
    local text=$1 digits=$2 out= i
    for ((i = 0; i < ${#digits}; i++)); do
        if [ "${text:i:1}" = ' ' ]; then out+=_; else out+=${digits:i:1}; fi
    done
    printf '%s' "$out"
}

expected_colours() { # expected_colours ROW TEXT
    local r=$1 text=$2 out= base=7 i ch prev= in_value=0
    [ "$r" -le 4 ] && base=f
    for ((i = 0; i < ${#text}; i++)); do
        ch=${text:i:1}
        [ "$ch" = ')' ] && in_value=0
        if [ "$prev" = '[' ] || [ "$in_value" = 1 ]; then out+=b; else out+=$base; fi
        [[ "${text:0:i+1}" == *"(Current: " ]] && in_value=1
        prev=$ch
    done
    printf '%s' "$out"
}

# check_shipped_menu NAME ROWS: every row of the menu of a shipped file, its
# colours, and the prompt below it.
check_shipped_menu() {
    local name=$1 rows=$2 r text
    local scr sgr
    scr=$(screen "$name")
    sgr=$(screen_sgr "$name" | awk -f "$lib/cell_colours.awk")
    for r in $(seq 1 23); do
        case $r in
            2) text=$(sed -n 2p <<<"$scr")
               check "$name: row 2 is one authorship line of at most 79 columns" \
                   test -n "$text" -a "${#text}" -le 79
               continue ;;
            1 | 3 | 4 | 23) text=$(menu_fixed "$r") ;;
            8) text=$(menu_row 8 off 4) ;;
            22) text=$(menu_row 22 off 12) ;;
            *) text=$(menu_row "$r" off) ;;
        esac
        check "$name: menu row $r reads: $text" same "$(sed -n "${r}p" <<<"$scr")" "$text"
        check "$name: menu row $r colours" \
            same "$(glyph_colours "$text" "$(sed -n "${r}p" <<<"$sgr" | cut -f1)")" \
            "$(glyph_colours "$text" "$(expected_colours "$r" "$text")")"
    done
    check "$name: the prompt on row 24" same "$(sed -n 24p <<<"$scr")" "$prompt"
    check "$name: the prompt in light grey" \
        same "$(sed -n 24p <<<"$sgr" | cut -f1 | tr -d 7)" ""
    check "$name: the cursor after the prompt's blank (column 66)" same "$(cursor "$name")" "65,23"
    if [ "$rows" -ge 25 ]; then
        check "$name: row 25 is empty" same "$(sed -n 25p <<<"$scr")" ""
    fi
}

# The screen the closing show leaves: rows 1-23 the last 23 lines of the
# colour cycle (colours 8-15, then 1-15), row 24 empty with the cursor at its
# start. PC colours as ANSI digits: 1 blue is ANSI 4, 4 red is ANSI 1, ...
check_show_screen() {
    local name=$1 r scr sgr
    local -a ansi=(8 c a e 9 d b f 4 2 6 1 5 3 7 8 c a e 9 d b f)
    scr=$(screen "$name")
    sgr=$(screen_sgr "$name" | awk -f "$lib/cell_colours.awk")
    for r in $(seq 1 23); do
        check "$name: show row $r" same "$(sed -n "${r}p" <<<"$scr")" "DOS RULES!!!"
        check "$name: show row $r in colour ${ansi[r - 1]}" \
            same "$(sed -n "${r}p" <<<"$sgr" | cut -f1)" "$(printf "%12s" "" | tr ' ' "${ansi[r - 1]}")"
    done
    check "$name: row 24 empty after the show" same "$(sed -n 24p <<<"$scr")" ""
    check "$name: cursor at row 24, column 1" same "$(cursor "$name")" "0,23"
}

check_ended() { # check_ended NAME STATUS: the wrapper's records of the end
    local name=$1 want=$2
    check "$name: the program ended" wait_ended "$name"
    check "$name: exit status $want" same "$(cat "$results/$name/status" 2>/dev/null)" "$want"
    check "$name: the terminal's mode is as before (stty -g)" \
        cmp -s "$results/$name/stty.before" "$results/$name/stty.after"
}

new_game_dir() { # new_game_dir NAME: a folder with a shipped GAME.NEW and its expected copy
    local d=$work/games/$1
    mkdir -p "$d"
    cp "$shipped" "$d/GAME.NEW"
    cp "$shipped" "$work/games/$1.expect"
    printf '%s' "$d"
}

# act NAME KEYS ROW TEXT WRITES...: types a line, waits for ROW to read TEXT
# and the prompt to be back, and compares the file with what the writes give.
act() {
    local name=$1 keys=$2 r=$3 text=$4
    shift 4
    local game=$work/games/$name/GAME.NEW expect=$work/games/$name.expect
    poke "$expect" "$@"
    type_line "$name" "$keys"
    if wait_row "$name" "$r" "$text" && wait_row "$name" 24 "$prompt"; then
        pass
    else
        fail "$name: after '$keys' row $r reads: $text"
    fi
    if cmp -s "$expect" "$game"; then
        pass
    else
        fail "$name: after '$keys' the file holds other bytes than the key writes:"
        cmp -l "$expect" "$game" | head -5 >&2
    fi
}

