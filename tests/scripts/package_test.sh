#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a user and a distribution's reviewer get it: built
# by CPack from two fresh copies of the source in two folders under two
# umasks and compared byte for byte, checked by lintian, read back with
# dpkg-deb, unpacked into a scratch folder and run from there on a demo
# GAME.NEW, then again with /usr/share/doc gone and with the whole tree
# moved elsewhere. The build tree of the suite is left alone.
set -u

build=${GEARFLIP_BUILD_DIR:-$(cd "$(dirname "$0")/../../build" 2>/dev/null && pwd)}
source_dir=${GEARFLIP_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}

for tool in cpack dpkg-deb cmake ninja lintian; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed, so the package cannot be built and checked" \
            "(tools/install-deps all installs it)"
        exit 77
    fi
done
mkdemo=${GEARFLIP_MKDEMO:-$build/gearflip-mkdemo}
if [ ! -x "$mkdemo" ]; then
    printf 'FAIL: no gearflip-mkdemo at %s; build first\n' "$mkdemo" >&2
    exit 1
fi

. "$(dirname "$0")/lib/checks.sh"
finish() {
    summary
    exit
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gearflip-package.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

# --- two builds, two folders, two umasks -----------------------------------
# The sources as they stand, tracked or new, without build trees.
copy_sources() { # copy_sources DEST
    mkdir -p "$1"
    if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
            tar --null -T - -cf -) | tar -xf - -C "$1"
    else
        (cd "$source_dir" && tar --exclude='./build*' --exclude=./dist -cf - .) | tar -xf - -C "$1"
    fi
}
package_in() { # package_in FOLDER UMASK : configure, build and pack FOLDER/src
    (
        umask "$2"
        cmake -S "$1/src" -B "$1/src/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DGEARFLIP_TESTS=OFF -DGEARFLIP_WERROR=ON &&
            cmake --build "$1/src/build" -j 4 &&
            cpack --config "$1/src/build/CPackConfig.cmake" -B "$1/out"
    ) >"$1.log" 2>&1
}
one=$scratch/one
two="$scratch/a longer folder/two"
copy_sources "$one/src"
copy_sources "$two/src"
package_in "$one" 002 &
first=$!
package_in "$two" 077
second_status=$?
wait "$first"
first_status=$?
for side in "$one:$first_status" "$two:$second_status"; do
    if [ "${side##*:}" -ne 0 ]; then
        cat "${side%:*}.log" >&2
        fail "configure, build and cpack in ${side%:*}"
        finish
    fi
done
debs=("$one"/out/gearflip_*.deb)
others=("$two"/out/gearflip_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ] || [ ! -f "${others[0]}" ]; then
    ls -l "$one/out" "$two/out" >&2
    fail "cpack leaves exactly one gearflip_*.deb"
    finish
fi
deb=${debs[0]}
build=$one/src/build
if ! cmp -s "$deb" "${others[0]}"; then
    diff <(ar tv "$deb"; dpkg-deb -c "$deb") <(ar tv "${others[0]}"; dpkg-deb -c "${others[0]}") >&2
    fail "the packages built under umask 002 in $one and 077 in $two are the same bytes"
fi
check "the package's folders are 0755 and the programs 0755, every other file 0644:
$(dpkg-deb -c "$deb" | awk '{ print $1, $6 }' | grep -Ev '^(drwxr-xr-x \S+/|-rwxr-xr-x \./usr/(games/gearflip|libexec/gearflip/EDIT\.COM)|-rw-r--r-- \S+[^/])$')" \
    bash -c '! dpkg-deb -c "$1" | awk "{ print \$1, \$6 }" |
        grep -Eqv "^(drwxr-xr-x \S+/|-rwxr-xr-x \./usr/(games/gearflip|libexec/gearflip/EDIT\.COM)|-rw-r--r-- \S+[^/])$"' _ "$deb"
check "the ar members are 0644 (got: $(ar tv "$deb" | awk '{ print $1 }' | tr '\n' ' '))" \
    bash -c '! ar tv "$1" | grep -qv "^rw-r--r-- "' _ "$deb"
if git -C "$source_dir" rev-parse --verify -q HEAD >/dev/null 2>&1; then
    check "the time stamp a git checkout packs with is the last commit's" \
        test "$(cmake -DACTION=source-date-epoch -P "$source_dir/cmake/release.cmake")" = \
        "$(git -C "$source_dir" log -1 --format=%ct)"
fi

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
maintainer=$(cache GEARFLIP_PACKAGE_MAINTAINER)

# --- lintian -------------------------------------------------------------------
lintian --fail-on error,warning --display-level '>=warning' "$deb" >"$scratch/lintian.log" 2>&1
status=$?
check "lintian finds no error and no warning (status $status):
$(grep -v 'running with root privileges' "$scratch/lintian.log")" test "$status" -eq 0

# --- control fields ----------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
depends=$(field Depends)
recommends=$(field Recommends)
check "Recommends names libsdl2-2.0-0 (got: $recommends)" \
    grep -Eq '(^|[ ,])libsdl2-2\.0-0([ ,(]|$)' <<<"$recommends"
check "Depends leaves SDL out (got: $depends)" \
    bash -c '! grep -qi sdl <<<"$1"' _ "$depends"
for p in libc6 'libstdc\+\+6' sensible-utils; do
    check "Depends names $p (got: $depends)" grep -Eq "(^|[ ,])$p([ ,(]|\$)" <<<"$depends"
done
check "Maintainer is the configured one, a name and an address (got: $(field Maintainer))" \
    bash -c '[ "$1" = "$2" ] && grep -Eq "^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+>$" <<<"$1"' _ "$(field Maintainer)" "$maintainer"
check "Section is contrib/games (got: $(field Section))" test "$(field Section)" = contrib/games
check "Homepage is packaging/debian's (got: $(field Homepage))" \
    test "$(field Homepage)" = "$(sed -n 's/^Homepage: //p' "$source_dir/packaging/debian/control")"
check "Package is gearflip" test "$(field Package)" = gearflip
check "Version is the project's $version, Debian revision 1 (got: $(field Version))" \
    test "$(field Version)" = "$version-1"
description=$(field Description)
check "Description has a summary line and a long text" \
    test "$(wc -l <<<"$description")" -ge 3
control_description=$(sed -n '/^Description: /,/^[^ ]/p' "$source_dir/packaging/debian/control" |
    grep -v '^[^ D]' | sed 's/^Description: //; s/^ //')
check "Description is packaging/debian/control's:
$(diff <(sed 's/^ //' <<<"$description") <(echo "$control_description"))" \
    test "$(sed 's/^ //' <<<"$description")" = "$control_description"

# --- contents: the same files as cmake --install to /usr -------------------
# A reference install through DESTDIR, the way a distribution stages one.
# The package adds what Debian asks for, keeps the licence text in its
# copyright file instead of LICENSE, names the upstream changelog as Debian
# does, and holds the program in /usr/games, as Debian's games section does.
if ! DESTDIR="$scratch/ref" cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    fail "cmake --install into a staging folder"
fi
doc=usr/share/doc/gearflip
listed=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
expected=$( (cd "$scratch/ref" && find . -type f -o -type l |
    sed 's|^\./||; s|^\(usr/share/man/.*\)$|\1.gz|; s|^usr/bin/|usr/games/|; s|/CHANGELOG\.md$|/changelog.gz|' |
    grep -vx "$doc/LICENSE"
    printf '%s\n' "$doc/copyright" "$doc/changelog.Debian.gz" usr/share/lintian/overrides/gearflip) | sort)
check "the package lists what cmake --install installs (package vs install):
$(diff <(echo "$listed") <(echo "$expected"))" test "$listed" = "$expected"
for f in usr/games/gearflip usr/libexec/gearflip/EDIT.COM usr/share/gearflip/KRV_TZQ.TXT \
    "$doc/README.md" "$doc/copyright" "$doc/changelog.Debian.gz" "$doc/changelog.gz" \
    usr/share/man/man1/gearflip.1.gz; do
    check "the package lists $f" grep -qx "$f" <<<"$listed"
done
check "cmake --install puts LICENSE beside the README" test -f "$scratch/ref/$doc/LICENSE"

x=$scratch/x
mkdir "$x"
if ! dpkg-deb --extract "$deb" "$x"; then
    fail "dpkg-deb --extract"
    finish
fi
check "the packaged EDIT.COM is the one cmake --install writes" \
    cmp -s "$x/usr/libexec/gearflip/EDIT.COM" "$scratch/ref/usr/libexec/gearflip/EDIT.COM"
check "the packaged EDIT.COM is the build tree's: no folder is written into it" \
    cmp -s "$x/usr/libexec/gearflip/EDIT.COM" "$build/libexec/gearflip/EDIT.COM"
check "no build or staging folder leaks into the package" \
    bash -c '! grep -rlF -e "$1" -e "$3" -e _CPack_Packages "$2/usr/libexec" "$2/usr/share"' _ "$scratch" "$x" "$build"
check "EDIT.COM is executable" test -x "$x/usr/libexec/gearflip/EDIT.COM"
check "the help text is shipped as the build made it" \
    cmp -s "$x/usr/share/gearflip/KRV_TZQ.TXT" "$build/share/gearflip/KRV_TZQ.TXT"
check "the README is shipped unchanged" \
    cmp -s "$x/$doc/README.md" "$source_dir/README.md"
# A picture the installed README names must lie where its link leads, or
# be a web address.
while IFS= read -r picture; do
    check "the installed README's picture $picture is in the package" test -f "$x/$doc/$picture"
done < <(grep -o '!\[[^]]*\]([^)]*)' "$x/$doc/README.md" | sed 's/.*](//; s/)$//' | grep -Ev '^https?://')
check "the upstream changelog is CHANGELOG.md" \
    bash -c 'gzip -dc "$1" | cmp -s - "$2"' _ "$x/$doc/changelog.gz" "$source_dir/CHANGELOG.md"
check "the gzipped man page is the source page" \
    bash -c 'gzip -dc "$1" | cmp -s - "$2"' _ "$x/usr/share/man/man1/gearflip.1.gz" "$source_dir/share/gearflip.1"

# --- the licence -------------------------------------------------------------
copyright=$x/$doc/copyright
check "the copyright file is in the machine-readable format" \
    test "$(head -n1 "$copyright" 2>/dev/null)" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
check "LICENSE names the Gearflip developers and a year (got: $holder)" \
    grep -Eqx '[0-9]{4} the Gearflip developers' <<<"$holder"
check "the copyright file covers every file with LICENSE's holder" \
    bash -c 'grep -qx "Files: \*" "$1" && grep -qxF "Copyright: $2" "$1"' _ "$copyright" "$holder"
# The stand-alone License paragraph, its text unindented and " ." as a blank
# line, must be the licence text of LICENSE word for word.
licence_text() { sed -n '/^Copyright (c)/,$p' "$source_dir/LICENSE" | tail -n +2 | sed '/./,$!d'; }
copyright_text() {
    awk '/^License: Expat$/ { n++; if (n == 2) { on = 1; next } } on && /^ / { print } on && !/^ / { on = 0 }' "$copyright" |
        sed 's/^ //; s/^\.$//'
}
check "the copyright file's Expat licence text is LICENSE's" \
    test "$(copyright_text)" = "$(licence_text)"
check "the copyright file names the licence of every file as Expat (MIT)" \
    test "$(grep -c '^License: Expat$' "$copyright")" -eq 2
changelog=$(gzip -dc "$x/$doc/changelog.Debian.gz" 2>/dev/null)
check "the changelog's entry is this version (got: $(head -n1 <<<"$changelog"))" \
    grep -Eq "^gearflip \\($version-1\\) [a-z]+; urgency=" <<<"$changelog"
check "the changelog's entry is signed by the maintainer" \
    grep -Eq "^ -- $(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$maintainer")  [A-Z][a-z]{2}, " <<<"$changelog"
release_day=$(sed -n 's/^## [0-9.]* (\([0-9-]*\))$/\1/p' "$source_dir/CHANGELOG.md" | head -n1)
check "the changelog's entry is dated CHANGELOG.md's release day, $release_day (got: $(tail -n1 <<<"$changelog"))" \
    test "$(tail -n1 <<<"$changelog" | sed 's/^ -- .*  //')" = "$(LC_ALL=C date -u -R -d "$release_day")"
check "the changelog's entry holds CHANGELOG.md's first item" \
    grep -qF "$(sed -n '/^## /,$p' "$source_dir/CHANGELOG.md" | sed -n 's/^- //p' | head -n1 | tr -d '`')" <<<"$changelog"

# --- the hardened binary -------------------------------------------------------
gearflip=$x/usr/games/gearflip
if command -v readelf >/dev/null 2>&1; then
    check "gearflip does not link SDL (it is opened on demand)" \
        bash -c '! readelf -d "$1" | grep -qi "NEEDED.*sdl"' _ "$gearflip"
    dynamic=$(readelf -dW "$gearflip")
    check "gearflip binds every symbol at load (BIND_NOW)" \
        grep -Eq '\(FLAGS\) +BIND_NOW|\(FLAGS_1\) +Flags:.* NOW' <<<"$dynamic"
    check "gearflip is a position-independent executable" \
        bash -c 'readelf -hW "$1" | grep -Eq "Type: +DYN" && grep -Eq "\(FLAGS_1\) +Flags:.* PIE" <<<"$2"' _ "$gearflip" "$dynamic"
    check "gearflip has a read-only relocation segment (RELRO)" \
        bash -c 'readelf -lW "$1" | grep -q GNU_RELRO' _ "$gearflip"
    symbols=$(readelf --dyn-syms -W "$gearflip")
    # Fortification needs optimisation and stays out of sanitiser builds.
    if [ "$(cache GEARFLIP_SANITIZE)" = ON ] || [ "$(cache CMAKE_BUILD_TYPE)" = Debug ]; then
        printf 'note: a sanitiser or Debug build, so not fortified; the _chk check is left out\n' >&2
    else
        check "gearflip calls the fortified _chk functions (got: $(grep -o '__[a-z_]*_chk\b' <<<"$symbols" | sort -u | tr '\n' ' '))" \
            grep -Eq ' __[a-z_]+_chk(@|$)' <<<"$symbols"
    fi
    check "gearflip uses the stack protector" grep -q ' __stack_chk_fail' <<<"$symbols"
else
    fail "readelf is not installed (binutils)"
fi

# --- the unpacked program at work -------------------------------------------
byte_at() { # byte_at FILE POSITION : the byte at a 1-based position, two hex digits
    od -An -tx1 -j "$(($2 - 1))" -N1 "$1" | tr -d ' \n'
}

check "the packaged gearflip --version says $version" \
    test "$("$gearflip" --version 2>&1)" = "gearflip $version"
check "the packaged man page names version $version" \
    bash -c 'gzip -dc "$1" | grep -Eq "^\.TH GEARFLIP 1 \"[^\"]*\" \"Gearflip $2\""' _ \
    "$x/usr/share/man/man1/gearflip.1.gz" "$version"

game=$scratch/game
mkdir "$game"
"$build/gearflip-mkdemo" "$game/GAME.NEW" || fail "gearflip-mkdemo"
check "the demo file starts with V off" test "$(byte_at "$game/GAME.NEW" 615607)" = 75
(cd "$game" && printf 'v\nq\n\n' | SDL_AUDIODRIVER=dummy "$gearflip" >"$scratch/v.out" 2>&1)
status=$?
check "the packaged gearflip exits 0 after V and Q (status $status)" test "$status" -eq 0
check "V1 (position 615607) now holds 0x3C" test "$(byte_at "$game/GAME.NEW" 615607)" = 3c
check "the file keeps its length" test "$(stat -c %s "$game/GAME.NEW")" -eq 1215025
check "the screen's title and the package agree on version ${version%.*}" \
    grep -qF "Gearflip v${version%.*}" "$scratch/v.out"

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
cp "$build/share/gearflip/KRV_TZQ.TXT" "$help_game/"
(cd "$help_game" && printf 'h\nq\n\n' |
    env -u EDITOR -u COMSPEC PATH=/usr/bin:/bin VISUAL="$(sq "$scratch/editor")" SDL_AUDIODRIVER=dummy \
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

# Without a help text beside the game, H shows the installed one in PAGER:
# first with /usr/share/doc removed, as a system may do, then with the whole
# unpacked tree moved to another folder.
cat >"$scratch/pager" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >'$scratch/pager.args'
EOF
chmod +x "$scratch/pager"
no_help=$scratch/no-help
mkdir "$no_help"
"$build/gearflip-mkdemo" "$no_help/GAME.NEW" || fail "gearflip-mkdemo"
help_via_pager() { # help_via_PAGER ROOT : H and Q with the gearflip under ROOT/usr
    rm -f "$scratch/pager.args"
    (cd "$no_help" && printf 'h\nq\n\n' |
        env -u EDITOR -u VISUAL -u COMSPEC PATH=/usr/bin:/bin PAGER="$(sq "$scratch/pager")" SDL_AUDIODRIVER=dummy \
            "$1/usr/games/gearflip" >"$scratch/pager.out" 2>&1)
    status=$?
}

rm -rf "${x:?}/usr/share/doc"
help_via_pager "$x"
check "without /usr/share/doc: gearflip exits 0 after H and Q (status $status)" test "$status" -eq 0
check "without /usr/share/doc: H shows the installed help text (pager got: $(cat "$scratch/pager.args" 2>/dev/null))" \
    test "$(cat "$scratch/pager.args" 2>/dev/null)" = "$(cd "$x/usr/share/gearflip" && pwd -P)/KRV_TZQ.TXT"
check "without /usr/share/doc: no help file is created beside the game" test ! -e "$no_help/KRV_TZQ.TXT"

moved="$scratch/moved/else where"
mkdir -p "$moved"
mv "$x/usr" "$moved/usr"
help_via_pager "$moved"
check "moved: gearflip exits 0 after H and Q (status $status)" test "$status" -eq 0
check "moved: H shows the help text of the moved tree (pager got: $(cat "$scratch/pager.args" 2>/dev/null))" \
    test "$(cat "$scratch/pager.args" 2>/dev/null)" = "$(cd "$moved/usr/share/gearflip" && pwd -P)/KRV_TZQ.TXT"
check "moved: --help names the moved help text" \
    grep -qxF "  $(cd "$moved/usr/share/gearflip" && pwd -P)/KRV_TZQ.TXT" <("$moved/usr/games/gearflip" --help)


# --- make install and make uninstall ----------------------------------------
# Both write the build tree's install manifest, as the end-to-end scenarios'
# installs do: their lock keeps those off until the uninstall is done.
exec 9>"$build/.e2e-install.lock"
flock 9
# After a cmake --install of one's own: the files go, Gearflip's own folders
# too, the prefix's common folders stay.
prefix=$scratch/prefix
mkdir -p "$prefix/bin" "$prefix/share/man/man1"
touch "$prefix/bin/other-program" "$prefix/share/man/man1/other.1"
if cmake --install "$build" --prefix "$prefix" >"$scratch/install2.log" 2>&1; then
    check "cmake --install put gearflip under the prefix" test -x "$prefix/bin/gearflip"
    make -s -C "$source_dir" uninstall INSTALLED_FROM="$build" >"$scratch/uninstall.log" 2>&1
    status=$?
    check "make uninstall succeeds (status $status): $(cat "$scratch/uninstall.log")" test "$status" -eq 0
    left=$(cd "$prefix" && find . -mindepth 1 | sort)
    check "make uninstall leaves only what was there before, and the common folders:
$left" test "$left" = "$(printf '%s\n' ./bin ./bin/other-program ./libexec ./share ./share/doc ./share/man \
        ./share/man/man1 ./share/man/man1/other.1)"
else
    cat "$scratch/install2.log" >&2
    fail "cmake --install into $prefix"
fi

# make install's own way, under prefixes and DESTDIRs with blanks, quotes and
# letters beyond ASCII: what it made goes, what was there stays. Each row:
# PREFIX|DESTDIR|files there before|what is left after, one path a line with
# "," between ("-" for nothing); @ stands for a scratch folder.
while IFS='|' read -r pfx dest before after; do
    t=$scratch/t
    rm -rf "$t"
    mkdir -p "$t"
    if [ -n "$before" ]; then mkdir -p "$t/${before%/*}" && touch "$t/$before"; fi
    pfx=${pfx//@/$t}
    dest=${dest//@/$t}
    [ -z "$dest" ] || mkdir -p "$dest"
    installed=no
    PREFIX=$pfx DESTDIR=$dest "$source_dir/packaging/install.sh" install "$build" >"$scratch/install3.log" 2>&1 &&
        [ -x "$dest$pfx/bin/gearflip" ] && installed=yes
    check "install under [$pfx] [$dest] puts gearflip there: $(tail -n 3 "$scratch/install3.log")" same $installed yes
    make -s -C "$source_dir" uninstall INSTALLED_FROM="$build" >"$scratch/uninstall.log" 2>&1
    status=$?
    check "uninstall from [$pfx] [$dest] succeeds (status $status): $(cat "$scratch/uninstall.log")" \
        test "$status" -eq 0
    left=$(cd "$t" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | paste -sd,)
    [ "$after" = - ] && after=
    check "uninstall from [$pfx] [$dest] leaves only [$after]: [$left]" same "$left" "$after"
done <<'EOF'
@/pre fix|||-
@/it's ü/prefix||it's ü/bin/mine|it's ü,it's ü/bin,it's ü/bin/mine
/usr/local|@/dest dir||dest dir
/opt/g f|@/d "q" é||d "q" é
EOF
exec 9>&-

finish
