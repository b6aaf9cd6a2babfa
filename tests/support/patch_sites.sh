# SPDX-License-Identifier: MIT
# The patch sites as the game build has them, written out by hand from the
# game's own facts (never taken from the program), for the shell suites of
# every platform; and poke, to put bytes at them. Sourced by bash scripts.

# id owner position default enabled ("-" where the group decides)
sites='F1 F 561238 246 128
F2 F 561239 5 13
F3 F 561245 116 235
F4 F 563669 117 235
F5 F 563670 56 9
F6 F 563681 45 54
F7 F 563692 136 235
F8 F 563693 249 9
F9 F 563744 128 235
F10 F 563745 13 52
F11 F 563746 53 144
F12 F 563747 118 144
F13 F 563748 1 144
F14 F 563749 0 144
F15 F 563750 1 144
L1 L 563899 117 235
N1 N 615474 117 60
LAN1 # 615539 117 60
LAN2 # 615547 6 -
V1 V 615607 117 60
P1 P 615672 117 60
M1 M 615737 117 60
B1 B 615802 117 60
T1 T 615867 117 60
C1 C 615932 117 60
U1 U 615997 117 60
O1 O 616065 117 60
E1 E 616130 117 60
SR1 & 616195 117 60
SR2 & 616203 8 -
A1 A 921854 80 144
A2 A 921855 87 144
A3 A 921856 232 144
A4 A 921857 104 144
A5 A 921858 42 144
A6 A 921859 249 144
A7 A 921860 255 144
G1 G 928531 136 144
G2 G 928532 37 144
G3 G 928533 42 144
G4 G 928534 112 144
G5 G 928535 1 144
G6 G 928536 0 144
G7 G 928562 136 144
G8 G 928563 61 144
G9 G 928564 42 144
G10 G 928565 112 144
G11 G 928566 1 144
G12 G 928567 0 144
I1 I 1166605 12 50'

declare -A pos def en
while read -r id owner p d e; do
    pos[$id]=$p def[$id]=$d en[$id]=$e
done <<<"$sites"
sites_of() { awk -v o="$1" '$2 == o { print $1 }' <<<"$sites"; }

# poke FILE ID=BYTE...: puts bytes at sites, by hand.
poke() {
    local file=$1 kv id byte
    shift
    for kv in "$@"; do
        id=${kv%%=*} byte=${kv#*=}
        # shellcheck disable=SC2059
        printf "\\$(printf '%03o' "$byte")" |
            dd of="$file" bs=1 seek=$((pos[$id] - 1)) conv=notrunc status=none
    done
}
