#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The commands for scripts as a shell script meets them: the JSON read by a
# JSON parser, a second --set that writes nothing (strace), usage errors
# that open nothing, a kill -9 between any two writes of a long --set, an
# ending signal held until an action's writes are whole, failed writes
# reported as failures, hostile folder names, and a loop over three
# folders as a new user would write it. The sites' bytes come from the
# record written by hand in tests/support/patch_sites.sh, never the program.
set -u

. "$(dirname "$0")/lib/shipped_game.sh"

preload_env "$interposer"

shipped_scratch script

byte_at() { od -An -tu1 -j $((pos[$2] - 1)) -N1 "$1" | tr -d ' '; }
# with FILE ID=BYTE...: a copy of the shipped game with those bytes.
with() {
    local out=$1
    shift
    cp "$scratch/shipped" "$out"
    [ $# -eq 0 ] || poke "$out" "$@"
}
poll() { # poll SECONDS COMMAND...: until the command succeeds; a bound against a hang
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.05
    done
}

have_strace=no
if command -v strace >/dev/null 2>&1 && strace -o /dev/null true 2>/dev/null; then
    have_strace=yes
else
    printf 'note: strace cannot run here, the system-call checks are left out\n' >&2
fi
no_asan_leaks=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")

# --- JSON, read by a JSON parser -------------------------------------------
dir=$(fresh json)
"$gearflip" -C "$dir" --set L=on players=5 R=on I=on >/dev/null
"$gearflip" -C "$dir" --status --json >"$scratch/status.json"
check "--status --json: status 0" test $? -eq 0
check "--status --json: one object with the stable fields and the file's states" python3 - "$scratch/status.json" "$dir" <<'EOF'
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    d = json.load(f)
assert list(d) == ["format", "folder", "file", "options", "counts"], list(d)
assert d["format"] == 1 and d["file"] == "GAME.NEW"
assert d["folder"]["given"] == sys.argv[2] and d["folder"]["resolved"] == sys.argv[2], d["folder"]
keys = [o["key"] for o in d["options"]]
assert keys == ["F", "L", "N", "players", "V", "P", "M", "B", "T", "C", "U", "O", "E", "S", "R", "A", "G", "I"], keys
for o in d["options"]:
    assert set(o) == {"key", "status", "text"}, o
on = {o["key"] for o in d["options"] if o["status"] == "enabled"}
assert on == {"L", "players", "R", "I"}, on
assert all(o["status"] == "disabled" for o in d["options"] if o["key"] not in on)
assert d["counts"] == {"player-count": 5, "unit-count": 50}, d["counts"]
s = next(o for o in d["options"] if o["key"] == "S")
assert s["text"] == 'DISABLE Mouse Map Scrolling Over "Options" and "Sidebar" Tabs', s["text"]
EOF
poke "$dir/GAME.NEW" I1=13 LAN2=4 SR2=0
"$gearflip" -C "$dir" --status --json >"$scratch/unknown.json"
check "--status --json: unknown options and values read as unknown and null" python3 - "$scratch/unknown.json" <<'EOF'
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    d = json.load(f)
unknown = {o["key"] for o in d["options"] if o["status"] == "unknown"}
assert unknown == {"players", "S", "R", "I"}, unknown
assert d["counts"] == {"player-count": None, "unit-count": None}, d["counts"]
EOF
"$gearflip" -C "$dir" --restore --json >"$scratch/restored.json"
check "--restore --json: every option disabled, 4 players, 12 units" python3 - "$scratch/restored.json" <<'EOF'
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    d = json.load(f)
assert all(o["status"] == "disabled" for o in d["options"])
assert d["counts"] == {"player-count": 4, "unit-count": 12} and d["format"] == 1
EOF
check "--restore: the shipped file again" cmp -s "$dir/GAME.NEW" "$scratch/shipped"
# The folder as given, each -C from the one before, and as resolved.
(cd "$scratch" && "$gearflip" -C json -C . --status --json) >"$scratch/given.json"
check "--status --json: the folder given and resolved" python3 - "$scratch/given.json" "$dir" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert d["folder"] == {"given": "json/.", "resolved": sys.argv[2]}, d["folder"]
EOF
# --check --json: the same head, then its own verdict; exit 1 on a foreign byte.
poke "$dir/GAME.NEW" V1=97
"$gearflip" -C "$dir" --check --json >"$scratch/check.json"
check "--check --json: status 1 on a foreign byte" test $? -eq 1
check "--check --json: format, folder, file, then the sites and options" python3 - "$scratch/check.json" "$dir" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert list(d)[:3] == ["format", "folder", "file"] and d["format"] == 1, list(d)
assert d["folder"]["resolved"] == sys.argv[2] and d["accepted"] is True and d["length"] == 1215025
assert d["sites"] == {"known": 49, "total": 50} and d["another-build"] is False, d["sites"]
v = next(o for o in d["options"] if o["key"] == "V")
assert v["verdict"] == "foreign" and v["foreign"] == [{"site": "V1", "byte": 97}], v
assert all(o["verdict"] == "whole" for o in d["options"] if o["key"] != "V")
EOF
rm "$dir/GAME.NEW"
"$gearflip" -C "$dir" --check --json >"$scratch/refused.json" 2>/dev/null
check "--check --json: status 1 on a missing file" test $? -eq 1
check "--check --json: a refusal is an object too" python3 - "$scratch/refused.json" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert d["format"] == 1 and d["accepted"] is False and d["refusal"].startswith("no GAME.NEW"), d
EOF

# --- a second --set writes nothing -----------------------------------------
if [ $have_strace = yes ]; then
    dir=$(fresh twice)
    settings=(players=6 L=on F=on S=on)
    "${no_asan_leaks[@]}" strace -qq -e trace=pwrite64,fdatasync -o "$scratch/first" \
        "$gearflip" -C "$dir" --set "${settings[@]}" >/dev/null
    check "--set: status 0 under strace" test $? -eq 0
    # LAN1 (LAN2 holds 6 already), L1, the 15 sites of F, SR1 (S on keeps
    # SR2 at 8): only the bytes that differ.
    check "--set: the first run writes 18 bytes" same "$(grep -c '^pwrite64(' "$scratch/first")" 18
    check "--set: one flush per option" same "$(grep -c '^fdatasync(' "$scratch/first")" 4
    check "--set: each option's writes end with their flush before the next" same \
        "$(sed -E 's/^(pwrite64|fdatasync).*/\1/' "$scratch/first" | uniq -c | awk '{printf "%s%s ", $1, $2}')" \
        "1pwrite64 1fdatasync 1pwrite64 1fdatasync 15pwrite64 1fdatasync 1pwrite64 1fdatasync "
    cp "$dir/GAME.NEW" "$scratch/after-first"
    "${no_asan_leaks[@]}" strace -qq -e trace=pwrite64,fdatasync,write -o "$scratch/second" \
        "$gearflip" -C "$dir" --set "${settings[@]}" >"$scratch/second.out"
    check "--set again: status 0" test $? -eq 0
    check "--set again: no pwrite and no flush" bash -c '! grep -Eq "^(pwrite64|fdatasync)\(" "$1"' _ "$scratch/second"
    check "--set again: the file as it was" cmp -s "$dir/GAME.NEW" "$scratch/after-first"
    check "--set again: the status shows the settings" \
        grep -Eq '^players +enabled' "$scratch/second.out"

    # A usage error opens nothing, not even in a folder with no game.
    mkdir -p "$scratch/empty"
    for args in "--set X=on" "--set L=maybe" "--set players=4 players=6" "--status --bogus" "--json"; do
        # shellcheck disable=SC2086
        "${no_asan_leaks[@]}" strace -f -qq -o "$scratch/usage" "$gearflip" -C "$scratch/empty" $args \
            >"$scratch/usage.out" 2>"$scratch/usage.err"
        rc=$?
        check "$args: status 2 (got $rc)" test $rc -eq 2
        check "$args: nothing on stdout" test ! -s "$scratch/usage.out"
        check "$args: no system call names GAME.NEW or the folder" \
            bash -c '! grep -Ev "^[0-9]+ +execve\(" "$1" | grep -Eq "GAME.NEW|/empty"' _ "$scratch/usage"
    done
fi

# --- a kill -9 between any two writes --------------------------------------
# Between two writes of a --set, whatever the moment, every site holds a
# byte the menu writes there and both shared pairs a pair it writes: the
# pair going back to its shipped bytes writes its second site first.
valid_sites() { # valid_sites FILE
    local id b lan1 lan2 sr1 sr2
    for id in ${!pos[*]}; do
        b=$(byte_at "$1" "$id")
        case $id in
            LAN2) lan2=$b; [[ $b =~ ^(2|3|5|6)$ ]] || { echo "$id=$b" >&2; return 1; } ;;
            SR2) sr2=$b; [[ $b =~ ^(2|8|10)$ ]] || { echo "$id=$b" >&2; return 1; } ;;
            *) [ "$b" = "${def[$id]}" ] || [ "$b" = "${en[$id]}" ] || { echo "$id=$b" >&2; return 1; } ;;
        esac
        [ "$id" = LAN1 ] && lan1=$b
        [ "$id" = SR1 ] && sr1=$b
    done
    [[ "$lan1 $lan2" =~ ^(60 [2356]|117 6)$ ]] || { echo "players ($lan1, $lan2)" >&2; return 1; }
    [[ "$sr1 $sr2" =~ ^(60 (2|8|10)|117 8)$ ]] || { echo "S/R ($sr1, $sr2)" >&2; return 1; }
}
only_sites_differ() { # the length and every byte but the sites' as shipped
    [ "$(stat -c %s "$1")" = "$(stat -c %s "$scratch/shipped")" ] || return 1
    local offsets
    offsets=$(cmp -l "$1" "$scratch/shipped" | awk '{print $1}')
    local o id found
    for o in $offsets; do
        found=no
        for id in ${!pos[*]}; do [ "${pos[$id]}" = "$o" ] && found=yes && break; done
        [ $found = yes ] || { echo "offset $o" >&2; return 1; }
    done
}

if [ -f "$interposer" ]; then
    # name | bytes before | the settings | how many writes they make
    while IFS='|' read -r name before settings writes; do
        for n in $(seq 1 "$writes"); do
            dir=$(fresh "kill-$name-$n")
            # shellcheck disable=SC2086
            [ -z "$before" ] || poke "$dir/GAME.NEW" $before
            rm -f "$scratch/reached" "$scratch/go"
            mkfifo "$scratch/reached" "$scratch/go"
            exec 3<>"$scratch/reached" 4<>"$scratch/go"
            # shellcheck disable=SC2086
            env "${preload[@]}" GEARFLIP_FAULT_PAUSE_AFTER=$n \
                GEARFLIP_FAULT_PAUSE_REACHED="$scratch/reached" GEARFLIP_FAULT_PAUSE_GO="$scratch/go" \
                "$gearflip" -C "$dir" --set $settings >/dev/null 2>&1 &
            pid=$!
            made=
            read -r -t 30 -u 3 made
            kill -KILL $pid 2>/dev/null
            wait $pid 2>/dev/null
            exec 3>&- 4>&-
            check "$name: held after write $n of $writes" same "$made" "$n"
            check "$name: killed after write $n, every site valid" valid_sites "$dir/GAME.NEW"
            check "$name: killed after write $n, nothing but sites changed" only_sites_differ "$dir/GAME.NEW"
            rm -rf "$dir"
        done
    done <<EOF
on|LAN1=60 LAN2=5|players=6 R=on S=on F=on A=on|26
back|LAN1=60 LAN2=5 SR1=60 SR2=10 $(all_of G on)|players=4 S=off R=off G=off|17
EOF

    # An ending signal in the middle of an action waits for its last write
    # and its flush, then ends the program as the signal says.
    dir=$(fresh term)
    rm -f "$scratch/reached" "$scratch/go" "$scratch/term.log"
    mkfifo "$scratch/reached" "$scratch/go"
    exec 3<>"$scratch/reached" 4<>"$scratch/go"
    env "${preload[@]}" GEARFLIP_FAULT_PAUSE_AFTER=5 GEARFLIP_FAULT_LOG="$scratch/term.log" \
        GEARFLIP_FAULT_PAUSE_REACHED="$scratch/reached" GEARFLIP_FAULT_PAUSE_GO="$scratch/go" \
        "$gearflip" -C "$dir" --set F=on L=on >/dev/null 2>&1 &
    pid=$!
    made=
    read -r -t 30 -u 3 made
    check "SIGTERM: held after write 5 of F" same "$made" 5
    kill -TERM $pid
    check "SIGTERM: held while the writes are under way" signal_held $pid 15
    echo go >&4
    wait $pid
    rc=$?
    exec 3>&- 4>&-
    check "SIGTERM: the program ends of it, status 143 (got $rc)" test $rc -eq 143
    with "$scratch/f-on" $(all_of F on)
    check "SIGTERM: all of F was written" cmp -s "$dir/GAME.NEW" "$scratch/f-on"
    check "SIGTERM: its flush was made before the end" grep -q '^fdatasync ' "$scratch/term.log"

    # Ctrl+C in the middle of an action lets it finish and stops before the
    # next setting, with a status that says the run was cut short.
    dir=$(fresh int)
    rm -f "$scratch/reached" "$scratch/go" "$scratch/int.log"
    mkfifo "$scratch/reached" "$scratch/go"
    exec 3<>"$scratch/reached" 4<>"$scratch/go"
    env "${preload[@]}" GEARFLIP_FAULT_PAUSE_AFTER=5 GEARFLIP_FAULT_LOG="$scratch/int.log" \
        GEARFLIP_FAULT_PAUSE_REACHED="$scratch/reached" GEARFLIP_FAULT_PAUSE_GO="$scratch/go" \
        "$gearflip" -C "$dir" --set F=on L=on >"$scratch/int.out" 2>"$scratch/int.err" &
    pid=$!
    made=
    read -r -t 30 -u 3 made
    check "SIGINT: held after write 5 of F" same "$made" 5
    kill -INT $pid
    check "SIGINT: held while the writes are under way" signal_held $pid 2
    echo go >&4
    wait $pid
    rc=$?
    exec 3>&- 4>&-
    check "SIGINT: status 130 (got $rc)" test $rc -eq 130
    check "SIGINT: all of F was written, and L not" cmp -s "$dir/GAME.NEW" "$scratch/f-on"
    check "SIGINT: the message names where it stopped" \
        same "$(cat "$scratch/int.err")" "gearflip: interrupted before L; the settings before it are made"
    check "SIGINT: no status printed" test ! -s "$scratch/int.out"

    # A write or a flush that fails is a failure, never a success.
    for fault in GEARFLIP_FAULT_PWRITE_AT=3 GEARFLIP_FAULT_FDATASYNC=1; do
        dir=$(fresh "fault")
        env "${preload[@]}" "$fault" "$gearflip" -C "$dir" --set F=on >"$scratch/fault.out" 2>"$scratch/fault.err"
        rc=$?
        check "$fault: status 1 (got $rc)" test $rc -eq 1
        check "$fault: no status on stdout" test ! -s "$scratch/fault.out"
        check "$fault: the failure on stderr" grep -q '^gearflip: writing GAME.NEW failed: ' "$scratch/fault.err"
    done
else
    printf 'note: no fault interposer, the kill tests are left out\n' >&2
fi

# --- folder names are outside text ------------------------------------------
hostile=$scratch/$'\e]0;owned\a\e[2J'
mkdir -p "$hostile"
"$gearflip" -C "$hostile" --status >"$scratch/hostile.out" 2>"$scratch/hostile.err"
check "a hostile folder: status 1" test $? -eq 1
check "a hostile folder: named in the message" grep -q 'no GAME.NEW in .*?\]0;owned??\[2J' "$scratch/hostile.err"
check "a hostile folder: no control byte reaches the terminal" \
    bash -c '! LC_ALL=C grep -q "[[:cntrl:]]" <(tr -d "\n" <"$1")' _ "$scratch/hostile.err"
"$gearflip" -C "$hostile/nowhere" --status 2>"$scratch/hostile.err"
check "a hostile -C: status 1" test $? -eq 1
check "a hostile -C: no control byte in the message" \
    bash -c '! LC_ALL=C grep -q "[[:cntrl:]]" <(tr -d "\n" <"$1")' _ "$scratch/hostile.err"

# --- as a new user would try it ----------------------------------------------
# Three game folders set up for a LAN evening by one loop, checked from
# inside each folder without -C.
(
    cd "$scratch" || exit 1
    mkdir -p lan && cd lan || exit 1
    for d in alpha "bravo two" charlie; do mkdir -p "$d" && cp "$scratch/shipped" "$d/GAME.NEW"; done
    for d in alpha "bravo two" charlie; do gearflip() { "$gearflip" "$@"; }
        gearflip -C "$d" --set players=6 L=on >/dev/null || exit 1
    done
) 
check "the loop over three folders: every --set succeeded" test $? -eq 0
with "$scratch/lan-expected" LAN1=60 LAN2=6 L1=235
for d in alpha "bravo two" charlie; do
    out=$(cd "$scratch/lan/$d" && "$gearflip" --status)
    check "$d: --status shows players enabled" grep -Eq '^players +enabled ' <<<"$out"
    check "$d: --status shows 6 players" grep -qx 'player-count 6' <<<"$out"
    check "$d: --status shows L enabled" grep -Eq '^L +enabled +DISABLE Human Players Check' <<<"$out"
    check "$d: exactly those bytes changed" cmp -s "$scratch/lan/$d/GAME.NEW" "$scratch/lan-expected"
done

summary
