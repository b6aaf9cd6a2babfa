# SPDX-License-Identifier: MIT
# Reads `tmux capture-pane -p -e` and prints one line per screen row, three
# tab-separated fields of one character per cell: the foreground, the
# background (each the ANSI colour index 0-15 as one hex digit, "-" for the
# terminal's default, "?" for another 256-colour or an RGB one), and "*" for each
# blinking cell, "." for each steady one. tmux carries attributes over from
# one row to the next, and so does this. Cells are counted in bytes: the
# screens checked with it are plain ASCII.
BEGIN {
  fg = "-"; bg = "-"; blink = 0; hex = "0123456789abcdef"
  # The 256-colour cube's and grey ramp's nearest to each VGA colour, as
  # the ANSI index of the PC colour it stands for: 19 (0x0000AF) is blue,
  # 130 (0xAF5F00) brown, 248 (0xA8A8A8) light grey, 240 (0x585858) dark
  # grey, and so on from the cube's levels 0, 95, 135, 175, 215, 255.
  split("16 0 19 4 34 2 37 6 124 1 127 5 130 3 248 7 240 8 63 c 83 a 87 e 203 9 207 d 227 b 231 f", pairs, " ")
  for (k = 1; k < 32; k += 2) cube[pairs[k]] = pairs[k + 1]
}

function sgr(params,    n, a, i, v, c) {
  if (params == "") params = "0"
  n = split(params, a, ";")
  for (i = 1; i <= n; i++) {
    v = a[i] + 0
    if (v == 0) { fg = "-"; bg = "-"; blink = 0 }
    else if (v == 5) blink = 1
    else if (v == 25) blink = 0
    else if (v >= 30 && v <= 37) fg = substr(hex, v - 29, 1)
    else if (v >= 90 && v <= 97) fg = substr(hex, v - 81, 1)
    else if (v == 39) fg = "-"
    else if (v >= 40 && v <= 47) bg = substr(hex, v - 39, 1)
    else if (v >= 100 && v <= 107) bg = substr(hex, v - 91, 1)
    else if (v == 49) bg = "-"
    else if (v == 38 || v == 48) {
      c = "?"
      if (a[i + 1] == 5) {
        if ((a[i + 2] + 0) in cube) c = cube[a[i + 2] + 0]
        i += 2
      } else if (a[i + 1] == 2) i += 4
      if (v == 38) fg = c; else bg = c
    }
  }
}

{
  line = $0
  fgs = ""
  bgs = ""
  blinks = ""
  while (line != "") {
    if (substr(line, 1, 2) == "\033[") {
      end = index(line, "m")
      if (end == 0) break
      sgr(substr(line, 3, end - 3))
      line = substr(line, end + 1)
      continue
    }
    fgs = fgs fg
    bgs = bgs bg
    blinks = blinks (blink ? "*" : ".")
    line = substr(line, 2)
  }
  print fgs "\t" bgs "\t" blinks
}
