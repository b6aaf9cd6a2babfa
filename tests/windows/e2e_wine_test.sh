#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build end to end, as a person meets it: the zip unpacked,
# gearflip.exe in Wine's console as the own command of a tmux pane (80x25),
# typed at with send-keys and read back with capture-pane. After every key
# the game file is compared byte for byte with what that key must have
# written. What the pane received is also recorded (pipe-pane), for the
# existence listing that flashes before each menu.
#
# Environment (set by ctest): GEARFLIP_ZIP, GEARFLIP_WINE_RUN,
# GEARFLIP_WINE_PREFIX, GEARFLIP_RECORD (record.exe).
set -u

here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../scripts/lib
. "$here/lib/game_file.sh"
. "$lib/checks.sh"

zip=${GEARFLIP_ZIP:?}
wine_run=${GEARFLIP_WINE_RUN:?}
prefix=${GEARFLIP_WINE_PREFIX:?}
record_exe=${GEARFLIP_RECORD:?}

if ! command -v tmux >/dev/null 2>&1 || ! command -v wine >/dev/null 2>&1; then
    echo "SKIP: tmux or wine is not installed"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/gearflip-wine.XXXXXX") || exit 1
# The tmux server, the screen reads and the polls of the Linux suites; Wine
# takes longer to start, so every wait gets twice their time.
. "$lib/tmux_session.sh"
wait_limit=30
cleanup() {
    tm kill-server >/dev/null 2>&1
    [ -n "${comspec_set-}" ] && user_comspec
    rm -rf "$work"
}
trap cleanup EXIT

write_tmux_conf

# The zip as a user gets it: unpacked into a folder of its own.
prog=$work/prog
mkdir -p "$prog"
(cd "$prog" && cmake -E tar xf "$zip") || { echo "FAIL: cannot unpack $zip" >&2; exit 1; }
for f in gearflip.exe EDIT.COM KRV_TZQ.TXT README-Windows.txt LICENSE.txt; do
    [ -f "$prog/$f" ] || { echo "FAIL: the zip has no $f" >&2; exit 1; }
done

# What a Windows user reads first: Windows line ends, Windows commands, and
# nothing it names that the zip does not hold.
readme=$prog/README-Windows.txt
crlf_only() { perl -0777 -ne 'exit(/(?<!\r)\n/ ? 1 : 0)' "$1"; }
check "README-Windows.txt: every line ends in CR LF" crlf_only "$readme"
for wanted in 'copy GAME.NEW GAME.BAK' 'cd /d C:\Games\Korvane' 'double-click gearflip.exe' '.\gearflip.exe' \
    "certutil -hashfile $(basename "$zip") SHA256"; do
    check "README-Windows.txt says: $wanted" grep -qF -- "$wanted" "$readme"
done
for unwanted in '://' '](' '.md' 'cp ' 'docs/' 'make ' 'sudo' '@'; do
    check "README-Windows.txt has no '$unwanted'" not grep -qF -- "$unwanted" "$readme"
done
# Every file name it gives is in the zip, or is the game's own, or the zip's
# checksum beside it.
for name in $(grep -oE '[A-Za-z0-9_.-]+\.(exe|COM|TXT|txt|NEW|BAK)' "$readme" | sort -u); do
    case $name in
        GAME.NEW | GAME.BAK) ;;
        *) check "README-Windows.txt names $name, which the zip holds" test -f "$prog/$name" ;;
    esac
done
checksum_matches() { (cd "$(dirname "$zip")" && sha256sum --check --status "$(basename "$zip").sha256"); }
check "the .sha256 beside the zip is the zip's" checksum_matches
cp "$record_exe" "$prog/record.exe"

winpath() { printf 'Z:%s' "${1//\//\\}"; }

shipped=$work/shipped.img
make_game "$shipped"

# launcher NAME COMMANDS: the pane's script for a session: the commands,
# then the status of the last of them recorded whole under $results/NAME
# (from the shell's own wait, never from tmux), then a sleep that keeps the
# screen as the program left it. Ctrl+C reaches the whole group under Wine,
# which leaves the terminal's signals on: the script outlives it (a trap,
# not an ignore, so that the program still gets the signal).
launcher() {
    mkdir -p "$results/$1"
    printf '#!/bin/sh\ntrap : INT\n%s\necho $? >%q && mv %q %q\nexec sleep 3600\n' "$2" \
        "$results/$1/status.new" "$results/$1/status.new" "$results/$1/status" >"$work/launch-$1"
    chmod +x "$work/launch-$1"
}
status_of() { cat "$results/$1/status" 2>/dev/null; }

# start NAME DIR [VAR=value...]: gearflip.exe from the zip's folder, in DIR.
# The pane waits at a gate until its output is being recorded.
start() {
    local name=$1 dir=$2
    shift 2
    local -a vars=()
    local kv
    for kv in "$@"; do vars+=(-e "$kv"); done
    mkfifo "$work/gate-$name"
    launcher "$name" "$(printf 'read _ <%q\n%q %q %q' "$work/gate-$name" "$wine_run" "$prefix" "$prog/gearflip.exe")"
    tm new-session -d -s "$name" -x 80 -y 25 -c "$dir" "${vars[@]}" "$work/launch-$name"
    tm pipe-pane -t "$name" -o "cat >>'$work/raw-$name'"
    echo go >"$work/gate-$name"
}

# The foreground (or with "bg" the background) digits of one row.
colours() {
    tm capture-pane -p -e -t "$1" | awk -f "$lib/cell_colours.awk" | sed -n "${2}p" |
        if [ "${3-}" = bg ]; then cut -f2; else cut -f1; fi
}
# The pane's recorded output with Wine's cursor moves over blanks written
# out as blanks and every other escape sequence dropped.
raw_text() { perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g' "$work/raw-$1"; }
raw_has() { raw_text "$1" | grep -qF -- "$2"; }
raw_count() { raw_text "$1" | grep -cF -- "$2"; }
files_same() { cmp -s "$1" "$2"; }
exists() { [ -e "$1" ]; }
screen_has() { screen "$1" | grep -qF -- "$2"; }

prompt='Select Option [F,L,N,2,3,5,6,V,P,M,B,T,C,U,O,E,S,R,A,G,I,D,H,Q]? '
source_dir=$(cd "$here/../.." && pwd)
. "$lib/menu_screen.sh"
menu_rows=()
for r in $(seq 1 23); do menu_rows+=("$(shipped_menu_row "$r")"); done

# The colours a menu row must show, as ANSI digits, from the rules: hot
# letters (after "[") and current values yellow (b), rows 1, 2 and 4 white
# (f), the rest light grey, which Wine's console sends as the default (-).
expected_colours() { # expected_colours ROW TEXT
    awk -v row="$1" -v text="$2" 'BEGIN {
        base = (row == 1 || row == 2 || row == 4) ? "f" : "-"
        out = ""; hot = 0; cur = 0
        for (i = 1; i <= length(text); i++) {
            c = substr(text, i, 1)
            if (cur && c == ")") cur = 0
            out = out ((hot || cur) ? "b" : base)
            hot = (c == "[")
            if (substr(text, i - 9, 10) == "(Current: ") cur = 1
        }
        print out
    }'
}
normalise_grey() { tr 7 -; }  # a console may send light grey as itself or as the default

menu_is() { # menu_is NAME ROW-OVERRIDES...: every menu row, ROW=TEXT for the changed ones
    local name=$1 r text
    shift
    local -a want=("${menu_rows[@]}")
    local kv
    for kv in "$@"; do want[$((${kv%%=*} - 1))]=${kv#*=}; done
    for r in $(seq 1 23); do
        text=${want[$((r - 1))]}
        row_is "$name" "$r" "$text" || { printf 'row %s: %s\n' "$r" "$(row "$name" "$r")" >&2; return 1; }
    done
    row_is "$name" 24 "${prompt% }"
}
wait_menu() { # wait_menu NAME ROW-OVERRIDES...
    local name=$1
    shift
    if poll 30 menu_is "$name" "$@" 2>/dev/null; then return 0; fi
    menu_is "$name" "$@"
    screen "$name" | sed 's/^/  |/' >&2
    return 1
}

# ---------------------------------------------------------------------------
# The menu, cell by cell; then V, F, a player digit and D, with the file
# checked after each; an unrecognised line redraws; Q ends with the show.
game=$work/game
mkdir "$game"
cp "$shipped" "$game/GAME.NEW"
start menu "$game"
check "the menu of a shipped GAME.NEW" wait_menu menu
for r in 1 2 $(seq 4 23); do
    want=$(expected_colours "$r" "${menu_rows[$((r - 1))]}")
    got=$(colours menu "$r" | normalise_grey | cut -c1-${#want})
    check "the colours of menu row $r ($got)" same "$got" "$want"
done
check "a black background throughout" same "$(colours menu 5 bg | cut -c1-79 | tr -d -- '-0')" ""
check "the cursor after the prompt" same "$(cursor menu)" "${#prompt},23"
title() { tm display -p -t "$1" '#{pane_title}'; }
check "the window's title while the menu runs ($(title menu))" same "$(title menu)" Gearflip

check "the listing's first row is the drive-letter folder" raw_has menu "$(winpath "$game")"
check "the listing's entry" raw_has menu "GAME    .NEW"
free_row() { raw_text "$1" | grep -qE '(^|[^0-9]) [0-9]+ Bytes free'; }
check "the listing's free space" free_row menu

expect=$work/expect.img
cp "$shipped" "$expect"
type_line menu v
check "V shows ENABLED" wait_menu menu '9=ENABLED  : USE Three Point Turn Logic for Wheeled [Vehicles'
poke "$expect" V1=60
check "V wrote V1 and nothing else" files_same "$game/GAME.NEW" "$expect"

type_line menu F
check "F shows ENABLED" wait_menu menu '9=ENABLED  : USE Three Point Turn Logic for Wheeled [Vehicles' \
    '5=ENABLED  : ENABLE Capture the [F]lag Mode for Multiplayer Games with AI Players'
mapfile -t f_writes < <(enabled_writes F)
poke "$expect" "${f_writes[@]}"
check "F wrote its 15 sites" files_same "$game/GAME.NEW" "$expect"

type_line menu 2
check "2 shows two players" wait_menu menu '9=ENABLED  : USE Three Point Turn Logic for Wheeled [Vehicles' \
    '5=ENABLED  : ENABLE Capture the [F]lag Mode for Multiplayer Games with AI Players' \
    '8=ENABLED  : ALLOW [2]/[3]/[5]/[6] Player LAN Multiplayer Games (Current: 2)'
poke "$expect" LAN1=60 LAN2=2
check "2 wrote LAN1 and LAN2" files_same "$game/GAME.NEW" "$expect"

listings_before=$(raw_count menu "$(winpath "$game")")
type_line menu x
check "an unrecognised line redraws the menu" wait_row menu 24 "${prompt% }"
check "a redraw reads nothing: no listing" same "$(raw_count menu "$(winpath "$game")")" "$listings_before"
check "a redraw writes nothing" files_same "$game/GAME.NEW" "$expect"

type_line menu d
check "D shows every option Disabled" wait_menu menu
check "D wrote back the shipped bytes" files_same "$game/GAME.NEW" "$shipped"

type_line menu q
check "Q shows the quit screen" wait_row menu 1 "Battle control initiated."
check "and asks for a key" row_is menu 3 "Press any key to exit..."
tm send-keys -t menu Space
check "the show ends the program" wait_ended menu
check "with exit status 0" same "$(status_of menu)" 0
check "the show's coloured lines fill the screen" same "$(screen menu | grep -c '^DOS RULES!!!$')" 23
check "GAME.NEW as D left it" files_same "$game/GAME.NEW" "$shipped"

# ---------------------------------------------------------------------------
# The console's title: "Gearflip" while the menu is on it, and what cmd had
# set before back at the end.
launcher titled "$(printf '%q %q cmd /c %q' "$wine_run" "$prefix" "title Before& $(winpath "$prog/gearflip.exe")")"
tm new-session -d -s titled -x 80 -y 25 -c "$game" "$work/launch-titled"
check "the menu, started from cmd" wait_menu titled
check "the title while it runs ($(title titled))" same "$(title titled)" Gearflip
type_line titled q
tm send-keys -t titled Space
check "the program ends" wait_ended titled
check "cmd's title is back ($(title titled))" same "$(title titled)" Before

# A refusal before the menu in a console of the program's own (as Explorer
# makes one for a double-click, or for GAME.NEW dropped on gearflip.exe):
# the message stays until a key is pressed. From cmd, whose window stays,
# it ends at once.
dropped=$(winpath "$game/GAME.NEW")
# Across the rows it wraps over (Wine's console breaks them at a blank, which
# the pane then does not show), blanks aside.
flat_has() { screen "$1" | tr -d ' \n' | grep -qF -- "$(printf '%s' "$2" | tr -d ' ')"; }
launcher dropped "$(printf '%q %q %q %q' "$wine_run" "$prefix" "$prog/gearflip.exe" "$dropped")"
tm new-session -d -s dropped -x 80 -y 25 -c "$game" "$work/launch-dropped"
check "a file dropped on it: the refusal" poll 30 flat_has dropped "gearflip: '$dropped' is no option; settings go after --set"
check "and a line saying how to close the window" poll 30 screen_has dropped "Press any key to close this window..."
check "which stays open" not exists "$results/dropped/status"
tm send-keys -t dropped Space
check "until a key" wait_ended dropped
check "the refusal's status" same "$(status_of dropped)" 2
launcher fromcmd "$(printf '%q %q cmd /c %q' "$wine_run" "$prefix" "$(winpath "$prog/gearflip.exe") $dropped")"
tm new-session -d -s fromcmd -x 80 -y 25 -c "$game" "$work/launch-fromcmd"
check "from cmd: ends at once" wait_ended fromcmd
check "from cmd: with the refusal's status" same "$(status_of fromcmd)" 2
check "from cmd: the refusal" flat_has fromcmd "gearflip: '$dropped' is no option; settings go after --set"
check "from cmd: no waiting" not screen_has fromcmd "Press any key"

# ---------------------------------------------------------------------------
# The error screen: no GAME.NEW, and one of the wrong length.
error_screen_is() {
    row_is "$1" 1 'ERROR! Korvane DOS Version 1.22p "GAME.NEW" file not found!' &&
        row_is "$1" 3 'Press any key to exit...'
}
missing=$work/missing
mkdir "$missing"
start missing "$missing"
check "a missing GAME.NEW shows the error screen" poll 30 error_screen_is missing
check "ERROR! in light red" same "$(colours missing 1 | cut -c1-6)" 999999
check "on a bright background: the console's blink" same "$(colours missing 1 bg | cut -c1-6)" 888888
check "the rest of the line in light red" same "$(colours missing 1 | cut -c7-59)" "$(printf '9%.0s' $(seq 7 59))"
check "on black" same "$(colours missing 1 bg | cut -c7-59 | tr -d -- '-0')" ""
check "the folder row flashed first" raw_has missing "$(winpath "$missing")"
check "with no entry" not raw_has missing "GAME    .NEW"
check "and no free space" not raw_has missing "Bytes free"
check "the title on the error screen" same "$(title missing)" Gearflip
tm send-keys -t missing Enter
check "a key ends it with the show" wait_ended missing
check "and the title Wine's console had (none) is back ($(title missing))" same "$(title missing)" ""
check "with exit status 0" same "$(status_of missing)" 0
check "no GAME.NEW was made" not exists "$missing/GAME.NEW"

short=$work/short
mkdir "$short"
head -c $((gearflip_length - 1)) "$shipped" >"$short/GAME.NEW"
cp "$short/GAME.NEW" "$work/short.img"
start short "$short"
check "a GAME.NEW one byte short shows the error screen" poll 30 error_screen_is short
check "after listing it" raw_has short "GAME    .NEW"
tm send-keys -t short Enter
check "a key ends it" wait_ended short
check "and the short file is untouched" files_same "$short/GAME.NEW" "$work/short.img"

# ---------------------------------------------------------------------------
# H: COMSPEC /C EDIT.COM KRV_TZQ.TXT, here with a recording COMSPEC; then
# with cmd.exe itself, which finds the zip's EDIT.COM on PATH, whose
# editor is the recording program.
# Wine takes COMSPEC from the registry, not from the Unix environment: the
# user's own setting there stands in for a user's COMSPEC.
user_comspec() { # user_comspec VALUE | user_comspec: set it, or remove it
    if [ $# -eq 1 ]; then
        "$wine_run" "$prefix" reg add 'HKCU\Environment' /v ComSpec /d "$1" /f >/dev/null 2>&1
    else
        "$wine_run" "$prefix" reg delete 'HKCU\Environment' /v ComSpec /f >/dev/null 2>&1 || :
    fi
}
help=$work/help
mkdir "$help"
cp "$shipped" "$help/GAME.NEW"
comspec_set=1
user_comspec "$(winpath "$prog/record.exe")"
start help "$help" "GEARFLIP_RECORD_TO=$(winpath "$work/comspec.txt")"
check "the menu before H" wait_menu help
user_comspec
type_line help h
check "COMSPEC ran" poll 30 exists "$work/comspec.txt"
check "the menu is drawn again" wait_menu help
check "and the listing flashed again" same "$(raw_count help "$(winpath "$help")")" 2
check "COMSPEC got /C and the line" same "$(grep '^arg=' "$work/comspec.txt" | tr '\n' ' ')" \
    "arg=/C arg=EDIT.COM arg=KRV_TZQ.TXT "
check "in the game's folder" same "$(grep '^cwd=' "$work/comspec.txt")" "cwd=$(winpath "$help")"
path_tail=$(grep '^path=' "$work/comspec.txt" | awk -F';' '{ print $NF }')
check "the program's folder is the last entry" same "$path_tail" "$(winpath "$prog")"
check "H writes nothing" files_same "$help/GAME.NEW" "$shipped"
type_line help q
tm send-keys -t help Space
check "Q after H ends the program" wait_ended help
check "with exit status 0" same "$(status_of help)" 0

start editor "$help" "EDITOR=$(winpath "$prog/record.exe")" "GEARFLIP_RECORD_TO=$(winpath "$work/editor.txt")"
check "the menu before H (cmd.exe)" wait_menu editor
type_line editor H
check "EDIT.COM ran the editor" poll 30 exists "$work/editor.txt"
check "on the help text beside it, as the game's folder has none" same "$(grep '^arg=' "$work/editor.txt")" \
    "arg=$(winpath "$prog/KRV_TZQ.TXT")"
check "from the game's folder" same "$(grep '^cwd=' "$work/editor.txt")" "cwd=$(winpath "$help")"
check "and the menu came back" wait_menu editor
type_line editor q
tm send-keys -t editor Space
check "the program ends" wait_ended editor

# An editor that fails: EDIT.COM says so, below the prompt's row, which
# still holds the cursor after the typed key, and waits for Enter.
start failing "$help" "EDITOR=$(winpath "$prog/record.exe")" GEARFLIP_RECORD_STATUS=1
check "the menu before H (a failing editor)" wait_menu failing
type_line failing h
message_below_prompt() {
    screen failing | grep -A1 -xF -- "${prompt}h" | tail -n 1 | grep -qxF 'EDIT.COM: the editor ended with status 1.'
}
check "EDIT.COM's message on a row of its own, under the prompt" poll 30 message_below_prompt
tm send-keys -t failing Enter
check "Enter brings the menu back" wait_menu failing
type_line failing q
tm send-keys -t failing Space
check "the program ends after it" wait_ended failing

# The zip unpacked deeper than MAX_PATH: cmd.exe takes no such name, so
# the program's folder goes on the child's PATH by its short name. (Wine
# itself starts no program by a plain short name of such a folder, so the
# rest of the way, cmd.exe starting EDIT.COM, is not tried here.)
deep_prog=$work/deep
for part in p q r s; do deep_prog=$deep_prog/$(printf "$part%.0s" $(seq 60)); done
mkdir -p "$deep_prog"
cp "$prog"/* "$deep_prog"/
user_comspec "$(winpath "$prog/record.exe")"
launcher deep "$(printf '%q %q %q' "$wine_run" "$prefix" "$deep_prog/gearflip.exe")"
tm new-session -d -s deep -x 80 -y 25 -c "$help" -e "GEARFLIP_RECORD_TO=$(winpath "$work/deep.txt")" \
    "$work/launch-deep"
check "the menu from a program folder of $(winpath "$deep_prog" | wc -c) characters" wait_menu deep
user_comspec
type_line deep h
check "COMSPEC ran from there" poll 30 exists "$work/deep.txt"
deep_path_tail=$(grep '^path=' "$work/deep.txt" | awk -F';' '{ print $NF }')
short_name_of_deep() { # the last folder's 8.3 name is SSSS~ and three more
    [ "${#1}" -lt 248 ] && [[ $1 == Z:\\*\\SSSS~??? ]]
}
check "the program's folder on PATH by its short name ($deep_path_tail)" short_name_of_deep "$deep_path_tail"
check "the menu came back" wait_menu deep
type_line deep q
tm send-keys -t deep Space
check "the program ends" wait_ended deep

# ---------------------------------------------------------------------------
# The break key at the prompt: Ctrl+C there (Wine reports it as a console
# control event, never as a key).
brk=$work/break
mkdir "$brk"
cp "$shipped" "$brk/GAME.NEW"
start break "$brk"
check "the menu before Ctrl+C" wait_menu break
tm send-keys -t break -l -- "ab"
check "the typed text echoed" wait_row break 24 "${prompt}ab"
tm send-keys -t break C-c
check "the end-of-program notice, its line end scrolling the screen" wait_row break 24 "Hit any key to return to system"
check "*Break* after the typed text" row_is break 23 "${prompt}ab*Break*"
check "no show on the screen" not screen_has break "DOS RULES"
tm send-keys -t break Space
check "a key ends it" wait_ended break
check "with exit status 0" same "$(status_of break)" 0
check "the title Wine's console had (none) is back after the break ($(title break))" same "$(title break)" ""
check "the file untouched" files_same "$brk/GAME.NEW" "$shipped"

# ---------------------------------------------------------------------------
# Piped input and output, no console: plain text lines, the same keys.
pipe=$work/pipe
mkdir "$pipe"
cp "$shipped" "$pipe/GAME.NEW"
(cd "$pipe" && printf 'v\r\nq\r\n\r\n' | env -i PATH=/usr/bin:/bin HOME="$work" "$wine_run" "$prefix" \
    "$prog/gearflip.exe" >"$work/pipe.out" 2>"$work/pipe.err")
check "piped: exit status 0" same "$?" 0
cp "$shipped" "$expect"
poke "$expect" V1=60
check "piped: V toggled" files_same "$pipe/GAME.NEW" "$expect"
check "piped: the menu as text" grep -qF 'ENABLED  : USE Three Point Turn Logic for Wheeled [Vehicles' "$work/pipe.out"
check "piped: the quit screen" grep -qF 'Battle control initiated.' "$work/pipe.out"
check "piped: no escape sequence in the text" not grep -q $'\e' "$work/pipe.out"
check "piped: every line ends in CR LF" crlf_only "$work/pipe.out"

# ---------------------------------------------------------------------------
# The keyboard in the pane, the output into a file: plain text there, and
# what is typed shown in the pane as it is typed.
elsewhere=$work/elsewhere
mkdir "$elsewhere"
cp "$shipped" "$elsewhere/GAME.NEW"
launcher elsewhere "$(printf '%q %q %q >%q' "$wine_run" "$prefix" "$prog/gearflip.exe" "$work/elsewhere.out")"
tm new-session -d -s elsewhere -x 80 -y 25 -c "$elsewhere" "$work/launch-elsewhere"
file_has() { grep -qF -- "$2" "$1" 2>/dev/null; }
check "elsewhere: the menu goes to the file" poll 30 file_has "$work/elsewhere.out" "${prompt% }"
tm send-keys -t elsewhere -l -- "vx"
tm send-keys -t elsewhere BSpace
check "elsewhere: the typing shows in the pane, the erased key rubbed out" wait_row elsewhere 1 "v"
tm send-keys -t elsewhere Enter
cp "$shipped" "$expect"
poke "$expect" V1=60
check "elsewhere: V toggled" poll 30 files_same "$elsewhere/GAME.NEW" "$expect"
type_line elsewhere q
check "elsewhere: the quit screen in the file" poll 30 file_has "$work/elsewhere.out" "Battle control initiated."
tm send-keys -t elsewhere Space
check "elsewhere: the program ends" wait_ended elsewhere
check "elsewhere: with exit status 0" same "$(status_of elsewhere)" 0
check "elsewhere: no escape sequence in the file" not grep -q $'\e' "$work/elsewhere.out"
check "elsewhere: every line ends in CR LF" crlf_only "$work/elsewhere.out"

# ---------------------------------------------------------------------------
# The closing show through waveOut: Wine's ALSA driver let in, with a
# private HOME whose .asoundrc sends ALSA's default output to a file. Wine
# does not pace that device in real time, so what is checked is what was
# played, not when: the player's 16-bit mono samples at its level, the show's
# 450 tone periods of 82.4 samples each (less what the end cuts), and no
# gap between the tones.
sound=$work/sound
mkdir -p "$sound/home" "$sound/game"
cp "$shipped" "$sound/game/GAME.NEW"
cat >"$sound/home/.asoundrc" <<EOF
pcm.!default {
    type file
    slave.pcm "null"
    file "$sound/capture.raw"
    format "raw"
}
EOF
(cd "$sound/game" && printf 'q\r\n\r\n' | env -i PATH=/usr/bin:/bin HOME="$sound/home" WINEDLLOVERRIDES=winepulse.drv=d \
    "$wine_run" "$prefix" "$prog/gearflip.exe" >"$sound/out.txt" 2>&1)
check "with sound: exit status 0" same "$?" 0
check "with sound: the show was played into the capture" exists "$sound/capture.raw"
if [ -e "$sound/capture.raw" ]; then
    # From the first sound to the last: how many samples, the level, and
    # the longest run of silence between.
    read -r count level gap < <(od -An -v -td2 -w2 "$sound/capture.raw" | awk '
        { s[n++] = $1 + 0 }
        END {
            first = -1; last = -1
            for (i = 0; i < n; i++) if (s[i] != 0) { if (first < 0) first = i; last = i }
            peak = 0; run = 0; longest = 0
            for (i = first; i <= last; i++) {
                a = s[i] < 0 ? -s[i] : s[i]
                if (a > peak) peak = a
                if (s[i] == 0) { run++; if (run > longest) longest = run } else run = 0
            }
            print last - first + 1, peak, longest
        }')
    check "with sound: the player's level ($level)" same "$level" 6554
    check "with sound: the show's length in samples ($count)" test "$count" -ge 34900 -a "$count" -le 37100
    check "with sound: no gap between the tones (longest silence $gap samples)" test "$gap" -le 2
fi

summary
