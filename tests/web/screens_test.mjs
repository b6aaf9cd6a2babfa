// SPDX-License-Identifier: MIT
// For the same keys, every screen of the page (xterm.js's buffer, on the
// page's wasm in node) equals the native program's as libvterm reads it,
// cell by cell: character, colours, bold and blink. The native screens come
// from tests/web/native_screens.py, the real binary in a pseudo-terminal.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { describe, it, before } from 'node:test';
import { NodeHost, startProgram, screenText } from './node_host.mjs';
import { site, root, nativeBuild, kPrompt } from './support.mjs';

const toggles = [['f', 5], ['l', 6], ['n', 7], ['3', 8], ['v', 9], ['p', 10], ['m', 11], ['b', 12], ['t', 13],
  ['c', 14], ['u', 15], ['o', 16], ['e', 17], ['a', 20], ['g', 21], ['i', 22]];

let native;
before(() => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'gearflip-native-'));
  const out = execFileSync('/usr/bin/python3', [path.join(root, 'tests/web/native_screens.py'), path.join(nativeBuild, 'gearflip'),
    path.join(nativeBuild, 'gearflip-mkdemo'), path.join(nativeBuild, 'tests/terminals/gearflip_vterm_cells'), work], { encoding: 'utf8', maxBuffer: 1 << 28 });
  native = new Map(out.trim().split('\n').map((l) => JSON.parse(l)).map((s) => [s.name, s]));
});

function folderWith(length) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'gearflip-page-'));
  const game = path.join(folder, 'GAME.NEW');
  execFileSync(path.join(nativeBuild, 'gearflip-mkdemo'), [game]);
  if (length !== undefined) fs.truncateSync(game, length);
  return folder;
}

function shows(host, [row, col, line, text]) {
  const b = host.term.buffer.active;
  return b.cursorY + 1 === row && b.cursorX + 1 === col && b.getLine(line - 1).translateToString().startsWith(text);
}

// Every cell of the page against the native screen `name`.
function sameScreen(host, name) {
  const screen = native.get(name);
  assert.ok(screen && !screen.missed, `the native program reached ${name}`);
  const b = host.term.buffer.active;
  const diffs = [];
  for (let r = 0; r < 25; r++) {
    for (let c = 0; c < 80; c++) {
      const [ch, fg, bg, bold, blink] = screen.cells[r * 80 + c];
      const cell = b.getLine(r).getCell(c);
      const page = [cell.getChars() || ' ', cell.isFgDefault() ? null : cell.getFgColor(), cell.isBgDefault() ? null : cell.getBgColor(),
        !!cell.isBold(), !!cell.isBlink()];
      const want = [ch, fg, bg, bold, blink];
      // A blank shows its background alone: what an erase leaves as its
      // foreground is each terminal's own rule (libvterm keeps the pen's).
      if (ch === ' ') {
        page.splice(1, 1);
        page.splice(2);
        want.splice(1, 1);
        want.splice(2);
      }
      if (JSON.stringify(page) !== JSON.stringify(want)) diffs.push(`row ${r + 1} column ${c + 1}: page ${JSON.stringify(page)}, native ${JSON.stringify(want)}`);
    }
  }
  assert.deepEqual(diffs.slice(0, 10), [], `${name}: ${diffs.length} cells differ\n${screenText(host.term)}`);
  if (screen.cursor[1] <= 80) assert.deepEqual([b.cursorY + 1, b.cursorX + 1], screen.cursor, `${name}: the cursor`);
}

async function step(host, keys, wait) {
  if (wait === 'end') {
    if (keys) host.type(keys);
    await host.run;
    await host.settled();
    return;
  }
  const idle = host.idle();
  if (keys) host.type(keys);
  await idle;
  await host.waitFor(() => shows(host, wait), `${wait[3]} at row ${wait[2]}`);
}

describe('the page\'s screens are the native program\'s', () => {
  it('menu, every toggle, D, H and back, the quit screen and the show\'s last screen', async () => {
    const host = new NodeHost(folderWith(), site);
    host.editorReturnsAtOnce = true;
    await startProgram(host);
    await step(host, null, [24, 66, 24, kPrompt]);
    sameScreen(host, 'menu');
    for (const [key, row] of toggles) {
      await step(host, `${key}\r`, [24, 66, row, 'ENABLED ']);
      sameScreen(host, `toggle-${key}`);
    }
    await step(host, 'd\r', [24, 66, 5, 'Disabled']);
    sameScreen(host, 'restore');
    await step(host, 'h\r', [24, 66, 24, kPrompt]);
    assert.deepEqual(host.helpRuns, ['EDIT.COM KRV_TZQ.TXT']);
    sameScreen(host, 'help');
    await step(host, 'q\r', [4, 1, 3, 'Press any key']);
    sameScreen(host, 'quit');
    await step(host, 'x', 'end');
    sameScreen(host, 'exit-show');
    host.stop();
  });

  for (const [name, length] of [['short', 1215024], ['long', 1215026]]) {
    it(`the error screen for a file one byte ${name}, and the show after it`, async () => {
      const folder = folderWith(length);
      const host = new NodeHost(folder, site);
      await startProgram(host);
      await step(host, null, [4, 1, 3, 'Press any key']);
      sameScreen(host, `error-${name}`);
      await step(host, 'x', 'end');
      sameScreen(host, `error-${name}-show`);
      assert.equal(fs.statSync(path.join(folder, 'GAME.NEW')).size, length, 'nothing written');
      host.stop();
    });
  }
});
