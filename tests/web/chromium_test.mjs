// SPDX-License-Identifier: MIT
// The page end to end in Debian's headless Chromium, driven by playwright-core:
// the page itself, the file input with the download, an origin-private
// folder and file handed to the page in the pickers' place (headless
// Chromium refuses the pickers), the help editor and the show.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { after, before, describe, it } from 'node:test';
import { serveSite, gameFolder, changes, sites, modules, kGameFileBytes, kPrompt, v1 } from './support.mjs';
import { soundSpan } from './node_host.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require(path.join(modules, 'playwright-core'));

let browser;
let served;
before(async () => {
  served = await serveSite();
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
});
after(async () => {
  await browser.close();
  served.server.close();
});

async function openPage() {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(served.url);
  return { page, context, errors };
}

const row = (page, r) => page.evaluate((y) => window.gearflip.term.buffer.active.getLine(y - 1).translateToString(), r);
const waitRow = (page, r, start) =>
  page.waitForFunction(([y, s]) => window.gearflip.term.buffer.active.getLine(y - 1).translateToString().startsWith(s), [r, start], { timeout: 10000 });

// The terminal has the keys: they go where the user's would.
async function typeLine(page, text) {
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

// A folder in the origin's private file system holding `files` (name to
// base64), handed to the page as the directory picker would hand it.
async function openPrivateFolder(page, name, files) {
  await page.evaluate(async ([folder, contents]) => {
    const root = await navigator.storage.getDirectory();
    const dir = await root.getDirectoryHandle(folder, { create: true });
    for (const [file, b64] of Object.entries(contents)) {
      const w = await (await dir.getFileHandle(file, { create: true })).createWritable();
      await w.write(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
      await w.close();
    }
    await window.gearflip.openFolder(dir);
  }, [name, files]);
}

const privateFile = (page, folder, file) =>
  page.evaluate(async ([d, f]) => {
    const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle(d);
    const bytes = new Uint8Array(await (await (await dir.getFileHandle(f)).getFile()).arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, [folder, file]).then((b64) => Buffer.from(b64, 'base64'));

describe('the page', () => {
  it('loads with its title, its controls, the note on the file, and the terminal focused', async () => {
    const { page, context, errors } = await openPage();
    assert.match(await page.title(), /^Gearflip/);
    assert.equal(await page.isVisible('#open-folder'), true, 'Chromium has the directory picker');
    assert.equal(await page.isVisible('#open-file'), true);
    assert.equal(await page.isVisible('#file-input'), true);
    assert.equal(await page.isDisabled('#download'), true);
    assert.match(await page.textContent('.privacy'), /stays on this\s+machine/);
    assert.equal(await page.isHidden('#no-wasm'), true);
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('xterm-helper-textarea')), true);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('says so in place of the page where WebAssembly is missing', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.addInitScript(() => { delete window.WebAssembly; });
    await page.goto(served.url);
    assert.equal(await page.isVisible('#no-wasm'), true);
    assert.equal(await page.isHidden('#page'), true);
    assert.match(await page.textContent('#no-wasm'), /cannot run WebAssembly/);
    await context.close();
  });
});

describe('GAME.NEW by the file input', () => {
  it('V Enter changes V1 only; the download holds the whole file, and the page asks before leaving it unsaved', async () => {
    const { page, context, errors } = await openPage();
    const game = path.join(gameFolder(), 'GAME.NEW');
    const shipped = fs.readFileSync(game);
    await page.setInputFiles('#file-input', game);
    await waitRow(page, 24, kPrompt);
    assert.equal(await page.isDisabled('#download'), true);
    await typeLine(page, 'v');
    await waitRow(page, 9, 'ENABLED ');
    assert.equal(await page.isEnabled('#download'), true);
    assert.equal(await page.textContent('#save-state'), 'not saved');

    const asked = new Promise((resolve) => page.once('dialog', async (d) => { await d.dismiss(); resolve(d.type()); }));
    await page.close({ runBeforeUnload: true });
    assert.equal(await asked, 'beforeunload');

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    assert.equal(download.suggestedFilename(), 'GAME.NEW');
    const saved = path.join(path.dirname(game), 'downloaded.NEW');
    await download.saveAs(saved);
    const bytes = fs.readFileSync(saved);
    assert.equal(bytes.length, kGameFileBytes);
    assert.deepEqual(changes(shipped, bytes), [[v1.position, v1.on]]);
    assert.equal(await page.isDisabled('#download'), true);
    assert.equal(await page.textContent('#save-state'), '');
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('a folder and a file handed in place of the pickers', () => {
  it('the folder: its name in the listing, V Enter changes V1 in place', async () => {
    const { page, context, errors } = await openPage();
    const shipped = fs.readFileSync(path.join(gameFolder(), 'GAME.NEW'));
    await page.evaluate(() => {
      const write = window.gearflip.term.write.bind(window.gearflip.term);
      window.frames = [];
      window.gearflip.term.write = (data, cb) => { window.frames.push(new TextDecoder().decode(data)); write(data, cb); };
    });
    await openPrivateFolder(page, 'lan1', { 'GAME.NEW': shipped.toString('base64') });
    await waitRow(page, 24, kPrompt);
    const listing = await page.evaluate(() => window.frames.find((f) => f.includes('GAME    .NEW')));
    assert.match(listing, /\x1b\[Hlan1\x1b\[EGAME    \.NEW/);
    await typeLine(page, 'v');
    await waitRow(page, 9, 'ENABLED ');
    assert.deepEqual(changes(shipped, await privateFile(page, 'lan1', 'GAME.NEW')), [[v1.position, v1.on]]);
    assert.equal(await page.isDisabled('#download'), true, 'nothing is left unsaved');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('a file handle: F Enter writes its 15 bytes in place, in one writable', async () => {
    const { page, context } = await openPage();
    const shipped = fs.readFileSync(path.join(gameFolder(), 'GAME.NEW'));
    await page.evaluate(async (b64) => {
      const root = await navigator.storage.getDirectory();
      const handle = await root.getFileHandle('GAME.NEW', { create: true });
      const w = await handle.createWritable();
      await w.write(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
      await w.close();
      const original = handle.createWritable.bind(handle);
      window.writables = 0;
      handle.createWritable = (o) => { window.writables++; return original(o); };
      await window.gearflip.openHandle(handle);
    }, shipped.toString('base64'));
    await waitRow(page, 24, kPrompt);
    await typeLine(page, 'f');
    await waitRow(page, 5, 'ENABLED ');
    const bytes = await page.evaluate(async () => {
      const f = await (await (await navigator.storage.getDirectory()).getFileHandle('GAME.NEW')).getFile();
      return Array.from(new Uint8Array(await f.arrayBuffer()).subarray(561237, 563750));
    });
    const expected = sites.filter((s) => s.owner === 'F');
    for (const s of expected) assert.equal(bytes[s.position - 561238], s.on, s.id);
    assert.equal(await page.evaluate(() => window.writables), 1);
    await context.close();
  });
});

describe('a write the browser refuses', () => {
  it('reaches the error screen, and the file is left as it was', async () => {
    const { page, context } = await openPage();
    const shipped = fs.readFileSync(path.join(gameFolder(), 'GAME.NEW'));
    await page.evaluate(async (b64) => {
      const root = await navigator.storage.getDirectory();
      const handle = await root.getFileHandle('REFUSED.NEW', { create: true });
      const w = await handle.createWritable();
      await w.write(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
      await w.close();
      // As a full disk or a revoked permission would: the writable fails at its close.
      handle.createWritable = async (o) => {
        const real = await FileSystemFileHandle.prototype.createWritable.call(handle, o);
        real.close = () => Promise.reject(new DOMException('no room', 'QuotaExceededError'));
        return real;
      };
      Object.defineProperty(handle, 'name', { value: 'GAME.NEW' });
      await window.gearflip.openHandle(handle);
    }, shipped.toString('base64'));
    await waitRow(page, 24, kPrompt);
    await typeLine(page, 'v');
    await waitRow(page, 3, 'Press any key to exit...');
    assert.equal((await row(page, 1)).trimEnd(), 'ERROR! Korvane DOS Version 1.22p "GAME.NEW" file not found!');
    // Drawn as the VGA draws it: light red, "ERROR!" blinking.
    const drawn = await page.evaluate(() => [...document.querySelectorAll('.xterm-rows > div:first-child > span')].map((el) => ({
      text: el.textContent, blinks: el.classList.contains('gf-blink'), colour: getComputedStyle(el).color })));
    assert.deepEqual(drawn.slice(0, 2).map((d) => [d.text.replace(/\u00a0/g, ' '), d.blinks, d.colour]),
      [['ERROR!', true, 'rgb(255, 85, 85)'], [' Korvane DOS Version 1.22p "GAME.NEW" file not found!', false, 'rgb(255, 85, 85)']]);
    const bytes = await page.evaluate(async () => {
      const f = await (await (await navigator.storage.getDirectory()).getFileHandle('REFUSED.NEW')).getFile();
      return [f.size, new Uint8Array(await f.arrayBuffer())[615606]];
    });
    assert.deepEqual(bytes, [kGameFileBytes, v1.off]);
    await context.close();
  });
});

describe('H', () => {
  it('shows the folder\'s help text over the page; Save writes it back; Esc returns to the menu', async () => {
    const { page, context } = await openPage();
    const shipped = fs.readFileSync(path.join(gameFolder(), 'GAME.NEW'));
    await openPrivateFolder(page, 'lan2', { 'GAME.NEW': shipped.toString('base64'), 'KRV_TZQ.TXT': Buffer.from('our own notes\n').toString('base64') });
    await waitRow(page, 24, kPrompt);
    await typeLine(page, 'h');
    await page.waitForSelector('#help', { state: 'visible' });
    assert.equal(await page.inputValue('#help-text'), 'our own notes\n');
    assert.equal(await page.isEnabled('#help-save'), true);
    await page.fill('#help-text', 'our own notes, changed\n');
    await page.click('#help-save');
    await page.waitForFunction(() => document.getElementById('help-name').textContent.endsWith('(saved)'));
    assert.equal((await privateFile(page, 'lan2', 'KRV_TZQ.TXT')).toString(), 'our own notes, changed\n');
    await page.focus('#help-text');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#help', { state: 'hidden' });
    await waitRow(page, 24, kPrompt);
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('xterm-helper-textarea')), true);
    await context.close();
  });

  it('without a folder: the shipped help text, its page section included, no Save; Close returns', async () => {
    const { page, context } = await openPage();
    await page.setInputFiles('#file-input', path.join(gameFolder(), 'GAME.NEW'));
    await waitRow(page, 24, kPrompt);
    await typeLine(page, 'h');
    await page.waitForSelector('#help', { state: 'visible' });
    const text = await page.inputValue('#help-text');
    assert.match(text, /^GEARFLIP HELP/);
    assert.match(text, /IN THE BROWSER/);
    assert.equal(await page.isDisabled('#help-save'), true);
    await page.click('#help-close');
    await waitRow(page, 24, kPrompt);
    await context.close();
  });
});

describe('the show', () => {
  it('plays its 450 tones through WebAudio, started on the key: 772.4 ms, no gap', async () => {
    const { page, context } = await openPage();
    await page.setInputFiles('#file-input', path.join(gameFolder(), 'GAME.NEW'));
    await waitRow(page, 24, kPrompt);
    await page.evaluate(() => {
      window.pieces = [];
      window.gearflip.host.onSamples = (samples, position) => window.pieces.push({ position, samples: Array.from(samples) });
    });
    await typeLine(page, 'q');
    await waitRow(page, 3, 'Press any key to exit...');
    await page.keyboard.press('x');
    await page.evaluate(() => window.gearflip.running);
    assert.equal(await page.evaluate(() => window.gearflip.audio.context && window.gearflip.audio.context.state), 'running');
    const span = soundSpan(await page.evaluate(() => window.pieces));
    const expected = (450 * 2048 / 1193182) * 48000;
    assert.ok(Math.abs(span.samples - expected) <= expected * 0.01, `${span.samples} samples, ${expected.toFixed(0)} expected`);
    assert.ok(span.gap <= 48, `a gap of ${span.gap} samples`);
    assert.ok(span.contiguous);
    for (let r = 1; r <= 23; r++) assert.equal((await row(page, r)).trimEnd(), 'DOS RULES!!!');
    await context.close();
  });
});
