#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The same sources make the same zip: a second build tree of its own, made
# now, at another path and another time, must pack a zip byte for byte the
# same as the one of the build under test. Only the programs and the zip
# are built there.
#
# Usage: same_zip_test.sh SOURCE_DIR ZIP
set -u

source_dir=$1
zip=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/gearflip-same-zip.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The windows preset's settings, without its suites.
if ! cmake -S "$source_dir" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
        -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s -DGEARFLIP_TESTS=OFF >"$work/log" 2>&1 ||
    ! cmake --build "$work/build" -j 4 --target gearflip_zip >>"$work/log" 2>&1; then
    cat "$work/log" >&2
    echo "FAIL: the second build tree did not build" >&2
    exit 1
fi
again=$work/build/$(basename "$zip")
if ! cmp "$zip" "$again"; then
    echo "FAIL: the same sources made another zip" >&2
    zipinfo -v "$zip" >"$work/one.txt" 2>&1
    zipinfo -v "$again" >"$work/two.txt" 2>&1
    diff "$work/one.txt" "$work/two.txt" | head -40 >&2
    for f in gearflip.exe EDIT.COM; do
        cmp "$(dirname "$zip")/$f" "$work/build/$f" >&2 || :
    done
    exit 1
fi
echo "PASS: the same zip from a second build tree ($(wc -c <"$zip") bytes)"
