// SPDX-License-Identifier: MIT
// The page's program in node: the same gearflip.wasm and loader the site
// serves, its screen an @xterm/headless terminal of 80 by 25, its folder a
// real folder on disk. The host speaks the same calls as the page's (see
// platform/web/page.js); what it does with files follows the page's rules:
// the writes of one action gathered and put in the file together at the flush.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
// Each module instance adds its own process listeners in node.
process.setMaxListeners(0);
export const { Terminal } = require('../../platform/web/node_modules/@xterm/headless');

export class NodeHost {
  constructor(folder, site) {
    this.folder = folder;
    this.site = site;
    this.term = new Terminal({ cols: 80, rows: 25, allowProposedApi: true });
    this.keys = [];
    this.ended = false;
    this.breakKey = false;
    this.wake = null;
    this.file = null;
    this.scan = [];
    this.helpRuns = [];
    this.exited = null;
    this.written = Promise.resolve();
    this.watchers = [];
    this.idlers = [];
    this.frames = [];  // every write to the screen, in order
    this.sound = [];   // every piece of the show's samples, in order
    // Keep node's event loop alive while the program waits without a limit.
    this.keepAlive = setInterval(() => {}, 1 << 30);
  }

  // The test's side.
  type(text) {
    for (const b of Buffer.from(text, 'utf8')) this.keys.push(b);
    this.poke();
  }
  pressBreak() {
    this.breakKey = true;
    this.poke();
  }
  poke() {
    if (this.wake) {
      const w = this.wake;
      this.wake = null;
      w();
    }
  }
  settled() {
    return this.written;
  }

  // The program's side.
  writeScreen(bytes) {
    this.frames.push(Uint8Array.from(bytes));
    this.written = new Promise((resolve) => this.term.write(bytes, () => {
      resolve();
      this.watchers = this.watchers.filter((w) => !w());
    }));
  }
  // Resolves once `predicate` holds of the screen, looked at after each
  // write the terminal has taken in; fails with the screen after `limitMs`.
  waitFor(predicate, what, limitMs = 10000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        if (!predicate()) return false;
        clearTimeout(timer);
        resolve();
        return true;
      };
      const timer = setTimeout(() => {
        this.watchers = this.watchers.filter((w) => w !== check);
        reject(new Error(`never saw ${what}; the screen:\n${screenText(this.term)}`));
      }, limitMs);
      this.written.then(() => { if (!check()) this.watchers.push(check); });
    });
  }
  waitForRow(row, start) {
    return this.waitFor(() => rowText(this.term, row).startsWith(start), `row ${row} starting "${start}"`);
  }
  // Resolves when the program next waits for keys without a limit, every
  // key typed so far taken, and its screen is drawn.
  idle() {
    return new Promise((resolve) => this.idlers.push(resolve)).then(() => this.settled());
  }
  async waitForKeys(timeoutMs) {
    if (this.keys.length === 0 && timeoutMs < 0) {
      const idlers = this.idlers;
      this.idlers = [];
      for (const r of idlers) r();
    }
    if (this.keys.length === 0 && !this.breakKey && !this.ended && timeoutMs !== 0) {
      await new Promise((resolve) => {
        this.wake = resolve;
        if (timeoutMs > 0) setTimeout(() => this.poke(), timeoutMs);
      });
    }
    return this.keys.length;
  }
  takeKeys(capacity) {
    return Uint8Array.from(this.keys.splice(0, capacity));
  }
  keysEnded() {
    return this.ended && this.keys.length === 0;
  }
  breakPending() {
    return this.breakKey;
  }
  clearBreak() {
    this.breakKey = false;
  }
  releaseScreen() {}
  reclaimScreen() {}

  folderText() {
    return path.basename(this.folder);
  }
  async scanFolder() {
    try {
      this.scan = fs.readdirSync(this.folder, { withFileTypes: true }).map((d) => ({ name: d.name, dir: d.isDirectory() }));
      return this.scan.length;
    } catch {
      return -1;
    }
  }
  scannedName(i) {
    return this.scan[i].name;
  }
  scannedIsDirectory(i) {
    return this.scan[i].dir;
  }
  async openFile(name) {
    const p = path.join(this.folder, name);
    try {
      const st = fs.statSync(p);
      if (!st.isFile()) return 2;
      fs.accessSync(p, fs.constants.R_OK | fs.constants.W_OK);
      this.file = { path: p, pending: new Map() };
      return 0;
    } catch (e) {
      return e.code === 'ENOENT' ? 1 : 2;
    }
  }
  async fileSize() {
    try {
      return fs.statSync(this.file.path).size;
    } catch {
      return -1;
    }
  }
  async readAt(offset) {
    if (this.file.pending.has(offset)) return this.file.pending.get(offset);
    try {
      const fd = fs.openSync(this.file.path, 'r');
      const b = Buffer.alloc(1);
      const n = fs.readSync(fd, b, 0, 1, offset);
      fs.closeSync(fd);
      return n === 1 ? b[0] : -2;
    } catch {
      return -1;
    }
  }
  writeAt(offset, byte) {
    this.file.pending.set(offset, byte);
  }
  async flushFile() {
    try {
      const fd = fs.openSync(this.file.path, 'r+');
      for (const [offset, byte] of this.file.pending) fs.writeSync(fd, Buffer.from([byte]), 0, 1, offset);
      fs.closeSync(fd);
      this.file.pending.clear();
      return 0;
    } catch {
      return 1;
    }
  }
  playSamples(samples, position) {
    this.sound.push({ position, samples: Int16Array.from(samples) });
  }
  closeFile() {
    this.file = null;
  }
  async runCommand(line) {
    this.helpRuns.push(line);
    if (this.editorReturnsAtOnce) return 0;
    await new Promise((resolve) => {
      this.closeHelp = resolve;
      this.poke();
    });
    return 0;
  }

  stop() {
    clearInterval(this.keepAlive);
  }
}

// Starts the program on `host`; resolves with the module once the menu's
// wait begins, and sets host.exited when main returns.
export async function startProgram(host) {
  const createGearflip = require(path.join(host.site, 'gearflip.js'));
  const wasmBinary = fs.readFileSync(path.join(host.site, 'gearflip.wasm'));
  const mod = await createGearflip({ host, wasmBinary, print: () => {}, printErr: () => {} });
  host.exited = null;
  host.run = mod.ccall('main', 'number', ['number', 'number'], [0, 0], { async: true }).then((status) => {
    host.exited = status;
    return status;
  });
  return mod;
}

// The screen as rows of text, trailing blanks kept.
export function rowText(term, row) {
  const line = term.buffer.active.getLine(row - 1);
  let s = '';
  for (let x = 0; x < 80; x++) s += line.getCell(x).getChars() || ' ';
  return s;
}

export function screenText(term) {
  const rows = [];
  for (let r = 1; r <= 25; r++) rows.push(rowText(term, r).trimEnd());
  return rows.join('\n');
}

// The ANSI palette index that a PC colour (0-15) is drawn in.
export function ansiOfPc(pc) {
  const low = pc & 7;
  return ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2) | (pc & 8);
}

// The show's samples as one stream: where sound starts and ends, and the
// longest run of silence between (in samples), from what the host was given.
export function soundSpan(pieces) {
  let first = -1;
  let last = -1;
  let gap = 0;
  let next = null;
  let contiguous = true;
  for (const { position, samples } of pieces) {
    if (next !== null && position !== next) contiguous = false;
    next = position + samples.length;
    for (let i = 0; i < samples.length; i++) {
      if (samples[i] === 0) continue;
      const at = position + i;
      if (first < 0) first = at;
      else gap = Math.max(gap, at - last - 1);
      last = at;
    }
  }
  return { first, last, samples: last - first + 1, gap, contiguous };
}
