import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { chargeDues, duesDone, months } from '../../web/core/dues.js';
import { entriesOf, info, signed, totals } from '../../web/core/figures.js';
import { entry, member, normalize } from '../../web/core/records.js';
import { atTime, ledger } from './lib/core.js';

const NOW = '2024-03-15T10:00';

// A small ledger: congregants by id, entries as [member, date, kind, amt].
function fixture(members, entries) {
  return normalize(
    ledger(
      members.map((m) => (typeof m === 'string' ? { id: m } : m)),
      entries.map(([member, date, kind, amt, more]) => ({ member, date, kind, amt, ...more })),
    ),
  );
}

test('signed counts payments negative and every other kind as written', () => {
  const cases = [
    ['neder', 10, 10],
    ['dues', 10, 10],
    ['charge', 10, 10],
    ['pay', 10, -10],
    ['adj', -15, -15],
    ['adj', 15, 15],
  ];
  for (const [kind, amt, want] of cases) assert.equal(signed(entry({ kind, amt })), want, kind);
});

test('balances: pledges, payments and corrections, rounded after every addition', () => {
  const d = fixture(
    ['a', 'b', 'c'],
    [
      ['a', '2024-01-01', 'neder', 100],
      ['a', '2024-01-02', 'pay', 60],
      ['a', '2024-01-03', 'adj', -15],
      ['b', '2024-01-01', 'neder', 0.1],
      ['b', '2024-01-01', 'neder', 0.2],
    ],
  );
  let f = atTime(NOW, () => info(d));
  assert.equal(f.a.bal, 25);
  assert.equal(f.b.bal, 0.3);
  assert.equal(f.c.bal, 0);
  d.entries.push(entry({ member: 'a', date: '2024-01-04', kind: 'pay', amt: 30 }));
  f = atTime(NOW, () => info(d));
  assert.equal(f.a.bal, -5);
});

test('yearly figures and the last payment', () => {
  const d = fixture(
    ['a'],
    [
      ['a', '2024-02-01', 'neder', 100],
      ['a', '2024-02-02', 'dues', 50],
      ['a', '2024-02-03', 'charge', 7],
      ['a', '2024-02-04', 'adj', 40], // a correction is in neither yearly figure
      ['a', '2023-12-31', 'neder', 1000], // last year
      ['a', '2024-03-01', 'pay', 20],
      ['a', '2023-06-01', 'pay', 5],
      ['a', '2024-01-10', 'pay', 10], // recorded later, dated earlier
    ],
  );
  const f = atTime(NOW, () => info(d)).a;
  assert.deepEqual(f, { bal: 1162, lastPay: '2024-03-01', year: 157, yearPaid: 30 });
  const none = atTime(NOW, () => info(fixture(['z'], [])));
  assert.deepEqual(none.z, { bal: 0, lastPay: '', year: 0, yearPaid: 0 });
});

test('info has a value for every congregant and no inherited names', () => {
  const d = fixture(
    ['a', { id: 'b', arch: true }],
    [
      ['constructor', '2024-03-01', 'pay', 5],
      ['toString', '2024-03-01', 'neder', 5],
      ['b', '2024-03-01', 'neder', 8],
    ],
  );
  const f = atTime(NOW, () => info(d));
  assert.deepEqual(Object.keys(f), ['a', 'b']);
  assert.equal(f.b.bal, 8);
  assert.equal(f.constructor, undefined);
  assert.equal(f.toString, undefined);
});

test('congregants sharing an id share one set of figures', () => {
  const d = fixture(
    [
      { id: 'x', name: 'ראשון' },
      { id: 'x', name: 'שני' },
    ],
    [['x', '2024-03-01', 'neder', 10]],
  );
  const f = atTime(NOW, () => info(d));
  assert.equal(f.x.bal, 10);
  // Each of them owes it in the totals.
  const t = atTime(NOW, () => totals(d));
  assert.deepEqual([t.owe, t.n], [20, 2]);
});

test('totals: owing balances, the current month, active congregants', () => {
  const d = fixture(
    ['a', 'b', 'c', { id: 'd', arch: true }, 'e'],
    [
      ['a', '2024-01-05', 'neder', 0.01], // owes one agora
      ['b', '2024-01-05', 'neder', 10],
      ['b', '2024-01-06', 'pay', 10], // zero: owes nothing
      ['c', '2024-03-02', 'pay', 40], // credit
      ['d', '2024-03-03', 'charge', 50], // archived, still owes
      ['e', '2024-03-04', 'dues', 30],
      ['e', '2024-03-05', 'adj', -30], // in neither monthly sum
      ['e', '2024-02-29', 'neder', 99], // last month
      ['nobody', '2024-03-06', 'pay', 25], // counts in the month all the same
      ['nobody', '2024-03-07', 'neder', 5],
    ],
  );
  const t = atTime(NOW, () => totals(d));
  assert.deepEqual(t, { owe: 149.01, n: 3, got: 65, ned: 85, members: 4 });
});

test('every figure reads the clock at the moment of the call', () => {
  const d = fixture(
    ['a'],
    [
      ['a', '2024-03-10', 'pay', 10],
      ['a', '2024-04-10', 'neder', 20],
    ],
  );
  assert.equal(atTime('2024-03-31T23:59', () => totals(d)).got, 10);
  assert.equal(atTime('2024-04-01T00:01', () => totals(d)).got, 0);
  assert.equal(atTime('2024-04-01T00:01', () => totals(d)).ned, 20);
  assert.equal(atTime('2024-06-01T12:00', () => info(d)).a.year, 20);
  assert.equal(atTime('2025-01-01T00:01', () => info(d)).a.year, 0);
  assert.equal(atTime('2024-03-31T23:59', () => months(d, 1))[0].ym, '2024-03');
  assert.equal(atTime('2024-04-01T00:01', () => months(d, 1))[0].ym, '2024-04');
});

test('entriesOf lists one congregant by date, keeping the recorded order within a day', () => {
  const d = fixture(
    ['a', 'b'],
    [
      ['a', '2024-03-02', 'neder', 1],
      ['b', '2024-03-01', 'neder', 2],
      ['a', '2024-03-01', 'neder', 3],
      ['a', '2024-03-02', 'pay', 4],
      ['a', '2024-03-01', 'adj', 5],
      ['A', '2024-03-01', 'neder', 6],
    ],
  );
  const order = d.entries.map((e) => e.amt);
  assert.deepEqual(
    entriesOf(d, 'a').map((e) => e.amt),
    [3, 5, 1, 4],
  );
  assert.deepEqual(
    d.entries.map((e) => e.amt),
    order,
    'the document keeps its order',
  );
  assert.deepEqual(entriesOf(d, 'zz'), []);
});

test('the dues run charges each active congregant once a month', () => {
  const d = fixture(
    [
      { id: 'a', dues: 50 },
      { id: 'b', dues: 50 },
      { id: 'c', dues: 50 },
      { id: 'old', dues: 50, arch: true },
      { id: 'free', dues: 0 },
    ],
    [],
  );
  assert.equal(duesDone(d, '2024-03'), false);
  assert.deepEqual(chargeDues(d, '2024-03'), { n: 3, sum: 150 });
  assert.equal(d.entries.length, 3);
  for (const [i, e] of d.entries.entries()) {
    assert.deepEqual(
      { ...e, id: '' },
      {
        id: '',
        member: ['a', 'b', 'c'][i],
        date: '2024-03-01',
        kind: 'dues',
        amt: 50,
        note: 'דמי חבר מרץ 2024',
        method: '',
        rec: 0,
        tag: '2024-03',
      },
    );
  }
  assert.equal(new Set(d.entries.map((e) => e.id)).size, 3);
  assert.equal(duesDone(d, '2024-03'), true);
  assert.equal(duesDone(d, '2024-04'), false);

  assert.deepEqual(chargeDues(d, '2024-03'), { n: 0, sum: 0 });
  assert.equal(d.entries.length, 3);

  d.members.push(member({ id: 'new', dues: 40 }));
  assert.deepEqual(chargeDues(d, '2024-03'), { n: 1, sum: 40 });
  assert.equal(d.entries.at(-1).member, 'new');
  assert.deepEqual(chargeDues(d, '2024-04'), { n: 4, sum: 190 });
});

test("only the run's own tagged dues entries count as the month charged", () => {
  const d = fixture(
    [
      { id: 'a', dues: 30 },
      { id: 'b', dues: 30 },
    ],
    [
      ['a', '2024-03-01', 'dues', 30], // typed by hand: no tag
      ['b', '2024-03-01', 'charge', 30, { tag: '2024-03' }], // a run entry whose kind was changed
    ],
  );
  assert.equal(duesDone(d, '2024-03'), false);
  assert.deepEqual(chargeDues(d, '2024-03'), { n: 2, sum: 60 });
});

test('months: the last n months, oldest first, each kind in its own sum', () => {
  const d = fixture(
    ['a'],
    [
      ['a', '2024-01-31', 'pay', 100],
      ['a', '2024-02-01', 'pay', 5], // before the window
      ['a', '2024-02-10', 'neder', 18],
      ['a', '2024-03-01', 'neder', 36],
      ['a', '2024-12-01', 'dues', 50],
      ['a', '2024-12-02', 'charge', 7],
      ['a', '2024-12-03', 'adj', 1000],
      ['a', '2025-01-01', 'pay', 70],
      ['a', '2025-02-01', 'pay', 9], // after today
      ['nobody', '2025-01-09', 'neder', 3],
    ],
  );
  // In January the window reaches back into the year before.
  const list = atTime('2025-01-20T08:00', () => months(d, 12));
  assert.deepEqual(
    list.map((m) => m.ym),
    [
      '2024-02',
      '2024-03',
      '2024-04',
      '2024-05',
      '2024-06',
      '2024-07',
      '2024-08',
      '2024-09',
      '2024-10',
      '2024-11',
      '2024-12',
      '2025-01',
    ],
  );
  assert.deepEqual(list[0], { ym: '2024-02', in: 5, ned: 18, dues: 0, other: 0 });
  assert.deepEqual(list[1], { ym: '2024-03', in: 0, ned: 36, dues: 0, other: 0 });
  assert.deepEqual(list[10], { ym: '2024-12', in: 0, ned: 0, dues: 50, other: 7 });
  assert.deepEqual(list[11], { ym: '2025-01', in: 70, ned: 3, dues: 0, other: 0 });
  assert.deepEqual(
    atTime('2025-01-20T08:00', () => months(d, 0)),
    [],
  );
  assert.deepEqual(
    atTime('2024-03-05T08:00', () => months(d, 2)).map((m) => m.ym),
    ['2024-02', '2024-03'],
  );
});
