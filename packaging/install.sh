#!/bin/sh
# SPDX-License-Identifier: MIT
# `make install` and `make uninstall`:
#
#   packaging/install.sh install BUILD     cmake --install BUILD, under
#                                          $PREFIX if set, below $DESTDIR
#   packaging/install.sh uninstall BUILD   takes it back
#
# CMake lists the files it installs in BUILD/install_manifest.txt but not the
# folders it made for them, so a trial install into a scratch folder first
# tells which of them do not exist yet; they are kept in
# BUILD/install_folders.txt, and the uninstall removes them again once they
# are empty. CMake's manifest leaves DESTDIR out: the install keeps it in
# BUILD/install_destdir for the uninstall. Paths come from the environment and are never split: a prefix
# with blanks, quotes or any letters works.
set -eu

usage() {
    echo "usage: packaging/install.sh install|uninstall BUILD" >&2
    exit 2
}
[ $# -eq 2 ] || usage
verb=$1
build=$2
manifest=$build/install_manifest.txt
folders=$build/install_folders.txt
destdir=${DESTDIR:-}
[ "$verb" = uninstall ] && [ -f "$build/install_destdir" ] && destdir=$(cat "$build/install_destdir")

case $verb in
install)
    set --
    [ -n "${PREFIX:-}" ] && set -- --prefix "$PREFIX"
    trial=$(mktemp -d "${TMPDIR:-/tmp}/gearflip-install.XXXXXX")
    trap 'rm -rf "$trial"' EXIT
    DESTDIR=$trial cmake --install "$build" "$@" >/dev/null
    # Every folder on the way to an installed file, up to the first that is
    # there already. CMake ends the manifest's last line without a line end.
    while IFS= read -r file || [ -n "$file" ]; do
        dir=${file#"$trial"}
        dir=${dir%/*}
        while [ -n "$dir" ] && [ ! -e "$destdir$dir" ]; do
            printf '%s\n' "$destdir$dir"
            dir=${dir%/*}
        done
    done <"$manifest" >"$trial/made"
    cmake --install "$build" "$@"
    printf '%s\n' "$destdir" >"$build/install_destdir"
    # An install over an earlier one keeps the folders that one made.
    [ -f "$folders" ] && cat "$folders" >>"$trial/made"
    LC_ALL=C sort -u "$trial/made" >"$folders"
    ;;
uninstall)
    if [ ! -f "$manifest" ]; then
        echo "make uninstall: no $manifest, so nothing was installed from here" >&2
        exit 1
    fi
    while IFS= read -r file || [ -n "$file" ]; do
        rm -f "$destdir$file"
    done <"$manifest"
    # Gearflip's own folders (the last one named gearflip on a file's way,
    # and those below it), and those the install made; each child sorts
    # after its parent, so in reverse order it is emptied first.
    {
        while IFS= read -r file || [ -n "$file" ]; do
            case $file in */gearflip/*) ;; *) continue ;; esac
            own=${file%/gearflip/*}/gearflip
            dir=${file%/*}
            while [ "${#dir}" -ge "${#own}" ]; do
                printf '%s\n' "$destdir$dir"
                dir=${dir%/*}
            done
        done <"$manifest"
        [ -f "$folders" ] && cat "$folders"
    } | LC_ALL=C sort -ru | while IFS= read -r dir; do
        [ -n "$dir" ] && [ -d "$dir" ] && rmdir --ignore-fail-on-non-empty "$dir"
        :
    done
    rm -f "$folders" "$build/install_destdir"
    ;;
*) usage ;;
esac
