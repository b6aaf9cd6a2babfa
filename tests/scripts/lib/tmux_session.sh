# SPDX-License-Identifier: MIT
# Helpers for driving the installed program inside tmux: one private tmux
# server, one session per scenario, the program run by a small wrapper
# shell that records the terminal's mode before and after it, and polled
# screen reads under a time limit. Sourced by e2e_tmux_test.sh, which sets
# $work (a scratch folder) and $gearflip (the installed binary) first.

# The scratch folder has no blanks (mktemp), but the server's environment
# is built from nothing so that no setting of the caller's leaks into a pane.
tmux_bin=$(command -v tmux 2>/dev/null || true)
socket=gearflip-e2e-$$
conf=$work/tmux.conf
results=$work/results
mkdir -p "$results"

tm() {
    env -i PATH="/usr/local/bin:/usr/bin:/bin" HOME="$work" TERM=xterm-256color LANG=C.UTF-8 \
        "$tmux_bin" -L "$socket" -f "$conf" "$@"
}

write_tmux_conf() {
    cat >"$conf" <<EOF
set -g remain-on-exit on
set -g remain-on-exit-format ''
set -g status off
set -g history-limit 100
set -g escape-time 0
set-hook -g pane-died 'run-shell "$tmux_bin -L $socket wait-for -S died-#{session_name}"'
EOF
}

# The wrapper shell in the pane: the terminal's mode before, the program,
# its status, the mode after; then it sleeps so the screen stays as the
# program left it. With "exec" the program replaces the wrapper and is the
# pane's own process, so the pane dies with it.
write_wrapper() {
    wrapper=$work/run-in-pane
    cat >"$wrapper" <<'EOF'
#!/bin/sh
r=$1
stty -g >"$r/stty.before"
if [ "${2-}" = exec ]; then
    echo $$ >"$r/pid"
    exec "$GEARFLIP_INSTALLED"
fi
sh -c 'echo $$ >"$1/pid"; exec "$2"' sh "$r" "$GEARFLIP_INSTALLED"
echo $? >"$r/status"
stty -g >"$r/stty.after"
exec sleep 3600
EOF
    chmod +x "$wrapper"
}

# start NAME ROWS DIR MODE [VAR=value...]: a new session running the program
# in DIR, MODE "wrap" or "exec"; its records go to $results/NAME.
start() {
    local name=$1 rows=$2 dir=$3 mode=$4
    shift 4
    local -a vars=(-e SDL_AUDIODRIVER=dummy -e "GEARFLIP_INSTALLED=$gearflip")
    local kv
    for kv in "$@"; do vars+=(-e "$kv"); done
    mkdir -p "$results/$name"
    tm new-session -d -s "$name" -x 80 -y "$rows" -c "$dir" "${vars[@]}" \
        "$(printf '%q %q %q' "$wrapper" "$results/$name" "$mode")"
}

stop() { tm kill-session -t "$1" 2>/dev/null || true; }

screen() { tm capture-pane -p -t "$1"; }
screen_sgr() { tm capture-pane -p -e -t "$1"; }
row() { screen "$1" | sed -n "${2}p"; }
cursor() { tm display -p -t "$1" '#{cursor_x},#{cursor_y}'; }

# The colour digits (or, with "blink", the blink marks) of one row.
colours() { screen_sgr "$1" | awk -f "$lib/cell_colours.awk" | sed -n "${2}p" | cut -f1; }
blinks() { screen_sgr "$1" | awk -f "$lib/cell_colours.awk" | sed -n "${2}p" | cut -f2; }

type_line() { # type_line NAME TEXT: the text, then Enter
    [ -n "$2" ] && tm send-keys -t "$1" -l -- "$2"
    tm send-keys -t "$1" Enter
}

# poll SECONDS COMMAND...: true as soon as the command is, false after the limit.
poll() {
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    while :; do
        "$@" && return 0
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.05
    done
}

row_is() { [ "$(row "$1" "$2")" = "$3" ]; }
file_exists() { [ -e "$1" ]; }

# wait_row NAME ROW TEXT: polls the screen; on a time-out shows it.
wait_row() {
    if poll "${4:-15}" row_is "$1" "$2" "$3"; then return 0; fi
    printf 'timed out waiting for row %s of %s to read:\n  %s\nthe screen:\n' "$2" "$1" "$3" >&2
    screen "$1" | sed 's/^/  |/' >&2
    return 1
}

wait_ended() { # wait_ended NAME: the wrapper has recorded the program's end
    poll "${2:-15}" file_exists "$results/$1/stty.after"
}

wait_died() { # wait_died NAME: the pane's own process has ended (the hook fired)
    timeout "${2:-15}" "$tmux_bin" -L "$socket" wait-for "died-$1"
}
