// SPDX-License-Identifier: MIT
// tests/support/menu_screen.txt read as tests/support/menu_screen.cpp reads
// it: each row's text and which of its columns show in colour 14.
import fs from 'node:fs';
import path from 'node:path';
import { root } from './support.mjs';

export function menuRows({ status = 'Disabled', players = '4', units = '12' } = {}) {
  const text = fs.readFileSync(path.join(root, 'tests/support/menu_screen.txt'), 'utf8');
  const rows = [];
  for (const line of text.split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const [row, colour, ...rest] = line.split('\t');
    const template = rest.join('\t');
    let out = '';
    const yellow = [];
    for (let i = 0; i < template.length; i++) {
      const c = template[i];
      if (c === '^') {
        yellow.push(out.length);
        out += template[++i];
      } else if (template.startsWith('{status}', i)) {
        out += status;
        i += '{status}'.length - 1;
      } else if (template.startsWith('{players}', i) || template.startsWith('{units}', i)) {
        const value = template.startsWith('{players}', i) ? players : units;
        for (let k = 0; k < value.length; k++) yellow.push(out.length + k);
        out += value;
        i += (template.startsWith('{players}', i) ? '{players}' : '{units}').length - 1;
      } else {
        out += c;
      }
    }
    rows.push({ row: Number(row), colour: Number(colour), text: out, yellow });
  }
  return rows;
}
