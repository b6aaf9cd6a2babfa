#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a user gets it: built by CPack from the build tree,
# read back with dpkg-deb, unpacked into a scratch folder and run from there
# on a demo GAME.NEW.
set -u

build=${GEARFLIP_BUILD_DIR:-$(cd "$(dirname "$0")/../../build" 2>/dev/null && pwd)}
source_dir=${GEARFLIP_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}

for tool in cpack dpkg-deb cmake; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
if [ ! -f "$build/CPackConfig.cmake" ] || [ ! -x "$build/gearflip-mkdemo" ]; then
    printf 'FAIL: no CPackConfig.cmake or gearflip-mkdemo in %s; build first\n' "$build" >&2
    exit 1
fi

. "$(dirname "$0")/lib/checks.sh"
finish() {
    summary
    exit
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gearflip-package.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    fail "cpack builds the package"
    finish
fi
debs=("$scratch"/out/gearflip_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    ls -l "$scratch/out" >&2
    fail "cpack leaves exactly one gearflip_*.deb"
    finish
fi
deb=${debs[0]}

# --- control fields ----------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
depends=$(field Depends)
recommends=$(field Recommends)
check "Recommends names libsdl2-2.0-0 (got: $recommends)" \
    grep -Eq '(^|[ ,])libsdl2-2\.0-0([ ,(]|$)' <<<"$recommends"
check "Depends leaves SDL out (got: $depends)" \
    bash -c '! grep -qi sdl <<<"$1"' _ "$depends"
check "Depends names libc6 (got: $depends)" grep -Eq '(^|[ ,])libc6([ ,(]|$)' <<<"$depends"
check "Depends names libstdc++6 (got: $depends)" grep -Eq '(^|[ ,])libstdc\+\+6([ ,(]|$)' <<<"$depends"
check "Maintainer is the project's" test "$(field Maintainer)" = "Gearflip developers"
check "Section is games or utils" grep -Eqx 'games|utils' <<<"$(field Section)"
check "Package is gearflip" test "$(field Package)" = gearflip
description=$(field Description)
check "Description has a summary line and a long text" \
    test "$(wc -l <<<"$description")" -ge 3

# --- contents: the same files as cmake --install to /usr -------------------
# A reference install through DESTDIR, the way a distribution stages one.
if ! DESTDIR="$scratch/ref" cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    fail "cmake --install into a staging folder"
fi
listed=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
expected=$(cd "$scratch/ref" && find . -type f -o -type l | sed 's|^\./||; s|^\(usr/share/man/.*\)$|\1.gz|' | sort)
check "the package lists what cmake --install installs (package vs install):
$(diff <(echo "$listed") <(echo "$expected"))" test "$listed" = "$expected"
for f in usr/bin/gearflip usr/libexec/gearflip/EDIT.COM usr/share/doc/gearflip/README.md \
    usr/share/doc/gearflip/KRV_TZQ.TXT usr/share/man/man1/gearflip.1.gz; do
    check "the package lists $f" grep -qx "$f" <<<"$listed"
done

x=$scratch/x
mkdir "$x"
if ! dpkg-deb --extract "$deb" "$x"; then
    fail "dpkg-deb --extract"
    finish
fi
check "the packaged EDIT.COM is the one cmake --install writes for /usr" \
    cmp -s "$x/usr/libexec/gearflip/EDIT.COM" "$scratch/ref/usr/libexec/gearflip/EDIT.COM"
check "EDIT.COM names /usr/share/doc/gearflip as its help folder" \
    grep -qx "doc_dir='/usr/share/doc/gearflip'" "$x/usr/libexec/gearflip/EDIT.COM"
check "no staging folder leaks into the package" \
    bash -c '! grep -rlF -e "$1" -e _CPack_Packages "$2/usr/libexec" "$2/usr/share"' _ "$scratch" "$x"
check "EDIT.COM is executable" test -x "$x/usr/libexec/gearflip/EDIT.COM"
check "the help text is shipped unchanged" \
    cmp -s "$x/usr/share/doc/gearflip/KRV_TZQ.TXT" "$source_dir/share/KRV_TZQ.TXT"
check "the README is shipped unchanged" \
    cmp -s "$x/usr/share/doc/gearflip/README.md" "$source_dir/README.md"
check "the gzipped man page is the source page" \
    bash -c 'gzip -dc "$1" | cmp -s - "$2"' _ "$x/usr/share/man/man1/gearflip.1.gz" "$source_dir/share/gearflip.1"
if command -v readelf >/dev/null 2>&1; then
    check "gearflip does not link SDL (it is opened on demand)" \
        bash -c '! readelf -d "$1" | grep -qi "NEEDED.*sdl"' _ "$x/usr/bin/gearflip"
fi

# --- the unpacked program at work -------------------------------------------
gearflip=$x/usr/bin/gearflip
byte_at() { # byte_at FILE POSITION : the byte at a 1-based position, two hex digits
    od -An -tx1 -j "$(($2 - 1))" -N1 "$1" | tr -d ' \n'
}

game=$scratch/game
mkdir "$game"
"$build/gearflip-mkdemo" "$game/GAME.NEW" || fail "gearflip-mkdemo"
check "the demo file starts with V off" test "$(byte_at "$game/GAME.NEW" 615607)" = 75
(cd "$game" && printf 'v\nq\n\n' | SDL_AUDIODRIVER=dummy "$gearflip" >"$scratch/v.out" 2>&1)
status=$?
check "the packaged gearflip exits 0 after V and Q (status $status)" test "$status" -eq 0
check "V1 (position 615607) now holds 0x3C" test "$(byte_at "$game/GAME.NEW" 615607)" = 3c
check "the file keeps its length" test "$(stat -c %s "$game/GAME.NEW")" -eq 1215025

# The help key finds EDIT.COM only through <exe dir>/../libexec/gearflip of
# the unpacked tree: PATH holds nothing else that could answer, and an
# editor that records how it was started stands in for the user's.
cat >"$scratch/editor" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >'$scratch/editor.args'
printf '%s\n' "\$PATH" >'$scratch/editor.path'
EOF
chmod +x "$scratch/editor"
help_game=$scratch/help-game
mkdir "$help_game"
"$build/gearflip-mkdemo" "$help_game/GAME.NEW" || fail "gearflip-mkdemo"
cp "$source_dir/share/KRV_TZQ.TXT" "$help_game/"
(cd "$help_game" && printf 'h\nq\n\n' |
    env -u EDITOR PATH=/usr/bin:/bin VISUAL="$scratch/editor" SDL_AUDIODRIVER=dummy \
        "$gearflip" >"$scratch/h.out" 2>&1)
status=$?
check "gearflip exits 0 after H and Q (status $status)" test "$status" -eq 0
check "the unpacked EDIT.COM ran the editor on KRV_TZQ.TXT" \
    test "$(cat "$scratch/editor.args" 2>/dev/null)" = KRV_TZQ.TXT
helpers=$(cd "$x/usr/libexec/gearflip" && pwd -P)
check "the helper folder on PATH is the unpacked one (PATH: $(cat "$scratch/editor.path" 2>/dev/null))" \
    grep -q ":$helpers\$" "$scratch/editor.path"
check "the help launch did not end on the error screen" \
    bash -c '! grep -q "not found" "$1"' _ "$scratch/h.out"

finish
