#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# GAME.NEW shared: two and three programs at once on the same option, on the
# S/R pair, on the player group and on different options, each write slowed
# by the fault interposer so that their actions overlap; then the file cut
# short, renamed over and removed after each write of an action. Every run
# must end with every option whole (all of its sites on or all off, both
# pairs ones the menu writes), with the settings of every run that exited 0
# in the file unless another run changed that option, and never with a
# file longer than it was found or an exit 0 after a setting that did not
# land. The sites' bytes come from tests/support/patch_sites.sh, written by
# hand. GEARFLIP_RACE_RUNS sets the runs per race (a few by default; a few
# hundred for the long mode).
set -u

. "$(dirname "$0")/lib/shipped_game.sh"
preload_env "$interposer"
runs=${GEARFLIP_RACE_RUNS:-4}
delay_us=${GEARFLIP_RACE_DELAY_US:-3000}

[ -f "$interposer" ] || { printf 'note: no fault interposer, nothing to race\n' >&2; exit 77; }

shipped_scratch race
export GEARFLIP_SITES=$sites

# state FILE: each option as the file holds it, one "KEY=VALUE" per word:
# on, off, mixed (sites of both states, or a pair the menu never writes),
# or for players the count. Read from the sites by hand, not by the program.
state() {
    python3 - "$1" <<'EOF'
import os, sys
data = open(sys.argv[1], "rb").read()
rows = [l.split() for l in os.environ["GEARFLIP_SITES"].splitlines() if l.strip()]
at = lambda pos: data[pos - 1] if pos <= len(data) else None
out = {}
groups = {}
for sid, owner, pos, d, e in rows:
    groups.setdefault(owner, []).append((sid, at(int(pos)), int(d), None if e == "-" else int(e)))
for owner, sites in groups.items():
    if owner == "#":
        pair = (sites[0][1], sites[1][1])
        out["players"] = "4" if pair == (117, 6) else str(pair[1]) if pair[0] == 60 and pair[1] in (2, 3, 5, 6) else "mixed"
    elif owner == "&":
        pair = (sites[0][1], sites[1][1])
        s, r = {(117, 8): ("off", "off"), (60, 8): ("on", "off"), (60, 2): ("off", "on"),
                (60, 10): ("on", "on")}.get(pair, ("mixed", "mixed"))
        out["S"], out["R"] = s, r
    else:
        kinds = {"on" if b == e else "off" if b == d else "mixed" for _, b, d, e in sites}
        out[owner] = kinds.pop() if len(kinds) == 1 else "mixed"
print(" ".join(f"{k}={v}" for k, v in sorted(out.items())))
EOF
}


# What a setting word asks the file to hold: "F=on" stays "F=on",
# "players=3" stays, --restore asks nothing of any one option.
wanted() {
    local w k
    for w in "$@"; do
        case $w in
            --restore) ;;
            players=*) printf '%s\n' "$w" ;;
            *) k=${w%%=*}; printf '%s=%s\n' "${k^^}" "${w#*=}" ;;
        esac
    done
}

race_failures=0
# race NAME "BYTES BEFORE" "ARGS A" "ARGS B" ["ARGS C"]: the runs at once,
# slowed; each run's words are either --restore or --set's settings.
race() {
    local name=$1 before=$2
    shift 2
    local n k final word key value ok bad=0
    for n in $(seq 1 "$runs"); do
        local dir
        # shellcheck disable=SC2086
        dir=$(fresh "race" $before)
        local pids=()
        k=0
        for args in "$@"; do
            # shellcheck disable=SC2086
            env "${preload[@]}" GEARFLIP_FAULT_PWRITE_DELAY_US=$delay_us \
                "$gearflip" -C "$dir" $( [ "$args" = --restore ] && echo --restore || echo --set $args ) \
                >"$scratch/out.$k" 2>"$scratch/err.$k" &
            pids+=($!)
            k=$((k + 1))
        done
        local codes=()
        for k in "${!pids[@]}"; do
            wait "${pids[$k]}"
            codes+=($?)
        done
        final=$(state "$dir/GAME.NEW")
        ok=yes
        case " $final " in *=mixed*) ok=no; echo "$name run $n: an option left mixed: $final" >&2 ;; esac
        # Each setting of a run that exited 0 holds, unless another run
        # that exited 0 names the same option (or restores everything).
        k=0
        for args in "$@"; do
            if [ "${codes[$k]}" -eq 0 ] && [ "$args" != --restore ]; then
                for word in $(wanted $args); do
                    key=${word%%=*}
                    local other=no j=0
                    for b in "$@"; do
                        if [ $j -ne $k ] && [ "${codes[$j]}" -eq 0 ]; then
                            [ "$b" = --restore ] && other=yes
                            for w2 in $(wanted $b); do [ "${w2%%=*}" = "$key" ] && other=yes; done
                        fi
                        j=$((j + 1))
                    done
                    if [ $other = no ]; then
                        case " $final " in *" $word "*) ;; *) ok=no; echo "$name run $n: $word exited 0 but the file holds $final" >&2 ;; esac
                    else
                        # Then it holds one of the values asked for by a run that exited 0.
                        local seen=no j=0
                        for b in "$@"; do
                            if [ "${codes[$j]}" -eq 0 ]; then
                                if [ "$b" = --restore ]; then
                                    case " $final " in *" $key=off "* | *" $key=4 "*) seen=yes ;; esac
                                fi
                                for w2 in $(wanted $b); do case " $final " in *" $w2 "*) seen=yes ;; esac; done
                            fi
                            j=$((j + 1))
                        done
                        [ $seen = yes ] || { ok=no; echo "$name run $n: $key holds what no run asked for: $final" >&2; }
                    fi
                done
            fi
            k=$((k + 1))
        done
        for k in "${!codes[@]}"; do
            [ "${codes[$k]}" -le 1 ] || { ok=no; echo "$name run $n: run $k ended with ${codes[$k]}" >&2; }
        done
        [ $ok = yes ] || bad=$((bad + 1))
    done
    printf 'race %-34s %d of %d runs wrong\n' "$name:" "$bad" "$runs"
    race_failures=$((race_failures + bad))
    check "$name: every run whole, every exit 0 in the file" test "$bad" -eq 0
}

# --- two and three at once ---------------------------------------------------
race "F on against F off" "$(all_of F on | cut -d' ' -f1-7)" "F=on" "F=off"
race "F on against F off, from off" "" "F=on" "F=off"
race "S on against R on" "" "S=on" "R=on"
race "S off against R off" "SR1=60 SR2=10" "S=off" "R=off"
race "players 4 against players 3" "LAN1=60 LAN2=5" "players=4" "players=3"
race "different options, three runs" "" "V=on A=on" "L=on G=on" "players=6 I=on"
race "F on against restore" "" "F=on A=on" "--restore"
race "S, R and players, three runs" "SR1=60 SR2=10" "S=off" "R=off players=2"

# --- the file changed under an action, after each of its writes -----------
# cut: truncate -s 600000; renamed: a copy moved over it; removed: rm.
# Never a file longer than after the cut, never exit 0 with a setting
# that is not in the file at the name.
changed_under() { # changed_under KIND ARGS WRITES
    local kind=$1 args=$2 writes=$3 n bad=0 grown=0 lies=0 code size
    local command
    case $kind in
        cut) command='truncate -s 600000 GAME.NEW' ;;
        renamed) command='cp GAME.NEW GAME.TMP && mv GAME.TMP GAME.NEW' ;;
        removed) command='rm GAME.NEW' ;;
    esac
    for n in $(seq 1 "$writes"); do
        local dir
        dir=$(fresh "changed")
        if [ "$args" = --restore ]; then poke "$dir/GAME.NEW" $(for o in F A G I V; do all_of $o on; done); fi
        # shellcheck disable=SC2046,SC2086
        (cd "$dir" && env "${preload[@]}" GEARFLIP_FAULT_RUN_AFTER=$n GEARFLIP_FAULT_RUN="$command" \
            "$gearflip" $( [ "$args" = --restore ] && echo --restore || echo --set $args ) \
            >"$scratch/changed.out" 2>"$scratch/changed.err")
        code=$?
        if [ -e "$dir/GAME.NEW" ]; then
            size=$(stat -c %s "$dir/GAME.NEW")
            local most=1215025
            [ $kind = cut ] && most=600000
            [ "$size" -le $most ] || { grown=$((grown + 1)); echo "$kind after write $n of $args: $size bytes" >&2; }
        fi
        if [ $code -eq 0 ]; then
            local final word
            final=$( [ -e "$dir/GAME.NEW" ] && state "$dir/GAME.NEW")
            if [ "$args" = --restore ]; then
                case " $final " in *=on* | *=mixed* | "  ") lies=$((lies + 1)); echo "$kind after write $n: restore exited 0, file $final" >&2 ;; esac
            else
                for word in $(wanted $args); do
                    case " $final " in *" $word "*) ;; *) lies=$((lies + 1)); echo "$kind after write $n: $word exited 0, file $final" >&2 ;; esac
                done
            fi
        fi
    done
    printf 'changed %-8s %-22s %d of %d grown, %d exit 0 untrue\n' "$kind" "${args:0:22}" "$grown" "$writes" "$lies"
    check "$kind after each write of $args: never grown" test $grown -eq 0
    check "$kind after each write of $args: no exit 0 after a setting that did not land" test $lies -eq 0
}
for kind in cut renamed removed; do
    changed_under $kind "F=on A=on L=on" 23
    changed_under $kind --restore 50
done

summary
