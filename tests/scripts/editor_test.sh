#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The EDIT.COM stand-in of the build tree, run the way the help key runs it:
# real files in a scratch directory, small recording programs in place of
# the user's editor and pager, a pseudo-terminal where a person would be.
set -u

build=${GEARFLIP_BUILD_DIR:-$(cd "$(dirname "$0")/../../build" 2>/dev/null && pwd)}
source_dir=${GEARFLIP_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
edit=$build/libexec/gearflip/EDIT.COM
docs=$build/share/gearflip
help=KRV_TZQ.TXT

. "$(dirname "$0")/lib/checks.sh"

if [ ! -e "$edit" ]; then
    printf 'FAIL: no %s; configure the build first\n' "$edit" >&2
    exit 1
fi
check "EDIT.COM is executable" test -x "$edit"
# The help text in Linux's words: its commands, its editors.
check "the build tree's help text names cp and ls" \
    grep -qF -e 'cp GAME.NEW GAME.BAK' "$docs/$help"
check "and Linux's editors" grep -qF 'ON LINUX' "$docs/$help"
check "and nothing of Windows" not grep -qiE 'attrib|notepad|%EDITOR%|ON WINDOWS|^@' "$docs/$help"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gearflip-editor.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
bin=$scratch/bin
mkdir "$bin"

# A recorder writes its own name and then each argument, NUL-terminated, to
# $scratch/NAME.log, and the directory it ran in to NAME.pwd.
make_recorder() { # make_recorder PATH
    cat >"$1" <<EOF
#!/bin/sh
log='$scratch'/\${0##*/}
printf '%s\\0' "\${0##*/}" "\$@" >"\$log.log"
pwd >"\$log.pwd"
exit "\${REC_STATUS:-0}"
EOF
    chmod +x "$1"
}
for r in vis ed pag; do make_recorder "$bin/$r"; done
mkdir "$scratch/my tools"
make_recorder "$scratch/my tools/vis2"

recorded() { # recorded NAME ARG... : NAME ran with exactly these arguments
    local log=$scratch/$1.log
    [ -f "$log" ] && printf '%s\0' "$@" | cmp -s - "$log"
}
not_run() { [ ! -e "$scratch/$1.log" ]; }
no_pwned() { [ -z "$(find "$scratch" -name 'pwned*' -print -quit)" ]; }

# edit_in DIR [VAR=value...] -- ARG... : runs EDIT.COM in DIR with only the
# given editor variables; output goes to $scratch/out and $scratch/err, the
# exit status to $rc.
edit_in() {
    local dir=$1
    shift
    local -a vars=()
    while [ "$1" != -- ]; do vars+=("$1"); shift; done
    shift
    rm -f "$scratch"/*.log "$scratch"/*.pwd
    (cd "$dir" && exec env -u VISUAL -u EDITOR -u PAGER "${vars[@]}" "$edit" "$@") \
        </dev/null >"$scratch/out" 2>"$scratch/err"
    rc=$?
}

game=$scratch/game
mkdir "$game"
printf 'notes of my own\n' >"$game/$help"

# --- which editor, with what ------------------------------------------------

edit_in "$game" VISUAL="$(sq "$bin/vis")" -- "$help"
check "VISUAL gets exactly the file name" recorded vis "$help"
check "VISUAL runs in the caller's directory" \
    test "$(cat "$scratch/vis.pwd" 2>/dev/null)" = "$game"
check "a successful editor gives status 0" test "$rc" -eq 0

edit_in "$game" VISUAL="$(sq "$bin/vis")" REC_STATUS=3 -- "$help"
check "the editor's exit status is passed on" test "$rc" -eq 3
# Gearflip's prompt still holds the cursor: the report starts a line.
check "its report starts on a line of its own" \
    test "$(head -c 1 "$scratch/err" | od -An -tx1 | tr -d ' ')" = 0a -a \
    "$(sed -n 2p "$scratch/err")" = 'EDIT.COM: the editor ended with status 3'

edit_in "$game" VISUAL="$(sq "$bin/vis") --wait 'two words'" -- "$help"
check "VISUAL is a command line with arguments" \
    recorded vis --wait "two words" "$help"

edit_in "$game" VISUAL="'$scratch/my tools/vis2' -f" -- "$help"
check "VISUAL may quote a program path with blanks" recorded vis2 -f "$help"

edit_in "$game" VISUAL='f() { printf "%s|" "$@" >"$1.seen"; }; f' -- "$help"
check "VISUAL may be a shell snippet, as git allows" \
    test "$(cat "$game/$help.seen" 2>/dev/null)" = "$help|"
rm -f "$game/$help.seen"

edit_in "$game" EDITOR="$(sq "$bin/ed")" -- "$help"
check "EDITOR is used when VISUAL is unset" recorded ed "$help"

edit_in "$game" VISUAL= EDITOR="$(sq "$bin/ed") -x" -- "$help"
check "an empty VISUAL counts as unset" recorded ed -x "$help"

edit_in "$game" VISUAL="$(sq "$bin/vis")" EDITOR="$(sq "$bin/ed")" -- "$help"
check "VISUAL wins over EDITOR" recorded vis "$help"
check "EDITOR is not run when VISUAL is set" not_run ed

# --- names from outside are only ever names ---------------------------------

names=(
    "my notes.txt"
    "-R"
    "--help"
    '$(touch pwned1)'
    'a;touch pwned2'
    '`touch pwned3`'
    'x|touch pwned4'
    'x&touch pwned5'
    '>pwned6'
    '*'
    "it's \"quoted\""
    $'tab\there'
    $'new\nline'
)
for name in "${names[@]}"; do
    case $name in -*) want=./$name ;; *) want=$name ;; esac
    for present in yes no; do
        dir=$scratch/names
        rm -rf "$dir"
        mkdir "$dir"
        : >"$dir/other file"
        [ $present = yes ] && : >"$dir/$name"
        edit_in "$dir" VISUAL="$(sq "$bin/vis")" -- "$name"
        check "name [$name] (present: $present) reaches the editor as one word" \
            recorded vis "$want"
        check "name [$name] (present: $present) runs nothing" no_pwned
        check "name [$name] (present: $present) exit 0" test "$rc" -eq 0
    done
done

# --- the installed help copy, read-only -------------------------------------

empty=$scratch/empty
mkdir "$empty"
before=$(cksum <"$docs/$help")

edit_in "$empty" VISUAL="$(sq "$bin/vis")" PAGER="$(sq "$bin/pag")" -- "$help"
check "a missing help file shows the installed copy in PAGER" \
    recorded pag "$docs/$help"
check "the installed copy is not opened in the editor" not_run vis
check "no local file is created" test ! -e "$empty/$help"
check "the pager's status 0 is passed on" test "$rc" -eq 0

edit_in "$empty" PAGER="$(sq "$bin/pag") -R" -- "$help"
check "PAGER is a command line with arguments" recorded pag -R "$docs/$help"

edit_in "$game" VISUAL="$(sq "$bin/vis")" PAGER="$(sq "$bin/pag")" -- "$help"
check "a local help file is edited, not paged" recorded vis "$help"
check "the pager is not run for a local file" not_run pag

for name in "./$help" "sub/$help"; do
    edit_in "$empty" VISUAL="$(sq "$bin/vis")" PAGER="$(sq "$bin/pag")" -- "$name"
    check "[$name] names a place, so it never falls back to the installed copy" \
        recorded vis "$name"
done

edit_in "$empty" VISUAL="$(sq "$bin/vis")" PAGER="$(sq "$bin/pag")" -- NEW.TXT
check "a missing file without installed copy goes to the editor" \
    recorded vis NEW.TXT
check "the pager is not run for a file without installed copy" not_run pag

edit_in "$empty" VISUAL='f() { printf "new\n" >"$1"; }; f' -- NEW.TXT
check "the editor may create the missing file" \
    test "$(cat "$empty/NEW.TXT" 2>/dev/null)" = new
rm -f "$empty/NEW.TXT"

# --- what is tried when nothing is set --------------------------------------
# A PATH of our own making, holding fakes under the names that are looked
# for, and only the tools that the script itself needs besides.

fallback_path() { # fallback_path PROGRAM... : a fresh PATH with those fakes
    local dir=$scratch/path
    rm -rf "$dir"
    mkdir "$dir"
    ln -s "$(command -v tr)" "$dir/tr"
    local p
    for p in "$@"; do
        case $p in
            cat) ln -s "$(command -v cat)" "$dir/cat" ;;
            more)
                # Passes its input on, as a pager would show it.
                make_recorder "$dir/more"
                sed -i '/^exit/i while IFS= read -r l; do printf "%s\\n" "$l"; done' "$dir/more"
                ;;
            *) make_recorder "$dir/$p" ;;
        esac
    done
    fpath=$dir
}

# Each row: the programs on PATH | the name | what must be recorded, as
# program and arguments separated by blanks (none of them contain one).
while IFS='|' read -r programs name expected; do
    fallback_path $programs
    edit_in "$game" PATH="$fpath" -- "$name"
    read -r -a want <<<"$expected"
    check "with only [$programs] on PATH, [$name] goes to: $expected" \
        recorded "${want[@]}"
done <<EOF
sensible-editor editor nano vi less|$help|sensible-editor $help
editor nano vi less|$help|editor $help
nano vi less|$help|nano -- $help
vi less|$help|vi -- $help
vi|-R|vi -- ./-R
nano|-R|nano -- ./-R
sensible-editor|-R|sensible-editor ./-R
EOF
# No editor at all leaves only the pager; the name has a slash, so it is the
# local file that is shown.
printf 'local\n' >"$empty/$help"
fallback_path less more
edit_in "$game" PATH="$fpath" -- "../empty/$help"
check "without editor an existing local file is paged" \
    recorded less -- "../empty/$help"
rm -f "$empty/$help"

fallback_path vi less more
edit_in "$empty" PATH="$fpath" -- "$help"
check "without PAGER the installed copy goes to less" \
    recorded less -- "$docs/$help"

fallback_path vi more
edit_in "$empty" PATH="$fpath" -- "$help"
check "without less the installed copy goes to more" recorded more
check "more is fed the installed text" cmp -s "$docs/$help" "$scratch/out"

fallback_path vi cat
edit_in "$empty" PATH="$fpath" -- "$help"
check "without less or more the installed copy is printed" \
    cmp -s "$docs/$help" "$scratch/out"
check "printing it gives status 0" test "$rc" -eq 0

# Text read from disk must not reach the terminal as control sequences.
hostile=$scratch/hostile
mkdir "$hostile"
printf 'line one\r\n\033]0;title\007\033[2Jtab\there\n\233x\n' >"$hostile/$help"
fallback_path cat
edit_in "$hostile" PATH="$fpath" -- "$help"
# Bytes above 127 stay: they may be UTF-8 or a DOS code page.
check "the printed text keeps no C0 control character but tab and line end" \
    test "$(od -An -c "$scratch/out" | tr -s ' \n' ' ')" = \
    "$(printf 'line one\n]0;title[2Jtab\there\n\233x\n' | od -An -c | tr -s ' \n' ' ')"

fallback_path
edit_in "$empty" PATH="$fpath" -- NEW.TXT
check "with no editor and nothing to show the status is 127" test "$rc" -eq 127
check "with no editor and nothing to show it says so" \
    grep -q 'no editor found' "$scratch/err"

# --- only a regular file is opened ------------------------------------------
# An editor or pager would block on a named pipe and read a device for ever;
# a directory or a socket is no text either. Each is refused with one line
# saying what it is, and nothing is started; a link is judged by its target.

odd=$scratch/odd
mkdir "$odd"
mkfifo "$odd/fifo"
mkdir "$odd/dir"
ln -s /dev/null "$odd/device"
ln -s fifo "$odd/link-to-fifo"
kinds='fifo|a named pipe
dir|a directory
device|a device
link-to-fifo|a named pipe'
if command -v python3 >/dev/null 2>&1 &&
    python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$odd/socket" 2>/dev/null; then
    kinds="$kinds
socket|a socket"
else
    printf 'note: no python3 to make a socket, that case was not tried\n' >&2
fi
while IFS='|' read -r name kind; do
    edit_in "$odd" VISUAL="$(sq "$bin/vis")" PAGER="$(sq "$bin/pag")" -- "$name"
    check "[$name] is refused with a failing status" test "$rc" -eq 1
    check "[$name] is named as $kind" \
        test "$(cat "$scratch/err")" = "$(printf '\nEDIT.COM: cannot open %s: it is %s, not a regular file' "$name" "$kind")"
    check "[$name] starts no editor" not_run vis
    check "[$name] starts no pager" not_run pag
done <<<"$kinds"

# The refusal names the file as text only.
mkdir "$odd/$(printf 'x\033]0;t\007y')"
edit_in "$odd" VISUAL="$(sq "$bin/vis")" -- "$(printf 'x\033]0;t\007y')"
check "a refused name reaches the terminal without its control characters" \
    grep -q 'cannot open x\]0;ty: it is a directory' "$scratch/err"

# --- usage --------------------------------------------------------------------

for args in none empty two; do
    case $args in
        none) set -- ;;
        empty) set -- "" ;;
        two) set -- "$help" other ;;
    esac
    edit_in "$game" VISUAL="$(sq "$bin/vis")" -- "$@"
    check "usage ($args): exit 2" test "$rc" -eq 2
    check "usage ($args): the usage line is on stderr" grep -q '^usage: EDIT.COM NAME' "$scratch/err"
    check "usage ($args): nothing on stdout" test ! -s "$scratch/out"
    check "usage ($args): no editor runs" not_run vis
done

# --- Ctrl+C belongs to the editor -------------------------------------------
# The editor sends SIGINT to its whole process group, as the terminal does for
# Ctrl+C, survives it and only then finishes. EDIT.COM must still be waiting.

cat >"$bin/stubborn" <<EOF
#!/bin/sh
trap 'echo interrupted >>"$scratch/stubborn.log"' INT
kill -INT 0
sleep 0.3
echo finished >>"$scratch/stubborn.log"
EOF
chmod +x "$bin/stubborn"
rm -f "$scratch/stubborn.log"
(cd "$game" && exec env -u EDITOR -u PAGER VISUAL="$(sq "$bin/stubborn")" \
    setsid -w "$edit" "$help") </dev/null >/dev/null 2>&1
rc=$?
check "EDIT.COM waits for an editor that survives Ctrl+C" \
    test "$(tr '\n' ' ' <"$scratch/stubborn.log" 2>/dev/null)" = "interrupted finished "
check "and ends with the editor's status" test "$rc" -eq 0

# --- in a terminal: nothing vanishes unread ---------------------------------
# Gearflip clears the screen as soon as EDIT.COM returns, so messages and
# paged text must wait for Enter; a good editor run must not.

in_terminal() { # in_terminal COMMAND-LINE : run it in a pty, Enter typed
    (cd "$game" && printf '\n' | script -qefc "$1" /dev/null) >"$scratch/tty" 2>&1
    rc=$?
}
if command -v script >/dev/null 2>&1; then
    q() { printf '%q' "$1"; }
    in_terminal "VISUAL=$(sq "$(sq "$bin/vis")") REC_STATUS=5 $(q "$edit") $help"
    check "terminal: a failed editor gives its status" test "$rc" -eq 5
    check "terminal: a failed editor is reported" grep -q 'ended with status 5' "$scratch/tty"
    check "terminal: and waits for Enter" grep -q 'Press Enter' "$scratch/tty"

    in_terminal "VISUAL=$(sq "$(sq "$bin/vis")") $(q "$edit") $help"
    check "terminal: a good editor run returns at once" \
        not grep -q 'Press Enter' "$scratch/tty"

    in_terminal "cd $(q "$empty") && PAGER=$(sq "$(sq "$bin/pag")") $(q "$edit") $help"
    check "terminal: the read-only copy waits for Enter after PAGER" \
        grep -q 'Press Enter' "$scratch/tty"
else
    printf 'note: no script(1), terminal cases not run\n' >&2
fi

check "the installed copy is unchanged" test "$(cksum <"$docs/$help")" = "$before"

summary
