// The honours of the Sabbath: the honour on an entry, the congregation's own honours, the card's
// list, who has not been called up, and the household's statement.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { addDays } from '../../web/core/dates.js';
import { entriesOf, info } from '../../web/core/figures.js';
import { hKey } from '../../web/core/hebrew.js';
import { calledUp, honourList, honoursOf, notCalled } from '../../web/core/honours.js';
import { kitParts } from '../../web/core/print.js';
import { normalize } from '../../web/core/records.js';
import { slim } from '../../web/core/years.js';
import { atTime } from './lib/core.js';

test('an entry keeps its honour, and an aliyah given without a pledge changes no figure', () => {
  const d = normalize({
    members: [{ id: 'a', name: 'משה' }],
    entries: [
      {
        member: 'a',
        date: '2026-12-05',
        kind: 'neder',
        amt: 36,
        note: 'שבת פרשת וישב · שלישי',
        honour: ' שלישי ',
      },
      {
        member: 'a',
        date: '2026-12-12',
        kind: 'neder',
        amt: 0,
        note: 'שבת פרשת מקץ · מפטיר',
        honour: 'מפטיר',
      },
      { member: 'a', date: '2026-12-12', kind: 'pay', amt: 10, honour: '  ' },
    ],
  });
  assert.deepEqual(
    d.entries.map((e) => e.honour),
    ['שלישי', 'מפטיר', undefined],
  );
  assert.equal('honour' in d.entries[2], false, 'none given, none kept');
  assert.equal(info(d).a.bal, 26);
  assert.deepEqual(normalize(JSON.parse(JSON.stringify(d))).entries, d.entries);
});

test("the congregation's own honours: cleaned, each once, none the list has", () => {
  const cases = [
    [
      ['חתן תורה', ' חתן  בראשית ', 'חתן תורה', 'שלישי', '', 5, null],
      ['חתן תורה', 'חתן בראשית', '5'],
    ],
    ['חתן תורה', []],
    [undefined, []],
  ];
  for (const [honours, want] of cases) {
    const s = normalize({ settings: { honours } }).settings;
    assert.deepEqual(s.honours, want, JSON.stringify(honours));
  }
  const s = normalize({ settings: { honours: ['מפטיר יונה'] } }).settings;
  assert.deepEqual(honourList(s).slice(-2), ['פתיחה', 'מפטיר יונה']);
  assert.equal(honourList(s)[0], 'כהן');
});

test('an aliyah is what calls one up: opening the ark or lifting the scroll is not', () => {
  const cases = [
    ['כהן', true],
    ['שביעי', true],
    ['אחרון', true],
    ['מפטיר יונה', true],
    ['חתן בראשית', true],
    ['עלייה לתורה', true],
    ['הגבהה', false],
    ['גלילה', false],
    ['פתיחה', false],
    ['', false],
  ];
  for (const [h, want] of cases) assert.equal(calledUp(h), want, h);
});

test("the card's honours: latest first, with the day's Sabbath or festival", () => {
  const d = normalize({
    members: [{ id: 'a', name: 'משה' }],
    entries: [
      { member: 'a', date: '2026-12-05', amt: 36, note: 'שבת פרשת וישב · שלישי', honour: 'שלישי' },
      { member: 'a', date: '2026-10-04', amt: 0, note: 'שמחת תורה · חתן תורה', honour: 'חתן תורה' },
      { member: 'a', date: '2026-12-09', amt: 18, note: 'ברית · סנדק', honour: 'סנדק' },
      { member: 'a', date: '2026-12-10', amt: 18, note: 'תרומה' },
      { member: 'a', date: '2026-11-28', amt: 18, note: 'רביעי', honour: 'רביעי' },
    ],
  });
  const rows = honoursOf(entriesOf(d, 'a'), true);
  assert.deepEqual(
    rows.map((r) => [r.date, r.occ, r.honour, r.amt]),
    [
      ['2026-12-09', 'ברית', 'סנדק', 18],
      ['2026-12-05', 'שבת פרשת וישב', 'שלישי', 36],
      ['2026-11-28', 'שבת פרשת וישלח', 'רביעי', 18], // none written: the day's
      ['2026-10-04', 'שמחת תורה', 'חתן תורה', 0],
    ],
  );
});

// Thursday 7.1.2027: the Sabbath is 9.1.2027.
const K = '2027-01-07';
function ledger() {
  return normalize({
    members: [
      { id: 'k1', name: 'כהן ותיק', tribe: 'kohen' },
      { id: 'k2', name: 'כהן טרי', tribe: 'kohen' },
      { id: 'l1', name: 'לוי', tribe: 'levi' },
      { id: 'y1', name: 'אברהם', tribe: 'yisrael' },
      { id: 'y2', name: 'בלי שבט', tribe: '' },
      { id: 'y3', name: 'גלילה בלבד', tribe: 'yisrael' },
      { id: 'y4', name: 'יורצייט', tribe: 'yisrael' },
      {
        id: 'y5',
        name: 'אבי בר מצווה',
        tribe: '',
        house: [{ first: 'נתן', sex: 'm', role: 'child', bornH: '5774-10-01' }],
      },
      { id: 'x', name: 'בארכיון', tribe: 'yisrael', arch: true },
    ],
    entries: [
      { member: 'k1', date: '2026-06-06', amt: 18, honour: 'כהן' },
      { member: 'k2', date: '2026-12-26', amt: 0, honour: 'כהן' },
      { member: 'l1', date: '2026-12-12', amt: 18, honour: 'לוי' },
      { member: 'y1', date: '2026-11-21', amt: 18, honour: 'שלישי' },
      { member: 'y1', date: '2027-02-06', amt: 18, honour: 'שלישי' }, // after the Sabbath: not counted
      { member: 'y3', date: '2027-01-02', amt: 18, honour: 'גלילה' },
      { member: 'y4', date: '2027-01-02', amt: 18, honour: 'רביעי' },
      { member: 'y5', date: '2026-12-19', amt: 18, honour: 'מפטיר' },
    ],
    yz: [{ member: 'y4', name: 'שמואל', hy: 5770, hm: 4, hd: 30 }],
  });
}

test("who has not been called up in the weeks before the Sabbath, by tribe, this week's dates first", () => {
  const d = ledger();
  // Natan's bar mitzvah is 1 Sivan 5787, not this week; the yahrzeit (29 Tevet, 30 kept as the
  // month's last) is Friday 8.1, within the week: called up last Sabbath, he is first.
  const cases = [
    // tribe, weeks, names in order
    ['', 4, ['יורצייט', 'בלי שבט', 'גלילה בלבד', 'כהן ותיק', 'אברהם']],
    ['kohen', 4, ['כהן ותיק']],
    ['kohen', 1, ['כהן ותיק', 'כהן טרי']],
    ['levi', 4, []],
    ['levi', 3, ['לוי']],
    ['yisrael', 4, ['יורצייט', 'בלי שבט', 'גלילה בלבד', 'אברהם']],
    ['yisrael', 8, ['יורצייט', 'בלי שבט', 'גלילה בלבד']],
  ];
  for (const [t, weeks, want] of cases) {
    const rows = notCalled(d, K, weeks, t);
    assert.deepEqual(
      rows.map((r) => r.c.name),
      want,
      `${t} ${weeks}`,
    );
  }
  const [first] = notCalled(d, K, 4, '');
  assert.equal(first.last, '2027-01-02', 'called up last Sabbath, first for the yahrzeit');
  assert.match(first.why[0], /^שמואל: אזכרה/);
  assert.deepEqual(notCalled(d, 'x', 4, ''), []);
});

test("a son's bar mitzvah puts the father first", () => {
  const d = ledger();
  // Natan's bar mitzvah day, 1 Sivan 5787, and the week before it.
  const day = hKey(5787, 10, 1);
  const rows = notCalled(d, addDays(day, -3), 1, '');
  assert.equal(rows[0].c.name, 'אבי בר מצווה');
  assert.match(rows[0].why.join(), /נתן: בר מצווה/);
});

test("a household's statement: the congregant's and the accounts it takes in, one balance", () => {
  const data = {
    members: [
      { id: 'a', name: 'יעקב כהן', house: [{ first: 'יוסף', role: 'child', pays: 'b' }] },
      { id: 'b', name: 'יוסף כהן' },
      { id: 'c', name: 'דן לוי' },
    ],
    entries: [
      { id: '1', member: 'a', date: '2026-01-05', kind: 'neder', amt: 100 },
      { id: '2', member: 'b', date: '2026-01-03', kind: 'neder', amt: 50, note: 'שלישי' },
      { id: '3', member: 'b', date: '2026-01-09', kind: 'pay', amt: 30 },
      { id: '4', member: 'c', date: '2026-01-04', kind: 'neder', amt: 7 },
    ],
    settings: { name: 'אוהל משה' },
  };
  function text(html) {
    return html.replace(/<[^>]*>/g, '|').replace(/\|+/g, '|');
  }
  const house = atTime('2026-02-01T10:00', () => kitParts({ data, member: 'a', house: true }));
  const t = text(house.body);
  assert.match(t, /דף חשבון משפחתי · יעקב כהן/);
  assert.match(t, /כולל את יוסף כהן/);
  assert.match(t, /יתרה לתשלום\|120 ₪/);
  assert.ok(
    t.indexOf('|יוסף כהן|נדר / עלייה · שלישי|') < t.indexOf('|יעקב כהן|נדר / עלייה|'),
    'date order across the accounts',
  );
  assert.doesNotMatch(t, /דן לוי/);
  // The slim job carries what the statement reads.
  const job = { data: normalize(data), member: 'a', house: true };
  assert.deepEqual(
    slim(job).data.entries.map((e) => e.id),
    ['1', '2', '3'],
  );
  const alone = atTime('2026-02-01T10:00', () => kitParts({ data, member: 'a' }));
  assert.match(text(alone.body), /יתרה לתשלום\|100 ₪/);
  // The run: one statement per household, none for an account taken in.
  const all = atTime('2026-02-01T10:00', () => kitParts({ data, kind: 'statements', house: true }));
  assert.equal((all.body.match(/<section/g) || []).length, 2);
  const each = atTime('2026-02-01T10:00', () => kitParts({ data, kind: 'statements' }));
  assert.equal((each.body.match(/<section/g) || []).length, 3);
});

test('the printouts of who has not been called up and of the coming dates: the same from the slim job', () => {
  const d = ledger();
  const cases = [
    [
      { kind: 'called', from: K, weeks: 4, tribe: 'kohen' },
      ['כהן ותיק', '6.6.26'],
      ['כהן טרי', 'אברהם'],
    ],
    [
      { kind: 'called', from: K, weeks: 4, tribe: '' },
      ['יורצייט', 'שמואל: אזכרה', 'אף פעם'],
      ['בארכיון'],
    ],
    [{ kind: 'coming', from: K, days: 7 }, ['שמואל', 'אזכרה', 'יורצייט'], ['נתן']],
  ];
  for (const [job, has, hasNot] of cases) {
    const full = atTime('2027-01-07T10:00', () => kitParts({ data: d, ...job }));
    const thin = atTime('2027-01-07T10:00', () => kitParts(slim({ data: d, ...job })));
    assert.equal(thin.body, full.body, job.kind);
    for (const t of has) assert.ok(full.body.includes(t), `${job.kind} has ${t}`);
    for (const t of hasNot) assert.ok(!full.body.includes(t), `${job.kind} has no ${t}`);
  }
  assert.ok(slim({ data: d, kind: 'called' }).data.entries.every((e) => calledUp(e.honour)));
});
