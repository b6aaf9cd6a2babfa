#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Signals that end the program at the prompt: it dies of the signal, the
# terminal comes back in its normal mode, and the game file is untouched.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/e2e.sh"

# signal, the status a shell reports for a death by it
while read -r sig status; do
    name=at-prompt-$sig
    dir=$(new_game_dir "$name")
    start "$name" 25 "$dir"
    if wait_row "$name" 24 "$prompt"; then
        kill "-$sig" "$(cat "$results/$name/pid")"
        check_ended "$name" "$status"
        check "$name: the file is untouched" cmp -s "$shipped" "$dir/GAME.NEW"
    fi
    stop "$name"
done <<'END'
TERM 143
HUP 129
END

summary
