#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the commands for scripts answer where the file or the streams are not
# what they should be: a closed standard output, a FIFO or a link to a
# device in GAME.NEW's place, a write that fails in the middle of an option
# (the settings made, the option left mixed and the system's own reason),
# and Ctrl+C sent over and over from the first moment of a --set: it ends
# in 130 or in nothing done, never by the signal with part of it done. (A
# signal that lands while the loader still maps the libraries, before any
# code of ours, ends the process by it with nothing done: counted, not
# failed.)
set -u

. "$(dirname "$0")/lib/shipped_game.sh"
preload_env "$interposer"
storms=${GEARFLIP_STORM_RUNS:-100}

shipped_scratch answers
contains() { grep -qF -- "$2" "$1" || { printf 'not in %s: %s\n' "$1" "$2" >&2; cat "$1" >&2; return 1; }; }

# --- a closed standard output ---------------------------------------------
dir=$(fresh closed)
for args in "--status" "--set L=on" "--restore" "--check"; do
    # shellcheck disable=SC2086
    "$gearflip" -C "$dir" $args >&- 2>"$scratch/closed.err"
    rc=$?
    check "$args >&-: status 1 (got $rc)" test $rc -eq 1
    check "$args >&-: says why" contains "$scratch/closed.err" "standard output is closed; nothing was done"
done
check ">&-: nothing written" cmp -s "$dir/GAME.NEW" "$scratch/shipped"
"$gearflip" -C "$dir" --status >/dev/full 2>/dev/null
check "--status >/dev/full: status 1" test $? -eq 1

# --- not a plain file: answered at once, never waited on ------------------
dir=$(fresh fifo)
rm "$dir/GAME.NEW"
mkfifo "$dir/GAME.NEW"
for args in "--status" "--set L=on" "--check"; do
    # shellcheck disable=SC2086
    timeout 20 "$gearflip" -C "$dir" $args >/dev/null 2>"$scratch/fifo.err"
    rc=$?
    check "FIFO, $args: status 1 (got $rc)" test $rc -eq 1
    check "FIFO, $args: not a plain file" contains "$scratch/fifo.err" "GAME.NEW in $dir is not a plain file"
done
dir=$(fresh device)
ln -sf /dev/zero "$dir/GAME.NEW"
timeout 20 "$gearflip" -C "$dir" --set L=on >/dev/null 2>"$scratch/zero.err"
check "a link to /dev/zero: status 1" test $? -eq 1
check "a link to /dev/zero: not a plain file" contains "$scratch/zero.err" "is not a plain file"
check "a link to /dev/zero: not called short" not grep -q "bytes long" "$scratch/zero.err"

# --- a write that fails in the middle of an option ------------------------
if [ -f "$interposer" ]; then
    # L (1 write), then F: its 5th write fails, the 6th write in all.
    while IFS='|' read -r mode reason; do
        dir=$(fresh "mid-$mode")
        env "${preload[@]}" GEARFLIP_FAULT_PWRITE_AT=6 GEARFLIP_FAULT_PWRITE_MODE="$mode" \
            "$gearflip" -C "$dir" --set L=on F=on A=on >"$scratch/mid.out" 2>"$scratch/mid.err"
        rc=$?
        check "$mode in F: status 1 (got $rc)" test $rc -eq 1
        check "$mode in F: the system's reason" contains "$scratch/mid.err" "writing GAME.NEW failed: $reason"
        check "$mode in F: what was made" contains "$scratch/mid.err" "gearflip: made: L=on"
        check "$mode in F: the option left mixed" contains "$scratch/mid.err" \
            "F (ENABLE Capture the Flag Mode for Multiplayer Games with AI Players) is left mixed: 4 bytes of it written"
        check "$mode in F: what was not" contains "$scratch/mid.err" "gearflip: not made: A=on"
    done <<'EOF'
enospc|No space left on device
eio|Input/output error
erofs|Read-only file system
EOF
    # Its first write fails: nothing of the option is written, none mixed.
    dir=$(fresh mid-first)
    env "${preload[@]}" GEARFLIP_FAULT_PWRITE_AT=2 \
        "$gearflip" -C "$dir" --set L=on F=on >/dev/null 2>"$scratch/first.err"
    check "first write of F fails: F is not called mixed" not grep -q "mixed" "$scratch/first.err"
    check "first write of F fails: F is not made" contains "$scratch/first.err" "gearflip: not made: F=on"
fi

# --- Ctrl+C from the first moment -----------------------------------------
# A sender aims SIGINT at the program from before its exec on, every few
# hundred microseconds, until it ends. Each run: 130 with nothing or a
# whole prefix of the settings made, or 0 with all of them; a death by the
# signal only where nothing was done.
storm_bad=0 storm_130=0 storm_0=0 storm_death=0
for n in $(seq 1 "$storms"); do
    dir=$(fresh storm)
    # The storm starts from the moment the exec is made (a close-on-exec
    # pipe reads its end then). The
    # runner tells a death by the signal ("signal") from an exit status.
    # Run n starts it (n mod 40) tenths of a millisecond later: the runs sweep
    # the loader, the start of main and the writes; what is checked holds
    # whenever the storm starts.
    python3 - "$gearflip" "$dir" "$((n % 40))" >"$scratch/storm.rc" <<'EOF'
import os, signal, sys, time
r, w = os.pipe()  # both close-on-exec
pid = os.fork()
if pid == 0:
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    fd = os.open(os.devnull, os.O_RDWR)
    os.dup2(fd, 1); os.dup2(fd, 2)
    os.execv(sys.argv[1], [sys.argv[1], "-C", sys.argv[2], "--set", "L=on", "F=on"])
os.close(w)
os.read(r, 1)
time.sleep(int(sys.argv[3]) / 10000)
done = 0
while True:
    try:
        os.kill(pid, signal.SIGINT)
    except ProcessLookupError:
        break
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
    time.sleep(0.0003)
if not done:
    _, status = os.waitpid(pid, 0)
print("signal" if os.WIFSIGNALED(status) else os.WEXITSTATUS(status))
EOF
    rc=$(cat "$scratch/storm.rc")
    l1=$(od -An -tu1 -j $((pos[L1] - 1)) -N1 "$dir/GAME.NEW" | tr -d ' ')
    f_on=0
    for id in $(sites_of F); do
        [ "$(od -An -tu1 -j $((pos[$id] - 1)) -N1 "$dir/GAME.NEW" | tr -d ' ')" = "${en[$id]}" ] && f_on=$((f_on + 1))
    done
    case $rc in
        0) storm_0=$((storm_0 + 1)); [ "$l1" = "${en[L1]}" ] && [ $f_on -eq 15 ] || storm_bad=$((storm_bad + 1)) ;;
        130) storm_130=$((storm_130 + 1)); [ $f_on -eq 0 ] || [ $f_on -eq 15 ] || storm_bad=$((storm_bad + 1))
             [ $f_on -eq 0 ] || [ "$l1" = "${en[L1]}" ] || storm_bad=$((storm_bad + 1)) ;;
        signal) storm_death=$((storm_death + 1)); cmp -s "$dir/GAME.NEW" "$scratch/shipped" || storm_bad=$((storm_bad + 1)) ;;
        *) storm_bad=$((storm_bad + 1)) ;;
    esac
done
printf 'Ctrl+C storm: %d runs, %d ended 130, %d ended 0, %d by the signal with nothing done, %d wrong\n' \
    "$storms" "$storm_130" "$storm_0" "$storm_death" "$storm_bad"
check "Ctrl+C storm: 130 or nothing done, never part of it" test $storm_bad -eq 0

summary
