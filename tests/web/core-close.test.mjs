// The entry cap in the ledger's own rules: the dues run stops at it, and closing a year makes room.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { chargeDues, duesDue } from '../../web/core/dues.js';
import { signed } from '../../web/core/figures.js';
import { r2 } from '../../web/core/numbers.js';
import { kitParts } from '../../web/core/print.js';
import { entry, member, normalize } from '../../web/core/records.js';
import { MAX_ENTRIES } from '../../web/core/tables.js';
import { closable, closeYear, slim } from '../../web/core/years.js';
import { ledger, atTime } from './lib/core.js';

test('the dues run charges everyone up to the entry cap, and nobody when it would pass it', () => {
  const cases = [
    { dues: 2, want: { n: 2, sum: 100 } }, // exactly at the cap
    { dues: 3, want: { n: 0, sum: 0, full: true } },
  ];
  for (const c of cases) {
    const d = ledger(Array.from({ length: c.dues }, (_, i) => ({ id: 'm' + i, dues: 50 })));
    const old = entry({ member: 'm0', date: '2024-01-01', amt: 1 });
    d.entries = new Array(MAX_ENTRIES - 2).fill(old);
    assert.deepEqual(chargeDues(d, '2024-03'), c.want, c.dues + ' due');
    assert.equal(d.entries.length, MAX_ENTRIES - 2 + c.want.n);
  }
});

// Closing a year. At 10.3.2026: a owes 100 at the end of 2024 and pays 30 in 2025; b is 50 in credit;
// c's pledge and payment cancel out; d, archived, owes 70 from 2023; e begins in 2025; zz is the
// id of no congregant in the list. Receipt 6 is the highest, yet the counter stands at 2.
const NOW = '2026-03-10T10:00:00';
function year() {
  const d = ledger(
    [
      { id: 'a', name: 'אבי' },
      { id: 'b', name: 'בני' },
      { id: 'c', name: 'גדי' },
      { id: 'd', name: 'דן', arch: true },
      { id: 'e', name: 'הלל' },
    ],
    [
      { member: 'd', date: '2023-05-01', kind: 'neder', amt: 70 },
      { member: 'a', date: '2024-02-01', kind: 'neder', amt: 60 },
      { member: 'b', date: '2024-03-01', kind: 'pay', amt: 50, method: 'cash', rec: 5 },
      { member: 'c', date: '2024-04-01', kind: 'neder', amt: 20 },
      { member: 'a', date: '2025-02-01', kind: 'pay', amt: 30, method: 'cash', rec: 1 },
      { member: 'c', date: '2024-06-01', kind: 'pay', amt: 20, method: 'cash', rec: 6 },
      { member: 'zz', date: '2024-07-01', kind: 'charge', amt: 9 },
      { member: 'a', date: '2024-12-31', kind: 'dues', amt: 40, tag: '2024-12' }, // the year's last day
      { member: 'e', date: '2025-10-01', kind: 'neder', amt: 5 },
      { member: 'a', date: '2024-10-02', kind: 'adj', amt: -0.01 }, // the eve of 5785
    ],
  );
  d.settings.rec = 2;
  return d;
}

// Each id's balance, those of no congregant too, as the entries add up.
function sums(d) {
  const m = {};
  for (const e of d.entries) m[e.member] = r2((m[e.member] || 0) + signed(e));
  for (const k of Object.keys(m)) if (Math.abs(m[k]) < 0.005) delete m[k];
  return m;
}

test('closing a year carries every balance at its end into one opening entry per congregant', () => {
  const cases = [
    {
      Y: '2024',
      from: '2025-01-01',
      note: 'יתרה מועברת מ-2024',
      gone: 8,
      carried: { a: 99.99, b: -50, d: 70, zz: 9 },
    },
    {
      Y: '2025',
      from: '2026-01-01',
      note: 'יתרה מועברת מ-2025',
      gone: 10,
      carried: { a: 69.99, b: -50, d: 70, e: 5, zz: 9 },
    },
    // 5785 runs from 3.10.2024 to 22.9.2025: the dues of 31.12.2024 are in it, the eve before is not.
    {
      Y: '5785',
      hy: true,
      from: '2025-09-23',
      note: 'יתרה מועברת מ-תשפ״ה',
      gone: 9,
      carried: { a: 69.99, b: -50, d: 70, zz: 9 },
    },
  ];
  atTime(NOW, () => {
    for (const c of cases) {
      const d = year();
      d.settings.hy = !!c.hy;
      const before = JSON.stringify(d);
      const r = closeYear(d, c.Y);
      assert.equal(JSON.stringify(d), before, 'the ledger given is left alone');
      const after = { ...d, entries: r.entries, settings: r.settings };
      assert.deepEqual(sums(after), sums(d), c.Y + ': every balance stays');
      assert.deepEqual(
        [r.gone, r.carried, r.from],
        [c.gone, Object.keys(c.carried).length, c.from],
        c.Y,
      );
      const open = r.entries.filter((e) => e.kind === 'adj' && e.tag === 'open');
      assert.deepEqual(Object.fromEntries(open.map((e) => [e.member, e.amt])), c.carried, c.Y);
      assert.ok(
        open.every((e) => e.date === c.from && e.note === c.note),
        c.Y,
      );
      assert.deepEqual(r.entries.slice(0, open.length), open, 'the carried balances come first');
      assert.ok(
        r.entries.slice(open.length).every((e) => e.date >= c.from),
        c.Y + ': what stays is after the year',
      );
      assert.equal(r.settings.rec, 7, 'the next receipt is after every one given, archived or not');
      assert.equal(r.settings.start, c.from);
      assert.equal(normalize(after).settings.rec, 7);
    }
  });
});

test('a year not over yet, or no year at all, is not closed; the years offered are those over with entries', () => {
  atTime(NOW, () => {
    const d = year();
    for (const Y of ['2026', '2027', '5786', 'x', '', '1799'])
      assert.equal(closeYear(d, Y), null, Y);
    assert.deepEqual(
      closable(d).map((y) => y.value),
      ['2025', '2024', '2023'],
    );
    d.settings.hy = true;
    assert.deepEqual(
      closable(d).map((y) => [y.value, y.name]),
      [
        ['5785', 'תשפ״ה'],
        ['5784', 'תשפ״ד'],
        ['5783', 'תשפ״ג'],
      ],
    );
    // Once closed, a year has nothing left to close, until an entry is dated back into it.
    d.settings.hy = false;
    const r = closeYear(d, '2024');
    const after = { ...d, entries: r.entries, settings: r.settings };
    assert.deepEqual(
      closable(after).map((y) => y.value),
      ['2025'],
    );
    after.entries = after.entries.concat([
      entry({ member: 'b', date: '2024-08-01', kind: 'neder', amt: 8 }),
    ]);
    assert.deepEqual(
      closable(after).map((y) => y.value),
      ['2025', '2024'],
    );
    const again = closeYear(after, '2024');
    assert.deepEqual([again.gone, again.carried], [1, 1]);
    assert.deepEqual(sums({ entries: again.entries }), sums(after));
  });
});

test('after a closing, the closed months take no dues run, and the next year opens with the balances carried', () => {
  atTime(NOW, () => {
    const d = year();
    d.members = d.members.map((c) => member({ ...c, dues: 10 }));
    const r = closeYear(d, '2024');
    const after = { ...d, entries: r.entries, settings: r.settings };
    assert.deepEqual(duesDue(after, '2024-12'), { n: 0, sum: 0 });
    assert.deepEqual(chargeDues(after, '2024-12'), { n: 0, sum: 0 });
    assert.equal(after.entries.length, r.entries.length);
    assert.deepEqual(duesDue(after, '2025-01'), { n: 4, sum: 40 });
    // The closing printout of 2025 reads the same before and after: the balance carried is its
    // opening balance, not a correction of the year.
    function row(doc, name) {
      const body = kitParts({ data: doc, kind: 'close', year: '2025' }).body;
      const at = body.indexOf('<tr><td>' + name + '<');
      return at < 0 ? null : body.slice(at, body.indexOf('</tr>', at));
    }
    for (const name of ['אבי', 'בני', 'דן (ארכיון)'])
      assert.equal(row(after, name), row(d, name), name);
    // So does each congregant's yearly summary: the balance carried in is not a pledge of the year.
    for (const member of ['a', 'b', 'd']) {
      function summary(doc) {
        return kitParts({ data: doc, member, year: '2025' }).body;
      }
      assert.equal(summary(after), summary(d), member);
    }
    assert.match(row(after, 'אבי'), /^<tr><td>אבי<\/td><td class="n">99\.99 ₪<\/td>/);
    assert.match(row(after, 'דן (ארכיון)'), /^<tr><td>דן \(ארכיון\)<\/td><td class="n">70 ₪<\/td>/);
  });
});

test('a balance larger than one entry holds is carried in as many as it takes', () => {
  atTime(NOW, () => {
    const d = ledger(
      [{ id: 'a' }],
      [
        { member: 'a', date: '2024-01-01', amt: 100000000 },
        { member: 'a', date: '2024-01-02', amt: 100000000 },
        { member: 'a', date: '2024-01-03', amt: 0.5 },
      ],
    );
    const r = closeYear(d, '2024');
    assert.deepEqual(
      r.entries.map((e) => e.amt),
      [100000000, 100000000, 0.5],
    );
    assert.equal(r.carried, 1);
  });
});

test("a year's closing printout carries five sums per congregant, and prints the same as from every entry", () => {
  atTime(NOW, () => {
    const d = year();
    // Many entries of the year, a balance carried in by an earlier closing, and a sum past what one
    // entry holds.
    for (let i = 0; i < 300; i++)
      d.entries.push(
        entry({
          member: 'e',
          date: '2025-03-0' + (1 + (i % 9)),
          kind: i % 2 ? 'pay' : 'charge',
          amt: 1.25,
        }),
      );
    const r = closeYear(d, '2024');
    const after = {
      ...d,
      entries: r.entries.concat([
        entry({ member: 'b', date: '2025-05-01', amt: 100000000 }),
        entry({ member: 'b', date: '2025-05-02', amt: 100000000 }),
      ]),
      settings: r.settings,
    };
    for (const [doc, Y] of [
      [d, '2024'],
      [d, '2025'],
      [after, '2025'],
      [d, '5785'],
      [after, '5785'],
    ]) {
      const job = { data: doc, kind: 'close', year: Y };
      const small = slim(job);
      assert.equal(kitParts(small).body, kitParts(job).body, Y);
      const per = new Map();
      for (const e of small.data.entries) per.set(e.member, (per.get(e.member) || 0) + 1);
      assert.ok(
        [...per].every(([m, n]) => n <= (m === 'b' ? 6 : 5)),
        Y + ': ' + JSON.stringify([...per]),
      );
    }
  });
});
