// Two computers' sync against the real host, with the largest ledger (bench/ledger.js, about
// 41 MB): joining a folder from the first computer's snapshot, against loading the same ledger
// ("/api/state"); and a save with sync on, against the same save with it off, both the save's own
// answer and the time until its change file stands in the folder.
// Goals: the join within 6x the load (it reads the snapshot, keeps a backup of the ledger there,
// stores the folder's and accounts for it); a save's answer with sync on within 1.2x of one with
// it off (the sync works after the answer); the change file out within 4x of the save.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../tests/web/lib/host');
const { maximal, ROOM } = require('./ledger');
const { verdict, median } = require('./verdict');

const RUNS = 5;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function timed(run) {
  const t = process.hrtime.bigint();
  await run();
  return Number(process.hrtime.bigint() - t) / 1e6;
}

async function ok(r) {
  const res = await r;
  if (res.status !== 200) throw new Error(`${res.status} ${res.text.slice(0, 300)}`);
  return res;
}

async function main() {
  const doc = maximal(300000 - ROOM);
  const text = JSON.stringify(doc);
  console.log(`ledger: ${(text.length / 1e6).toFixed(1)} MB, ${doc.entries.length} entries`);
  const root = fs.mkdtempSync(path.join(os.homedir(), '.sorvel-sync-bench-'));
  const folder = path.join(root, 'shared');
  fs.mkdirSync(folder);
  const opts = { env: {} };
  const a = await startHost(opts);
  const b = await startHost(opts);
  const off = await startHost(opts);
  try {
    await ok(a.api('/api/data', doc));
    await ok(off.api('/api/data', doc));
    await ok(a.api('/api/sync', { folder, name: 'א' }));

    // Joining from the snapshot, against loading the ledger. Each join starts from a computer
    // that has never seen the folder.
    const joins = [];
    const loads = [];
    for (let i = 0; i < RUNS; i++) {
      await ok(b.api('/api/sync', { folder: null }));
      await ok(b.api('/api/data', { members: [], entries: [], settings: {} }));
      joins.push(await timed(() => ok(b.api('/api/sync', { folder, name: 'ב', join: true }))));
      loads.push(await timed(() => ok(a.api('/api/state'))));
    }
    const st = (await ok(b.api('/api/state'))).json;
    if (st.data.entries.length !== doc.entries.length) throw new Error('the join did not take the ledger');
    verdict('joining from a snapshot of the largest ledger', median(joins), 'ms', median(loads), '/api/state of the same ledger', {
      most: 6,
      ratio: true,
    });

    // A save with sync on and off: one payment more each time, as the window saves it.
    await ok(b.api('/api/sync', { folder: null }));
    const on = [];
    const offs = [];
    const out = [];
    for (let i = 0; i < RUNS; i++) {
      const entry = { id: `bench${i}`, member: doc.members[0].id, date: '2030-01-01', kind: 'pay', amt: 10, note: '', method: 'cash', rec: 0 };
      doc.entries.push(entry);
      const before = fs.readdirSync(path.join(folder, (await a.api('/api/sync')).json.computer.id)).filter((n) => n.startsWith('changes-')).length;
      let savedAt = 0;
      const t0 = process.hrtime.bigint();
      await ok(a.api('/api/data', doc));
      savedAt = Number(process.hrtime.bigint() - t0) / 1e6;
      on.push(savedAt);
      const mine = path.join(folder, (await a.api('/api/sync')).json.computer.id);
      for (;;) {
        const now = fs.readdirSync(mine).filter((n) => n.startsWith('changes-')).length;
        if (now > before) break;
        await sleep(2);
      }
      out.push(Number(process.hrtime.bigint() - t0) / 1e6);
      offs.push(await timed(() => ok(off.api('/api/data', doc))));
    }
    verdict('a save of the largest ledger, sync on', median(on), 'ms', median(offs), 'the same save with sync off', { most: 1.2, ratio: true });
    verdict('its change file in the folder', median(out), 'ms', median(offs), 'the save with sync off', { most: 4, ratio: true });
    const size = fs.readdirSync(folder, { recursive: true }).reduce((n, f) => {
      const p = path.join(folder, f);
      return fs.statSync(p).isFile() ? n + fs.statSync(p).size : n;
    }, 0);
    console.log(`folder: ${(size / 1e6).toFixed(1)} MB`);
  } finally {
    await a.stop();
    await b.stop();
    await off.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
