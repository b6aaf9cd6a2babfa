// SPDX-License-Identifier: MIT
// The page's figures, in Debian's headless Chromium (playwright-core): the
// load until the terminal is drawn, GAME.NEW opened until the menu, a key
// until its screen (V Enter: the toggle, the file written in memory, the
// cycle start and the menu again), and the wasm's size. Medians of a few
// runs; targets: the menu under 1 s, the wasm under 400 KB and 150 KB
// gzipped.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';
import { serveSite, gameFolder, site, modules } from '../../tests/web/support.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require(path.join(modules, 'playwright-core'));
const kRuns = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const { server, url } = await serveSite();
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const game = path.join(gameFolder(), 'GAME.NEW');
const load = [];
const menu = [];
const key = [];
for (let i = 0; i < kRuns; i++) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.bench = {};
    document.addEventListener('change', () => { window.bench.open = performance.now(); }, true);
    document.addEventListener('keydown', (e) => { if (e.key === 'Enter') window.bench.key = performance.now(); }, true);
    window.addEventListener('DOMContentLoaded', () => {
      const term = window.gearflip.term;
      term.onRender(() => {
        const row = (y) => term.buffer.active.getLine(y - 1).translateToString();
        if (window.bench.drawn === undefined) window.bench.drawn = performance.now();
        if (window.bench.menu === undefined && row(24).startsWith('Select Option')) window.bench.menu = performance.now();
        if (window.bench.key !== undefined && window.bench.toggled === undefined && row(9).startsWith('ENABLED ')) window.bench.toggled = performance.now();
      });
    });
  });
  await page.goto(url);
  await page.setInputFiles('#file-input', game);
  await page.waitForFunction(() => window.bench.menu !== undefined);
  await page.keyboard.type('v');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.bench.toggled !== undefined);
  const b = await page.evaluate(() => window.bench);
  load.push(b.drawn);
  menu.push(b.menu - b.open);
  key.push(b.toggled - b.key);
  await context.close();
}
await browser.close();
server.close();

const wasm = fs.readFileSync(path.join(site, 'gearflip.wasm'));
const gz = zlib.gzipSync(wasm, { level: 9 }).length;
const kb = (n) => `${(n / 1024).toFixed(0)} KB`;
console.log(`page: load until the terminal is drawn  ${median(load).toFixed(0)} ms (median of ${kRuns})`);
console.log(`page: GAME.NEW opened until the menu    ${median(menu).toFixed(0)} ms (target under 1000 ms)`);
console.log(`page: V Enter until its screen          ${median(key).toFixed(1)} ms`);
console.log(`page: gearflip.wasm                     ${kb(wasm.length)}, ${kb(gz)} gzipped (targets 400 KB, 150 KB)`);
