#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real binary's command line: --help, --version and refused arguments
# are answered in a terminal of their own, under strace, beside a GAME.NEW
# that must stay untouched, and again in an empty folder that must stay
# empty. Nothing may reach the screen but the answer.
set -u

source_dir=${GEARFLIP_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${GEARFLIP_BUILD_DIR:-$source_dir/build}
gearflip=${GEARFLIP_BINARY:-$build/gearflip}
mkdemo=${GEARFLIP_MKDEMO:-$build/gearflip-mkdemo}

. "$(dirname "$0")/lib/checks.sh"

for f in "$gearflip" "$mkdemo"; do
    [ -x "$f" ] || { printf 'FAIL: no %s; build first\n' "$f" >&2; exit 1; }
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt" 2>/dev/null)
[ -n "$version" ] || { printf 'FAIL: no project version in %s/CMakeCache.txt\n' "$build" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gearflip-cmdline.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
game=$scratch/game
mkdir "$game"
"$mkdemo" "$game/GAME.NEW" || { echo "FAIL: gearflip-mkdemo" >&2; exit 1; }
cp "$game/GAME.NEW" "$scratch/shipped"
touch -d '2001-02-03 04:05:06' "$game/GAME.NEW"
stamp() { stat -c '%s %Y %a' "$1"; }
before=$(stamp "$game/GAME.NEW")

have_strace=no
if command -v strace >/dev/null 2>&1 && strace -o /dev/null true 2>/dev/null; then
    have_strace=yes
else
    printf 'note: strace cannot run here, the system-call checks are left out\n' >&2
fi
have_script=no
command -v script >/dev/null 2>&1 && have_script=yes
[ $have_script = yes ] || printf 'note: no script(1), the answers go to a file, not a terminal\n' >&2

# answer DIR ARG... : runs gearflip with these arguments in DIR, with a
# pseudo-terminal as its standard input and output where script(1) is there;
# sets $rc and fills $scratch/out (line ends as written), $scratch/err and,
# with strace, $scratch/trace.
answer() {
    local dir=$1
    shift
    local -a cmd=("$gearflip" "$@")
    # LeakSanitizer cannot run under ptrace; a sanitiser build runs without it.
    [ $have_strace = yes ] && cmd=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
        strace -f -qq -o "$scratch/trace" "${cmd[@]}")
    rm -f "$scratch/trace"
    if [ $have_script = yes ]; then
        local line
        line="cd $(printf '%q' "$dir") && exec $(printf '%q ' "${cmd[@]}") 2>$(printf '%q' "$scratch/err")"
        script -qec "$line" /dev/null </dev/null >"$scratch/tty"
        rc=$?
        # The terminal turns each line end into CR LF.
        sed 's/\r$//' "$scratch/tty" >"$scratch/out"
    else
        (cd "$dir" && exec "${cmd[@]}") </dev/null >"$scratch/out" 2>"$scratch/err"
        rc=$?
    fi
}

# Nothing but the answer: no system call names the game file (the exec
# and the writes of the answer may mention it), the terminal is never asked about or set,
# no thread starts, no escape byte is written.
untouched() { # untouched WHAT
    if [ $have_strace = yes ]; then
        check "$1: no system call names GAME.NEW but the exec and the writes" \
            bash -c '! grep -Ev "^[0-9]+ +(execve|write)\(" "$1" | grep -q GAME.NEW' _ "$scratch/trace"
        check "$1: no ioctl on the terminal" bash -c '! grep -Eq "^[0-9]+ +ioctl\([012]," "$1"' _ "$scratch/trace"
        check "$1: no thread or child starts" bash -c '! grep -Eq "^[0-9]+ +(clone|clone3|fork|vfork)\(" "$1"' _ "$scratch/trace"
        check "$1: no audio library is loaded" bash -c '! grep -qi "sdl" "$1"' _ "$scratch/trace"
    fi
    check "$1: no escape byte on the screen" bash -c '! grep -q "$(printf "\033")" "$1"' _ "$scratch/tty"
    check "$1: GAME.NEW keeps its bytes" cmp -s "$game/GAME.NEW" "$scratch/shipped"
    check "$1: GAME.NEW keeps its time and mode" same "$(stamp "$game/GAME.NEW")" "$before"
}
[ $have_script = yes ] || : >"$scratch/tty"

help_text=$(cd "$build" && pwd -P)/share/gearflip/KRV_TZQ.TXT

answer "$game" --help
check "--help: status 0 (got $rc)" test "$rc" -eq 0
check "--help: starts with the usage" same "$(head -n1 "$scratch/out")" "Usage: gearflip [-C DIR]"
check "--help: names GAME.NEW in the current directory" grep -q 'GAME.NEW in the current directory' "$scratch/out"
check "--help: names the help text it found beside the program ($help_text)" grep -qxF "  $help_text" "$scratch/out"
check "--help: nothing on stderr" test ! -s "$scratch/err"
untouched "--help"

answer "$game" --version
check "--version: status 0 (got $rc)" test "$rc" -eq 0
check "--version: one line, the project's version $version" same "$(cat "$scratch/out")" "gearflip $version"
check "--version: nothing on stderr" test ! -s "$scratch/err"
untouched "--version"

usage='usage: gearflip [-C DIR] [--status | --set KEY=on|off... | --restore | --check] [--json]
       gearflip --help | --version'

# Each row: a name for the case | the arguments, blank-separated ("" is an
# empty argument).
while IFS='|' read -r name args; do
    eval "set -- $args"
    answer "$game" "$@"
    check "$name: status 2 (got $rc)" test "$rc" -eq 2
    check "$name: nothing on stdout" test ! -s "$scratch/out"
    check "$name: what is wrong, then the usage, on stderr" \
        same "$(sed 1d "$scratch/err")" "$usage"
    check "$name: the first line says what is wrong" grep -q '^gearflip: ' "$scratch/err"
    untouched "$name"
done <<'EOF'
an unknown option|-x
a file name|GAME.NEW
an empty argument|""
both options|--help --version
an option twice|--help --help
an option with a value|--help=all
EOF

# In an empty folder nothing may appear.
empty=$scratch/empty
mkdir "$empty"
for args in --help --version -h; do
    answer "$empty" $args
    check "$args in an empty folder: nothing is created there" same "$(ls -A "$empty")" ""
done

# The same version wherever a user reads it.
check "the man page names version $version" \
    grep -Eq "^\\.TH GEARFLIP 1 \"[^\"]*\" \"Gearflip $version\"" "$source_dir/share/gearflip.1"

summary
