#!/bin/sh
# SPDX-License-Identifier: MIT
# The release tarball: packaging/dist.sh [OUTDIR] writes
# gearflip-VERSION.tar.gz and its .sha256 into OUTDIR (default dist/).
#
# The tarball is `git archive` of the last commit, so what is not committed
# is not in it, plus Debian's changelog written from CHANGELOG.md. Every
# entry carries the commit's time, owner root and fixed modes, and gzip
# leaves out its own time stamp: the same commit gives the same bytes.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$root"

if ! git rev-parse --verify -q HEAD >/dev/null 2>&1; then
    echo "dist: $root is not a git checkout with a commit; a tarball is made from one" >&2
    exit 1
fi
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "dist: note: uncommitted changes are not in the tarball" >&2
fi

version=$(cmake -DACTION=version -P cmake/release.cmake)
name=gearflip-$version
epoch=$(git log -1 --format=%ct HEAD)
work=$(mktemp -d "${TMPDIR:-/tmp}/gearflip-dist.XXXXXX")
trap 'rm -rf "$work"' EXIT

git -c tar.umask=022 archive --format=tar --prefix="$name/" HEAD >"$work/$name.tar"

mkdir -p "$work/add/$name/packaging/debian"
cmake -DACTION=debian-changelog -DOUT="$work/add/$name/packaging/debian/changelog" \
    -DREVISION=1 -DMAINTAINER="$(sed -n 's/^Maintainer: //p' packaging/debian/control)" \
    -P cmake/release.cmake
tar -rf "$work/$name.tar" -C "$work/add" --format=pax --pax-option=delete=atime,delete=ctime \
    --owner=0 --group=0 --numeric-owner --mode=0644 --mtime="@$epoch" \
    "$name/packaging/debian/changelog"

gzip -9n <"$work/$name.tar" >"$work/$name.tar.gz"
mv "$work/$name.tar.gz" "$out/$name.tar.gz"
(cd "$out" && sha256sum "$name.tar.gz" >"$name.tar.gz.sha256")
echo "$out/$name.tar.gz"
