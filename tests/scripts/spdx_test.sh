#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every tracked source, script and build file names its licence in its first
# line, or in its second after a shebang, as a comment in its own syntax.
# Data, pictures and documents are left out, and so is CMakePresets.json:
# JSON has no comments.
set -u

source_dir=${GEARFLIP_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$(dirname "$0")/lib/checks.sh"

if ! command -v git >/dev/null 2>&1 || ! git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "SKIP: not a git checkout, so there is no list of tracked files"
    exit 77
fi

# comment_of FILE : the comment leader of a file that must carry the line, or
# nothing for a file that need not.
comment_of() {
    case $1 in
        *.cpp | *.h) echo '//' ;;
        CMakeLists.txt | */CMakeLists.txt | *.cmake | Makefile | *.sh | *.awk) echo '#' ;;
        *)
            # Any other file that starts with a shebang is a script.
            if [ "$(head -c 2 "$source_dir/$1")" = '#!' ]; then echo '#'; fi
            ;;
    esac
}

checked=0
while IFS= read -r -d '' file; do
    [ -f "$source_dir/$file" ] || continue
    leader=$(comment_of "$file")
    [ -n "$leader" ] || continue
    checked=$((checked + 1))
    want="$leader SPDX-License-Identifier: MIT"
    first=$(sed -n 1p "$source_dir/$file")
    case $first in
        '#!'*) line=$(sed -n 2p "$source_dir/$file") ;;
        *) line=$first ;;
    esac
    check "$file starts with \"$want\"" same "$line" "$want"
done < <(git -C "$source_dir" ls-files -z)
check "some files were checked at all" test "$checked" -gt 0

summary
