# SPDX-License-Identifier: MIT
# Counting checks shared by the shell suites. Each suite ends with `summary`,
# which prints "N passed, N failed" and fails when anything did.
passed=0
failed=0
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    failed=$((failed + 1))
}
pass() { passed=$((passed + 1)); }
not() { ! "$@"; }
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then pass; else fail "$what"; fi
}
same() { [ "$1" = "$2" ]; }
# A signal sent to a live process that waits in the kernel, held back by
# its mask: pending, and blocked, as /proc tells it.
signal_held() { # signal_held PID SIGNAL-NUMBER
    local pending=0 blocked=0 field value
    while read -r field value; do
        case $field in
            State:) [ "${value#Z}" = "$value" ] || return 1 ;;
            SigPnd: | ShdPnd:) pending=$((pending | 0x$value)) ;;
            SigBlk:) blocked=0x$value ;;
        esac
    done <"/proc/$1/status" 2>/dev/null || return 1
    local bit=$((1 << ($2 - 1)))
    [ $((pending & bit)) -ne 0 ] && [ $((blocked & bit)) -ne 0 ]
}
# sq TEXT: TEXT as one word for a shell's command line, whatever it holds.
sq() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
# preload_env LIBRARY [FIRST]: the settings that preload LIBRARY, after
# FIRST if given, into the array `preload`. LD_PRELOAD splits its list at
# blanks as well as colons, so it names the library alone and
# LD_LIBRARY_PATH, split at colons only, gives its folder: a build tree
# under a folder with blanks works too.
preload_env() {
    preload=("LD_PRELOAD=${2:+$2:}${1##*/}" "LD_LIBRARY_PATH=${1%/*}")
}
summary() {
    printf '%d passed, %d failed\n' "$passed" "$failed"
    [ "$failed" -eq 0 ]
}
