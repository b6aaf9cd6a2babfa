# SPDX-License-Identifier: MIT
# The menu as it must read: the one fixture the C++ and shell suites share
# (tests/support/menu_screen.txt: ROW<tab>COLOUR<tab>TEXT, ^ before a hot
# letter, {status}, {players}, {units} in place of the values).
# Sourced by bash scripts with $source_dir set.
declare -a menu_markup
while IFS=$'\t' read -r fixture_row _ fixture_text; do
    case $fixture_row in '#'* | '') continue ;; esac
    menu_markup[fixture_row]=$fixture_text
done <"$source_dir/tests/support/menu_screen.txt"
# menu_text ROW STATUS CURRENT: a row's text with its blanks filled.
menu_text() {
    local t=${menu_markup[$1]}
    t=${t//^/}
    t=${t//\{status\}/$2}
    t=${t//\{players\}/$3}
    t=${t//\{units\}/$3}
    printf '%s' "$t"
}
# shipped_menu_row ROW: a row of the shipped file's menu.
shipped_menu_row() {
    case $1 in
        8) menu_text "$1" Disabled 4 ;;
        22) menu_text "$1" Disabled 12 ;;
        *) menu_text "$1" Disabled '' ;;
    esac
}
