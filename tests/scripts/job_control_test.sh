#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ctrl+Z and fg through a real job-control shell (dash -i) in tmux: the
# terminal's mode while the program is stopped, the whole screen and the
# mode after fg, and keys that still land, at the prompt, in the quit
# screen's key wait, during the closing show and inside the help editor.
# Without job control Ctrl+Z stays a key like any other.
set -u

here=$(cd "$(dirname "$0")" && pwd)
lib=$here/lib
source_dir=${GEARFLIP_SOURCE_DIR:-$(cd "$here/../.." && pwd)}
build=${GEARFLIP_BUILD_DIR:-$source_dir/build}
mkdemo=${GEARFLIP_MKDEMO:-$build/gearflip-mkdemo}
gearflip=${GEARFLIP_BINARY:-$build/gearflip}

. "$lib/checks.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/gearflip-jobs.XXXXXX") || exit 1
. "$lib/tmux_session.sh"
cleanup() {
    tm kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

if ! command -v dash >/dev/null 2>&1; then
    echo "SKIP: needs dash"
    exit 77
fi
tmux_ready_or_skip

prompt='Select Option [F,L,N,2,3,5,6,V,P,M,B,T,C,U,O,E,S,R,A,G,I,D,H,Q]?'
v_off='Disabled : USE Three Point Turn Logic for Wheeled [Vehicles'
v_on='ENABLED  : USE Three Point Turn Logic for Wheeled [Vehicles'
shell_prompt='shell$'

game_dir() { # game_dir NAME: a folder holding a shipped GAME.NEW
    local d=$work/games/$1
    mkdir -p "$d"
    "$mkdemo" "$d/GAME.NEW" || { echo "FAIL: gearflip-mkdemo" >&2; exit 1; }
    printf '%s' "$d"
}
v1() { od -An -tu1 -j 615606 -N1 "$1/GAME.NEW" | tr -d ' '; }

# start_shell NAME DIR [VAR=value...]: an interactive dash as the pane's own
# process, in a clean environment; its records go to $results/NAME.
start_shell() {
    local name=$1 dir=$2
    shift 2
    # dash sets a prompt of its own for root, over one from the environment;
    # the file ENV names is read after that.
    printf "PS1='%s '\n" "$shell_prompt" >"$work/shrc"
    local -a vars=(-e SDL_AUDIODRIVER=dummy -e "ENV=$work/shrc")
    local kv
    for kv in "$@"; do vars+=(-e "$kv"); done
    mkdir -p "$results/$name"
    tm new-session -d -s "$name" -x 80 -y 25 -c "$dir" "${vars[@]}" 'dash -i'
}
last_row() { screen "$1" | sed '/^$/d' | tail -n 1; }
at_shell_prompt() { [ "$(last_row "$1")" = "$shell_prompt" ]; }
run_in_shell() { # run_in_shell NAME COMMAND-LINE: typed at the shell's prompt
    poll 15 at_shell_prompt "$1" || { fail "$1: no shell prompt"; return 1; }
    tm send-keys -t "$1" -l -- "$2"
    tm send-keys -t "$1" Enter
}
pane_tty() { tm display -p -t "$1" '#{pane_tty}'; }
mode_now() { stty -F "$(pane_tty "$1")" -g 2>/dev/null; }
mode_is() { [ "$(mode_now "$1")" = "$(cat "$2")" ]; }
mode_is_not() { [ "$(mode_now "$1")" != "$(cat "$2")" ]; }
raw_now() { # line editing and echo off: the program's mode, not the shell's
    local a
    a=$(stty -F "$(pane_tty "$1")" -a 2>/dev/null | tr ' ;' '\n\n')
    grep -qx -- -icanon <<<"$a" && grep -qx -- -echo <<<"$a"
}
screen_is() { [ "$(screen "$1")" = "$(cat "$2")" ]; }
file_has() { [ -s "$1" ]; }
program_pid() { # the program started by the pane's shell
    ps -o pid= --ppid "$(tm display -p -t "$1" '#{pane_pid}')" | tr -d ' ' | head -n 1
}

# stopped_and_back NAME WHAT: the program has been told to stop; checks the
# mode while stopped and the shell's own view of it, resumes it with fg and
# waits for the screen it had before ($results/NAME/screen) and its mode.
stopped_and_back() {
    local name=$1 what=$2 r=$results/$1
    check "$name: $what: stopped with the terminal's mode as found" poll 15 mode_is "$name" "$r/before"
    check "$name: $what: the shell says so" poll 15 eval 'screen "$name" | grep -q Stopped'
    rm -f "$r/stopped"
    run_in_shell "$name" "stty -g >$(sq "$r/stopped")"
    check "$name: $what: the shell has the mode it gave" poll 15 file_has "$r/stopped"
    check "$name: $what: ...and it is the one found" cmp -s "$r/stopped" "$r/before"
    run_in_shell "$name" fg
    if poll 15 screen_is "$name" "$r/screen"; then
        pass
    else
        fail "$name: $what: after fg the whole screen is back as it was"
        diff <(cat "$r/screen") <(screen "$name") | head -10 >&2
    fi
    check "$name: $what: after fg the terminal is in the program's mode again" poll 15 raw_now "$name"
}

# ---------------------------------------------------------------------------
# 1. At the prompt, with a selection half typed: Ctrl+Z, fg, then Enter.
dir=$(game_dir prompt)
r=$results/prompt
start_shell prompt "$dir"
run_in_shell prompt "stty -g >$(sq "$r/before")"
poll 15 file_has "$r/before"
run_in_shell prompt "$(sq "$gearflip")"
if wait_row prompt 24 "$prompt"; then
    tm send-keys -t prompt -l v
    wait_row prompt 24 "$prompt v"
    screen prompt >"$r/screen"
    tm send-keys -t prompt C-z
    stopped_and_back prompt "Ctrl+Z at the prompt"
    check "prompt: the half-typed selection survived" same "$(row prompt 24)" "$prompt v"
    tm send-keys -t prompt Enter
    check "prompt: the toggle lands after fg" wait_row prompt 9 "$v_on"
    check "prompt: ...in the file" same "$(v1 "$dir")" 60

    # 2. In the quit screen's key wait, stopped from outside.
    type_line prompt q
    if wait_row prompt 3 "Press any key to exit..."; then
        screen prompt >"$r/screen"
        kill -TSTP "$(program_pid prompt)"
        stopped_and_back prompt "kill -TSTP in the key wait"

        # 3. During the closing show: the key starts it, Ctrl+Z stops it.
        # The show lasts most of a second after its text is on the screen.
        tm send-keys -t prompt x
        wait_row prompt 23 "DOS RULES!!!"
        tm send-keys -t prompt C-z
        if poll 15 eval 'screen prompt | grep -q Stopped || at_shell_prompt prompt'; then :; fi
        if screen prompt | grep -q Stopped; then
            check "prompt: stopped during the show with the mode as found" poll 15 mode_is prompt "$r/before"
            run_in_shell prompt fg
            check "prompt: the show's screen is back after fg" wait_row prompt 23 "DOS RULES!!!"
        else
            printf 'note: the show ended before Ctrl+Z reached it; that case was not tried\n' >&2
        fi
        rm -f "$r/status" "$r/after"
        run_in_shell prompt "echo \$? >$(sq "$r/status"); stty -g >$(sq "$r/after")"
        check "prompt: the program ended" poll 15 file_has "$r/after"
        check "prompt: with status 0" same "$(cat "$r/status" 2>/dev/null)" 0
        check "prompt: the terminal's mode is as found" cmp -s "$r/after" "$r/before"
    else
        fail "prompt: no quit screen"
    fi
fi
stop prompt

# ---------------------------------------------------------------------------
# 1b. Keys and Ctrl+Z in one burst, as a paste brings them: the stop comes
#     before the program reads the keys, which the shell then gets. After
#     fg the whole screen is back at once, with no key needed to bring it.
dir=$(game_dir burst)
r=$results/burst
start_shell burst "$dir"
run_in_shell burst "$(sq "$gearflip")"
if wait_row burst 24 "$prompt"; then
    screen burst >"$r/screen"
    tm send-keys -t burst -l $'ab\x1a'
    check "burst: stopped" poll 15 eval 'screen burst | grep -q Stopped'
    # The shell has the two keys at the start of its line: an Enter runs
    # them as a command of their own, before fg.
    tm send-keys -t burst Enter
    check "burst: the keys typed before the stop went to the shell" \
        poll 15 eval 'screen burst | grep -q "ab: not found"'
    run_in_shell burst fg
    if poll 15 screen_is burst "$r/screen"; then
        pass
    else
        fail "burst: after fg the whole screen is back at once"
        diff <(cat "$r/screen") <(screen burst) | head -10 >&2
    fi
    type_line burst v
    check "burst: the program still takes keys" wait_row burst 9 "$v_on"
fi
stop burst

# ---------------------------------------------------------------------------
# 4. Ctrl+Z inside the help editor: the editor and the program stop
#    together, and fg gives the editor its terminal back.
editor=$work/editor
cat >"$editor" <<EOF
#!/bin/sh
echo; echo "editing \$1"
read -r line
echo "\$line" >'$results/help/typed'
EOF
chmod +x "$editor"
dir=$(game_dir help)
printf 'help\n' >"$dir/KRV_TZQ.TXT"
r=$results/help
start_shell help "$dir" VISUAL="$(sq "$editor")"
run_in_shell help "stty -g >$(sq "$r/before")"
poll 15 file_has "$r/before"
run_in_shell help "$(sq "$gearflip")"
if wait_row help 24 "$prompt"; then
    type_line help h
    if poll 15 eval 'screen help | grep -q "editing KRV_TZQ.TXT"'; then
        tm send-keys -t help C-z
        check "help: stopped from the editor with the mode as found" poll 15 mode_is help "$r/before"
        check "help: the shell says so" poll 15 eval 'screen help | grep -q Stopped'
        run_in_shell help fg
        check "help: after fg the editor has the terminal in its mode" poll 15 mode_is help "$r/before"
        tm send-keys -t help -l "typed after fg"
        tm send-keys -t help Enter
        check "help: the editor reads on" poll 15 file_has "$r/typed"
        check "help: ...the line typed after fg" same "$(cat "$r/typed" 2>/dev/null)" "typed after fg"
        check "help: the menu comes back" wait_row help 24 "$prompt"
        type_line help v
        check "help: a toggle lands" wait_row help 9 "$v_on"
    else
        fail "help: the editor did not start"
    fi
    type_line help q
    wait_row help 3 "Press any key to exit..." && tm send-keys -t help x
    check "help: the program ended" poll 15 at_shell_prompt help
fi
stop help

# ---------------------------------------------------------------------------
# 5. No job control (the program is the pane's own process, nothing above
#    it could resume it): Ctrl+Z is a control key that line input ignores.
dir=$(game_dir nojobs)
start nojobs 25 "$dir" exec
if wait_row nojobs 24 "$prompt"; then
    tm send-keys -t nojobs C-z
    tm send-keys -t nojobs -l v
    check "nojobs: Ctrl+Z is no stop and no character" wait_row nojobs 24 "$prompt v"
    tm send-keys -t nojobs Enter
    check "nojobs: the toggle lands" wait_row nojobs 9 "$v_on"
fi
stop nojobs

# ---------------------------------------------------------------------------
# 6. Every tcsetattr cut short by a signal the first time it is tried (the
#    fault interposer fails each odd-numbered call with EINTR): Ctrl+Z must
#    still hand the shell its own mode, and fg give the program its own.
interposer=${GEARFLIP_FAULT_INTERPOSER:-$build/tests/faults/gearflip_faults.so}
if [ -r "$interposer" ]; then
    dir=$(game_dir eintr)
    r=$results/eintr
    preload_env "$interposer"
    start_shell eintr "$dir" "${preload[@]}" GEARFLIP_FAULT_TCSETATTR_EINTR=odd
    run_in_shell eintr "stty -g >$(sq "$r/before")"
    poll 15 file_has "$r/before"
    run_in_shell eintr "$(sq "$gearflip")"
    if wait_row eintr 24 "$prompt"; then
        check "eintr: the program's mode at the start" poll 15 raw_now eintr
        screen eintr >"$r/screen"
        tm send-keys -t eintr C-z
        stopped_and_back eintr "Ctrl+Z with tcsetattr interrupted"
        type_line eintr v
        check "eintr: Enter still selects after fg" wait_row eintr 9 "$v_on"
        type_line eintr q
        wait_row eintr 3 "Press any key to exit..." && tm send-keys -t eintr x
        check "eintr: the program ended" poll 15 at_shell_prompt eintr
        rm -f "$r/after"
        run_in_shell eintr "stty -g >$(sq "$r/after")"
        check "eintr: the shell has its mode back at the end" poll 15 eval "cmp -s $(sq "$r/after") $(sq "$r/before")"
    fi
    stop eintr
else
    printf 'note: no fault interposer at %s; the interrupted tcsetattr was not tried\n' "$interposer" >&2
fi

summary
