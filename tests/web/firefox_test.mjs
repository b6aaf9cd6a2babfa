// SPDX-License-Identifier: MIT
// The page in Debian's firefox-esr, driven by puppeteer-core over WebDriver
// BiDi: a browser without the file pickers, as Safari is. The file input
// and the download: the file handed to the download is read back from the
// Blob the page makes for it, as WebDriver BiDi leaves downloads to the
// browser's own folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { after, before, describe, it } from 'node:test';
import { serveSite, gameFolder, changes, modules, kGameFileBytes, kPrompt, v1 } from './support.mjs';

const require = createRequire(import.meta.url);
const puppeteer = require(path.join(modules, 'puppeteer-core'));

let browser;
let served;
before(async () => {
  served = await serveSite();
  browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'gearflip-firefox-')),
  });
});
after(async () => {
  await browser.close();
  served.server.close();
});

const waitRow = (page, r, start) =>
  page.waitForFunction((y, s) => window.gearflip.term.buffer.active.getLine(y - 1).translateToString().startsWith(s), { timeout: 15000 }, r, start);

describe('GAME.NEW by the file input in Firefox', () => {
  it('has no pickers; V Enter changes V1 only, and the download holds the whole file with only that byte changed', async () => {
    const page = await browser.newPage();
    await page.goto(served.url);
    assert.equal(await page.evaluate(() => document.getElementById('open-folder').hidden), true, 'no directory picker');
    await page.evaluate(() => {
      const make = URL.createObjectURL;
      URL.createObjectURL = (blob) => { window.downloaded = blob; return make(blob); };
    });
    const game = path.join(gameFolder(), 'GAME.NEW');
    const shipped = fs.readFileSync(game);
    const input = await page.$('#file-input');
    await input.uploadFile(game);
    await waitRow(page, 24, kPrompt);
    await page.focus('.xterm-helper-textarea');
    await page.keyboard.type('v');
    await page.keyboard.press('Enter');
    await waitRow(page, 9, 'ENABLED ');
    assert.equal(await page.evaluate(() => document.getElementById('save-state').textContent), 'not saved');
    await page.click('#download');
    const b64 = await page.evaluate(async () => {
      const bytes = new Uint8Array(await window.downloaded.arrayBuffer());
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(s);
    });
    const bytes = Buffer.from(b64, 'base64');
    assert.equal(bytes.length, kGameFileBytes);
    assert.deepEqual(changes(shipped, bytes), [[v1.position, v1.on]]);
    assert.equal(await page.evaluate(() => document.getElementById('download').disabled), true);
    await page.close();
  });
});
