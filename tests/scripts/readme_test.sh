#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README as a user reads it, in a terminal or installed without the
# source tree: lines that fit 80 columns, the menu's picture first, links
# that lead somewhere, the menu as the program draws it, the keys and the
# exit statuses as --help and real runs give them, the build needs as the
# build lists them, and the release's own version wherever a file name
# carries one.
set -u

source_dir=${GEARFLIP_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
binary=${GEARFLIP_BINARY:-$source_dir/build/gearflip}
. "$(dirname "$0")/lib/checks.sh"

readme=$source_dir/README.md
export LC_ALL=C.UTF-8

for doc in README.md CHANGELOG.md CONTRIBUTING.md; do
    wide=$(awk 'length > 80 { printf "%d (%d) ", FNR, length }' "$source_dir/$doc")
    check "every line of $doc fits 80 columns (too wide: ${wide:-none})" test -z "$wide"
done
first_picture=$(grep -o -m1 '!\[[^]]*\]([^)]*)' "$readme" | sed 's/.*](//; s/)$//')
check "the README opens with the menu's picture (first picture: ${first_picture:-none})" \
    same "$first_picture" docs/images/menu.png
check "the picture comes before any section" \
    test "$(grep -n -m1 '!\[' "$readme" | cut -d: -f1)" -lt "$(grep -n -m1 '^## ' "$readme" | cut -d: -f1)"
check "the picture is installed beside the README (CMake's install of docs/images/menu.png)" \
    grep -q 'install(FILES docs/images/menu.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/images)' \
    "$source_dir/CMakeLists.txt"

# Relative links from the README, CONTRIBUTING.md and the pages they lead to.
for doc in "$readme" "$source_dir/CONTRIBUTING.md" "$source_dir"/docs/*.md; do
    dir=$(dirname "$doc")
    while IFS= read -r target; do
        target=${target%%#*}
        [ -n "$target" ] || continue
        check "${doc#"$source_dir"/} links to $target, which exists" test -e "$dir/$target"
    done < <(grep -o '\](\([^)]*\))' "$doc" | sed 's/^](//; s/)$//' | grep -Ev '^(https?|mailto):')
done

# The menu in the README's code block against the layout the suites
# hold the program to, every option Disabled, 4 players and 12 units; the
# authorship line's wording is the program's own.
# The menu's block is the first whose fence names no language.
block=$(awk '/^```/ { if (on) exit; if (other) { other = 0; next } if ($0 == "```") on = 1; else other = 1; next } on' "$readme")
fixture=$(grep -v '^#' "$source_dir/tests/support/menu_screen.txt" | cut -f3 |
    sed 's/\^//g; s/{status}/Disabled/; s/{players}/4/; s/{units}/12/; s/ *$//')
check "the README's menu is the screen's, row for row (README vs layout):
$(diff <(sed 2d <<<"$block") <(sed 2d <<<"$fixture"))" \
    test "$(sed 2d <<<"$block")" = "$(sed 2d <<<"$fixture")"

if [ -x "$binary" ]; then
    help=$("$binary" --help)
    keys=$(sed -n 's/^  \([A-Z]\( [A-Z]\)\{8,\}\)  .*/\1/p' <<<"$help")
    check "the README's table flips the keys --help lists ($keys)" \
        grep -qF "| $keys | " "$readme"
    for key in 'D' 'H' 'Q' 'Ctrl+C' '2 3 5 6'; do
        check "--help and the README's table both have $key" \
            bash -c 'grep -q "^  $2 " <<<"$1" && grep -qF "| $2 | " "$3"' _ "$help" "$key" "$readme"
    done
    # The digit rule: --help's line and the README's row say the same.
    digits=$(sed -n 's/^  2 3 5 6  *//p' <<<"$help")
    check "--help's digit line is the rule as it works (got: $digits)" \
        same "$digits" "LAN player count; when it is not 4, any of them sets it back to 4"
    check "the README's digit row says what --help says ($digits)" \
        grep -qxF "| 2 3 5 6 | $digits |" "$readme"

    # Exit statuses: the README's list, --help's and real runs agree.
    listed=$(sed -n '/^## Exit statuses/,/^## /p' "$readme" | sed -n 's/^- `\([0-9]*\)`: .*/\1/p' | tr '\n' ' ')
    check "the README lists the exit statuses 0 1 2 130 (lists: $listed)" same "$listed" "0 1 2 130 "
    # --help's list: its heading, then the indented lines under it.
    help_statuses=$(awk 'tolower($0) ~ /^exit status/ { on = 1; next }
        on && /^[^ ]/ { exit }
        on' <<<"$help")
    for status in 0 1 2 130; do
        check "--help names exit status $status: $help_statuses" \
            grep -qE "^ +$status +[a-z]" <<<"$help_statuses"
    done
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/gearflip-readme.XXXXXX") || exit 1
    trap 'rm -rf "$scratch"' EXIT
    "$binary" --no-such-option >/dev/null 2>&1
    got=$?
    check "a usage error exits with 2 (got $got), as the README says" \
        bash -c '[ "$1" = 2 ] && grep -q "^- \`2\`: usage error" "$2"' _ "$got" "$readme"
    "$binary" -C "$scratch" --status >/dev/null 2>&1
    got=$?
    check "a missing GAME.NEW exits with 1 (got $got), as the README says" \
        bash -c '[ "$1" = 1 ] && grep -q "^- \`1\`: refused: the file" "$2"' _ "$got" "$readme"
else
    fail "no gearflip at $binary; build first"
fi

# The build needs: the README's apt line names the packages tools/install-deps
# installs for the program, and the package of every pkg-config module
# CMake requires, as dpkg says who owns its .pc file.
needs=$(sed -n '/^## Build and install needs/,/^## /p' "$readme" |
    sed -n '/^sudo apt install/,/[^\\]$/p' | tr -d '\\' | tr -s ' \n' '\n\n' |
    grep -v -e '^sudo$' -e '^apt$' -e '^install$' -e '^$' | sort -u)
program_set=$(sed -n 's/^PROGRAM="\(.*\)"$/\1/p' "$source_dir/tools/install-deps" | tr ' ' '\n' | sort -u)
check "the README's build needs are tools/install-deps' program set (README vs set):
$(diff <(echo "$needs") <(echo "$program_set"))" test -n "$needs" -a "$needs" = "$program_set"
modules=$(sed -n 's/.*pkg_check_modules([A-Z0-9_]* REQUIRED[A-Z_ ]* \([a-z0-9-]*\)).*/\1/p' \
    "$source_dir/CMakeLists.txt")
check "CMake requires pkg-config modules (found: $modules)" test -n "$modules"
for module in $modules; do
    pc=$(pkg-config --variable=pcfiledir "$module" 2>/dev/null)/$module.pc
    owner=$(dpkg -S "$pc" 2>/dev/null | sed -n '1s/:.*//p')
    check "the README names $owner, whose $pc CMake requires" \
        grep -qx "${owner:-no package owns $pc}" <<<"$needs"
done

version=$(cmake -DACTION=version -P "$source_dir/cmake/release.cmake")
others=$(grep -oE 'gearflip[-_][0-9]+\.[0-9]+\.[0-9]+' "$readme" | grep -v "[-_]$version\$" | sort -u | tr '\n' ' ')
check "every versioned file name in the README is $version's (others: ${others:-none})" test -z "$others"
check "the README says which version it describes" grep -qF "version $version" "$readme"

summary
