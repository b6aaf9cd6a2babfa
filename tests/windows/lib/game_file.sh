# SPDX-License-Identifier: MIT
# The game file as the suites need it: the 50 patch sites as the game build
# has them, a GAME.NEW in the shipped state, and the writes each key makes.
# Sourced by bash scripts.

# The patch sites (sites, pos, def, en, sites_of) and poke.
. "$(dirname "${BASH_SOURCE[0]}")/../../support/patch_sites.sh"
gearflip_length=1215025

# The writes that turn an option's sites on: ID=enabled for each.
enabled_writes() {
    awk -v o="$1" '$2 == o { print $1 "=" $5 }' <<<"$sites"
}

# make_game FILE: random bytes (so that a stray write shows) with every
# site at its shipped byte.
make_game() {
    head -c "$gearflip_length" /dev/urandom >"$1"
    local writes=() id
    while read -r id _; do writes+=("$id=${def[$id]}"); done <<<"$sites"
    poke "$1" "${writes[@]}"
}

# byte_at FILE ID: the byte at a site, in decimal.
byte_at() {
    od -An -tu1 -j $((pos[$2] - 1)) -N1 "$1" | tr -d ' '
}
