#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Gearflip end to end, as a person meets it: installed into a prefix, run in
# a real terminal (tmux, 80x25 and 80x24) on a demo game file, typed at with
# send-keys and read back with capture-pane. After every key the game file
# is compared byte for byte with what that key must have written.
set -u

here=$(cd "$(dirname "$0")" && pwd)
lib=$here/lib
source_dir=${GEARFLIP_SOURCE_DIR:-$(cd "$here/../.." && pwd)}
build=${GEARFLIP_BUILD_DIR:-$source_dir/build}
mkdemo=${GEARFLIP_MKDEMO:-$build/gearflip-mkdemo}

. "$(dirname "$0")/lib/checks.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/gearflip-e2e.XXXXXX") || exit 1
. "$lib/tmux_session.sh"
cleanup() {
    tm kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

if [ -z "$tmux_bin" ]; then
    echo "SKIP: tmux cannot start: tmux is not installed"
    exit 77
fi
write_tmux_conf
write_wrapper
if ! err=$(tm new-session -d -s probe -x 80 -y 25 'sleep 30' 2>&1); then
    echo "SKIP: tmux cannot start: ${err:-no reason given}"
    exit 77
fi
stop probe

# The program as installed, not as built: its editor stand-in and help text
# must be found from the prefix.
prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAIL: cmake --install into a temporary prefix" >&2
    exit 1
fi
gearflip=$prefix/bin/gearflip
[ -x "$gearflip" ] || { echo "FAIL: no $gearflip after install" >&2; exit 1; }
shipped=$work/shipped.img
"$mkdemo" "$shipped" || { echo "FAIL: gearflip-mkdemo" >&2; exit 1; }

# ---------------------------------------------------------------------------
# The patch sites as the game build has them: id, owner, position, default
# byte, enabled byte ("-" where the group decides).
sites='F1 F 561238 246 128
F2 F 561239 5 13
F3 F 561245 116 235
F4 F 563669 117 235
F5 F 563670 56 9
F6 F 563681 45 54
F7 F 563692 136 235
F8 F 563693 249 9
F9 F 563744 128 235
F10 F 563745 13 52
F11 F 563746 53 144
F12 F 563747 118 144
F13 F 563748 1 144
F14 F 563749 0 144
F15 F 563750 1 144
L1 L 563899 117 235
N1 N 615474 117 60
LAN1 # 615539 117 60
LAN2 # 615547 6 -
V1 V 615607 117 60
P1 P 615672 117 60
M1 M 615737 117 60
B1 B 615802 117 60
T1 T 615867 117 60
C1 C 615932 117 60
U1 U 615997 117 60
O1 O 616065 117 60
E1 E 616130 117 60
SR1 & 616195 117 60
SR2 & 616203 8 -
A1 A 921854 80 144
A2 A 921855 87 144
A3 A 921856 232 144
A4 A 921857 104 144
A5 A 921858 42 144
A6 A 921859 249 144
A7 A 921860 255 144
G1 G 928531 136 144
G2 G 928532 37 144
G3 G 928533 42 144
G4 G 928534 112 144
G5 G 928535 1 144
G6 G 928536 0 144
G7 G 928562 136 144
G8 G 928563 61 144
G9 G 928564 42 144
G10 G 928565 112 144
G11 G 928566 1 144
G12 G 928567 0 144
I1 I 1166605 12 50'
declare -A pos def en
while read -r id owner p d e; do
    pos[$id]=$p def[$id]=$d en[$id]=$e
done <<<"$sites"
sites_of() { awk -v o="$1" '$2 == o { print $1 }' <<<"$sites"; }

# poke FILE ID=BYTE...: what a key must write, put into FILE by hand.
poke() {
    local file=$1 kv id byte
    shift
    for kv in "$@"; do
        id=${kv%%=*} byte=${kv#*=}
        # shellcheck disable=SC2059
        printf "\\$(printf '%03o' "$byte")" |
            dd of="$file" bs=1 seek=$((pos[$id] - 1)) conv=notrunc status=none
    done
}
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
declare -a rest
rest[5]=' : ENABLE Capture the [F]lag Mode for Multiplayer Games with AI Players'
rest[6]=' : DISABLE Human Players Check for [L]AN Multiplayer Games'
rest[7]=' : SHOW True Civilian and Civilian Object [N]ames'
rest[8]=' : ALLOW [2]/[3]/[5]/[6] Player LAN Multiplayer Games (Current: %s)'
rest[9]=' : USE Three Point Turn Logic for Wheeled [Vehicles'
rest[10]=' : ALLOW Separate Helipad [P]urchase Without Helicopter'
rest[11]=' : ALLOW Undeploy of Construction Yard Back to [M]CV'
rest[12]=' : DISABLE Building [B]ib Pieces for Buildings'
rest[13]=' : ALLOW Normal Targeting of [T]rees'
rest[14]=' : [C]ombat (Note: Effect Currently Unknown)'
rest[15]=' : EMPLOY Smarter Self-Defense Logic for [U]nits'
rest[16]=' : DISABLE Tiberium Spawning and [O]verrun'
rest[17]=' : USE Beta Version Sound [E]ffects'
rest[18]=' : DISABLE Mouse Map [S]crolling Over "Options" and "Sidebar" Tabs'
rest[19]=' : USE Alternate [R]emix Music Scores'
rest[20]=' : DISABLE AI Players [A]lliance for Multiplayer Games'
rest[21]=' : DISABLE Music Muting for Multiplayer [G]ames'
rest[22]=' : [I]NCREASE Multiplayer Games Max Unit Count With Bases (Current: %s)'
# menu_row ROW on|off|none [CURRENT]: the text of an option row.
menu_row() {
    local status=
    case $2 in on) status='ENABLED ' ;; off) status=Disabled ;; esac
    if [[ ${rest[$1]} == *%s* ]]; then
        # shellcheck disable=SC2059
        printf "%s${rest[$1]}" "$status" "${3-}"
    else
        printf '%s%s' "$status" "${rest[$1]}"
    fi
}
menu_fixed() {
    case $1 in
        1) printf '%s' 'Korvane DOS Version 1.22p Gearflip v5.0' ;;
        3) printf '' ;;
        4) printf '%s' 'Status     Select Hidden [O]ption and Press ENTER to Toggle Enabled or Disabled' ;;
        23) printf '%s' 'Restore All Hidden Options to [D]efault (Disabled) Status / [H]elp / [Q]uit' ;;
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
            same "$(sed -n "${r}p" <<<"$sgr" | cut -f1)" "$(expected_colours "$r" "$text")"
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

# ---------------------------------------------------------------------------
# 1. The shipped menu, every key with the file checked after it, both sizes
#    of terminal for the menu.
dir=$(new_game_dir keys)
start keys 25 "$dir" wrap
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

# 2. The player-count walk and the S/R walk, one table each.
dir=$(new_game_dir walks)
start walks 25 "$dir" wrap
if wait_row walks 24 "$prompt"; then
    # key, then the group's state: status, current count, LAN1, LAN2
    while read -r key status cur lan1 lan2; do
        act walks "$key" 8 "$(menu_row 8 "$status" "$cur")" LAN1="$lan1" LAN2="$lan2"
    done <<'EOF'
2 on 2 60 2
3 off 4 117 6
3 on 3 60 3
5 off 4 117 6
5 on 5 60 5
6 off 4 117 6
6 on 6 60 6
6 off 4 117 6
EOF
    # key, then S's status, R's status, SR1, SR2
    while read -r key s r sr1 sr2; do
        act walks "$key" 18 "$(menu_row 18 "$s")" SR1="$sr1" SR2="$sr2"
        check "walks: after $key R reads $r" same "$(row walks 19)" "$(menu_row 19 "$r")"
    done <<'EOF'
s on off 60 8
r on on 60 10
S off on 60 2
R off off 117 8
R off on 60 2
s on on 60 10
r on off 60 8
S off off 117 8
EOF
fi
stop walks

# 3. Lines that are no key redraw the menu from what was read, without
#    reading the file again; a comma line is asked again.
dir=$(new_game_dir redraw)
start redraw 25 "$dir" wrap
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
        same "$(colours redraw 9)" "$(expected_colours 9 "$(menu_row 9 none)")"
    type_line redraw v
    type_line redraw 2
    act redraw l 6 "$(menu_row 6 on)" L1=235 # v and 2 wrote nothing before it
    check "redraw: V still shows no status" same "$(row redraw 9)" "$(menu_row 9 none)"
    act redraw D 9 "$(menu_row 9 off)" V1=117 LAN1=117 LAN2=6 L1=117
    check "redraw: D gives back the shipped image" cmp -s "$shipped" "$dir/GAME.NEW"
fi
stop redraw

# 4. Help: a recording interpreter, then the real editor stand-in with a
#    recording editor, then with no help file beside the game.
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
start help1 25 "$dir" wrap COMSPEC="$work/comspec"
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
start help2 25 "$dir" wrap VISUAL="$work/visual"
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
start help3 25 "$dir" wrap PAGER="$work/pager"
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

# 5. Quitting, in both sizes: the quit screen, the show, the screen it
#    leaves, status 0, the terminal as it was.
for rows in 25 24; do
    name=quit$rows
    dir=$(new_game_dir "$name")
    start "$name" "$rows" "$dir" wrap
    if wait_row "$name" 24 "$prompt"; then
        if [ "$rows" = 24 ]; then check_shipped_menu "$name" 24; fi
        act "$name" v 9 "$(menu_row 9 on)" V1=60
        type_line "$name" "$([ "$rows" = 25 ] && echo q || echo Q)"
        if wait_row "$name" 3 "Press any key to exit..."; then
            check "$name: quit screen row 1" same "$(row "$name" 1)" "Battle control initiated."
            check "$name: quit screen row 2" same "$(row "$name" 2)" ""
            check "$name: quit screen in light grey" same "$(colours "$name" 1 | tr -d 7)" ""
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

# 6. The error screen for a missing file, and nothing created.
dir=$work/games/missing
mkdir -p "$dir"
start missing 25 "$dir" wrap
if wait_row missing 3 "Press any key to exit..."; then
    check "missing: error row 1" same "$(row missing 1)" "$error_row"
    check "missing: row 2 empty" same "$(row missing 2)" ""
    check "missing: ERROR! blinks, the rest does not" \
        same "$(blinks missing 1)" "******$(printf '%*s' $((${#error_row} - 6)) '' | tr ' ' .)"
    check "missing: row 1 in light red (ANSI 9)" \
        same "$(colours missing 1)" "$(printf '%*s' ${#error_row} '' | tr ' ' 9)"
    check "missing: ERROR! is sent with SGR 5 and 91" \
        eval 'screen_sgr missing | head -1 | grep -q "$(printf "\033")\[5m.*$(printf "\033")\[91m.*ERROR!"'
    check "missing: row 3 in light grey" same "$(colours missing 3 | tr -d 7)" ""
    check "missing: cursor at row 4, column 1" same "$(cursor missing)" "0,3"
    tm send-keys -t missing x
    check_ended missing 0
    check_show_screen missing
    check "missing: nothing was created" same "$(ls -A "$dir")" ""
else
    fail "missing: no error screen"
fi
stop missing

# 7. The break key at the prompt: *Break*, the notice, one key, status 0,
#    no show.
dir=$(new_game_dir break)
start break 25 "$dir" wrap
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

# 8. Signals that end the program: the terminal comes back in its normal
#    mode, and the game file is whole, even with an action under way.
#    whole FILE OWNER: the file is the shipped image, or it with all of
#    OWNER's sites on; never a part of them.
whole() {
    local with=$work/with-$2.img
    cp "$shipped" "$with"
    # shellcheck disable=SC2046
    poke "$with" $(writes_of "$2" on)
    cmp -s "$shipped" "$1" || cmp -s "$with" "$1"
}

dir=$(new_game_dir term)
start term 25 "$dir" wrap
if wait_row term 24 "$prompt"; then
    kill -TERM "$(cat "$results/term/pid")"
    check_ended term 143
    check "term: the file is untouched" cmp -s "$shipped" "$dir/GAME.NEW"
fi
stop term
for n in 1 2 3; do
    name=termf$n
    dir=$(new_game_dir "$name")
    start "$name" 25 "$dir" wrap
    if wait_row "$name" 24 "$prompt"; then
        type_line "$name" F
        [ "$n" -gt 1 ] && sleep "0.0$n"
        kill -TERM "$(cat "$results/$name/pid")"
        check_ended "$name" 143
        check "$name: SIGTERM during F leaves all of F or none of it" whole "$dir/GAME.NEW" F
    fi
    stop "$name"
done

dir=$(new_game_dir hup)
start hup 25 "$dir" exec
if wait_row hup 24 "$prompt"; then
    kill -HUP "$(cat "$results/hup/pid")"
    check "hup: the pane's process died" wait_died hup
    check "hup: of SIGHUP" same "$(tm display -p -t hup '#{pane_dead_signal}')" 1
    check "hup: the file is untouched" cmp -s "$shipped" "$dir/GAME.NEW"
fi
stop hup
gone() { ! kill -0 "$1" 2>/dev/null; }
for n in 1 2; do
    name=hupg$n
    dir=$(new_game_dir "$name")
    start "$name" 25 "$dir" exec
    if wait_row "$name" 24 "$prompt"; then
        pid=$(cat "$results/$name/pid")
        type_line "$name" g
        [ "$n" = 2 ] && sleep 0.02
        tm kill-pane -t "$name"
        check "$name: closing the pane ends the program" poll 15 gone "$pid"
        check "$name: a hang-up during G leaves all of G or none of it" whole "$dir/GAME.NEW" G
    fi
    stop "$name"
done

summary
