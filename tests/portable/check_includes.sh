#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The portable core must build on any system: its files may include each
# other, the C++ standard library and the ISO C headers, and nothing else.
# A system header (unistd.h, termios.h, windows.h, ...) or a platform
# folder's header included from one of them fails the check, directly or
# through another of our headers.
#
# And every include between the engine and the platform runs one way: no
# file under platform/ includes anything of console/ or sound/, and the pure
# parts (all of console/ but the Console itself; the synthesiser and the
# clock player)
# include no platform/ header, not even a seam header, directly or through
# another header. What binds them to a terminal or a device sits above the
# seam and may.
#
# Below both, common/ is the floor of plain shared types: it includes nothing
# of ours outside itself. And nothing of console/ or ui/ reaches the game
# file's rules (patch/), the speaker (sound/) or the commands for scripts
# (app/command_line*, app/script_commands*), which run without a screen:
# directly or through another header.
#
# Usage: check_includes.sh ROOT CXX [FLAG...] -- FILE...
# Each FILE is preprocessed with -H; every header it opens is judged by the
# file that included it.
set -euo pipefail

root=$(realpath "$1")
shift
cd "$root"  # the files may be named relative to it
compiler=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    compiler+=("$1")
    shift
done
[ "${1-}" = "--" ] && shift

# The headers of ISO C that a C++ program may use; signal.h is left out on
# purpose: signal handling is the platform folders' business.
iso_c=" assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h math.h
setjmp.h stdalign.h stdarg.h stdatomic.h stdbool.h stddef.h stdint.h stdio.h stdlib.h stdnoreturn.h
string.h tgmath.h time.h uchar.h wchar.h wctype.h "

ours() { # a file of the portable core
    case $1 in
        "$root"/platform/posix/* | "$root"/platform/windows/* | "$root"/platform/web/*) return 1 ;;
        "$root"/*) return 0 ;;
        *) return 1 ;;
    esac
}

pure() { # a part that knows no terminal and no device
    case $1 in
        "$root"/console/console.h | "$root"/console/console.cpp) return 1 ;;
        "$root"/console/* | "$root"/sound/tone_synth.* | "$root"/sound/sample_time.h | "$root"/sound/clock_player.*)
            return 0 ;;
        *) return 1 ;;
    esac
}

floor() { # common/, which includes nothing of ours but itself
    case $1 in "$root"/common/*) return 0 ;; *) return 1 ;; esac
}

screenless() { # parts that no header of console/ or ui/ may reach
    case $1 in
        "$root"/patch/* | "$root"/sound/* | "$root"/app/command_line* | "$root"/app/script_commands*) return 0 ;;
        *) return 1 ;;
    esac
}

allowed() { # may the portable core include this header?
    local header=$1
    case $header in
        "$root"/platform/posix/* | "$root"/platform/windows/* | "$root"/platform/web/*) return 1 ;;
        "$root"/*) return 0 ;;
        */c++/*) return 0 ;;  # the C++ standard library
    esac
    case $header in */sys/* | */linux/* | */asm/* | */bits/*) return 1 ;; esac
    case $iso_c in *" ${header##*/} "*) return 0 ;; esac
    return 1
}

# One file: prints each offending include, fails when there is one.
check_one() {
    local file trace line dots depth header parent bad=0
    file=$(realpath "$1")
    local -a stack=("$file")
    if ! trace=$("${compiler[@]}" -x c++ -fsyntax-only -H "$file" 2>&1 >/dev/null); then
        printf '%s does not compile on its own:\n%s\n' "${file#"$root"/}" "$trace" >&2
        return 1
    fi
    while IFS= read -r line; do
        dots=${line%% *}
        case $dots in *[!.]* | "") continue ;; esac
        depth=${#dots}
        header=${line#* }
        parent=${stack[$((depth - 1))]}
        stack[depth]=$header
        if ours "$parent" && ! allowed "$header"; then
            printf '%s includes %s\n' "${parent#"$root"/}" "$header" >&2
            bad=1
        fi
        broken=""
        if floor "$file" && ours "$header" && ! floor "$header"; then broken="in the floor"; fi
        case $header in
            "$root"/console/* | "$root"/ui/*) screenless "$file" && broken="which runs without a screen" ;;
            "$root"/platform/*) pure "$file" && broken="a pure part" ;;
        esac
        if [ -n "$broken" ]; then
            printf '%s, %s, includes %s (through %s)\n' "${file#"$root"/}" "$broken" \
                "${header#"$root"/}" "${parent#"$root"/}" >&2
            bad=1
        fi
    done <<<"$trace"
    return "$bad"
}

# The platform's files, both systems', by their include lines: the Windows
# ones do not preprocess here, and a header of the platform that includes
# the engine is found when the header itself is looked at.
upward=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(console|sound)/' platform || true)
if [ -n "$upward" ]; then
    printf 'platform/ includes the engine:\n%s\n' "$upward" >&2
    echo "the seam runs one way: give the platform plain bytes and numbers, and keep the engine above it" >&2
    exit 1
fi

# The files are independent: check them side by side, as many as there are cores.
jobs=$(nproc 2>/dev/null || echo 2)
bad=0
pids=()
for file in "$@"; do
    check_one "$file" &
    pids+=($!)
    if [ "${#pids[@]}" -ge "$jobs" ]; then
        wait "${pids[0]}" || bad=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do wait "$pid" || bad=1; done
if [ "$bad" -ne 0 ]; then
    echo "the portable core includes what it must not: system headers go under platform/posix/ or" \
        "platform/windows/; common/ stays the floor, and the screenless parts below console/ and ui/" >&2
    exit 1
fi
echo "portable core: $# files, no system header; the engine and the platform meet one way;" \
    "common/ is the floor, and patch/, sound/ and the commands for scripts reach no screen"
