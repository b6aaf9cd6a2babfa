#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The player-count walk and the S/R walk, one table each, the file checked
# after every key.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/checks.sh"
. "$here/../lib/e2e.sh"

dir=$(new_game_dir walks)
start walks 25 "$dir"
if wait_row walks 24 "$prompt"; then
    # key, then the group's state: status, current count, LAN1, LAN2
    while read -r key status cur lan1 lan2; do
        act walks "$key" 8 "$(menu_row 8 "$status" "$cur")" LAN1="$lan1" LAN2="$lan2"
    done <<'EOF'
2 on 2 60 2
3 off 4 117 6
3 on 3 60 3
5 off 4 117 6
5 on 5 60 5
6 off 4 117 6
6 on 6 60 6
6 off 4 117 6
EOF
    # key, then S's status, R's status, SR1, SR2
    while read -r key s r sr1 sr2; do
        act walks "$key" 18 "$(menu_row 18 "$s")" SR1="$sr1" SR2="$sr2"
        check "walks: after $key R reads $r" same "$(row walks 19)" "$(menu_row 19 "$r")"
    done <<'EOF'
s on off 60 8
r on on 60 10
S off on 60 2
R off off 117 8
R off on 60 2
s on on 60 10
r on off 60 8
S off off 117 8
EOF
fi
stop walks


summary
