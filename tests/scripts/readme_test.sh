#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README as a user reads it, in a terminal or installed without the
# source tree: lines that fit 80 columns, no picture, links that lead
# somewhere, the menu as the program draws it, the keys as --help lists
# them, and the release's own version wherever a file name carries one.
set -u

source_dir=${GEARFLIP_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
binary=${GEARFLIP_BINARY:-$source_dir/build/gearflip}
. "$(dirname "$0")/lib/checks.sh"

readme=$source_dir/README.md
export LC_ALL=C.UTF-8

for doc in README.md CHANGELOG.md; do
    wide=$(awk 'length > 80 { printf "%d (%d) ", FNR, length }' "$source_dir/$doc")
    check "every line of $doc fits 80 columns (too wide: ${wide:-none})" test -z "$wide"
done
check "the README shows no picture, which an installed copy could not: $(grep -n '!\[' "$readme")" \
    bash -c '! grep -q "!\[" "$1"' _ "$readme"

# Relative links from the README and the pages it leads to.
for doc in "$readme" "$source_dir"/docs/*.md; do
    dir=$(dirname "$doc")
    while IFS= read -r target; do
        target=${target%%#*}
        [ -n "$target" ] || continue
        check "${doc#"$source_dir"/} links to $target, which exists" test -e "$dir/$target"
    done < <(grep -o '\](\([^)]*\))' "$doc" | sed 's/^](//; s/)$//' | grep -Ev '^(https?|mailto):')
done

# The menu in the README's first code block against the layout the suites
# hold the program to, every option Disabled, 4 players and 12 units; the
# authorship line's wording is the program's own.
block=$(awk '/^```$/ { if (on) exit; on = 1; next } on' "$readme")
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
else
    fail "no gearflip at $binary; build first"
fi

version=$(cmake -DACTION=version -P "$source_dir/cmake/release.cmake")
others=$(grep -oE 'gearflip[-_][0-9]+\.[0-9]+\.[0-9]+' "$readme" | grep -v "[-_]$version\$" | sort -u | tr '\n' ' ')
check "every versioned file name in the README is $version's (others: ${others:-none})" test -z "$others"
check "the README says which version it describes" grep -qF "version $version" "$readme"

summary
