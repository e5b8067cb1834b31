// What the ledger keeps for the Hebrew calendar: the new settings and the yahrzeit lists, their
// repair, the yahrzeit rules, the week's list and its message, Hebrew dates on printouts, Hebrew
// months in the reports, and the sample ledger's Sabbaths for any today.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { addDays } from '../../web/core/dates.js';
import { hDate, hKey } from '../../web/core/hebrew.js';
import { kitParts } from '../../web/core/print.js';
import { reading } from '../../web/core/readings.js';
import { blank, normalize } from '../../web/core/records.js';
import { sample } from '../../web/core/sample.js';
import { yzKey, yzMessage, yzName, yzRec, yzWeek } from '../../web/core/yahrzeit.js';
import { dWith, hMonths, hYear, hYears } from '../../web/core/years.js';
import { atTime } from './lib/core.js';
import { KNOWN } from './lib/hebrew.js';

test('an older document opens unchanged, with the new settings at their defaults', () => {
  const old = {
    members: [{ id: 'a', name: 'דוד' }],
    entries: [{ id: 'e', member: 'a', date: '2024-01-01', amt: 5 }],
    cur: 'a',
    settings: { name: 'אוהל', occ: 'שבת פרשת וישב', msg: 'שלום' },
  };
  const d = normalize(old);
  assert.deepEqual(d.yz, []);
  assert.deepEqual(
    [d.settings.occ, d.settings.occd, d.settings.il, d.settings.hd, d.settings.hy],
    ['שבת פרשת וישב', '', true, 'both', false],
  );
  assert.equal(d.members[0].name, 'דוד');
  assert.equal(d.entries[0].amt, 5);
  assert.deepEqual(
    normalize(JSON.parse(JSON.stringify(d))),
    d,
    'a repaired document repairs to itself',
  );
});

test('the new settings are repaired field by field', () => {
  const cases = [
    [{ il: false }, 'il', false],
    [{ il: 'false' }, 'il', true],
    [{ hd: 'heb' }, 'hd', 'heb'],
    [{ hd: 'civil' }, 'hd', 'civil'],
    [{ hd: 'toString' }, 'hd', 'both'],
    [{ hy: true }, 'hy', true],
    [{ hy: 1 }, 'hy', false],
    [{ occ: 'x', occd: '2026-12-19' }, 'occd', '2026-12-19'],
    [{ occ: '', occd: '2026-12-19' }, 'occd', ''], // no occasion, no day of it
    [{ occ: 'x', occd: '19.12.26' }, 'occd', ''],
    [{ ymsg: '' }, 'ymsg', blank().settings.ymsg],
    [{ ymsg: 'y'.repeat(700) }, 'ymsg', 'y'.repeat(600)],
    [{ adar: 'a2' }, 'adar', 'a2'],
    [{ adar: 'both' }, 'adar', 'both'],
    [{ adar: 'A2' }, 'adar', 'a1'],
    [{ adar: 2 }, 'adar', 'a1'],
    [{}, 'adar', 'a1'],
  ];
  for (const [settings, k, want] of cases)
    assert.equal(normalize({ settings }).settings[k], want, JSON.stringify(settings));
});

test('yahrzeit records: the Hebrew date is kept, worked out again from a civil date', () => {
  const d = normalize({
    members: [{ id: 'a', name: 'משה' }],
    yz: [
      {
        member: 'a',
        name: ' אברהם ',
        of: 'בן',
        parent: 'יצחק',
        rel: 'אב',
        date: '2025-12-18',
        eve: true,
        hy: 1,
        hm: 1,
        hd: 1,
      },
      { member: 'a', name: 'שרה', of: 'אחות', date: '2025-12-18', eve: false },
      { member: 'a', name: 'לאה', hy: 5785, hm: 6, hd: 30 }, // Adar I in a common year is Adar
      { member: 'a', name: 'רחל', hy: 5781, hm: 2, hd: 30 }, // 5781 had no 30 Cheshvan
      { name: 'בלי תאריך', hy: 1000, hm: 3, hd: 3 },
      { name: 'רחוק', date: '1700-01-01', hy: 5787, hm: 4, hd: 9 },
      7,
    ],
  });
  const got = d.yz.map((r) => [
    r.member,
    r.name,
    r.of,
    r.parent,
    r.rel,
    r.date,
    r.eve,
    r.hy,
    r.hm,
    r.hd,
  ]);
  assert.deepEqual(got, [
    ['a', 'אברהם', 'בן', 'יצחק', 'אב', '2025-12-18', true, 5786, 3, 29], // after sunset: the next day
    ['a', 'שרה', '', '', '', '2025-12-18', false, 5786, 3, 28],
    ['a', 'לאה', '', '', '', '', false, 5785, 7, 29],
    ['a', 'רחל', '', '', '', '', false, 5781, 2, 29],
    ['', 'בלי תאריך', '', '', '', '', false, 0, 0, 0],
    ['', 'רחוק', '', '', '', '', false, 5787, 4, 9],
    ['', '', '', '', '', '', false, 0, 0, 0],
  ]);
  assert.ok(d.yz.every((r) => Object.isFrozen(r) && r.id));
});

test('the yahrzeit in later years, by the customary rules for days that some years lack', () => {
  function from(y) {
    return hKey(y, 1, 1);
  } // Rosh Hashanah: the next yahrzeit is the one of year y
  function on(rec, y) {
    return hDate(yzKey(yzRec(rec), from(y)));
  }
  const cases = [
    // A plain date keeps its day and month.
    [{ hy: 5780, hm: 4, hd: 9 }, 5787, 'ט׳ בטבת תשפ״ז'],
    // 30 Cheshvan 5779 (8.11.18); 5780 had a 30 Cheshvan too: then 30 Cheshvan, or 1 Kislev in a year
    // without one.
    [{ date: '2018-11-08' }, 5785, 'ל׳ בחשוון תשפ״ה'],
    [{ date: '2018-11-08' }, 5781, 'א׳ בכסלו תשפ״א'],
    // 30 Cheshvan 5785; 5786 has none: the last day of Cheshvan, whatever its length.
    [{ hy: 5785, hm: 2, hd: 30 }, 5786, 'כ״ט בחשוון תשפ״ו'],
    [{ hy: 5785, hm: 2, hd: 30 }, 5787, 'ל׳ בחשוון תשפ״ז'],
    // 30 Kislev 5785; 5786 has a 30 Kislev.
    [{ hy: 5785, hm: 3, hd: 30 }, 5790, 'א׳ בטבת תש״צ'],
    [{ hy: 5785, hm: 3, hd: 30 }, 5791, 'ל׳ בכסלו תשצ״א'],
    // 30 Kislev 5789; 5790 has none: the last day of Kislev.
    [{ hy: 5789, hm: 3, hd: 30 }, 5793, 'כ״ט בכסלו תשצ״ג'],
    [{ hy: 5789, hm: 3, hd: 30 }, 5791, 'ל׳ בכסלו תשצ״א'],
    // Adar of a common year is Adar I in a leap year; Adar II stays Adar II, and is Adar otherwise.
    [{ hy: 5785, hm: 7, hd: 10 }, 5787, 'י׳ באדר א׳ תשפ״ז'],
    [{ hy: 5784, hm: 7, hd: 10 }, 5787, 'י׳ באדר ב׳ תשפ״ז'],
    [{ hy: 5784, hm: 7, hd: 10 }, 5786, 'י׳ באדר תשפ״ו'],
    [{ hy: 5784, hm: 6, hd: 10 }, 5786, 'י׳ באדר תשפ״ו'],
    [{ hy: 5784, hm: 6, hd: 10 }, 5787, 'י׳ באדר א׳ תשפ״ז'],
    // 30 Adar I, in a common year: 30 Shevat.
    [{ hy: 5784, hm: 6, hd: 30 }, 5786, 'ל׳ בשבט תשפ״ו'],
    [{ hy: 5784, hm: 6, hd: 30 }, 5787, 'ל׳ באדר א׳ תשפ״ז'],
  ];
  for (const [rec, y, want] of cases)
    assert.equal(on(rec, y), want, `${JSON.stringify(rec)} in ${y}`);
  // The first yahrzeit is a year after the passing, never before it.
  assert.equal(yzKey(yzRec({ date: '2026-12-19' }), '2026-12-01'), '2028-01-08');
});

test('a passing in Adar of a common year, in a leap year: Adar I, Adar II or both, as the congregation keeps it', () => {
  // 14 Adar 5785 is 14.3.2025 and 30 Adar I 5787 is 9.3.2027 (lib/hebrew.js): 14 Adar I 5787 is
  // 21.2.2027 and 14 Adar II 5787 is 23.3.2027. 5786 is a common year, 5787 a leap one.
  const known = new Map(KNOWN);
  assert.deepEqual(
    [known.get('2025-03-14'), known.get('2027-03-09')],
    ['י״ד באדר תשפ״ה', 'ל׳ באדר א׳ תשפ״ז'],
  );
  assert.deepEqual(
    [addDays('2027-03-09', -16), addDays('2027-03-09', 14)],
    ['2027-02-21', '2027-03-23'],
  );
  const common = { date: '2025-03-14' };
  const a2 = { hy: 5784, hm: 7, hd: 14 }; // Adar II of a leap year keeps its month
  const a1 = { hy: 5784, hm: 6, hd: 14 };
  const cases = [
    // record, custom, from, the next yahrzeit (civil), its Hebrew date
    [common, undefined, '2026-09-12', '2027-02-21', 'י״ד באדר א׳ תשפ״ז'],
    [common, 'a1', '2026-09-12', '2027-02-21', 'י״ד באדר א׳ תשפ״ז'],
    [common, 'a2', '2026-09-12', '2027-03-23', 'י״ד באדר ב׳ תשפ״ז'],
    [common, 'both', '2026-09-12', '2027-02-21', 'י״ד באדר א׳ תשפ״ז'],
    [common, 'both', '2027-02-22', '2027-03-23', 'י״ד באדר ב׳ תשפ״ז'],
    [common, 'a1', '2027-02-22', '2028-03-12', 'י״ד באדר תשפ״ח'],
    [common, 'both', '2027-03-24', '2028-03-12', 'י״ד באדר תשפ״ח'],
    [common, 'a2', '2025-09-23', '2026-03-03', 'י״ד באדר תשפ״ו'],
    [common, 'both', '2025-09-23', '2026-03-03', 'י״ד באדר תשפ״ו'],
    [a2, 'a1', '2026-09-12', '2027-03-23', 'י״ד באדר ב׳ תשפ״ז'],
    [a2, 'both', '2026-09-12', '2027-03-23', 'י״ד באדר ב׳ תשפ״ז'],
    [a1, 'a2', '2026-09-12', '2027-02-21', 'י״ד באדר א׳ תשפ״ז'],
    [a1, 'both', '2027-02-22', '2028-03-12', 'י״ד באדר תשפ״ח'],
  ];
  for (const [rec, adar, from, civil, heb] of cases) {
    const k = yzKey(yzRec(rec), from, adar);
    assert.deepEqual(
      [k, hDate(k)],
      [civil, heb],
      `${JSON.stringify(rec)} kept ${adar} from ${from}`,
    );
  }
  // The week's list follows the custom kept in the settings.
  function week(adar, from) {
    const d = normalize({
      members: [{ id: 'a', name: 'משה' }],
      yz: [{ member: 'a', name: 'אברהם', ...common }],
      settings: { adar },
    });
    return yzWeek(d, from).rows.map((x) => x.date);
  }
  // The Sabbaths before 14 Adar I and 14 Adar II 5787.
  assert.deepEqual(
    ['a1', 'a2', 'both'].map((adar) => week(adar, '2027-02-20')),
    [['2027-02-21'], [], ['2027-02-21']],
  );
  assert.deepEqual(
    ['a1', 'a2', 'both'].map((adar) => week(adar, '2027-03-20')),
    [[], ['2027-03-23'], ['2027-03-23']],
  );
});

test("the week's yahrzeits: up to the next Sabbath and the week it announces, in date order", () => {
  const d = normalize({
    members: [{ id: 'a', name: 'משה', phone: '050-1234567' }],
    settings: { name: 'אוהל משה', ymsg: '{שם}: יום השנה ל{נפטר} יחול ב{תאריך}. {ביתכנסת}' },
    yz: [
      { member: 'a', name: 'יעקב', of: 'בן', parent: 'יצחק', hy: 5770, hm: 4, hd: 14 }, // 14 Tevet 5787: Thursday 24.12.26
      { member: 'a', name: 'רבקה', hy: 5770, hm: 4, hd: 10 }, // Sunday 20.12.26
      { member: 'a', name: 'לפני', hy: 5770, hm: 4, hd: 7 }, // 17.12.26, past
      { member: 'gone', name: 'אחרי', hy: 5770, hm: 4, hd: 22 }, // Friday 1.1.27, past the span
      { name: 'בלי תאריך' },
    ],
  });
  const w = yzWeek(d, '2026-12-18'); // a Friday
  assert.deepEqual([w.from, w.sat, w.to], ['2026-12-18', '2026-12-19', '2026-12-25']);
  assert.deepEqual(
    w.rows.map((x) => [x.date, yzName(x.r), x.c && x.c.name]),
    [
      ['2026-12-20', 'רבקה', 'משה'],
      ['2026-12-24', 'יעקב בן יצחק', 'משה'],
    ],
  );
  assert.equal(
    yzWeek(d, '2026-12-20').rows.length,
    3,
    'from Sunday, through the Friday after next Sabbath',
  );
  assert.equal(
    yzMessage(d, d.members[0], w.rows[1].r, w.rows[1].date),
    'משה: יום השנה ליעקב בן יצחק יחול בי״ד בטבת תשפ״ז, יום חמישי 24.12.26. אוהל משה',
  );

  const p = kitParts({ data: d, kind: 'yz', from: '2026-12-18' });
  assert.equal(p.title, 'אזכרות השבוע');
  const cells = [...p.body.matchAll(/<td[^>]*>([^<]*)<\/td>/g)].map((m) => m[1]);
  assert.deepEqual(cells.slice(0, 6), [
    'י׳ בטבת תשפ״ז',
    'יום ראשון 20.12.26',
    'רבקה',
    '',
    'משה',
    '050-1234567',
  ]);
  assert.ok(p.body.includes('אזכרות השבוע · 18.12.26–25.12.26'));
  const none = kitParts({ data: d, kind: 'yz', from: '2027-03-01' });
  assert.ok(none.body.includes('אין אזכרות בימים האלה.'));
});

test('dates on printouts: civil only, both, or Hebrew first', () => {
  const cases = [
    ['civil', 'בתאריך 2.3.24 · העברה'],
    ['both', 'בתאריך 2.3.24 · כ״ב באדר א׳ תשפ״ד · העברה'],
    ['heb', 'בתאריך כ״ב באדר א׳ תשפ״ד · 2.3.24 · העברה'],
  ];
  // A date no calendar has keeps its civil form alone.
  assert.equal(dWith(blank(), '2024-13-45'), '45.13.24');
  for (const [hd, want] of cases) {
    const d = normalize({
      members: [{ id: 'a' }],
      entries: [
        {
          id: 'p',
          member: 'a',
          date: '2024-03-02',
          kind: 'pay',
          amt: 5,
          method: 'transfer',
          rec: 1,
        },
      ],
      settings: { hd },
    });
    assert.ok(kitParts({ data: d, rec: 'p' }).body.includes(want), hd);
  }
});

test("Hebrew months for the reports: a leap year's thirteen, each entry in its own month", () => {
  const d = normalize({
    members: [{ id: 'a' }],
    entries: [
      { member: 'a', date: '2027-02-08', kind: 'neder', amt: 10 }, // 1 Adar I 5787
      { member: 'a', date: '2027-03-09', kind: 'neder', amt: 20 }, // 30 Adar I
      { member: 'a', date: '2027-03-10', kind: 'pay', amt: 7 }, // 1 Adar II
      { member: 'a', date: '2026-09-11', kind: 'dues', amt: 50 }, // 29 Elul 5786
      { member: 'a', date: '2026-09-12', kind: 'charge', amt: 3 }, // 1 Tishrei 5787
    ],
  });
  const list = atTime('2027-03-20T10:00', () => hMonths(d, 8));
  assert.deepEqual(
    list.map((m) => [m.name, m.ned, m.in, m.dues, m.other]),
    [
      ['אלול תשפ״ו', 0, 0, 50, 0],
      ['תשרי תשפ״ז', 0, 0, 0, 3],
      ['חשוון תשפ״ז', 0, 0, 0, 0],
      ['כסלו תשפ״ז', 0, 0, 0, 0],
      ['טבת תשפ״ז', 0, 0, 0, 0],
      ['שבט תשפ״ז', 0, 0, 0, 0],
      ['אדר א׳ תשפ״ז', 30, 0, 0, 0],
      ['אדר ב׳ תשפ״ז', 0, 7, 0, 0],
    ],
  );
  const y = atTime('2027-03-20T10:00', () => hYear(d));
  assert.deepEqual([y.from, y.name, y.by.a], ['2026-09-12', 'תשפ״ז', 33]);
});

test('a yearly summary of a Hebrew year runs from Rosh Hashanah to its eve', () => {
  const d = normalize({
    members: [{ id: 'a', name: 'דוד' }],
    entries: [
      { member: 'a', date: '2026-09-11', kind: 'neder', amt: 500 }, // 29 Elul 5786
      { member: 'a', date: '2026-09-12', kind: 'neder', amt: 36 }, // 1 Tishrei 5787
      { member: 'a', date: '2027-10-01', kind: 'pay', amt: 20 }, // 29 Elul 5787
      { member: 'a', date: '2027-10-02', kind: 'neder', amt: 7 }, // 1 Tishrei 5788
    ],
    settings: { hd: 'civil' },
  });
  const p = atTime('2027-10-05T10:00', () => kitParts({ data: d, member: 'a', year: '5787' }));
  assert.equal(p.title, 'סיכום תשפ״ז דוד');
  assert.ok(p.body.includes('סיכום שנת תשפ״ז'));
  const cells = [...p.body.matchAll(/<td[^>]*>([^<]*)<\/td>/g)].map((m) => m[1]);
  assert.deepEqual(
    cells.filter((x) => /^\d+\.\d+\.\d+$/.test(x)),
    ['12.9.26', '1.10.27'],
  );
  assert.ok(p.body.includes('סה\u05F4כ תשפ״ז'));
  // A civil year is what it was.
  assert.equal(
    atTime('2027-10-05T10:00', () => kitParts({ data: d, member: 'a', year: '2026' })).title,
    'סיכום 2026 דוד',
  );
  assert.deepEqual(
    atTime('2027-10-05T10:00', () => hYears(d)),
    [
      { value: '5788', name: 'תשפ״ח' },
      { value: '5787', name: 'תשפ״ז' },
      { value: '5786', name: 'תשפ״ו' },
    ],
  );
});

test("the sample ledger's Sabbaths are the six before today, with the portions the reference reads", async () => {
  const { HDate, getSedra } = await import('@hebcal/core');
  for (let k = '2025-09-01'; k < '2027-10-01'; k = addDays(k, 5)) {
    const d = atTime(k + 'T10:00', () => sample());
    const dates = [...new Set(d.entries.filter((e) => e.kind === 'neder').map((e) => e.date))];
    assert.equal(dates.length, 6, k);
    assert.equal(dates[5], d.settings.occd, k);
    assert.ok(
      dates[5] < k && addDays(dates[5], 7) >= k,
      `${k}: ${dates[5]} is the last Sabbath before`,
    );
    for (let i = 0; i < 6; i++) {
      const date = dates[i];
      assert.equal(new Date(date + 'T12:00').getDay(), 6, date);
      if (i) assert.equal(addDays(dates[i - 1], 7), date);
      const hd = new HDate(new Date(date + 'T12:00'));
      const ref = getSedra(hd.getFullYear(), true).lookup(hd);
      const r = reading(date, true);
      const note = d.entries.find((e) => e.date === date && e.kind === 'neder').note;
      if (ref.chag) assert.ok(r.feast && !note.includes('פרשת'), `${date}: ${note}`);
      else {
        assert.deepEqual(
          r.p,
          [].concat(ref.num).map((x) => x - 1),
          date,
        );
        assert.ok(note.includes('פרשת ' + r.name), `${date}: ${note}`);
      }
    }
  }
});
