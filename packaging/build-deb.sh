#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian package as a distribution builds it: packaging/build-deb.sh
# [OUTDIR] makes the tarball (packaging/dist.sh), unpacks it into a scratch
# folder, copies packaging/debian/ to debian/ there, builds with
# `dpkg-buildpackage -us -uc -b` (the unit and pseudo-terminal suites run
# during the build), and checks the result with lintian: any error or
# warning fails. The packages, the tarball and lintian's report end in
# OUTDIR (default dist/).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)

for tool in dpkg-buildpackage dh lintian git cmake; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "build-deb: $tool is not installed (tools/install-deps all installs it)" >&2
        exit 1
    fi
done

tarball=$("$root/packaging/dist.sh" "$out")
version=$(cmake -DACTION=version -P "$root/cmake/release.cmake")
work=$(mktemp -d "${TMPDIR:-/tmp}/gearflip-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Debian's name for the upstream tarball, beside the unpacked tree.
cp "$tarball" "$work/gearflip_$version.orig.tar.gz"
tar -xzf "$tarball" -C "$work"
tree=$work/gearflip-$version
cp -R "$tree/packaging/debian" "$tree/debian"

jobs=${JOBS:-$(nproc 2>/dev/null || echo 1)}
(cd "$tree" && dpkg-buildpackage -us -uc -b -j"$jobs")

changes=$(ls "$work"/gearflip_"$version"-*_*.changes)
status=0
lintian --fail-on error,warning --display-level '>=warning' "$changes" >"$work/lintian.txt" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.txt" >"$out/lintian.txt" || true
for f in "$work"/*.deb "$work"/*.ddeb "$work"/*.buildinfo "$changes"; do
    [ -e "$f" ] && cp "$f" "$out/"
done
if [ "$status" -ne 0 ]; then
    echo "build-deb: lintian found errors or warnings (status $status):" >&2
    cat "$out/lintian.txt" >&2
    exit 1
fi
echo "build-deb: lintian reports nothing on $(basename "$changes")"
ls "$out"/*.deb
