// The congregant's household: its records and their repair, birth dates in both calendars, bar
// and bat mitzvah checked day by day against a reference calendar that only the tests use, the
// coming family dates, the greeting, and which accounts a household's statement takes in.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { addDays } from '../../web/core/dates.js';
import { hDate } from '../../web/core/hebrew.js';
import {
  coming,
  greeting,
  hShow,
  hebFor,
  houseMember,
  households,
  inMemory,
  mitzvah,
} from '../../web/core/household.js';
import { kitParts } from '../../web/core/print.js';
import { blank, member, normalize } from '../../web/core/records.js';
function D(members, more = {}) {
  return normalize({ members, ...more });
}

test('a birth date typed in either calendar gives the other; the civil date decides when both are', () => {
  const cases = [
    // born, bornH → born, bornH
    ['2014-03-02', '', '2014-03-02', '5774-06-30'], // 30 Adar I
    ['2017-03-12', '', '2017-03-12', '5777-07-14'], // Adar of a common year is month 7
    ['', '5784-07-14', '2024-03-24', '5784-07-14'], // Adar II
    ['', '5785-06-14', '2025-03-14', '5785-07-14'], // Adar I of a common year is its Adar
    ['', '5781-02-30', '', ''], // 5781 had no 30 Cheshvan
    ['', '5785-02-30', '2024-12-01', '5785-02-30'],
    ['2024-12-01', '5700-01-01', '2024-12-01', '5785-02-30'],
    ['2023-02-29', '', '', ''],
    ['1700-05-05', '', '', ''],
    ['', '5785-14-01', '', ''],
    ['', '5785-7-14', '', ''],
    [5, { y: 5785 }, '', ''],
  ];
  for (const [born, bornH, wb, wh] of cases) {
    const c = member({ name: 'א', born, bornH });
    assert.deepEqual([c.born || '', c.bornH || ''], [wb, wh], `${born} ${JSON.stringify(bornH)}`);
    const h = normalize({ members: [{ house: [{ born, bornH }] }] }).members[0].house[0];
    assert.deepEqual([h.born, h.bornH], [wb, wh], 'a household member: ' + born);
  }
  assert.equal(hShow('5784-06-30'), 'ל׳ באדר א׳ תשפ״ד');
  assert.equal(hShow('5785-07-14'), 'י״ד באדר תשפ״ה');
  assert.equal(hShow('5785-02-31'), '');
});

test('household records are repaired field by field, and an older ledger gains no field', () => {
  const d = D([
    {
      id: 'a',
      name: 'יעקב',
      heb: ' יעקב  בן אברהם ',
      sex: 'm',
      house: [
        { id: 'h1', role: 'spouse', first: 'רחל', sex: 'f', pays: 'b', extra: 1 },
        { role: 'toString', sex: 'x', first: 7, note: 'n'.repeat(300) },
        null,
        'no',
      ],
    },
    { id: 'b', name: 'רחל', sex: 'F', house: 'no' },
    { id: 'c', name: 'דן', house: Array.from({ length: 50 }, (_, i) => ({ first: 'ילד ' + i })) },
  ]);
  const [a, b, c] = d.members;
  assert.equal(a.heb, 'יעקב בן אברהם');
  assert.equal(a.sex, 'm');
  assert.equal(a.house.length, 2);
  assert.deepEqual(a.house[0], {
    id: 'h1',
    role: 'spouse',
    first: 'רחל',
    heb: '',
    sex: 'f',
    born: '',
    bornH: '',
    note: '',
    pays: 'b',
  });
  assert.deepEqual(
    [a.house[1].role, a.house[1].sex, a.house[1].first, a.house[1].note.length],
    ['other', '', '7', 200],
  );
  assert.notEqual(a.house[1].id, '');
  assert.ok(Object.isFrozen(a.house) && Object.isFrozen(a.house[0]));
  assert.equal(c.house.length, 30);
  // Nothing given, nothing kept: an older ledger's congregant is as it was.
  for (const k of ['heb', 'sex', 'born', 'bornH', 'house']) assert.equal(k in b, false, k);
  const old = { members: [{ id: 'x', name: 'דוד', added: '2024-01-01' }] };
  assert.deepEqual(Object.keys(normalize(old).members[0]), Object.keys(member({})));
  assert.deepEqual(normalize(JSON.parse(JSON.stringify(d))), d, 'repairs to itself');
  // A yahrzeit keeps the household member it remembers.
  const y = normalize({ yz: [{ member: 'a', name: 'אברהם', fam: 'h1' }, { name: 'שרה' }] }).yz;
  assert.deepEqual([y[0].fam, 'fam' in y[1]], ['h1', false]);
});

test('bar mitzvah at 13 and bat mitzvah at 12, on the day the calendar rules give', () => {
  const cases = [
    // born (civil or Hebrew), sex, Hebrew date of the day
    ['2014-03-02', 'm', 'ל׳ באדר א׳ תשפ״ז'], // 30 Adar I, in a leap year
    ['2014-03-02', 'f', 'א׳ בניסן תשפ״ו'], // 30 Adar I, the common year lacks it
    ['2017-03-12', 'm', 'י״ד באדר ב׳ תש״צ'], // Adar of a common year: Adar II
    ['2018-03-01', 'f', 'י״ד באדר ב׳ תש״צ'],
    ['2024-03-24', 'm', 'י״ד באדר תשצ״ז'], // Adar II, in a common year: Adar
    ['2024-02-23', 'm', 'י״ד באדר תשצ״ז'], // Adar I, in a common year: Adar
    ['2024-12-01', 'f', 'א׳ בכסלו תשצ״ז'], // 30 Cheshvan, the year lacks it
    ['2024-12-01', 'm', 'ל׳ בחשוון תשצ״ח'],
    ['2024-12-31', 'f', 'א׳ בטבת תשצ״ז'], // 30 Kislev, the year lacks it
    ['2011-03-06', 'm', 'ל׳ באדר א׳ תשפ״ד'],
  ];
  for (const [born, sex, want] of cases) {
    const m = mitzvah(member({ born, sex }), true);
    assert.equal(hDate(m.date), want, `${born} ${sex}`);
  }
  assert.equal(mitzvah(member({ born: '2014-03-02' }), true), null, 'no sex, no mitzvah');
  assert.equal(mitzvah(member({ sex: 'm' }), true), null, 'no birth date');
});

test('the Sabbath of a bar mitzvah and its reading, in Israel and abroad', () => {
  const cases = [
    // bornH, sex, il, Sabbath, its name
    ['5765-08-22', 'm', true, '2018-04-07', 'פרשת שמיני'], // the day is the Sabbath itself
    ['5765-08-22', 'm', false, '2018-04-07', 'אחרון של פסח'],
    ['5766-08-20', 'f', true, '2018-04-07', 'פרשת שמיני'], // a Thursday: the Sabbath after it
    ['5774-06-30', 'm', true, '2027-03-13', 'פרשת פקודי'],
  ];
  for (const [bornH, sex, il, sat, name] of cases) {
    const m = mitzvah(member({ bornH, sex }), il);
    assert.deepEqual([m.sat, m.name], [sat, name], `${bornH} ${il}`);
    assert.ok(m.sat >= m.date && addDays(m.date, 6) >= m.sat);
  }
});

test('every bar and bat mitzvah of births 1995-2020 falls where the reference calendar puts it', async () => {
  const { HDate, getBirthdayOrAnniversary } = await import('@hebcal/hdate');
  let n = 0;
  for (let k = '1995-01-01'; k < '2021-01-01'; k = addDays(k, 1)) {
    const dt = new Date(+k.slice(0, 4), +k.slice(5, 7) - 1, +k.slice(8, 10));
    const hy = new HDate(dt).getFullYear();
    for (const [sex, age] of [
      ['m', 13],
      ['f', 12],
    ]) {
      const r = getBirthdayOrAnniversary(hy + age, dt);
      const want = [r.getFullYear(), r.getMonth() + 1, r.getDate()]
        .map((x) => String(x).padStart(2, '0'))
        .join('-');
      const m = mitzvah(member({ born: k, sex }), true);
      assert.equal(m.date, want, `${k} ${sex}`);
      n++;
    }
  }
  assert.ok(n > 18000);
});

test('a household member is named by the congregant: the yahrzeit says whose', () => {
  const cases = [
    ['m', 'parent', 'm', 'לעילוי נשמת אביו'],
    ['m', 'parent', 'f', 'לעילוי נשמת אמו'],
    ['f', 'parent', 'm', 'לעילוי נשמת אביה'],
    ['', 'parent', 'f', 'לעילוי נשמת אמו'],
    ['m', 'spouse', 'f', 'לעילוי נשמת אשתו'],
    ['f', 'spouse', 'm', 'לעילוי נשמת בעלה'],
    ['f', 'child', 'm', 'לעילוי נשמת בנה'],
    ['m', 'other', 'm', 'לעילוי נשמת שמעון'],
    ['m', 'parent', '', 'לעילוי נשמת שמעון'],
  ];
  for (const [sex, role, hsex, want] of cases) {
    const c = member({ sex, house: [{ id: 'h', role, sex: hsex, first: 'שמעון' }] });
    assert.equal(inMemory(c, { fam: 'h' }), want, `${sex} ${role} ${hsex}`);
  }
  const c = member({ house: [{ id: 'h', role: 'parent', sex: 'm' }] });
  assert.equal(inMemory(c, { fam: 'other' }), '');
  assert.equal(inMemory(c, {}), '');
});

test("a child's Hebrew name follows the parent the congregation calls by", () => {
  const house = [
    { role: 'spouse', heb: 'רחל בת לבן' },
    { id: 's', role: 'child', first: 'יוסף', sex: 'm' },
    { id: 'g', role: 'child', first: 'דינה', sex: 'f' },
  ];
  const cases = [
    ['m', 'father', 's', 'יוסף בן יעקב'],
    ['m', 'mother', 's', 'יוסף בן רחל'],
    ['m', 'father', 'g', 'דינה בת יעקב'],
    ['f', 'father', 's', 'יוסף בן רחל'], // she is the mother: the father is the spouse
    ['f', 'mother', 'g', 'דינה בת יעקב'],
  ];
  for (const [sex, callBy, id, want] of cases) {
    const d = normalize({ members: [{ sex, heb: 'יעקב בן יצחק', house }], settings: { callBy } });
    const c = d.members[0];
    assert.equal(d.settings.callBy, callBy);
    assert.equal(hebFor(d, c, houseMember(c, id)), want, `${sex} ${callBy} ${id}`);
  }
  const d = normalize({ members: [{ house }], settings: { callBy: 'mom' } });
  assert.equal(d.settings.callBy, 'father');
  assert.equal(hebFor(d, d.members[0], d.members[0].house[1]), '', 'no father name, no suggestion');
});

test('the coming days: birthdays, bar and bat mitzvahs and yahrzeits in date order, the active only', () => {
  const d = normalize({
    members: [
      {
        id: 'a',
        name: 'יעקב כהן',
        sex: 'm',
        born: '1980-01-10', // 21 Tevet 5740
        phone: '050-1234567',
        house: [
          { id: 'p', role: 'parent', first: 'אברהם', sex: 'm' },
          { id: 's', role: 'child', first: 'יוסף', sex: 'm', bornH: '5774-04-26' },
          { id: 'g', role: 'child', first: 'דינה', sex: 'f', bornH: '5775-04-24' },
          { id: 'x', role: 'child', first: 'בלי תאריך', sex: 'm' },
        ],
      },
      { id: 'z', name: 'ארכיון', arch: true, bornH: '5740-04-22' },
    ],
    yz: [
      { member: 'a', name: 'אברהם', of: 'בן', parent: 'יצחק', fam: 'p', hy: 5780, hm: 4, hd: 28 },
      { member: 'z', name: 'של ארכיון', hy: 5780, hm: 4, hd: 22 },
      { name: 'בלי מתפלל', hy: 5780, hm: 4, hd: 30 },
    ],
    settings: { il: true },
  });
  // 3.1.2027 is 24 Tevet 5787.
  const rows = coming(d, '2027-01-03', 7);
  assert.deepEqual(
    rows.map((x) => [x.date, x.kind, x.who, x.what]),
    [
      ['2027-01-03', 'mitzvah', 'דינה', 'בת מצווה · שבת פרשת וארא 9.1.27'],
      ['2027-01-05', 'mitzvah', 'יוסף', 'בר מצווה · שבת פרשת וארא 9.1.27'],
      ['2027-01-07', 'yz', 'אברהם', 'אזכרה · לעילוי נשמת אביו'],
      ['2027-01-08', 'yz', 'בלי מתפלל', 'אזכרה'], // remembered by nobody now, still listed
    ],
  );
  assert.equal(rows[0].h.id, 'g');
  assert.equal(hDate('2027-01-03'), 'כ״ד בטבת תשפ״ז');
  // His own birthday (21 Tevet) is three days before, and came round a year later.
  const back = coming(d, '2026-12-31', 3).map((x) => [x.date, x.kind, x.who, x.age]);
  assert.deepEqual(back, [['2026-12-31', 'birthday', 'יעקב כהן', 47]]);
  assert.deepEqual(coming(d, '2027-01-04', 1), [], 'one day ahead is that day alone');
  assert.deepEqual(coming(d, 'nonsense', 7), []);
  // A member of the household with a dated card of his own is listed once, by his card.
  const twice = normalize({
    members: [
      {
        id: 'a',
        name: 'יעקב',
        house: [{ first: 'דינה', sex: 'f', bornH: '5775-04-24', pays: 'b' }],
      },
      { id: 'b', name: 'דינה כהן', sex: 'f', bornH: '5775-04-24' },
      { id: 'c', name: 'לאה', house: [{ first: 'דן', sex: 'm', bornH: '5774-04-26', pays: 'z' }] },
    ],
  });
  assert.deepEqual(
    coming(twice, '2027-01-03', 7).map((x) => [x.who, x.c.id]),
    [
      ['דינה כהן', 'b'],
      ['דן', 'c'], // no such card: listed by the household
    ],
  );
  // A year later they are birthdays with the age.
  const next = coming(d, '2028-01-15', 30).filter((x) => x.kind === 'birthday');
  assert.deepEqual(
    next.map((x) => [x.who, x.age]),
    [
      ['יעקב כהן', 48],
      ['דינה', 13],
      ['יוסף', 14],
    ],
  );
});

test("the greeting fills the congregation's own text", () => {
  const d = normalize({
    members: [
      {
        id: 'a',
        name: 'יעקב',
        sex: 'm',
        house: [{ first: 'דינה', sex: 'f', bornH: '5775-04-24' }],
      },
    ],
    settings: { name: 'אוהל משה', gmsg: '{שם}|{אירוע}|{תאריך}|{ביתכנסת}' },
  });
  const [row] = coming(d, '2027-01-03', 1);
  assert.equal(greeting(d, row), 'יעקב|בת המצווה של דינה|א׳ בשבט תשפ״ז, שבת 9.1.27|אוהל משה');
  const self = normalize({ members: [{ name: 'יעקב', born: '1980-01-10' }] });
  const [b] = coming(self, '2026-12-31', 1);
  assert.match(
    greeting(self, b),
    /^מזל טוב יעקב! לרגל יום ההולדת שלך בכ״א בטבת תשפ״ז, יום חמישי 31\.12\.26/,
  );
  assert.equal(normalize({ settings: { gmsg: '' } }).settings.gmsg, blank().settings.gmsg);
});

test('a household takes in the accounts its members keep apart, each account once', () => {
  const d = D([
    {
      id: 'a',
      name: 'אב',
      house: [{ pays: 'b' }, { pays: 'c' }, { pays: 'a' }, { pays: 'ghost' }, { pays: '' }],
    },
    { id: 'b', name: 'בן', house: [{ pays: 'c' }] }, // taken in: takes in none
    { id: 'c', name: 'בת' },
    { id: 'd', name: 'סבא', house: [{ pays: 'c' }, { pays: 'e' }] }, // c is the first one's
    { id: 'e', name: 'נכד', house: [{ pays: 'd' }] }, // d takes in others: e is his
  ]);
  const { heads, inOf } = households(d);
  assert.deepEqual(
    [...heads],
    [
      ['a', ['b', 'c']],
      ['d', ['e']],
    ],
  );
  assert.deepEqual(
    [...inOf],
    [
      ['b', 'a'],
      ['c', 'a'],
      ['e', 'd'],
    ],
  );
});

test("the week's yahrzeit printout says whose the yahrzeit is, by the household member", () => {
  const d = normalize({
    members: [{ id: 'a', name: 'יעקב', sex: 'm', house: [{ id: 'p', role: 'parent', sex: 'f' }] }],
    yz: [
      { member: 'a', name: 'שרה', fam: 'p', rel: 'סבתא', hy: 5780, hm: 4, hd: 28 },
      { member: 'a', name: 'לאה', rel: 'דודה', hy: 5780, hm: 4, hd: 27 },
    ],
  });
  const body = kitParts({ data: d, kind: 'yz', from: '2027-01-03' }).body;
  assert.match(body, /שרה<\/td><td>לעילוי נשמת אמו</);
  assert.match(body, /לאה<\/td><td>דודה</);
});
