// SPDX-License-Identifier: MIT
// What the page's suites share: the site and the tools they are given, a
// static server for the site on an ephemeral port of 127.0.0.1, the patch
// sites as the shell suites write them out, and game files to work on.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const site = process.env.GEARFLIP_SITE || path.join(root, 'build-web/site');
export const nativeBuild = process.env.GEARFLIP_NATIVE_BUILD || path.join(root, 'build');
export const modules = path.join(root, 'platform/web/node_modules');
export const kGameFileBytes = 1215025;
// The menu's prompt, as the screen shows it.
export const kPrompt = 'Select Option [F,L,N,2,3,5,6,V,P,M,B,T,C,U,O,E,S,R,A,G,I,D,H,Q]? ';

// The sites from tests/support/patch_sites.sh: id, owner, position, default
// byte and enabled byte (null where the group decides).
export const sites = (() => {
  const text = fs.readFileSync(path.join(root, 'tests/support/patch_sites.sh'), 'utf8');
  const block = text.match(/sites='([^']*)'/)[1];
  return block.trim().split('\n').map((line) => {
    const [id, owner, position, off, on] = line.trim().split(/\s+/);
    return { id, owner, position: Number(position), off: Number(off), on: on === '-' ? null : Number(on) };
  });
})();
export const v1 = sites.find((s) => s.id === 'V1');

// A fresh folder holding a GAME.NEW in the shipped state.
export function gameFolder(name = 'game') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gearflip-web-'));
  const folder = path.join(dir, name);
  fs.mkdirSync(folder);
  execFileSync(path.join(nativeBuild, 'gearflip-mkdemo'), [path.join(folder, 'GAME.NEW')]);
  return folder;
}

// The offsets at which two files differ, with the new byte.
export function changes(before, after) {
  const out = [];
  for (let i = 0; i < Math.max(before.length, after.length); i++) {
    if (before[i] !== after[i]) out.push([i + 1, after[i]]);
  }
  return out;
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.TXT': 'text/plain' };

// Serves the site; resolves with the server and its address.
export function serveSite() {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(site, name === '/' ? 'index.html' : name);
    if (!file.startsWith(site) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` })));
}
