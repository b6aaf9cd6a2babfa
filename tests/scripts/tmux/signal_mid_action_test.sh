#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A signal that lands while an action's writes are under way, and a terminal
# closed under it: the fault interposer holds the program right after its
# second write of the game file until the signal has come, so it provably
# arrives between two writes. The action must still be written whole.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/e2e.sh"

interposer=${GEARFLIP_FAULT_INTERPOSER:-$build/tests/faults/gearflip_faults.so}
if [ ! -r "$interposer" ]; then
    echo "SKIP: no fault interposer at $interposer"
    exit 77
fi
# A sanitized program needs its sanitizer runtime first among the preloads.
asan=$(ldd "$gearflip" 2>/dev/null | awk '/libasan/ { print $3 }')
preload_env "$interposer" "$asan"

# with_all FILE OWNER: the shipped image with all of OWNER's sites on.
with_all() {
    cp "$shipped" "$1"
    # shellcheck disable=SC2046
    poke "$1" $(writes_of "$2" on)
}

# held NAME: the FIFOs of the interposer's pause, opened on fds 3 and 4 for
# reading and writing, so that no open on either side blocks.
held() {
    local d=$results/$1
    mkdir -p "$d"
    mkfifo "$d/reached" "$d/go"
    exec 3<>"$d/reached" 4<>"$d/go"
}
release() { exec 3>&- 4>&-; }

gone() { ! kill -0 "$1" 2>/dev/null; }

# key, owner, how the signal comes: a kill of SIGTERM, or the pane closed
while read -r key owner how; do
    name=$how-during-$owner
    dir=$(new_game_dir "$name")
    log=$results/$name.log
    held "$name"
    start "$name" 25 "$dir" "${preload[@]}" GEARFLIP_FAULT_LOG="$log" \
        GEARFLIP_FAULT_PAUSE_AFTER=2 GEARFLIP_FAULT_PAUSE_REACHED="$results/$name/reached" \
        GEARFLIP_FAULT_PAUSE_GO="$results/$name/go"
    if wait_row "$name" 24 "$prompt"; then
        pid=$(cat "$results/$name/pid")
        type_line "$name" "$key"
        made=
        read -r -t 20 -u 3 made
        check "$name: held after the second write of $owner" same "$made" 2
        check "$name: two writes made when the signal is sent" same "$(grep -c '^pwrite ' "$log")" 2
        case $how in
            term) signo=15 && kill -TERM "$pid" ;;
            hangup) signo=1 && tm kill-pane -t "$name" ;;
        esac
        check "$name: the signal waits while the writes are under way" poll 15 signal_held "$pid" "$signo"
        echo go >&4
        case $how in
            term) check_ended "$name" 143 ;;
            hangup)
                check "$name: closing the pane ends the program" poll 15 gone "$pid"
                check "$name: of SIGHUP" wait_ended "$name"
                check "$name: status 129" same "$(cat "$results/$name/status" 2>/dev/null)" 129 ;;
        esac
        with_all "$work/with-$owner.img" "$owner"
        check "$name: all of $owner was written" cmp -s "$work/with-$owner.img" "$dir/GAME.NEW"
        check "$name: every write of $owner made, and flushed once" \
            same "$(grep -c '^pwrite ' "$log") $(grep -c '^fdatasync ' "$log")" \
            "$(sites_of "$owner" | wc -l) 1"
    fi
    release
    stop "$name"
done <<'END'
F F term
g G hangup
END

summary
