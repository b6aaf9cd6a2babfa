#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release tarball of `make dist`: the same bytes whoever makes it under
# whatever umask, its checksum file, its contents the last commit's plus
# Debian's changelog, every entry stamped with the commit's time, and a
# plain configure of it that leaves warnings as warnings.
set -u

source_dir=${GEARFLIP_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$(dirname "$0")/lib/checks.sh"

if ! command -v git >/dev/null 2>&1 || ! git -C "$source_dir" rev-parse --verify -q HEAD >/dev/null 2>&1; then
    echo "SKIP: not a git checkout with a commit, and a tarball is made from one"
    exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gearflip-dist.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

version=$(cmake -DACTION=version -P "$source_dir/cmake/release.cmake")
name=gearflip-$version
check "the version is CMake's project version (got: $version)" \
    grep -q "^project(gearflip VERSION \${GEARFLIP_RELEASE_VERSION}" "$source_dir/CMakeLists.txt"
(umask 002 && "$source_dir/packaging/dist.sh" "$scratch/one" >"$scratch/one.log" 2>&1) ||
    { cat "$scratch/one.log" >&2; fail "packaging/dist.sh under umask 002"; }
(umask 077 && "$source_dir/packaging/dist.sh" "$scratch/two" >"$scratch/two.log" 2>&1) ||
    { cat "$scratch/two.log" >&2; fail "packaging/dist.sh under umask 077"; }
tarball=$scratch/one/$name.tar.gz
if [ ! -f "$tarball" ]; then
    ls -l "$scratch/one" >&2
    fail "packaging/dist.sh writes $name.tar.gz"
    summary
    exit
fi
check "two tarballs of the same commit are the same bytes" cmp -s "$tarball" "$scratch/two/$name.tar.gz"
check "the checksum file names the tarball and holds its SHA-256" \
    bash -c 'cd "$1" && [ "$(sed "s/^[0-9a-f]\{64\}  //" "$2.sha256")" = "$2" ] && sha256sum -c --quiet "$2.sha256"' \
    _ "$scratch/one" "$name.tar.gz"

epoch=$(git -C "$source_dir" log -1 --format=%ct)
listing=$(tar -tzvf "$tarball" --numeric-owner --full-time 2>&1)
names=$(tar -tzf "$tarball" | grep -v '/$' | sort)
expected=$( (git -C "$source_dir" ls-tree -r --name-only HEAD | sed "s|^|$name/|"
    echo "$name/packaging/debian/changelog") | sort)
check "the tarball holds the commit's files and Debian's changelog, under $name/:
$(diff <(echo "$names") <(echo "$expected"))" test "$names" = "$expected"
check "every entry is owned by 0/0 with mode 0644, 0755 or a folder's 0755:
$(grep -Ev '^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x) 0/0 ' <<<"$listing")" \
    bash -c '! grep -Evq "^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x) 0/0 " <<<"$1"' _ "$listing"
stamp=$(LC_ALL=C date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
check "every entry carries the commit's time, $stamp:
$(grep -v " $stamp " <<<"$listing" | head -n 5)" \
    bash -c '! grep -vq " $2 " <<<"$1"' _ "$listing" "$stamp"

tar -xzf "$tarball" -C "$scratch"
tree=$scratch/$name
check "the tarball's cmake/source-date-epoch holds the commit's time (got: $(cat "$tree/cmake/source-date-epoch"))" \
    test "$(cat "$tree/cmake/source-date-epoch")" = "$epoch"
check "a build of the tarball packs with the commit's time" \
    test "$(cmake -DACTION=source-date-epoch -P "$tree/cmake/release.cmake")" = "$epoch"

# Debian's changelog, read back by dpkg's own parser where it is installed.
changelog=$tree/packaging/debian/changelog
release_day=$(sed -n 's/^## [0-9.]* (\([0-9-]*\))$/\1/p' "$tree/CHANGELOG.md" | head -n1)
if command -v dpkg-parsechangelog >/dev/null 2>&1; then
    parsed() { dpkg-parsechangelog -l "$changelog" -S "$1"; }
    check "Debian's changelog is version $version-1 (got: $(parsed Version))" test "$(parsed Version)" = "$version-1"
    check "Debian's changelog is dated $release_day (got: $(parsed Date))" \
        test "$(parsed Timestamp)" = "$(date -u -d "$release_day" +%s)"
    check "Debian's changelog is signed by packaging/debian/control's maintainer" \
        test "$(parsed Maintainer)" = "$(sed -n 's/^Maintainer: //p' "$tree/packaging/debian/control")"
else
    fail "dpkg-parsechangelog is not installed (dpkg-dev)"
fi
check "no line of Debian's changelog is wider than 80 columns" \
    bash -c '! grep -q ".\{81\}" "$1"' _ "$changelog"

# A distribution configures with its own flags: warnings stay warnings
# unless GEARFLIP_WERROR asks otherwise, as the presets do.
werror_in() { # werror_in BUILD [CMAKE ARGS...] : configure, then count -Werror in the compile commands
    local b=$1
    shift
    cmake -S "$tree" -B "$b" -G Ninja -DGEARFLIP_TESTS=OFF "$@" >"$b.log" 2>&1 || { cat "$b.log" >&2; echo fail; return; }
    grep -c -- '-Werror\( \|"\)' "$b/compile_commands.json"
}
check "a plain configure compiles without -Werror" test "$(werror_in "$scratch/plain")" = 0
check "GEARFLIP_WERROR=ON compiles with -Werror" test "$(werror_in "$scratch/strict" -DGEARFLIP_WERROR=ON)" -gt 0
check "every preset turns GEARFLIP_WERROR on" \
    test "$(grep -c '"GEARFLIP_WERROR": "ON"' "$tree/CMakePresets.json")" = "$(grep -c '"binaryDir"' "$tree/CMakePresets.json")"

summary
