// SPDX-License-Identifier: MIT
// The page around the program: the terminal (xterm.js, 80 by 25, the VGA
// palette), the game file or folder the user opens, the help editor, and
// the host that the program's platform layer calls (platform/web/*.cpp).
// Every call the program waits on returns a promise; ASYNCIFY suspends the
// program meanwhile and the page runs on.
'use strict';

(() => {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    document.getElementById('page').hidden = true;
    document.getElementById('no-wasm').hidden = false;
    return;
  }

  const $ = (id) => document.getElementById(id);

  // The PC palette in ANSI order, as the program's colour codes name it.
  const VGA = {
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
  };

  const term = new Terminal({
    cols: 80, rows: 25, scrollback: 0, theme: VGA, cursorBlink: true,
    fontFamily: 'monospace', fontSize: 16, drawBoldTextInBrightColors: false,
    minimumContrastRatio: 1,
  });
  term.open($('terminal'));

  // xterm.js keeps the blink attribute but its DOM renderer draws none:
  // each row's spans are marked after each render, from the cells they show.
  function markBlink(first, last) {
    const rows = document.querySelector('#terminal .xterm-rows');
    if (!rows) return;
    const buffer = term.buffer.active;
    for (let y = first; y <= last; y++) {
      const row = rows.children[y];
      const line = buffer.getLine(buffer.viewportY + y);
      if (!row || !line) continue;
      let x = 0;
      for (const node of row.childNodes) {
        const width = node.textContent.length;
        const cell = line.getCell(x);
        if (node.nodeType === 1) node.classList.toggle('gf-blink', !!(cell && cell.isBlink()));
        x += width;
      }
    }
  }
  term.onRender(({ start, end }) => markBlink(start, end));

  // --- The game file ----------------------------------------------------

  // Where the program's folder is: a folder opened read-write, one file by
  // its handle (written in place), or one file read into memory (written
  // back by a download).
  let source = null;
  let shippedHelp = '';
  fetch('KRV_TZQ.TXT').then((r) => (r.ok ? r.text() : '')).then((t) => { shippedHelp = t; }, () => {});

  const unsaved = () => source && source.kind === 'memory' && source.dirty;
  function showSaveState() {
    $('download').disabled = !unsaved();
    $('save-state').textContent = unsaved() ? 'not saved' : '';
  }
  window.addEventListener('beforeunload', (e) => {
    if (!unsaved()) return;
    e.preventDefault();
    e.returnValue = '';
  });

  $('download').addEventListener('click', () => {
    if (!source || source.kind !== 'memory') return;
    const url = URL.createObjectURL(new Blob([source.bytes], { type: 'application/octet-stream' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = source.name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    source.dirty = false;
    showSaveState();
  });

  async function writable(handle) {
    const mode = { mode: 'readwrite' };
    if (!handle.queryPermission) return true;  // the origin's own file system
    if ((await handle.queryPermission(mode)) === 'granted') return true;
    return (await handle.requestPermission(mode)) === 'granted';
  }

  // The host: what the program's platform layer calls.
  class Host {
    constructor() {
      this.keys = [];
      this.ended = false;
      this.breakKey = false;
      this.wake = null;
      this.scan = [];
      this.file = null;  // {handle, snapshot, pending} or {memory, pending}
    }

    poke() {
      const w = this.wake;
      this.wake = null;
      if (w) w();
    }
    typed(bytes) {
      for (const b of bytes) this.keys.push(b);
      this.poke();
    }
    end() {
      this.ended = true;
      this.poke();
    }

    writeScreen(bytes) { term.write(bytes); }
    async waitForKeys(timeoutMs) {
      if (this.keys.length === 0 && !this.breakKey && !this.ended && timeoutMs !== 0) {
        await new Promise((resolve) => {
          this.wake = resolve;
          if (timeoutMs > 0) setTimeout(() => { if (this.wake === resolve) this.poke(); }, timeoutMs);
        });
      }
      return this.keys.length;
    }
    takeKeys(capacity) { return Uint8Array.from(this.keys.splice(0, capacity)); }
    keysEnded() { return this.ended && this.keys.length === 0; }
    breakPending() { return this.breakKey; }
    clearBreak() { this.breakKey = false; }
    releaseScreen() { term.blur(); }
    reclaimScreen() { term.focus(); }

    // The folder. A file opened alone has no folder the page can name.
    folderText() { return source.kind === 'folder' ? source.dir.name : ''; }
    async scanFolder() {
      try {
        if (source.kind === 'folder') {
          this.scan = [];
          for await (const entry of source.dir.values()) this.scan.push({ name: entry.name, dir: entry.kind === 'directory' });
        } else {
          this.scan = [{ name: source.name, dir: false }];
        }
        return this.scan.length;
      } catch (e) {
        return -1;
      }
    }
    scannedName(i) { return this.scan[i].name; }
    scannedIsDirectory(i) { return this.scan[i].dir; }

    async openFile(name) {
      this.file = null;
      try {
        if (source.kind === 'memory') {
          if (name !== source.name) return 1;
          this.file = { memory: source, pending: new Map() };
          return 0;
        }
        const handle = source.kind === 'folder' ? await source.dir.getFileHandle(name) : source.handle;
        if (source.kind === 'handle' && name !== handle.name) return 1;
        if (!(await writable(handle))) return 2;
        this.file = { handle, snapshot: await handle.getFile(), pending: new Map() };
        return 0;
      } catch (e) {
        if (e && e.name === 'NotFoundError') return 1;
        if (e && (e.name === 'TypeMismatchError' || e.name === 'NotAllowedError')) return 2;
        return 3;
      }
    }
    async fileSize() {
      try {
        if (this.file.memory) return this.file.memory.bytes.length;
        return (await this.file.handle.getFile()).size;
      } catch (e) {
        return -1;
      }
    }
    async readAt(offset) {
      const f = this.file;
      if (f.pending.has(offset)) return f.pending.get(offset);
      try {
        if (f.memory) return offset < f.memory.bytes.length ? f.memory.bytes[offset] : -2;
        if (offset >= f.snapshot.size) return -2;
        const bytes = new Uint8Array(await f.snapshot.slice(offset, offset + 1).arrayBuffer());
        return bytes.length === 1 ? bytes[0] : -1;
      } catch (e) {
        return -1;
      }
    }
    writeAt(offset, byte) { this.file.pending.set(offset, byte); }
    // One action's writes in one writable: the browser writes a copy and
    // puts it in place at close, so the action lands whole or not at all.
    async flushFile() {
      const f = this.file;
      if (f.pending.size === 0) return 0;
      if (f.memory) {
        for (const [offset, byte] of f.pending) f.memory.bytes[offset] = byte;
        f.pending.clear();
        f.memory.dirty = true;
        showSaveState();
        return 0;
      }
      let w = null;
      try {
        w = await f.handle.createWritable({ keepExistingData: true });
        for (const [offset, byte] of f.pending) await w.write({ type: 'write', position: offset, data: new Uint8Array([byte]) });
        await w.close();
        f.pending.clear();
        return 0;
      } catch (e) {
        if (w) { try { await w.abort(); } catch (ignored) { /* already gone */ } }
        return 1;
      }
    }
    closeFile() { this.file = null; }

    // The show's samples, 48 kHz mono, `position` counted from the tone
    // player's start: each piece is scheduled right after the one before,
    // a little behind the clock, so the page's own pauses make no gaps.
    playSamples(samples, position) {
      if (this.onSamples) this.onSamples(samples, position);
      const ctx = audio.context;
      if (!ctx || ctx.state !== 'running') return;  // silent, but on time
      if (this.audioBase === undefined || this.audioBase + position / 48000 < ctx.currentTime) {
        this.audioBase = ctx.currentTime + 0.1 - position / 48000;
      }
      const buffer = ctx.createBuffer(1, samples.length, 48000);
      const data = buffer.getChannelData(0);
      for (let i = 0; i < samples.length; i++) data[i] = samples[i] / 32768;
      const node = ctx.createBufferSource();
      node.buffer = buffer;
      node.connect(ctx.destination);
      node.start(this.audioBase + position / 48000);
    }

    // The one command: the help text in the page's editor.
    async runCommand(line) {
      if (line !== 'EDIT.COM KRV_TZQ.TXT') return 1;
      await editHelp();
      return 0;
    }
  }

  // --- The help editor ----------------------------------------------------

  async function folderHelp() {
    if (!source || source.kind !== 'folder') return null;
    try {
      return await source.dir.getFileHandle('KRV_TZQ.TXT');
    } catch (e) {
      return null;
    }
  }

  function editHelp() {
    return new Promise((resolve) => {
      (async () => {
        const handle = await folderHelp();
        let text = shippedHelp;
        if (handle) {
          try { text = await (await handle.getFile()).text(); } catch (e) { /* the shipped text */ }
        }
        $('help-name').textContent = handle ? `${source.dir.name}/KRV_TZQ.TXT` : 'KRV_TZQ.TXT';
        $('help-text').value = text;
        $('help-save').disabled = !handle;
        $('help').hidden = false;
        $('help-text').focus();
        $('help-text').setSelectionRange(0, 0);
        $('help-text').scrollTop = 0;
        const close = () => {
          $('help').hidden = true;
          $('help-close').onclick = null;
          $('help-save').onclick = null;
          $('help-text').onkeydown = null;
          resolve();
        };
        $('help-close').onclick = close;
        $('help-text').onkeydown = (e) => {
          if (e.key === 'Escape') { e.preventDefault(); close(); }
        };
        $('help-save').onclick = async () => {
          try {
            if (!(await writable(handle))) throw new Error('no permission');
            const w = await handle.createWritable();
            await w.write($('help-text').value);
            await w.close();
            $('help-name').textContent = `${source.dir.name}/KRV_TZQ.TXT (saved)`;
          } catch (e) {
            $('help-name').textContent = `${source.dir.name}/KRV_TZQ.TXT (not saved: ${e.message || e.name})`;
          }
        };
      })();
    });
  }

  // --- Sound ---------------------------------------------------------------

  // Browsers let a page make sound only from a user's gesture: the context
  // is made, or resumed, on the keys typed into the terminal.
  const audio = { context: null };
  function startAudio() {
    try {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      if (!audio.context) audio.context = new Context({ sampleRate: 48000 });
      if (audio.context.state === 'suspended') audio.context.resume().catch(() => {});
    } catch (e) {
      audio.context = null;  // no audio: the show stays silent, on time
    }
  }
  document.addEventListener('keydown', startAudio, true);

  // --- Running the program ------------------------------------------------

  let host = null;
  let running = null;

  term.onData((data) => { if (host) host.typed(new TextEncoder().encode(data)); });
  term.onBinary((data) => { if (host) host.typed(Uint8Array.from(data, (c) => c.charCodeAt(0) & 0xff)); });
  term.attachCustomKeyEventHandler((e) => {
    // Ctrl+Break, which browsers report as Ctrl+Pause (or Cancel).
    if (e.ctrlKey && (e.code === 'Pause' || e.key === 'Cancel')) {
      if (e.type === 'keydown' && host) { host.breakKey = true; host.poke(); }
      return false;
    }
    return true;
  });

  async function start(newSource) {
    if (unsaved() && !window.confirm('GAME.NEW has changes not saved. Open another file and lose them?')) return;
    if (host) {
      host.end();  // the program still running ends as at the end of its input
      await running;
    }
    source = newSource;
    showSaveState();
    host = new Host();
    const mine = host;
    term.reset();
    term.focus();
    $('program-state').textContent = '';
    const module = await createGearflip({ host: mine, print: () => {}, printErr: () => {} });
    running = module.ccall('main', 'number', ['number', 'number'], [0, 0], { async: true }).then(
      () => { if (host === mine) $('program-state').textContent = 'Gearflip has ended. Open the file again to start over.'; },
      (e) => { $('program-state').textContent = `Gearflip stopped: ${e && e.message ? e.message : e}`; });
    window.gearflip.running = running;
  }

  const openFolder = async (dir) => {
    if (!(await writable(dir))) return;
    await start({ kind: 'folder', dir });
  };
  const openHandle = async (handle) => start({ kind: 'handle', handle, name: handle.name });
  const openBytes = async (name, bytes) => start({ kind: 'memory', name, bytes, dirty: false });

  if (window.showDirectoryPicker) {
    $('open-folder').hidden = false;
    $('open-folder').addEventListener('click', async () => {
      let dir;
      try { dir = await window.showDirectoryPicker({ mode: 'readwrite' }); } catch (e) { return; }
      await openFolder(dir);
    });
  }
  $('open-file').addEventListener('click', async () => {
    if (!window.showOpenFilePicker) {
      $('file-input').click();
      return;
    }
    let handles;
    try { handles = await window.showOpenFilePicker({ multiple: false }); } catch (e) { return; }
    await openHandle(handles[0]);
  });
  $('file-input').addEventListener('change', async () => {
    const file = $('file-input').files[0];
    if (!file) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    $('file-input').value = '';
    await openBytes(file.name, bytes);
  });

  term.write('Open the game folder, or GAME.NEW, with the buttons above.\r\n');
  term.focus();

  // For the suites: the page's own paths after a pick, and its terminal.
  window.gearflip = { term, audio, openFolder, openHandle, openBytes, running: null, get host() { return host; } };
})();
