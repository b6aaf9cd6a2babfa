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
summary() {
    printf '%d passed, %d failed\n' "$passed" "$failed"
    [ "$failed" -eq 0 ]
}
