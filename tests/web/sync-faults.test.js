'use strict';
// The faults of a synced folder, with two real hosts sharing one folder straight (as a network
// share does): a folder gone, read-only or full keeps the change here until it can go out; a file
// of the other computer's cut short is named and passed over until it is whole; a copied profile
// stops syncing and says why.

const { describe, it, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('./lib/host');

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}
async function until(cond, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await cond();
    if (v || Date.now() > end) return v;
    await sleep(100);
  }
}

const hosts = [];
const dirs = [];
afterEach(async () => {
  for (const h of hosts.splice(0)) await h.stop();
  for (const d of dirs.splice(0)) {
    try {
      execFileSync('chattr', ['-R', '-i', d], { stdio: 'ignore' });
    } catch {}
    try {
      execFileSync('umount', [d], { stdio: 'ignore' });
    } catch {}
    fs.rmSync(d, { recursive: true, force: true });
  }
});

async function host(opts) {
  const h = await startHost(opts);
  hosts.push(h);
  assert.equal((await h.api('/api/accept', {})).status, 200);
  return h;
}
function folder() {
  const d = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-shared-'));
  dirs.push(d);
  return d;
}
async function sync(h) {
  return (await h.api('/api/sync')).json;
}
async function data(h) {
  return (await h.api('/api/state')).json.data;
}

async function edit(h, change) {
  for (;;) {
    const st = (await h.api('/api/state')).json;
    change(st.data);
    const r = await h.api('/api/data', st.data, { 'X-Rev': st.rev });
    if (r.status === 200) return;
    assert.equal(r.json?.code, 'stale', r.text);
  }
}

const LEDGER = {
  members: [{ id: 'm1', name: 'אברהם כהן', added: '2030-01-01' }],
  entries: [],
  settings: { name: 'אוהל משה', rec: 1 },
};
function payment(id) {
  return (d) => d.entries.push({ id, member: 'm1', date: '2030-03-01', kind: 'pay', amt: 10 });
}
function changeFiles(dir) {
  return fs.readdirSync(dir, { recursive: true }).filter((f) => /changes-.*\.jsonl$/.test(f));
}

async function pairOn(dir) {
  const a = await host();
  assert.equal((await a.api('/api/data', LEDGER)).status, 200);
  assert.equal((await a.api('/api/sync', { folder: dir, name: 'א' })).status, 200);
  const b = await host();
  const r = await b.api('/api/sync', { folder: dir, name: 'ב', join: true });
  assert.equal(r.status, 200, r.text);
  return [a, b];
}

describe('a synced folder that fails', { timeout: 120000 }, () => {
  // Each way the folder can refuse a write, how it is made to, and how it is mended.
  const faults = [
    {
      what: 'gone',
      said: /לא נמצאה/,
      break: (dir) => fs.renameSync(dir, dir + '.away'),
      mend: (dir) => fs.renameSync(dir + '.away', dir),
    },
    {
      what: 'read-only',
      said: /אין הרשאה/,
      // The super-user writes through modes: the folder is made immutable instead.
      break: (dir) => execFileSync('chattr', ['-R', '+i', dir]),
      mend: (dir) => execFileSync('chattr', ['-R', '-i', dir]),
      can: () => {
        const probe = folder();
        try {
          execFileSync('chattr', ['+i', probe], { stdio: 'ignore' });
          execFileSync('chattr', ['-i', probe], { stdio: 'ignore' });
          return true;
        } catch {
          return false;
        }
      },
    },
    {
      what: 'full',
      said: /אין מקום/,
      mount: true,
      break: (dir) => {
        // Whatever room is left taken by one file.
        try {
          execFileSync('dd', ['if=/dev/zero', `of=${path.join(dir, 'filler')}`, 'bs=4k'], {
            stdio: 'ignore',
          });
        } catch {}
      },
      mend: (dir) => fs.rmSync(path.join(dir, 'filler')),
      can: () => {
        const probe = folder();
        try {
          execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=2m', 'tmpfs', probe], {
            stdio: 'ignore',
          });
          execFileSync('umount', [probe], { stdio: 'ignore' });
          return true;
        } catch {
          return false;
        }
      },
    },
  ];
  for (const f of faults) {
    it(`keeps a change while the folder is ${f.what}, and sends it once it is back`, async (t) => {
      if (f.can && !f.can()) return t.skip(`this machine cannot make a folder ${f.what}`);
      const dir = folder();
      if (f.mount) execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=2m', 'tmpfs', dir]);
      const [a, b] = await pairOn(dir);
      const before = changeFiles(dir).length;
      f.break(dir);
      await edit(a, payment('kept'));
      const s = await until(async () => {
        const st = await sync(a);
        return st.waiting > 0 && f.said.test(st.error || '') ? st : null;
      });
      assert.ok(s, `no word of the ${f.what} folder: ${JSON.stringify(await sync(a))}`);
      assert.ok(
        (await data(a)).entries.some((e) => e.id === 'kept'),
        'the change is in the ledger here',
      );
      f.mend(dir);
      assert.ok(
        await until(async () => (await sync(a)).waiting === 0 && (await sync(a)).error === null),
        `the change never went out: ${JSON.stringify(await sync(a))}`,
      );
      assert.equal(changeFiles(dir).length, before + 1);
      assert.ok(
        await until(async () => (await data(b)).entries.some((e) => e.id === 'kept')),
        'the other computer never got it',
      );
    });
  }

  it('passes over a change file cut short, names it, and takes it once whole', async () => {
    const dir = folder();
    const [a, b] = await pairOn(dir);
    // a is away (stopped as a crash stops it) while b's change arrives cut short.
    await a.kill();
    hosts.splice(hosts.indexOf(a), 1);
    await edit(b, payment('late'));
    assert.ok(await until(() => changeFiles(dir).length > 0));
    const [file] = changeFiles(dir);
    const p = path.join(dir, file);
    const whole = fs.readFileSync(p);
    fs.writeFileSync(p, whole.subarray(0, whole.length >> 1));
    const a2 = await host({ root: a.root });
    const named = await until(async () =>
      (await sync(a2)).damaged.length ? await sync(a2) : null,
    );
    assert.ok(named, 'the cut file is not named');
    assert.deepEqual(named.damaged, [file]);
    assert.ok(!(await data(a2)).entries.some((e) => e.id === 'late'));
    fs.writeFileSync(p, whole);
    assert.ok(
      await until(async () => (await data(a2)).entries.some((e) => e.id === 'late')),
      'the whole file was not taken',
    );
    assert.ok(
      await until(async () => (await sync(a2)).damaged.length === 0),
      'the file is still named',
    );
  });

  it('stops when a copy of this computer writes under its id, and says why', async () => {
    const dir = folder();
    const [a] = await pairOn(dir);
    // What the system leaves in a folder is no sign of a copy.
    const own = path.join(dir, (await sync(a)).computer.id);
    fs.writeFileSync(path.join(own, 'desktop.ini'), '[.ShellClassInfo]\n');
    await edit(a, payment('after-ini'));
    assert.ok(await until(async () => (await sync(a)).waiting === 0));
    assert.equal((await sync(a)).stopped, null);
    // The same profile, copied to another computer while the program was closed.
    const copy = await host({
      before: (d) => {
        // A file the running host is writing (its temporary name) may be gone by the time it
        // is copied.
        for (const f of ['sync', 'data.json'])
          fs.cpSync(path.join(a.appData, f), path.join(d.appData, f), {
            recursive: true,
            filter: (src) => !src.endsWith('.tmp'),
          });
      },
    });
    await edit(copy, payment('from-copy'));
    await until(() => changeFiles(dir).length > 0);
    await edit(a, payment('from-original'));
    const stopped = await until(async () => (await sync(a)).stopped || (await sync(copy)).stopped);
    assert.match(stopped || '', /הועתקה/);
    // Disconnecting gives this computer an id of its own.
    const id = (await sync(a)).computer.id;
    assert.equal((await a.api('/api/sync', { folder: null })).status, 200);
    assert.notEqual((await sync(a)).computer.id, id);
  });

  it('chooses the folder with zenity where there is a display, and asks for a typed path where there is none', async () => {
    // [the display, what zenity prints, the answer]
    const cases = [
      [':99', '/srv/שיתוף\n', { path: '/srv/שיתוף' }],
      [':99', '', { path: null }], // cancelled
      ['', '/srv/x\n', { code: 'failed' }],
    ];
    for (const [display, prints, want] of cases) {
      const h = await host({
        env: { DISPLAY: display, WAYLAND_DISPLAY: '' },
        before: (d) =>
          fs.writeFileSync(
            path.join(d.bin, 'zenity'),
            `#!/bin/sh\necho "$@" >> ${JSON.stringify(path.join(d.root, 'zenity.txt'))}\nprintf '%b' ${JSON.stringify(prints)}\n[ -n ${JSON.stringify(prints)} ]\n`,
            { mode: 0o755 },
          ),
      });
      const r = await h.api('/api/syncpick', {});
      if (want.code) {
        assert.equal(r.json.code, want.code);
        assert.match(r.json.error, /הקלידו/);
      } else {
        assert.deepEqual(r.json, want);
        assert.match(
          fs.readFileSync(path.join(h.root, 'zenity.txt'), 'utf8'),
          /--file-selection --directory/,
        );
      }
    }
  });
});
