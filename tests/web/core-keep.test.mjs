// What the window keeps from one change to the next: the figures, which walk only the entries
// added since, and the saved text, whose parts are made again only where records changed. Each is
// held against what a fresh computation gives after every kind of change the window makes.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { changes } from '../../web/core/changes.js';
import { addDays } from '../../web/core/dates.js';
import { chargeDues } from '../../web/core/dues.js';
import { entriesOf, figures as keptFigures, info, totals } from '../../web/core/figures.js';
import { entry, member, normalize } from '../../web/core/records.js';
import { sample } from '../../web/core/sample.js';
import { texts as keptTexts } from '../../web/core/saved.js';
import { atTime, ledger } from './lib/core.js';

const NOW = '2024-03-15T10:00';
const KINDS = ['neder', 'pay', 'dues', 'charge', 'adj'];

// 2,500 entries (more than one run of the saved text) over three congregants and one id that
// names nobody, dated across last year and this one.
function fixture() {
  const entries = [];
  for (let i = 0; i < 2500; i++) {
    entries.push({
      id: 'e' + i,
      member: ['a', 'b', 'c', 'nobody'][i % 4],
      date: addDays('2023-06-01', i % 300),
      kind: KINDS[i % 5],
      amt: (i % 7) * 10.05 - (i % 5 === 4 ? 30 : 0),
    });
  }
  return normalize(ledger([{ id: 'a' }, { id: 'b' }, { id: 'c' }], entries));
}

// The changes the window makes, one after another on the same document.
function steps() {
  let removed = null;
  return [
    [
      'record an entry',
      (d) => d.entries.push(entry({ member: 'a', date: '2024-03-15', kind: 'pay', amt: 40 })),
    ],
    [
      'record one for nobody and one dated last year',
      (d) =>
        d.entries.push(
          entry({ member: 'nobody', date: '2024-03-01', kind: 'neder', amt: 5 }),
          entry({ member: 'b', date: '2023-01-01', kind: 'pay', amt: 7 }),
        ),
    ],
    [
      'correct an entry',
      (d) => (d.entries[1] = entry({ ...d.entries[1], kind: 'neder', amt: 99 })),
    ],
    ['delete an entry', (d) => (removed = d.entries.splice(2, 1)[0])],
    ['put it back', (d) => d.entries.splice(2, 0, removed)],
    [
      "delete a congregant's last payment",
      (d) =>
        d.entries.splice(
          d.entries.findLastIndex((e) => e.member === 'a' && e.kind === 'pay'),
          1,
        ),
    ],
    [
      'correct two entries far apart',
      (d) => {
        d.entries[5] = entry({ ...d.entries[5], amt: 1.05 });
        d.entries[2400] = entry({ ...d.entries[2400], kind: 'pay', date: '2024-03-14' });
      },
    ],
    [
      'date a payment after all his others',
      (d) => {
        const i = d.entries.findIndex((e) => e.member === 'a' && e.kind === 'pay');
        d.entries[i] = entry({ ...d.entries[i], date: '2024-03-25' });
      },
    ],
    [
      "correct a congregant's last payment into a pledge",
      (d) => {
        const i = lastPayAt(d, 'a');
        d.entries[i] = entry({ ...d.entries[i], kind: 'neder' });
      },
    ],
    [
      "move a congregant's payment to another, and another's to him",
      (d) => {
        const i = d.entries.findIndex((e) => e.member === 'a' && e.kind === 'pay');
        const j = d.entries.findLastIndex((e) => e.member === 'c' && e.kind === 'pay');
        d.entries[i] = entry({ ...d.entries[i], member: 'c', date: '2024-03-13' });
        d.entries[j] = entry({ ...d.entries[j], member: 'a' });
      },
    ],
    ['delete an entry near the start', (d) => d.entries.splice(3, 1)],
    ['charge the dues', (d) => chargeDues(d, '2024-03')],
    ['archive a congregant', (d) => (d.members[1] = member({ ...d.members[1], arch: true }))],
    [
      'add a congregant, then an entry for him',
      (d) => {
        d.members.push(member({ id: 'new' }));
        d.entries.push(entry({ member: 'new', date: '2024-03-02', kind: 'charge', amt: 12 }));
      },
    ],
    ['remove a congregant', (d) => d.members.splice(0, 1)],
    [
      'record an entry made outside the core',
      (d) => d.entries.push({ member: 'c', date: '2024-03-03', kind: 'pay', amt: 8 }),
    ],
    ['change that entry in place', (d) => (d.entries.at(-1).amt = 80)],
    [
      'record one more after it',
      (d) => d.entries.push(entry({ member: 'c', date: '2024-03-04', kind: 'pay', amt: 1 })),
    ],
    ['change the settings', (d) => (d.settings.name = 'אוהל "משה"')],
  ];
}

// Where the entry of id's last payment stands: the first of the latest day's.
function lastPayAt(d, id) {
  const last = info(d)[id].lastPay;
  return d.entries.findIndex((e) => e.member === id && e.kind === 'pay' && e.date === last);
}

function sameAsFresh(got, d, what) {
  assert.deepEqual(got.info, info(d), what);
  assert.deepEqual(got.totals, totals(d), what);
  for (const id of [...d.members.map((m) => m.id), 'nobody', 'zz']) {
    assert.deepEqual(got.entriesOf(id), entriesOf(d, id), what + ': entries of ' + id);
  }
}

test('kept figures are the fresh figures after every change the window makes', () => {
  atTime(NOW, () => {
    const d = fixture();
    const figures = keptFigures();
    sameAsFresh(figures(d), d, 'at the start');
    for (const [what, change] of steps()) {
      change(d);
      sameAsFresh(figures(d), d, what);
    }
    sameAsFresh(figures(d), d, 'called again without a change');
    // Another document altogether, as a backup or the sample brings.
    const other = sample();
    sameAsFresh(figures(other), other, 'another document');
  });
});

test("kept figures are the fresh figures whichever congregants' entries were asked for between changes", () => {
  // The window asks for the open card's entries only; the others are found afresh when asked.
  for (const asked of [[], ['a'], ['b', 'nobody']]) {
    atTime(NOW, () => {
      const d = fixture();
      const figures = keptFigures();
      for (const [what, change] of steps()) {
        let got = figures(d);
        for (const id of asked) assert.deepEqual(got.entriesOf(id), entriesOf(d, id), what);
        change(d);
        got = figures(d);
        assert.deepEqual(got.info, info(d), what + ', asked ' + asked);
        assert.deepEqual(got.totals, totals(d), what + ', asked ' + asked);
        for (const id of asked) assert.deepEqual(got.entriesOf(id), entriesOf(d, id), what);
      }
      sameAsFresh(figures(d), d, 'at the end, asked ' + asked);
    });
  }
});

test('a change inside the entries is taken as it came: the figures of everyone else are kept as they were', () => {
  atTime(NOW, () => {
    const d = fixture();
    const figures = keptFigures();
    const before = figures(d).info;
    const { a, b } = before;
    const i = d.entries.findIndex((e) => e.member === 'a');
    d.entries[i] = entry({ ...d.entries[i], amt: d.entries[i].amt + 1 });
    const after = figures(d).info;
    assert.equal(after.b, b, 'not walked again');
    assert.notEqual(after.a, a);
    sameAsFresh(figures(d), d, 'after the correction');
  });
});

test('kept figures follow the month and the year without a change to the ledger', () => {
  const d = fixture();
  const figures = keptFigures();
  let had = null;
  for (const when of ['2024-03-20T12:00', '2024-04-01T00:01', '2025-01-01T00:01']) {
    const got = atTime(when, () => figures(d));
    atTime(when, () => sameAsFresh(got, d, when));
    const now = JSON.stringify([got.totals, got.info.a]);
    assert.notEqual(now, had, when + ': the figures moved with the clock');
    had = now;
  }
});

test('the saved text in parts is JSON.stringify of the document after every change', () => {
  const d = fixture();
  const texts = keptTexts();
  const kept = [];
  function send() {
    const parts = texts(d);
    kept.length = parts.length;
    parts.forEach((p, i) => p !== null && (kept[i] = p));
    return parts.filter((p) => p !== null).length;
  }
  send();
  assert.equal(kept.join(''), JSON.stringify(d));
  assert.equal(send(), 0, 'nothing changed, nothing made');
  for (const [what, change] of steps()) {
    change(d);
    const made = send();
    assert.equal(kept.join(''), JSON.stringify(d), what);
    if (what === 'record an entry')
      assert.equal(made, 1, 'only the last run of entries is made again');
  }
  assert.equal(send(), 1, 'the run holding a record made outside the core is made every time');
});

test('the saved text made ahead in slices, with changes between them, is still JSON.stringify of the document', () => {
  const d = fixture();
  d.entries.push(...fixture().entries, ...fixture().entries); // 7,500 entries: eight runs
  const texts = keptTexts();
  const kept = [];
  function keep(parts) {
    kept.length = parts.length;
    parts.forEach((p, i) => p !== null && (kept[i] = p));
    return parts.filter((p) => p !== null).length;
  }
  // One run a slice: enough says so once a run was made.
  function slice() {
    let made = 0;
    return keep(texts(d, () => made++ > 0));
  }
  const later = steps();
  const during = later.splice(0, 6); // changes of frozen records only
  let slices = 0;
  while (slice()) {
    slices++;
    if (slices % 2 && during.length) {
      const [what, change] = during.shift();
      change(d);
      assert.notEqual(
        kept.join(''),
        JSON.stringify(d),
        what + ': the test must see the text behind',
      );
    }
    assert.ok(slices < 100, 'the slices come to an end');
  }
  assert.equal(during.length, 0, 'every change came between slices');
  assert.equal(keep(texts(d)), 0, 'made ahead, the whole text needs nothing made again');
  assert.equal(kept.join(''), JSON.stringify(d), 'made ahead');
  d.cur = d.members[0].id;
  assert.equal(keep(texts(d)), 1, 'opening a card makes only the text after the entries');
  assert.equal(kept.join(''), JSON.stringify(d), 'a card opened');
  for (const [what, change] of later) {
    change(d);
    slice();
    keep(texts(d));
    assert.equal(kept.join(''), JSON.stringify(d), what);
  }
});

test('the saved text follows JSON.stringify for documents of any shape', () => {
  const cases = [
    {},
    { members: [], entries: [] },
    { a: undefined, b: () => 1, c: [undefined, () => 1, 3], d: null, e: 'x' },
    { entries: Array.from({ length: 1001 }, (_, i) => i), settings: { n: 1 } },
    { first: undefined, entries: [entry({ id: 'x' })], cur: '"' },
  ];
  for (const doc of cases) {
    const parts = keptTexts()(doc);
    assert.equal(parts.join(''), JSON.stringify(doc), JSON.stringify(doc).slice(0, 60));
  }
});

test('records are frozen, so a change is a new record', () => {
  const d = atTime(NOW, () => sample());
  for (const r of [d.members[0], d.entries[0], normalize(d).entries[0], member({}), entry({})]) {
    assert.equal(Object.isFrozen(r), true);
    assert.throws(() => {
      r.note = 'x';
    }, TypeError);
  }
});

test('changes tells a list of frozen records apart from the same list', () => {
  const changed = changes();
  const list = [member({ id: 'a' }), member({ id: 'b' })];
  assert.equal(changed(list), true, 'the first look');
  assert.equal(changed(list), false);
  assert.equal(changed(list.slice()), false, 'another array of the same records');
  list[1] = member({ ...list[1], name: 'שם' });
  assert.equal(changed(list), true, 'a record replaced');
  list.push(member({ id: 'c' }));
  assert.equal(changed(list), true, 'a record added');
  const loose = [{ id: 'x', name: 'א' }];
  assert.equal(changed(loose), true);
  assert.equal(changed(loose), true, 'a record that is not frozen may have changed in place');
});
