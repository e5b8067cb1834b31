// Funds: the settings' list, entries of a fund, a payment split between funds, each fund's sums.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { carried, info, signed } from '../../web/core/figures.js';
import { fundKey, fundName } from '../../web/core/funds.js';
import { fundSums, payParts, receiptParts, splitParts } from '../../web/core/giving.js';
import { listDoc, listTable } from '../../web/core/lists.js';
import { money } from '../../web/core/money.js';
import { r2 } from '../../web/core/numbers.js';
import { kitParts } from '../../web/core/print.js';
import { normalize } from '../../web/core/records.js';
import { closeYear, slim } from '../../web/core/years.js';
import { ledger, atTime } from './lib/core.js';

test("the settings' funds are repaired; an older ledger gets the usual ones", () => {
  const usual = [
    { id: 'building', name: 'קרן בניין' },
    { id: 'kiddush', name: 'קידוש' },
    { id: 'torah', name: 'ספר תורה' },
  ];
  const cases = [
    [undefined, usual],
    ['x', usual],
    [[], []],
    [
      [
        { id: 'a', name: ' קרן  חסד ' },
        { id: 'a', name: 'מקווה' }, // an id taken: another is made
        { id: 'b', name: 'קרן חסד' }, // a name taken
        { id: 'c', name: 'כללי' }, // the general fund's own name
        { id: 'd', name: '' },
        null,
        7,
      ],
      [
        { id: 'a', name: 'קרן חסד' },
        { id: 'ax', name: 'מקווה' },
      ],
    ],
  ];
  for (const [funds, want] of cases)
    assert.deepEqual(
      normalize({ settings: { funds } }).settings.funds,
      want,
      JSON.stringify(funds),
    );
});

test("an entry's fund: kept by id or name, shown by name, general when none", () => {
  const d = normalize({
    members: [{ id: 'a' }],
    entries: [
      { member: 'a', amt: 1, fund: 'building' },
      { member: 'a', amt: 1, fund: 'קידוש' },
      { member: 'a', amt: 1, fund: 'קרן ישנה' },
      { member: 'a', amt: 1 },
      { member: 'a', amt: 1, fund: 5 },
    ],
  });
  assert.deepEqual(
    d.entries.map((e) => [e.fund, fundKey(d, e.fund), fundName(d, e.fund)]),
    [
      ['building', 'building', 'קרן בניין'],
      ['קידוש', 'kiddush', 'קידוש'],
      ['קרן ישנה', 'קרן ישנה', 'קרן ישנה'],
      [undefined, '', 'כללי'],
      [undefined, '', 'כללי'],
    ],
  );
  assert.equal('fund' in d.entries[3], false, 'an entry of the general fund carries no fund');
});

test('a split payment: the parts as typed, one fund once, or why not', () => {
  const d = ledger();
  const cases = [
    [
      [
        { fund: 'building', amt: '100' },
        { fund: '', amt: '50.5' },
      ],
      {
        parts: [
          { fund: 'building', amt: 100 },
          { fund: '', amt: 50.5 },
        ],
        sum: 150.5,
      },
    ],
    [
      [
        { fund: 'building', amt: 'ח״י' },
        { fund: 'קרן בניין', amt: 2 }, // the same fund by its name
        { fund: 'kiddush', amt: '' }, // an empty part is left out
      ],
      { parts: [{ fund: 'building', amt: 20 }], sum: 20 },
    ],
    [[{ fund: '', amt: '-5' }], { why: 'סכום שלילי' }],
    [[{ fund: '', amt: '0' }], { why: 'לא נרשם סכום' }],
    [[], { why: 'לא נרשם סכום' }],
  ];
  for (const [parts, want] of cases)
    assert.deepEqual(splitParts(d, parts), want, JSON.stringify(parts));
  assert.ok(splitParts(d, [{ fund: '', amt: '1,00' }]).why, 'an amount that cannot be read');
});

test('a split payment is one payment entry per fund under one receipt, and one receipt of the whole', () => {
  const d = ledger(
    [
      { id: 'a', name: 'אבי' },
      { id: 'b', name: 'בני' },
    ],
    [
      { member: 'a', date: '2030-01-01', kind: 'neder', amt: 300, fund: 'building' },
      { member: 'b', date: '2030-01-01', kind: 'pay', amt: 9, rec: 4, method: 'cash' },
    ],
    { settings: { rec: 5 } },
  );
  const { parts } = splitParts(d, [
    { fund: 'building', amt: 200 },
    { fund: '', amt: 36 },
  ]);
  const es = payParts(
    d,
    { member: 'a', date: '2030-01-05', method: 'check', note: 'שיק 12' },
    parts,
  );
  assert.deepEqual(
    es.map((e) => [e.kind, e.amt, e.rec, e.fund, e.method, e.date]),
    [
      ['pay', 200, 5, 'building', 'check', '2030-01-05'],
      ['pay', 36, 5, undefined, 'check', '2030-01-05'],
    ],
  );
  assert.equal(d.settings.rec, 6, 'one receipt number for the whole payment');
  assert.equal(info(d).a.bal, 64);
  assert.deepEqual(receiptParts(d, es[1]), es);
  for (const e of es) {
    const job = { data: d, rec: e.id };
    const out = kitParts(job);
    assert.match(out.body, new RegExp(money(236)));
    assert.match(out.body, /עבור קרן בניין 200(.*) · כללי 36/);
    assert.deepEqual(kitParts(slim(job)), out, 'the slim job carries the parts');
  }
  // A payment of one fund says which; a payment of none says nothing of funds.
  const one = kitParts({ data: d, rec: d.entries[1].id }).body;
  assert.doesNotMatch(one, /עבור/);
  payParts(d, { member: 'b', date: '2030-01-06', method: 'cash' }, [{ fund: 'kiddush', amt: 18 }]);
  assert.match(kitParts({ data: d, rec: d.entries.at(-1).id }).body, /<p>עבור קידוש<\/p>/);
});

test("each fund's pledges, payments and open balance over a period", () => {
  const d = ledger(
    [{ id: 'a' }, { id: 'b' }],
    [
      { member: 'a', date: '2029-06-01', kind: 'neder', amt: 500, fund: 'building' },
      { member: 'a', date: '2029-07-01', kind: 'pay', amt: 100, fund: 'building' },
      { member: 'a', date: '2030-01-01', kind: 'adj', amt: 40, tag: 'open' }, // carried by a closing
      { member: 'b', date: '2030-01-01', kind: 'neder', amt: 72, fund: 'קידוש' },
      { member: 'b', date: '2030-02-01', kind: 'pay', amt: 50, fund: 'kiddush' },
      { member: 'b', date: '2030-02-02', kind: 'adj', amt: -2, fund: 'kiddush' },
      { member: 'a', date: '2030-03-01', kind: 'dues', amt: 50 },
      { member: 'a', date: '2030-03-05', kind: 'pay', amt: 150, fund: 'building' },
      { member: 'b', date: '2030-04-01', kind: 'charge', amt: 30, fund: 'מקווה' },
      { member: 'a', date: '2031-01-01', kind: 'neder', amt: 999, fund: 'building' },
    ],
  );
  function sums(from, to) {
    return fundSums(d, from, to).map((r) => [r.name, r.open, r.ned, r.paid, r.bal]);
  }
  assert.deepEqual(sums('2030-01-01', '2030-12-31'), [
    ['כללי', 40, 50, 0, 90],
    ['קרן בניין', 400, 0, 150, 250],
    ['קידוש', 0, 70, 50, 20],
    ['ספר תורה', 0, 0, 0, 0],
    ['מקווה', 0, 30, 0, 30],
  ]);
  assert.deepEqual(sums('', '2029-12-31'), [
    ['כללי', 0, 0, 0, 0],
    ['קרן בניין', 0, 500, 100, 400],
    ['קידוש', 0, 0, 0, 0],
    ['ספר תורה', 0, 0, 0, 0],
  ]);
  // The funds' balances add up to the ledger's, at any day.
  for (const to of ['2029-12-31', '2030-06-30', '']) {
    const all = r2(d.entries.filter((e) => !to || e.date <= to).reduce((s, e) => s + signed(e), 0));
    assert.equal(r2(fundSums(d, '', to).reduce((s, r) => s + r.bal, 0)), all, to);
  }
  const table = listTable(d, info(d), 'funds', '2030-01-01', '2030-12-31');
  assert.equal(table.file, 'קרנות 2030-01-01–2030-12-31');
  assert.deepEqual(table.rows[0], ['קרן', 'יתרת פתיחה', 'נדרים וחיובים', 'תשלומים', 'יתרה פתוחה']);
  assert.deepEqual(table.rows[2], ['קרן בניין', 400, 0, 150, 250]);
  assert.deepEqual(listTable(d, info(d), 'funds').rows[0], [
    'קרן',
    'נדרים וחיובים',
    'תשלומים',
    'יתרה פתוחה',
  ]);
  const cell = listDoc(d, table).blocks.find((b) => b.t === 'table').rows[2][4];
  assert.equal(cell.paras[0][0].text, money(250));
  // The printout, from the whole ledger and from the few entries the slim job carries.
  for (const [from, to] of [
    ['2030-01-01', '2030-12-31'],
    ['', '2030-02-01'],
    ['2030-02-01', ''],
    ['', ''],
  ]) {
    const job = { data: d, kind: 'funds', from, to };
    const out = kitParts(job);
    assert.match(out.body, /קרן בניין/);
    const small = slim(job);
    assert.ok(small.data.entries.length <= 3 * 5, 'a few entries, whatever the ledger holds');
    assert.deepEqual(kitParts(small), out, from + '..' + to);
  }
  const body = kitParts({ data: d, kind: 'funds', from: '2030-01-01', to: '2030-12-31' }).body;
  assert.match(body, new RegExp('<td>מקווה</td><td class="n">' + money(0)));
});

test('statements and yearly summaries show the fund beside each line once any line has one', () => {
  const d = ledger(
    [{ id: 'a', name: 'אבי' }],
    [
      { member: 'a', date: '2030-01-01', kind: 'neder', amt: 100, fund: 'building' },
      { member: 'a', date: '2030-02-01', kind: 'neder', amt: 18 },
      { member: 'a', date: '2030-03-01', kind: 'pay', amt: 60, fund: 'building' },
    ],
  );
  const statement = kitParts({ data: d, member: 'a' }).body;
  assert.match(statement, /<th>קרן<\/th>/);
  assert.match(statement, /<td>קרן בניין<\/td><td class="n">/);
  assert.match(statement, /<td>כללי<\/td>/);
  const summary = atTime(
    '2031-01-05T10:00',
    () => kitParts({ data: d, member: 'a', year: '2030' }).body,
  );
  // Each fund's sums above the year's total.
  assert.match(
    summary,
    new RegExp(
      '<tr><td colspan="3">קרן בניין</td><td class="n">' +
        money(100) +
        '</td><td class="n p">' +
        money(60),
    ),
  );
  assert.match(summary, /<td colspan="3">סה״כ 2030/);
  const plain = ledger([{ id: 'a' }], [{ member: 'a', date: '2030-01-01', amt: 5 }]);
  assert.doesNotMatch(kitParts({ data: plain, member: 'a' }).body, /<th>קרן<\/th>/);
  // The entries' export, the same way.
  assert.deepEqual(listTable(d, info(d), 'entries').rows[0].at(-1), 'קרן');
  assert.deepEqual(listTable(d, info(d), 'entries').rows[2].at(-1), 'כללי');
  assert.deepEqual(listTable(plain, info(plain), 'entries').rows[0].at(-1), 'מס׳ אישור');
});

test("closing a year carries each fund's balance on its own, so the funds' report reads the same after", () => {
  const d = ledger(
    [{ id: 'a' }, { id: 'b' }],
    [
      { member: 'a', date: '2025-03-01', kind: 'neder', amt: 100, fund: 'building' },
      { member: 'a', date: '2025-04-01', kind: 'pay', amt: 100 }, // paid to the general fund
      { member: 'b', date: '2025-05-01', kind: 'neder', amt: 36, fund: 'kiddush' },
      { member: 'b', date: '2025-06-01', kind: 'pay', amt: 36, fund: 'kiddush' },
      { member: 'b', date: '2026-02-01', kind: 'neder', amt: 18, fund: 'kiddush' },
    ],
  );
  atTime('2026-03-10T10:00', () => {
    const before = fundSums(d, '2026-01-01', '2026-12-31');
    const r = closeYear(d, '2025');
    assert.deepEqual(
      r.entries.filter(carried).map((e) => [e.member, e.amt, e.fund]),
      [
        ['a', -100, undefined],
        ['a', 100, 'building'],
      ],
    );
    assert.equal(r.carried, 1);
    const after = Object.assign({}, d, { entries: r.entries, settings: r.settings });
    assert.deepEqual(fundSums(after, '2026-01-01', '2026-12-31'), before);
  });
});
