# SPDX-License-Identifier: MIT
# Helpers for driving the installed program inside tmux: one private tmux
# server, one session per scenario, the program run by a small wrapper
# shell that records the terminal's mode before and after it and the
# program's exit status, and polled screen reads under a time limit.
# Sourced by lib/e2e.sh, which sets $work (a scratch folder) first.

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
EOF
}

# The wrapper shell in the pane: the terminal's mode before, the program,
# the mode after and the program's exit status; then it sleeps so the screen
# stays as the program left it. The status comes from the wrapper's own wait,
# never from tmux, which may mark a pane dead before it knows the status.
# Each record is written whole under a temporary name and then renamed, so a
# check that sees the file sees all of it.
write_wrapper() {
    wrapper=$work/run-in-pane
    cat >"$wrapper" <<'EOF'
#!/bin/sh
r=$1
stty -g >"$r/stty.before"
# The program is the wrapper's child, so that the wrapper sees its end and
# records its status. A hang-up of the terminal reaches only the session's
# leader, which is the wrapper: it passes it on, as a login shell passes it
# on to its jobs. The child gets the terminal as its input, and the default
# actions of the signals that a shell ignores in a child it runs this way.
exec 5<&0
sh -c 'echo $$ >"$1/pid.new" && mv "$1/pid.new" "$1/pid" && exec env --default-signal=INT,QUIT "$2"' \
    sh "$r" "$GEARFLIP_INSTALLED" <&5 5<&- &
child=$!
exec 5<&-
trap 'kill -HUP "$child" 2>/dev/null' HUP
while :; do
    wait "$child"
    status=$?
    # A wait cut short by the hang-up: the child is still there to wait for.
    kill -0 "$child" 2>/dev/null || break
done
hung_up=
stty -g >"$r/stty.after" 2>/dev/null || hung_up=1
echo "$status" >"$r/status.new" && mv "$r/status.new" "$r/status"
# No terminal left to show anything on: nothing to wait for.
[ -n "$hung_up" ] && exit 0
exec sleep 3600
EOF
    chmod +x "$wrapper"
}

# tmux_ready_or_skip: the server's configuration and the wrapper written and
# a first session tried; the script ends as skipped (77) when tmux is not
# installed or cannot start here.
tmux_ready_or_skip() {
    if [ -z "$tmux_bin" ]; then
        echo "SKIP: tmux cannot start: tmux is not installed"
        exit 77
    fi
    write_tmux_conf
    write_wrapper
    local err
    if ! err=$(tm new-session -d -s probe -x 80 -y 25 'sleep 30' 2>&1); then
        echo "SKIP: tmux cannot start: ${err:-no reason given}"
        exit 77
    fi
    stop probe
}

# start NAME ROWS DIR [VAR=value...]: a new session running the program in
# DIR under the wrapper; its records go to $results/NAME.
start() {
    local name=$1 rows=$2 dir=$3
    shift 3
    local -a vars=(-e SDL_AUDIODRIVER=dummy -e "GEARFLIP_INSTALLED=$gearflip")
    local kv
    for kv in "$@"; do vars+=(-e "$kv"); done
    mkdir -p "$results/$name"
    tm new-session -d -s "$name" -x 80 -y "$rows" -c "$dir" "${vars[@]}" \
        "$(printf '%q %q' "$wrapper" "$results/$name")"
}

stop() { tm kill-session -t "$1" 2>/dev/null || true; }

screen() { tm capture-pane -p -t "$1"; }
screen_sgr() { tm capture-pane -p -e -t "$1"; }
row() { screen "$1" | sed -n "${2}p"; }
cursor() { tm display -p -t "$1" '#{cursor_x},#{cursor_y}'; }

# The colour digits (or, with "blink", the blink marks) of one row.
colours() { screen_sgr "$1" | awk -f "$lib/cell_colours.awk" | sed -n "${2}p" | cut -f1; }
blinks() { screen_sgr "$1" | awk -f "$lib/cell_colours.awk" | sed -n "${2}p" | cut -f3; }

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
    if poll "${4:-${wait_limit:-15}}" row_is "$1" "$2" "$3"; then return 0; fi
    printf 'timed out waiting for row %s of %s to read:\n  %s\nthe screen:\n' "$2" "$1" "$3" >&2
    screen "$1" | sed 's/^/  |/' >&2
    return 1
}

wait_ended() { # wait_ended NAME: the wrapper has recorded the program's status
    poll "${2:-${wait_limit:-15}}" file_exists "$results/$1/status"
}
