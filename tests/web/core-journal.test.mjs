// The journal: the records changed since a mark, laid over the marked document at the next start,
// must give the document as the window had it, after any run of the window's changes, once or
// twice, and over a stored text that already holds some of them.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { addDays } from '../../web/core/dates.js';
import { chargeDues } from '../../web/core/dues.js';
import { entry, member, normalize } from '../../web/core/records.js';
import { journal, journalSize, lay, mark as markOf } from '../../web/core/saved.js';
import { yzRec } from '../../web/core/yahrzeit.js';
import { atTime, ledger } from './lib/core.js';

const NOW = '2024-03-15T10:00';

function fixture() {
  const entries = [];
  for (let i = 0; i < 2500; i++) {
    entries.push({
      id: 'e' + i,
      member: ['a', 'b', 'c'][i % 3],
      date: addDays('2023-06-01', i % 300),
      amt: 1 + (i % 7),
    });
  }
  const yz = [
    { id: 'y1', member: 'a', name: 'שרה', date: '2001-03-04' },
    { id: 'y2', member: 'b', name: 'יעקב', hy: 5760, hm: 8, hd: 30 },
  ];
  return normalize(ledger([{ id: 'a' }, { id: 'b' }, { id: 'c' }], entries, { yz, cur: 'a' }));
}

// The window's changes, each as it makes them: frozen records in new places.
const CHANGES = [
  ['record an entry', (d) => d.entries.push(entry({ member: 'a', kind: 'pay', amt: 40 }))],
  ['correct an entry', (d) => (d.entries[1] = entry({ ...d.entries[1], kind: 'neder', amt: 99 }))],
  [
    'correct the first entry and one far after it',
    (d) => {
      d.entries[0] = entry({ ...d.entries[0], amt: 7 });
      d.entries[2000] = entry({ ...d.entries[2000], note: 'תוקן' });
    },
  ],
  ['delete an entry', (d) => d.entries.splice(2, 1)],
  [
    'delete one, then undo it',
    (d, was) => {
      const at = 5;
      const e = d.entries.splice(at, 1)[0];
      d.entries.splice(at, 0, e);
      assert.equal(was.entries.includes(e), true);
    },
  ],
  [
    'undo a deletion that was saved',
    (d, was, stored) => {
      // The record is back in its place, one the saved document no longer has.
      const e = entry({ id: 'back', member: 'b', amt: 3 });
      d.entries.splice(7, 0, e);
      stored.entries = stored.entries.filter((x) => x.id !== 'back');
    },
  ],
  ['charge the dues', (d) => chargeDues(d, '2024-03')],
  [
    'add a congregant and an entry for him',
    (d) => {
      d.members.push(member({ id: 'new', name: 'חדש' }));
      d.entries.push(entry({ member: 'new', kind: 'charge', amt: 12 }));
    },
  ],
  ['edit a congregant', (d) => (d.members[1] = member({ ...d.members[1], phone: '050' }))],
  [
    'remove a congregant and his entries',
    (d) => {
      d.members.splice(0, 1);
      d.entries = d.entries.filter((e) => e.member !== 'a');
    },
  ],
  [
    'add, correct and delete yahrzeits',
    (d) => {
      d.yz.push(yzRec({ id: 'y3', member: 'c', name: 'רבקה', date: '2010-10-10', eve: true }));
      d.yz[0] = yzRec({ ...d.yz[0], rel: 'אם' });
      d.yz.splice(1, 1);
    },
  ],
  [
    'correct the last entry, then record one after it',
    (d) => {
      d.entries[d.entries.length - 1] = entry({ ...d.entries.at(-1), amt: 50 });
      d.entries.push(entry({ id: 'after', member: 'a', amt: 5 }));
    },
  ],
  [
    'insert at the very start',
    (d) => d.entries.unshift(entry({ id: 'first', member: 'c', amt: 1 })),
  ],
  [
    'settings and the open card',
    (d) => {
      d.settings.name = 'אוהל "משה"';
      d.settings.rec = 77;
      d.cur = 'c';
    },
  ],
];

function text(d) {
  return JSON.stringify(d);
}
function stored(d) {
  return JSON.parse(text(d));
} // what the host holds and hands back

test('laying the journal over the marked document gives the document, for each change and for all of them', () => {
  atTime(NOW, () => {
    for (const [what, change] of [
      ...CHANGES,
      ['all of them', (d, m, s) => CHANGES.forEach(([, c]) => c(d, m, s))],
    ]) {
      const d = fixture();
      const m = markOf(d);
      const saved = stored(d);
      change(d, m, saved);
      const j = JSON.parse(text(journal(m, d))); // it travels as JSON text
      assert.ok(
        text(j).length < 60000 || what === 'all of them' || what.startsWith('remove'),
        what + ': small',
      );
      assert.equal(text(lay(saved, j)), text(normalize(d)), what);
      assert.equal(text(lay(lay(saved, j), j)), text(normalize(d)), what + ', laid twice');
      // The window's own last save reached the disk after all: the journal changes nothing then.
      assert.equal(
        text(lay(stored(d), j)),
        text(normalize(d)),
        what + ', over a save that holds it',
      );
    }
  });
});

// What a journal's list is, by its meaning: each record of now that was not in was, after the
// nearest one before it whose id was there, and each id of was gone from now.
function changesOf(was, now) {
  const put = [];
  let after = null;
  for (const r of now) {
    if (!was.includes(r)) put.push({ after, rec: r });
    if (was.some((w) => w.id === r.id)) after = r.id;
  }
  const del = was.filter((w) => !now.some((r) => r.id === w.id)).map((w) => w.id);
  return put.length || del.length ? { put, del } : undefined;
}

test("a journal's records are those its meaning gives, ids that repeat elsewhere in the list too", () => {
  function some(d, i, more) {
    return entry({ ...d.entries[i], ...more });
  }
  const cases = [
    [
      'delete two apart and record one between',
      (d) => {
        d.entries.splice(900, 1);
        d.entries.splice(40, 1, entry({ member: 'b', amt: 2 }));
      },
    ],
    ['move an entry', (d) => d.entries.splice(10, 0, d.entries.splice(20, 1)[0])],
    [
      'record one that repeats an id after it',
      (d) => d.entries.splice(10, 0, some(d, 2000, { amt: 3 })),
    ],
    [
      'record one that repeats an id before it',
      (d) => d.entries.splice(2000, 0, some(d, 10, { amt: 3 })),
    ],
    [
      'delete one whose id stands again before it',
      (d) => {
        d.entries.splice(5, 0, some(d, 1500, { amt: 4 }));
        d.entries.splice(1501, 1);
      },
    ],
    ['the same record twice', (d) => d.entries.splice(30, 0, d.entries[2400])],
  ];
  atTime(NOW, () => {
    for (const [what, change] of cases) {
      const d = fixture();
      const m = markOf(d);
      change(d);
      assert.deepEqual((journal(m, d) || {}).entries, changesOf(m.entries, d.entries), what);
    }
  });
});

test('a journal is null without a change and small beside a large ledger', () => {
  atTime(NOW, () => {
    const d = fixture();
    for (let i = 0; i < 100000; i++) d.entries.push(entry({ id: 'x' + i, member: 'b', amt: 1 }));
    const m = markOf(d);
    assert.equal(journal(m, d), null);
    d.entries[50000] = entry({ ...d.entries[50000], amt: 2 });
    d.entries.push(entry({ member: 'a', amt: 18 }));
    const j = journal(m, d, 'j1');
    assert.equal(j.id, 'j1');
    assert.equal(journalSize(j), 2);
    assert.ok(text(j).length < 1000, `${text(j).length} bytes`);
  });
});

test('what is not a journal, or a journal over what is not a ledger, still gives a ledger', () => {
  const j = {
    id: 'x',
    entries: { put: [{ after: 'gone', rec: { id: 'n', amt: 5 } }, null, { rec: 7 }], del: ['zz'] },
  };
  for (const [d, jj] of [
    [null, j],
    ['text', j],
    [fixture(), null],
    [fixture(), 'x'],
    [fixture(), { entries: { put: 1, del: [] } }],
  ]) {
    const out = lay(d, jj);
    assert.ok(Array.isArray(out.members) && Array.isArray(out.entries));
  }
  // An anchor the stored ledger lacks: the record goes at the end.
  const out = lay(stored(fixture()), j);
  assert.equal(out.entries.at(-1).id, 'n');
  assert.equal(out.entries.length, 2501);
});

test('laid over a ledger that gave receipts since, a journal never takes its counter back', () => {
  const base = fixture();
  base.settings = { ...base.settings, rec: 5 };
  const mark = markOf(base);
  const d = {
    ...base,
    entries: base.entries.slice(),
    settings: { ...base.settings, name: 'אוהל משה', rec: 6 },
  };
  d.entries.push(entry({ id: 'r5', member: 'a', kind: 'pay', amt: 18, rec: 5 }));
  const j = journal(mark, d);
  for (const [was, want] of [
    [8, 8],
    [5, 6],
    [3, 6],
  ]) {
    const s = stored(base);
    s.settings.rec = was;
    const out = lay(s, j);
    assert.equal(out.settings.rec, want, `a stored counter at ${was}`);
    assert.equal(out.settings.name, 'אוהל משה', 'the rest of the settings are the journal’s');
  }
});
