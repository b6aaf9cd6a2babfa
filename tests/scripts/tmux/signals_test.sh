#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Signals that end the program at the prompt, one or several copies sent
# back to back by the shell: it dies of the signal, the terminal comes back
# in its normal mode, and the game file is untouched.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/e2e.sh"

# signal, the status a shell reports for a death by it, copies sent
while read -r sig status copies; do
    name=at-prompt-$sig-x$copies
    dir=$(new_game_dir "$name")
    start "$name" 25 "$dir"
    if wait_row "$name" 24 "$prompt"; then
        pid=$(cat "$results/$name/pid")
        for _ in $(seq "$copies"); do kill "-$sig" "$pid" 2>/dev/null; done
        check_ended "$name" "$status"
        check "$name: the file is untouched" cmp -s "$shipped" "$dir/GAME.NEW"
    fi
    stop "$name"
done <<'END'
TERM 143 1
HUP 129 1
TERM 143 2
HUP 129 3
USR1 138 1
ALRM 142 2
END

summary
