// SPDX-License-Identifier: MIT
// xterm.js (headless) reads a recorded transcript: at each named offset,
// every cell as it shows it, one JSON object a line.
//
//   node xterm_cells.js MODULE_DIR TRANSCRIPT NAME=OFFSET...   (offsets rising)
'use strict';
const fs = require('fs');
const path = require('path');
const { Terminal } = require(path.resolve(process.argv[2], '@xterm', 'headless'));

const bytes = fs.readFileSync(process.argv[3]);
const marks = process.argv.slice(4).map((a) => {
  const eq = a.indexOf('=');
  return { name: a.slice(0, eq), offset: Number(a.slice(eq + 1)) };
});
const term = new Terminal({ cols: 80, rows: 25, allowProposedApi: true, scrollback: 0 });

function colour(mode, value, isDefault) {
  if (isDefault) return null;
  if (mode === 'rgb') return '#' + value.toString(16).padStart(6, '0');
  return value;
}

function dump(name) {
  const buffer = term.buffer.active;
  const cells = [];
  for (let y = 0; y < 25; y++) {
    const line = buffer.getLine(buffer.viewportY + y);
    for (let x = 0; x < 80; x++) {
      const c = line.getCell(x);
      const fgMode = c.isFgRGB() ? 'rgb' : 'index';
      const bgMode = c.isBgRGB() ? 'rgb' : 'index';
      cells.push([c.getChars() || ' ', colour(fgMode, c.getFgColor(), c.isFgDefault()),
        colour(bgMode, c.getBgColor(), c.isBgDefault()), Boolean(c.isBold()), Boolean(c.isBlink()),
        Boolean(c.isInverse())]);
    }
  }
  // Whether the cursor is shown is kept where the public interface does not
  // reach; read it where it is, and say nothing when it is not there.
  const core = term._core;
  const hidden = core && core.coreService ? Boolean(core.coreService.isCursorHidden) : null;
  return { name, cursor: [buffer.cursorY + 1, buffer.cursorX + 1], cursor_hidden: hidden, cells };
}

let fed = 0;
let i = 0;
function next() {
  if (i === marks.length) return;
  const m = marks[i++];
  const chunk = bytes.subarray(fed, Math.max(fed, m.offset));
  fed = Math.max(fed, m.offset);
  term.write(chunk, () => {
    process.stdout.write(JSON.stringify(dump(m.name)) + '\n');
    next();
  });
}
next();
