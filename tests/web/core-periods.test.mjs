// Any period: statements of a chosen period, the year's close, every statement at once in a job
// that carries only its congregants, and the dues a month's run would still charge.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { chargeDues, duesDue } from '../../web/core/dues.js';
import { info } from '../../web/core/figures.js';
import { kitParts } from '../../web/core/print.js';
import { entry, member, normalize } from '../../web/core/records.js';
import { sample } from '../../web/core/sample.js';
import { yzRec } from '../../web/core/yahrzeit.js';
import { part, slim, years } from '../../web/core/years.js';
import { atTime, ledger } from './lib/core.js';

const NOW = '2031-01-10T10:00';
const S = ' \u20AA';
function print(job) {
  return atTime(NOW, () => kitParts(job));
}
function visible(html) {
  return html.replace(/<[^>]*>/g, '').replace(/&quot;/g, '"');
}
function rows(body) {
  return [...body.matchAll(/<tr>(.*?)<\/tr>/g)].map((r) =>
    [...r[1].matchAll(/<t[hd][^>]*>(.*?)<\/t[hd]>/g)].map((c) => visible(c[1])),
  );
}

const D = ledger(
  [
    { id: 'a', name: 'בני לוי', dues: 50 },
    { id: 'b', name: 'אבי כהן', dues: 40 },
    { id: 'z', name: 'זאב', dues: 30, arch: true },
  ],
  [
    { member: 'a', date: '2029-12-01', kind: 'neder', amt: 100 },
    { member: 'a', date: '2030-01-05', kind: 'dues', amt: 50, tag: '2030-01' },
    { member: 'a', date: '2030-02-01', kind: 'pay', amt: 120 },
    { member: 'a', date: '2030-03-01', kind: 'adj', amt: -10 },
    { member: 'a', date: '2030-06-01', kind: 'charge', amt: 25 },
    { member: 'a', date: '2031-01-02', kind: 'neder', amt: 18 },
    { member: 'b', date: '2030-04-01', kind: 'neder', amt: 36 },
  ],
);
// Civil dates only: the Hebrew ones beside them are the calendar's tests' business.
D.settings.hd = 'civil';

test('a statement of a period opens with the balance carried into it and keeps only its entries', () => {
  const job = { data: D, member: 'a', from: '2030-01-01', to: '2030-03-31' };
  const p = print(job);
  assert.equal(p.title, 'דף חשבון בני לוי מ־1.1.30 עד 31.3.30');
  assert.match(visible(p.body), /דף חשבון מ־1\.1\.30 עד 31\.3\.30/);
  assert.deepEqual(rows(p.body), [
    ['תאריך', 'פירוט', 'חיוב', 'תשלום', 'יתרה'],
    ['1.1.30', 'יתרת פתיחה', '', '', '100' + S],
    ['5.1.30', 'דמי חבר', '50' + S, '', '150' + S],
    ['1.2.30', 'תשלום', '', '120' + S, '30' + S],
    ['1.3.30', 'תיקון', '', '10' + S, '20' + S],
  ]);
  // An open end: everything from the first day on, no opening row without a start.
  assert.equal(rows(print({ data: D, member: 'a', from: '2030-06-01' }).body).length, 4);
  assert.equal(rows(print({ data: D, member: 'a', to: '2029-12-31' }).body).length, 2);
  // A yearly summary of any year, not only this one.
  assert.match(print({ data: D, member: 'a', year: '2030' }).title, /^סיכום 2030 בני לוי$/);
});

test("the year's close: carried in, the year's kinds, payments and carried out, per congregant and in all", () => {
  const p = print({ data: D, kind: 'close', year: '2030' });
  assert.equal(p.title, 'סגירת שנת 2030');
  assert.deepEqual(rows(p.body), [
    [
      'שם',
      'יתרת פתיחה',
      'נדרים ועליות',
      'דמי חבר',
      'חיובים אחרים ותיקונים',
      'תשלומים',
      'יתרת סגירה',
    ],
    ['אבי כהן', '0' + S, '36' + S, '0' + S, '0' + S, '0' + S, '36' + S],
    ['בני לוי', '100' + S, '0' + S, '50' + S, '15' + S, '120' + S, '45' + S],
    ['סה״כ 2 מתפללים', '100' + S, '36' + S, '50' + S, '15' + S, '120' + S, '81' + S],
  ]);
  // The closing balance is the statement's balance at the year's end.
  const st = rows(print({ data: D, member: 'a', to: '2030-12-31' }).body);
  assert.equal(st.at(-1).at(-1), '45' + S);
});

test('all statements: one congregant per page, in name order, from a job of their entries only', () => {
  const job = { data: part(D, ['a', 'b']), kind: 'statements' };
  assert.deepEqual(
    job.data.members.map((c) => c.id),
    ['a', 'b'],
  );
  assert.ok(job.data.entries.every((e) => e.member === 'a' || e.member === 'b'));
  const p = print(job);
  assert.equal(p.title, 'דפי חשבון');
  const pages = p.body.split('<section').slice(1);
  assert.equal(pages.length, 2);
  assert.ok(
    pages[0].startsWith(' class="s0">') &&
      pages[1].startsWith(' class="s1" style="break-before:page"'),
  );
  // Each congregant's pages carry their name at the top.
  assert.match(p.css, /\.s1\{page:s1\}@page s1\{@top-right\{content:"בני לוי";/);
  assert.match(visible(pages[0]), /דף חשבון · אבי כהן/);
  assert.match(visible(pages[1]), /דף חשבון · בני לוי.*יתרה לתשלום63/);
  // Each page carries the synagogue's heading.
  assert.equal(p.body.split('<div class="hd">').length, 3);
  assert.match(print({ ...job, year: '2030' }).body, /סיכום שנתי · אבי כהן/);
});

test("a month's dues run charges those not yet charged, once, also after a run", () => {
  const d = normalize(JSON.parse(JSON.stringify(D)));
  assert.deepEqual(duesDue(d, '2030-01'), { n: 1, sum: 40 }, 'the one added after the run');
  assert.deepEqual(chargeDues(d, '2030-01'), { n: 1, sum: 40 });
  assert.deepEqual(duesDue(d, '2030-01'), { n: 0, sum: 0 });
  assert.deepEqual(duesDue(d, '2029-11'), { n: 2, sum: 90 }, 'a past month, archived left out');
  assert.deepEqual(
    atTime(NOW, () => years(d)),
    ['2031', '2030', '2029'],
  );
});

test('every printout is the same from a job that carries only what it prints', () => {
  const s = sample();
  s.members.push(member({ id: 'gone', name: 'בארכיון', arch: true }));
  s.entries.push(entry({ member: 'gone', kind: 'neder', amt: 50, date: '2030-12-01' }));
  s.entries.push(entry({ member: 'nobody', kind: 'pay', amt: 5, rec: 99 }));
  s.yz = [
    yzRec({
      member: s.members[0].id,
      name: 'אברהם',
      of: 'בן',
      parent: 'יצחק',
      date: '2025-12-18',
      eve: true,
    }),
  ];
  const pay = s.entries.find((e) => e.kind === 'pay' && e.member === s.members[0].id);
  const orphan = s.entries.at(-1);
  const jobs = [
    { rec: pay.id },
    { rec: orphan.id },
    { rec: 'none' },
    { member: s.members[1].id },
    { member: s.members[1].id, year: '2030' },
    { member: s.members[1].id, from: '2030-01-01', to: '2030-12-31' },
    { member: 'none' },
    { kind: 'list' },
    { kind: 'close', year: '2030' },
    { kind: 'yz', from: '2026-12-07' },
    {},
  ];
  function size(j) {
    return JSON.stringify(j).length;
  }
  for (const j of jobs) {
    const job = { data: s, ...j };
    const small = slim(job);
    assert.deepEqual(print(small), print(job), JSON.stringify(j));
    assert.ok(size(small) <= size(job), JSON.stringify(j));
  }
  const receipt = slim({ data: s, rec: pay.id }).data;
  assert.deepEqual([receipt.members.length, receipt.entries.length], [1, 1]);
  assert.equal(slim({ data: s, kind: 'list' }).data.entries.length, 0);
  assert.ok(
    slim({ data: s }).data.members.every((c) => info(s)[c.id].bal > 0.004),
    'the balances due: those who owe',
  );
});

test('the years follow every change to the same list of entries, also unfrozen ones', () => {
  function at(date) {
    return entry({ member: 'a', kind: 'pay', amt: 1, date });
  }
  const d = { entries: [at('2027-05-01'), at('2028-02-02'), at('2028-03-03')] };
  for (const [what, change, want] of [
    ['as first seen', () => {}, ['2031', '2028', '2027']],
    ['one added', (l) => l.push(at('2025-01-01')), ['2031', '2028', '2027', '2025']],
    [
      'one corrected to another year',
      (l) => (l[0] = at('2029-01-01')),
      ['2031', '2029', '2028', '2025'],
    ],
    ['the last of its year deleted', (l) => l.splice(3, 1), ['2031', '2029', '2028']],
    ['one of two of a year deleted', (l) => l.splice(1, 1), ['2031', '2029', '2028']],
    [
      'an unfrozen one changed where it stands',
      (l) => (l[0] = { ...l[0], date: '2026-06-06' }),
      ['2031', '2028', '2026'],
    ],
    ['then changed again', (l) => (l[0].date = '2024-04-04'), ['2031', '2028', '2024']],
    ['a list of its own', (l, x) => (x.entries = [at('2020-01-01')]), ['2031', '2020']],
    ['emptied', (l, x) => (x.entries = []), ['2031']],
  ]) {
    change(d.entries, d);
    assert.deepEqual(
      atTime(NOW, () => years(d)),
      want,
      what,
    );
  }
});
