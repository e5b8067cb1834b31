'use strict';
// Two computers, one ledger: two real hosts, each with a home of its own, and two Syncthing
// instances on loopback keeping their folders alike. Edits on both, a partition (the folder paused
// through Syncthing's REST API) with edits on both sides, the same congregant's phone among them,
// then healed: both ledgers equal, nothing missing, no receipt number twice, the clash listed on
// both.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('./lib/host');
const { startPair } = require('./lib/syncthing');

// How long two computers may take to agree once they can reach each other: Syncthing's watcher
// (1 s) and rescan (2 s), the hosts' round (1 s), and a second trip for the answer.
const AGREE_MS = 30000;

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}
async function until(cond, ms = AGREE_MS) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await cond();
    if (v) return v;
    if (Date.now() > end) return v;
    await sleep(200);
  }
}

async function accepted() {
  const h = await startHost();
  assert.equal((await h.api('/api/accept', {})).status, 200);
  return h;
}

async function state(h) {
  const r = await h.api('/api/state');
  assert.equal(r.status, 200, r.text);
  return r.json;
}
async function sync(h) {
  return (await h.api('/api/sync')).json;
}

// A change made as the window makes it: from the ledger it read, saved with the revision it read,
// read again when the ledger moved meanwhile.
async function edit(h, change) {
  for (let tries = 0; tries < 50; tries++) {
    const st = await state(h);
    const doc = st.data;
    change(doc);
    const r = await h.api('/api/data', doc, { 'X-Rev': st.rev });
    if (r.status === 200) return doc;
    assert.equal(r.json?.code, 'stale', r.text);
  }
  throw new Error('the ledger never stood still long enough to save');
}

// A receipt from this computer's own series, as the window gives one.
async function pay(h, member, amt, note) {
  const slot = (await sync(h)).computer.slot;
  const field = slot === 0 ? 'rec' : `rec${slot}`;
  const id = `e-${note}`;
  await edit(h, (d) => {
    const base = slot * 1000000;
    const n = Math.max(d.settings[field] || 0, base + 1);
    d.entries.push({
      id,
      member,
      date: '2030-03-01',
      kind: 'pay',
      amt,
      note,
      method: 'cash',
      rec: n,
    });
    d.settings[field] = n + 1;
  });
  return id;
}

function ledgerA() {
  return {
    members: [
      { id: 'm1', name: 'אברהם כהן', phone: '050-0000001', added: '2030-01-01' },
      { id: 'm2', name: 'יצחק לוי', phone: '050-0000002', added: '2030-01-01' },
      { id: 'm3', name: 'יעקב מזרחי', phone: '050-0000003', added: '2030-01-01' },
    ],
    entries: [
      { id: 'e0', member: 'm1', date: '2030-01-05', kind: 'neder', amt: 180, note: 'עלייה' },
    ],
    cur: '',
    settings: { name: 'בית הכנסת אוהל משה', rec: 1 },
  };
}

// A ledger's text without what stays on one computer (the congregant open in its window): the
// joiner took the folder's ledger as it stood, and every record made since is placed by the clock
// of its making on both, so the two texts are equal byte for byte, records in the same order.
function shared(d) {
  const rest = { ...d };
  delete rest.cur;
  return JSON.stringify(rest);
}

describe('two computers through a synced folder', { timeout: 240000 }, () => {
  let root, pair, a, b;
  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'sorvel-sync-'));
    pair = await startPair(root);
    [a, b] = await Promise.all([accepted(), accepted()]);
  });
  after(async () => {
    await a?.stop();
    await b?.stop();
    await pair?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  // What each side holds, for a failure's message.
  async function told() {
    function list(d) {
      return fs.readdirSync(d, { recursive: true }).join(' ');
    }
    return `\na: ${JSON.stringify(await sync(a))}\n${list(pair.a.folder)}\nb: ${JSON.stringify(await sync(b))}\n${list(pair.b.folder)}`;
  }

  it('joins, keeps both sides through a partition, and lists the clash on both', async () => {
    assert.equal((await a.api('/api/data', ledgerA())).status, 200);
    let r = await a.api('/api/sync', { folder: pair.a.folder, name: 'המחשב בבית הכנסת' });
    assert.equal(r.status, 200, r.text);
    assert.equal(r.json.folder, pair.a.folder);

    // The second computer has a ledger of its own: it is shown the folder's and asked first.
    const own = {
      members: [{ id: 'x1', name: 'רק כאן', added: '2030-01-01' }],
      entries: [],
      settings: { name: 'אחר' },
    };
    assert.equal((await b.api('/api/data', own)).status, 200);
    // Whole files only: the sync service's own half-written ones begin with a dot.
    const arrived = await until(() =>
      ['covers-', 'snapshot-'].every((kind) =>
        fs
          .readdirSync(pair.b.folder, { recursive: true })
          .some((f) => path.basename(f).startsWith(kind)),
      ),
    );
    assert.ok(arrived, "the first computer's ledger never reached the second");
    r = await b.api('/api/sync', { folder: pair.b.folder, name: 'בבית' });
    assert.equal(r.status, 400);
    assert.equal(r.json.ledger.synagogue, 'בית הכנסת אוהל משה');
    assert.equal(r.json.ledger.members, 3);
    assert.equal(r.json.ledger.entries, 1);
    assert.equal((await sync(b)).folder, null, 'asked, not yet joined');
    r = await b.api('/api/sync', { folder: pair.b.folder, name: 'בבית', join: true });
    assert.equal(r.status, 200, r.text);
    // Its own ledger was kept in a backup file before it took the folder's.
    const docs = path.join(b.home, 'Documents', 'Sorvel');
    const kept = fs.readdirSync(docs).filter((f) => f.endsWith('.sorvel'));
    assert.equal(kept.length, 1);
    assert.equal(
      JSON.parse(fs.readFileSync(path.join(docs, kept[0]), 'utf8')).members[0].name,
      'רק כאן',
    );
    assert.equal(shared((await state(b)).data), shared((await state(a)).data));
    assert.notEqual((await sync(b)).computer.slot, (await sync(a)).computer.slot);

    // Connected: edits on both come across.
    const before = [await pay(a, 'm1', 100, 'a1'), await pay(b, 'm2', 50, 'b1')];
    await edit(b, (d) =>
      d.members.push({ id: 'm4', name: 'משה פרץ', phone: '', added: '2030-02-01' }),
    );
    assert.ok(
      await until(
        async () =>
          (await state(a)).data.members.some((m) => m.id === 'm4') &&
          (await state(b)).data.entries.some((e) => e.id === before[0]),
      ),
      `connected edits did not come across: ${await told()}`,
    );

    // The partition: neither folder syncs; both sides go on.
    await pair.a.pause(true);
    await pair.b.pause(true);
    const apart = [];
    await edit(a, (d) => (d.members.find((m) => m.id === 'm3').phone = '052-1111111'));
    apart.push(await pay(a, 'm3', 36, 'a2'), await pay(a, 'm2', 18, 'a3'));
    await sleep(1500); // the clash: the same phone, written apart, later here
    await edit(b, (d) => (d.members.find((m) => m.id === 'm3').phone = '054-2222222'));
    apart.push(await pay(b, 'm3', 72, 'b2'), await pay(b, 'm1', 26, 'b3'));
    await edit(b, (d) => (d.members.find((m) => m.id === 'm1').seat = 'שורה 3'));
    await sleep(3000);
    assert.ok(
      !(await state(a)).data.entries.some((e) => e.id === apart[2]),
      'the partition let a change through',
    );

    // Healed.
    const healedAt = Date.now();
    await pair.a.pause(false);
    await pair.b.pause(false);
    const agreed = await until(async () => {
      const [da, db] = [(await state(a)).data, (await state(b)).data];
      const [sa, sb] = [await sync(a), await sync(b)];
      function clash(s) {
        return s.review.some((i) => i.table === 'members' && i.id === 'm3' && i.field === 'phone');
      }
      return shared(da) === shared(db) && clash(sa) && clash(sb) ? { da, sa, sb } : null;
    });
    assert.ok(
      agreed,
      `the two ledgers did not agree within ${AGREE_MS} ms of the heal: ${await told()}`,
    );
    const tookMs = Date.now() - healedAt;
    const { da, sa, sb } = agreed;
    for (const id of ['e0', ...before, ...apart])
      assert.ok(
        da.entries.some((e) => e.id === id),
        `entry ${id} is missing`,
      );
    const recs = da.entries.filter((e) => e.rec > 0).map((e) => e.rec);
    assert.equal(new Set(recs).size, recs.length, `a receipt number twice: ${recs}`);
    assert.equal(recs.length, 6);
    const m3 = da.members.find((m) => m.id === 'm3');
    assert.equal(m3.phone, '054-2222222', 'the later phone is in the ledger');
    assert.equal(da.members.find((m) => m.id === 'm1').seat, 'שורה 3');
    for (const s of [sa, sb]) {
      const item = s.review.find((i) => i.id === 'm3' && i.field === 'phone');
      assert.deepEqual(item.values.map((v) => v.value).sort(), ['052-1111111', '054-2222222']);
      assert.deepEqual(item.values.map((v) => v.name).sort(), ['בבית', 'המחשב בבית הכנסת']);
    }
    assert.deepEqual(
      sa.computers.map((c) => c.name),
      ['בבית'],
    );
    assert.equal(sa.waiting, 0);
    console.log(`# agreed ${tookMs} ms after the heal`);

    // Taking the other value on one computer settles the clash on both.
    const item = sa.review.find((i) => i.id === 'm3' && i.field === 'phone');
    const other = item.values.findIndex((v) => v.value === '052-1111111');
    r = await a.api('/api/syncreview', { key: item.key, take: other });
    assert.equal(r.status, 200, r.text);
    assert.ok(
      await until(async () => {
        const [da2, db2] = [(await state(a)).data, (await state(b)).data];
        function phone(d) {
          return d.members.find((m) => m.id === 'm3').phone;
        }
        async function open(h) {
          return (await sync(h)).review.some((i) => i.id === 'm3' && i.field === 'phone');
        }
        return (
          phone(da2) === '052-1111111' &&
          phone(db2) === '052-1111111' &&
          !(await open(a)) &&
          !(await open(b))
        );
      }),
      `taking the other value did not reach both: ${await told()}`,
    );
  });
});
