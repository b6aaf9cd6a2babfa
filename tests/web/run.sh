#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The page's suites for ctest: `run.sh site` builds build-web/site (make web's
# preset), `run.sh SUITE` runs tests/web/SUITE_test.mjs in node's test
# runner. A tool a suite needs that is missing skips it (status 77) with
# the reason; nothing is downloaded but npm's packages.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kind=$1
skip() { echo "SKIPPED: $*" >&2; exit 77; }
command -v node >/dev/null || skip "no node"
case $kind in
    site)
        command -v em++ >/dev/null || skip "no em++ (Debian's emscripten)"
        [ -d "$root/platform/web/node_modules/@xterm/xterm" ] || command -v npm >/dev/null ||
            skip "no npm for the page's packages"
        exec make --no-print-directory -C "$root" web
        ;;
    screens)
        /usr/bin/python3 -c 'import pyte' 2>/dev/null || skip "no python3-pyte for the native program's recorder"
        [ -x "${GEARFLIP_NATIVE_BUILD:-$root/build}/tests/terminals/gearflip_vterm_cells" ] || skip "no libvterm reader in the native build"
        ;;
    chromium) [ -x /usr/bin/chromium ] || skip "no /usr/bin/chromium" ;;
    firefox) [ -x /usr/bin/firefox-esr ] || skip "no /usr/bin/firefox-esr" ;;
esac
[ -f "${GEARFLIP_SITE:-$root/build-web/site}/gearflip.wasm" ] || skip "the site is not built (make web)"
[ -d "$root/platform/web/node_modules/@xterm/headless" ] || skip "the page's npm packages are not installed"
exec node --test --test-concurrency=1 "$root/tests/web/${kind}_test.mjs"
