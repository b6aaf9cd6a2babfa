# SPDX-License-Identifier: MIT
# For the suites that run the real program on real files: where the build's
# programs are (the environment may say otherwise), the checks' helpers, the
# sites written by hand (tests/support/patch_sites.sh), and a scratch folder
# holding GAME.NEW as the game ships it.
#
# Sourced by a suite in tests/scripts; sets source_dir, build, gearflip,
# mkdemo and interposer. shipped_scratch NAME then makes $scratch (removed
# at exit) with $scratch/shipped in it, every site at its default byte;
# fresh NAME makes a folder of it holding a copy, all_of names an
# option's sites at one of their bytes.
lib_dir=$(dirname "${BASH_SOURCE[0]}")
source_dir=${GEARFLIP_SOURCE_DIR:-$(cd "$lib_dir/../../.." && pwd)}
build=${GEARFLIP_BUILD_DIR:-$source_dir/build}
gearflip=${GEARFLIP_BINARY:-$build/gearflip}
mkdemo=${GEARFLIP_MKDEMO:-$build/gearflip-mkdemo}
interposer=${GEARFLIP_FAULT_INTERPOSER:-$build/tests/faults/gearflip_faults.so}

. "$lib_dir/checks.sh"
. "$source_dir/tests/support/patch_sites.sh"

for f in "$gearflip" "$mkdemo"; do
    [ -x "$f" ] || { printf 'FAIL: no %s; build first\n' "$f" >&2; exit 1; }
done

shipped_scratch() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/gearflip-$1.XXXXXX") || exit 1
    trap 'rm -rf "$scratch"' EXIT
    "$mkdemo" "$scratch/shipped" || { echo "FAIL: gearflip-mkdemo" >&2; exit 1; }
    for id in ${!pos[*]}; do poke "$scratch/shipped" "$id=${def[$id]}"; done
}

# fresh NAME [ID=BYTE...]: a folder of the scratch holding the shipped
# game, those sites poked; prints its path.
fresh() {
    local dir=$scratch/$1
    shift
    rm -rf "$dir" && mkdir -p "$dir" && cp "$scratch/shipped" "$dir/GAME.NEW"
    [ $# -eq 0 ] || poke "$dir/GAME.NEW" "$@"
    printf '%s\n' "$dir"
}

all_of() { # all_of OWNER on|off: the ID=BYTE words of an option's sites
    local id
    for id in $(sites_of "$1"); do
        if [ "$2" = on ]; then printf '%s=%s ' "$id" "${en[$id]}"; else printf '%s=%s ' "$id" "${def[$id]}"; fi
    done
}
