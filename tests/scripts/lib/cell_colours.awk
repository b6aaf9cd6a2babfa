# SPDX-License-Identifier: MIT
# Reads `tmux capture-pane -p -e` and prints one line per screen row: the
# foreground of every character cell as one hex digit (the ANSI colour
# index 0-15, "-" for the terminal's default, "?" for a 256-colour or RGB
# one), a tab, then "*" for each blinking cell and "." for each steady one.
# tmux carries attributes over from one row to the next, and so does this.
# Cells are counted in bytes: the screens checked with it are plain ASCII.
BEGIN { fg = "-"; blink = 0; hex = "0123456789abcdef" }

function sgr(params,    n, a, i, v) {
  if (params == "") params = "0"
  n = split(params, a, ";")
  for (i = 1; i <= n; i++) {
    v = a[i] + 0
    if (v == 0) { fg = "-"; blink = 0 }
    else if (v == 5) blink = 1
    else if (v == 25) blink = 0
    else if (v >= 30 && v <= 37) fg = substr(hex, v - 29, 1)
    else if (v >= 90 && v <= 97) fg = substr(hex, v - 81, 1)
    else if (v == 39) fg = "-"
    else if (v == 38 || v == 48) {
      if (a[i + 1] == 5) i += 2
      else if (a[i + 1] == 2) i += 4
      if (v == 38) fg = "?"
    }
  }
}

{
  line = $0
  colours = ""
  blinks = ""
  while (line != "") {
    if (substr(line, 1, 2) == "\033[") {
      end = index(line, "m")
      if (end == 0) break
      sgr(substr(line, 3, end - 3))
      line = substr(line, end + 1)
      continue
    }
    colours = colours fg
    blinks = blinks (blink ? "*" : ".")
    line = substr(line, 2)
  }
  print colours "\t" blinks
}
