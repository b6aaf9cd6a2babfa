// SPDX-License-Identifier: MIT
// The page's program in node: the same wasm as the site, on an @xterm/headless
// terminal and a real folder, judged against the menu fixture, the patch
// sites as the shell suites write them, and the native program given the
// same keys through a pipe.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { describe, it } from 'node:test';
import { NodeHost, Terminal, startProgram, rowText, screenText, ansiOfPc, soundSpan } from './node_host.mjs';
import { site, sites, gameFolder, changes, nativeBuild, kGameFileBytes, kPrompt } from './support.mjs';
import { menuRows } from './menu_fixture.mjs';


async function run(folder) {
  const host = new NodeHost(folder, site);
  await startProgram(host);
  return host;
}

async function finish(host) {
  host.ended = true;
  host.poke();
  await host.run;
  host.stop();
}

function cell(host, row, col) {
  return host.term.buffer.active.getLine(row - 1).getCell(col - 1);
}

function fgOf(c) {
  return c.isFgDefault() ? 7 : c.getFgColor();  // the default is the palette's light grey
}

// The native program on the same keys, its input a pipe: what it leaves in
// a copy of the same file.
function nativeBytes(original, keys) {
  const dir = fs.mkdtempSync(path.join(path.dirname(path.dirname(original)), 'native-'));
  fs.copyFileSync(original, path.join(dir, 'GAME.NEW'));
  execFileSync(path.join(nativeBuild, 'gearflip'), [], { cwd: dir, input: keys, env: { ...process.env, SDL_AUDIODRIVER: 'dummy' }, stdio: ['pipe', 'ignore', 'ignore'] });
  return fs.readFileSync(path.join(dir, 'GAME.NEW'));
}

describe('the menu', () => {
  it('is the fixture cell by cell: text, colours and hot letters', async () => {
    const host = await run(gameFolder());
    await host.waitForRow(24, kPrompt);
    for (const r of menuRows()) {
      assert.equal(rowText(host.term, r.row).trimEnd(), r.text.trimEnd(), `row ${r.row}`);
      for (let x = 0; x < r.text.length; x++) {
        const c = cell(host, r.row, x + 1);
        const pc = r.yellow.includes(x) ? 14 : r.colour;
        // A blank shows its background only: its foreground is no one's business.
        if (r.text[x] !== ' ') assert.equal(fgOf(c), ansiOfPc(pc), `row ${r.row} column ${x + 1}: "${r.text[x]}"`);
        assert.ok(c.isBgDefault() || c.getBgColor() === 0, `row ${r.row} column ${x + 1}: background`);
        assert.equal(c.isBlink(), 0, `row ${r.row} column ${x + 1}: no blink`);
      }
    }
    assert.equal(rowText(host.term, 25).trim(), '');
    await finish(host);
  });
});

// Types `keys` at the menu and waits until the program waits again.
async function typeAndSettle(host, keys) {
  const idle = host.idle();
  host.type(keys);
  await idle;
}

describe('the toggles', () => {
  const letters = 'FLNVPMBTCUOEAGI';
  for (const key of [...letters, 'S', 'R', '2', '3', '5', '6']) {
    const own = letters.includes(key) ? ", the enabled bytes of its sites" : '';
    it(`${key} changes the bytes the native program changes${own}`, async () => {
      const folder = gameFolder();
      const game = path.join(folder, 'GAME.NEW');
      const before = fs.readFileSync(game);
      const host = await run(folder);
      await host.waitForRow(24, kPrompt);
      await typeAndSettle(host, `${key.toLowerCase()}\r`);
      const after = fs.readFileSync(game);
      assert.equal(after.length, kGameFileBytes);
      const native = nativeBytes(path.join(gameFolder(), 'GAME.NEW'), `${key.toLowerCase()}\nq\n\n`);
      assert.deepEqual(changes(before, after), changes(before, native));
      if (letters.includes(key)) {
        assert.deepEqual(changes(before, after), sites.filter((s) => s.owner === key).map((s) => [s.position, s.on]));
      }
      assert.ok(changes(before, after).length > 0, 'something was written');
      await finish(host);
    });
  }

  it('D restores every site after toggles, and the menu shows the shipped file again', async () => {
    const folder = gameFolder();
    const game = path.join(folder, 'GAME.NEW');
    const before = fs.readFileSync(game);
    const host = await run(folder);
    await host.waitForRow(24, kPrompt);
    for (const k of ['f\r', 'a\r', '3\r', 's\r', 'i\r']) await typeAndSettle(host, k);
    assert.notEqual(changes(before, fs.readFileSync(game)).length, 0);
    assert.equal(rowText(host.term, 5).slice(0, 8), 'ENABLED ');
    await typeAndSettle(host, 'd\r');
    assert.deepEqual(changes(before, fs.readFileSync(game)), []);
    for (const r of menuRows()) assert.equal(rowText(host.term, r.row).trimEnd(), r.text.trimEnd(), `row ${r.row}`);
    await finish(host);
  });

  it('a line that is no key writes nothing and draws the same menu', async () => {
    const folder = gameFolder();
    const before = fs.readFileSync(path.join(folder, 'GAME.NEW'));
    const host = await run(folder);
    await host.waitForRow(24, kPrompt);
    for (const k of ['x\r', 'ff\r', '4\r', '\r']) await typeAndSettle(host, k);
    assert.deepEqual(changes(before, fs.readFileSync(path.join(folder, 'GAME.NEW'))), []);
    assert.equal(rowText(host.term, 24).trimEnd(), kPrompt.trimEnd());
    await finish(host);
  });
});

describe('the error screen', () => {
  const cases = [
    { name: 'a file one byte short', make: (g) => fs.truncateSync(g, kGameFileBytes - 1) },
    { name: 'a file one byte long', make: (g) => fs.appendFileSync(g, Buffer.from([0])) },
    { name: 'no GAME.NEW at all', make: (g) => fs.renameSync(g, g + '.away') },
    { name: 'a folder named GAME.NEW', make: (g) => { fs.unlinkSync(g); fs.mkdirSync(g); } },
  ];
  for (const c of cases) {
    it(`${c.name}: the error screen, blinking light red, and nothing written`, async () => {
      const folder = gameFolder();
      const game = path.join(folder, 'GAME.NEW');
      c.make(game);
      const snapshot = fs.existsSync(game) && fs.statSync(game).isFile() ? fs.readFileSync(game) : null;
      const host = await run(folder);
      await host.waitForRow(3, 'Press any key to exit...');
      assert.equal(rowText(host.term, 1).trimEnd(), 'ERROR! Korvane DOS Version 1.22p "GAME.NEW" file not found!');
      for (let x = 1; x <= 6; x++) {
        assert.equal(fgOf(cell(host, 1, x)), ansiOfPc(12));
        assert.notEqual(cell(host, 1, x).isBlink(), 0, `column ${x} blinks`);
      }
      assert.equal(fgOf(cell(host, 1, 8)), ansiOfPc(12));
      assert.equal(cell(host, 1, 8).isBlink(), 0);
      host.type(' ');
      await host.run;
      for (let r = 1; r <= 23; r++) assert.equal(rowText(host.term, r).trimEnd(), 'DOS RULES!!!', `row ${r}`);
      if (snapshot) assert.deepEqual(fs.readFileSync(game), snapshot);
      else assert.ok(!fs.existsSync(game) || fs.statSync(game).isDirectory(), 'no file made');
      host.stop();
    });
  }

  it('a file cut short while the menu waits: the toggle writes nothing and ends on the error screen', async () => {
    const folder = gameFolder();
    const game = path.join(folder, 'GAME.NEW');
    const host = await run(folder);
    await host.waitForRow(24, kPrompt);
    fs.truncateSync(game, 1000);
    host.type('v\r');
    await host.waitForRow(3, 'Press any key to exit...');
    assert.equal(fs.statSync(game).size, 1000);
    await finish(host);
  });
});

describe('the listing', () => {
  it('names the folder and shows no free-space figure', async () => {
    const folder = gameFolder('lan1');
    fs.writeFileSync(path.join(folder, 'OTHER.TXT'), 'x');
    const host = await run(folder);
    await host.waitForRow(24, kPrompt);
    // The program's first frame is the listing, drawn before the menu: read
    // on a terminal of its own, as the menu's frame covers it at once.
    const own = new Terminal({ cols: 80, rows: 25, allowProposedApi: true });
    const first = await new Promise((resolve) => own.write(host.frames[0], () => resolve(screenText(own))));
    assert.deepEqual(first.split('\n').slice(0, 4), ['lan1', 'GAME    .NEW', '', '']);
    await finish(host);
  });
});

describe('the break key and Ctrl+C', () => {
  it('Ctrl+C at the prompt: *Break*, the notice, one key, the end without the show', async () => {
    const host = await run(gameFolder());
    await host.waitForRow(24, kPrompt);
    host.type('ab\x03');
    await host.waitForRow(24, 'Hit any key to return to system');
    assert.equal(rowText(host.term, 23).trimEnd(), `${kPrompt}ab*Break*`);
    host.type('k');
    assert.equal(await host.run, 0);
    assert.ok(!screenText(host.term).includes('DOS RULES'));
    host.stop();
  });

  it('Ctrl+C at the quit screen is a key: the show runs to its end', async () => {
    const host = await run(gameFolder());
    await host.waitForRow(24, kPrompt);
    host.type('q\r');
    await host.waitForRow(1, 'Battle control initiated.');
    host.type('\x03');
    await host.run;
    for (let r = 1; r <= 23; r++) assert.equal(rowText(host.term, r).trimEnd(), 'DOS RULES!!!', `row ${r}`);
    assert.ok(!screenText(host.term).includes('*Break*'));
    host.stop();
  });

  it('Ctrl+Break during the show ends it: *Break* and the notice', async () => {
    const host = await run(gameFolder());
    await host.waitForRow(24, kPrompt);
    host.type('q\r');
    await host.waitForRow(1, 'Battle control initiated.');
    host.type(' ');
    await host.waitForRow(23, 'DOS RULES!!!');  // the colour cycle is out: the tones are playing
    host.pressBreak();
    await host.waitFor(() => screenText(host.term).includes('Hit any key to return to system'), 'the notice');
    assert.match(screenText(host.term), /\*Break\*/);
    host.type('k');
    assert.equal(await host.run, 0);
    host.stop();
  });

  it('Ctrl+Break at the quit screen skips the show', async () => {
    const host = await run(gameFolder());
    await host.waitForRow(24, kPrompt);
    host.type('q\r');
    await host.waitForRow(3, 'Press any key to exit...');
    host.pressBreak();
    await host.waitForRow(4, '*Break*');
    host.type(' ');
    await host.run;
    assert.ok(!screenText(host.term).includes('DOS RULES'));
    host.stop();
  });
});

describe('H', () => {
  it('runs the help editor once and reads the file again after it', async () => {
    const folder = gameFolder();
    const host = await run(folder);
    await host.waitForRow(24, kPrompt);
    host.type('h\r');
    await host.waitFor(() => host.helpRuns.length === 1, 'the editor');
    assert.deepEqual(host.helpRuns, ['EDIT.COM KRV_TZQ.TXT']);
    const game = path.join(folder, 'GAME.NEW');
    const v1 = sites.find((s) => s.id === 'V1');
    const fd = fs.openSync(game, 'r+');
    fs.writeSync(fd, Buffer.from([v1.on]), 0, 1, v1.position - 1);
    fs.closeSync(fd);
    const idle = host.idle();
    host.closeHelp();
    await idle;
    assert.equal(rowText(host.term, 9).slice(0, 8), 'ENABLED ');
    await finish(host);
  });
});

describe('the show', () => {
  it('hands over its 450 tones as one stream: 772.4 ms of sound at 48 kHz, no gap', async () => {
    const host = await run(gameFolder());
    await host.waitForRow(24, kPrompt);
    await typeAndSettle(host, 'q\r');
    host.type(' ');
    await host.run;
    host.stop();
    const span = soundSpan(host.sound);
    // 450 tone periods of 2048 timer counts at 1,193,182 Hz.
    const expected = (450 * 2048 / 1193182) * 48000;
    assert.ok(Math.abs(span.samples - expected) <= expected * 0.01, `${span.samples} samples of sound, ${expected.toFixed(0)} expected`);
    assert.ok(span.gap <= 48, `a gap of ${span.gap} samples`);
    assert.ok(span.contiguous, 'each piece follows the one before');
  });
});
