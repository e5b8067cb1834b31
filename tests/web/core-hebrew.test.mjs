// The Hebrew calendar of Core: dates in Hebrew numerals, the weekly readings, festivals and named
// Sabbaths, checked on a table of known dates and, day by day over 2000-2060, against a reference
// calendar that only the tests use.
import test from 'node:test';
import assert from 'node:assert/strict';
import './lib/build.mjs';
import { addDays } from '../../web/core/dates.js';
import { gem, hDate, hKey, hebrew, monthLen } from '../../web/core/hebrew.js';
import { hDays, lastHoly, occasion, reading } from '../../web/core/readings.js';
import { KNOWN } from './lib/hebrew.js';

test('Hebrew dates are written in Hebrew numerals, with the month and the year', () => {
  for (const [k, want] of KNOWN) assert.equal(hDate(k), want, k);
  // Only real days of the years the calendar covers have a Hebrew date (a file may hold any key).
  for (const k of [
    '',
    '2024-1-01',
    null,
    5,
    '0000-00-00',
    '2024-13-45',
    '2023-02-29',
    '9999-12-31',
  ]) {
    assert.equal(hDate(k), '', String(k));
    assert.equal(reading(k), null, String(k));
    assert.equal(occasion(k), '', String(k));
  }
  assert.equal(hDate('2024-02-29'), 'כ׳ באדר א׳ תשפ״ד');
});

test('Hebrew numerals: a geresh after one letter, gershayim before the last, 15 and 16 as ט״ו and ט״ז', () => {
  const cases = [
    [1, 'א׳'],
    [10, 'י׳'],
    [11, 'י״א'],
    [15, 'ט״ו'],
    [16, 'ט״ז'],
    [19, 'י״ט'],
    [20, 'כ׳'],
    [30, 'ל׳'],
    [115, 'קט״ו'],
    [400, 'ת׳'],
    [500, 'ת״ק'],
    [770, 'תש״ע'],
    [787, 'תשפ״ז'],
    [999, 'תתקצ״ט'],
    [5787, 'תשפ״ז'],
    [0, ''],
  ];
  for (const [n, want] of cases) assert.equal(gem(n), want, String(n));
});

test('year lengths decide the months: 30 Cheshvan and 30 Kislev, Adar I only in leap years', () => {
  const cases = [
    // year, length, Cheshvan, Kislev, Adar I
    [5781, 353, 29, 29, 0],
    [5786, 354, 29, 30, 0],
    [5785, 355, 30, 30, 0],
    [5768, 383, 29, 29, 30],
    [5782, 384, 29, 30, 30],
    [5787, 385, 30, 30, 30],
  ];
  for (const [y, len, chesh, kislev, adar1] of cases) {
    function days(a, b) {
      return Math.round((new Date(b) - new Date(a)) / 86400000);
    }
    assert.equal(days(hKey(y, 1, 1), hKey(y + 1, 1, 1)), len, String(y));
    assert.deepEqual(
      [monthLen(y, 2), monthLen(y, 3), monthLen(y, 6)],
      [chesh, kislev, adar1],
      String(y),
    );
  }
});

test('counting from Rosh Hashanah gives back every day the browser calendar names, 1990-2070', () => {
  let k = '1990-01-01';
  let n = 0;
  while (k < '2071-01-01') {
    const h = hebrew(k);
    assert.equal(hKey(h.y, h.m, h.d), k, k);
    k = addDays(k, 1);
    n++;
  }
  assert.ok(n > 29000);
});

test('occasions of known days, in Israel and abroad', () => {
  const cases = [
    ['2026-12-05', true, 'שבת פרשת וישב · חנוכה'],
    ['2026-11-28', true, 'שבת פרשת וישלח'],
    ['2026-09-19', true, 'שבת שובה · פרשת האזינו'],
    ['2026-09-05', true, 'שבת פרשת נצבים-וילך'],
    ['2026-10-03', true, 'שמחת תורה'],
    ['2026-10-03', false, 'שמיני עצרת'],
    ['2026-10-04', false, 'שמחת תורה'],
    ['2026-10-04', true, ''],
    ['2026-09-26', true, 'סוכות'],
    ['2025-10-11', true, 'שבת חול המועד סוכות'],
    // The eighth day of Pesach on a Sabbath: Israel reads the next portion.
    ['2018-04-07', true, 'שבת פרשת שמיני'],
    ['2018-04-07', false, 'אחרון של פסח'],
    ['2025-03-22', true, 'שבת פרה · פרשת ויקהל'], // 5785, a full year from Thursday: read apart
    ['2021-03-13', true, 'שבת החודש · פרשת ויקהל-פקודי'],
    ['2025-03-29', true, 'שבת החודש · פרשת פקודי'],
    ['2025-08-02', true, 'שבת חזון · פרשת דברים'],
    ['2025-08-09', true, 'שבת נחמו · פרשת ואתחנן'],
    ['2025-03-14', true, 'פורים'],
    ['2026-12-20', true, 'עשרה בטבת'],
    ['2026-12-21', true, ''],
  ];
  for (const [k, il, want] of cases) assert.equal(occasion(k, il), want, `${k} ${il}`);
});

test('the latest Sabbath or festival day: today when today is one', () => {
  const cases = [
    ['2026-12-19', true, '2026-12-19'], // a Sabbath
    ['2026-12-21', true, '2026-12-19'],
    ['2026-12-18', true, '2026-12-12'],
    ['2026-10-04', true, '2026-10-03'], // Sunday after Simchat Torah on the Sabbath
    ['2026-10-05', false, '2026-10-04'], // Simchat Torah abroad, on Sunday
    ['2027-04-23', true, '2027-04-22'], // the seventh day of Pesach, a Thursday
    ['2027-04-24', false, '2027-04-24'],
    ['2027-06-12', true, '2027-06-12'],
  ];
  for (const [k, il, want] of cases) assert.equal(lastHoly(k, il), want, `${k} ${il}`);
});

// The reference: a Hebrew calendar library, a test-only dependency (its licence keeps it out of
// the program). Every Sabbath of 2000-2060 reads as it says, in Israel and abroad.
const ref = import('@hebcal/core');
const EN = new Map([
  ['Rosh Hashana II', 'ראש השנה ב׳'],
  ['Tzom Gedaliah', 'צום גדליה'],
  ['Yom Kippur', 'יום כיפור'],
  ['Sukkot I', '#סוכות'],
  ['Sukkot II', 'סוכות ב׳'],
  ['Sukkot VII (Hoshana Raba)', 'הושענא רבה'],
  ['Shmini Atzeret', '#שמיני עצרת'],
  ['Simchat Torah', 'שמחת תורה'],
  ["Asara B'Tevet", 'עשרה בטבת'],
  ['Tu BiShvat', 'ט״ו בשבט'],
  ['Purim Katan', 'פורים קטן'],
  ["Ta'anit Esther", 'תענית אסתר'],
  ['Purim', 'פורים'],
  ['Shushan Purim', 'שושן פורים'],
  ['Pesach I', '#פסח'],
  ['Pesach II', 'פסח ב׳'],
  ['Pesach VII', 'שביעי של פסח'],
  ['Pesach VIII', 'אחרון של פסח'],
  ['Pesach Sheni', 'פסח שני'],
  ['Lag BaOmer', 'ל״ג בעומר'],
  ["Yom HaAtzma'ut", 'יום העצמאות'],
  ['Yom Yerushalayim', 'יום ירושלים'],
  ['Shavuot', 'שבועות'],
  ['Shavuot I', 'שבועות א׳'],
  ['Shavuot II', 'שבועות ב׳'],
  ['Tzom Tammuz', 'שבעה עשר בתמוז'],
  ["Tish'a B'Av", 'תשעה באב'],
  ["Tu B'Av", 'ט״ו באב'],
  ['Shabbat Shuva', 'שבת שובה'],
  ['Shabbat Shekalim', 'שבת שקלים'],
  ['Shabbat Zachor', 'שבת זכור'],
  ['Shabbat Parah', 'שבת פרה'],
  ['Shabbat HaChodesh', 'שבת החודש'],
  ['Shabbat HaGadol', 'שבת הגדול'],
  ['Shabbat Chazon', 'שבת חזון'],
  ['Shabbat Nachamu', 'שבת נחמו'],
]);
const MONTHS_EN = {
  Cheshvan: 'חשוון',
  Kislev: 'כסלו',
  Tevet: 'טבת',
  "Sh'vat": 'שבט',
  'Adar I': 'אדר א׳',
  'Adar II': 'אדר ב׳',
  Adar: 'אדר',
  Nisan: 'ניסן',
  Iyyar: 'אייר',
  Sivan: 'סיוון',
  Tamuz: 'תמוז',
  Av: 'אב',
  Elul: 'אלול',
};

// A reference event's name as Core writes it; undefined for days Core does not name.
function nameOf(desc, il) {
  desc = desc.replace(/ \(observed\)$/, '');
  if (/^Rosh Hashana \d+$/.test(desc)) return 'ראש השנה א׳';
  if (/CH''M/.test(desc)) return desc.startsWith('Sukkot') ? 'חול המועד סוכות' : 'חול המועד פסח';
  if (/^Chanukah: ([2-8] Candles|8th Day)$/.test(desc)) return 'חנוכה';
  const rc = /^Rosh Chodesh (.+)$/.exec(desc);
  if (rc) return 'ראש חודש ' + MONTHS_EN[rc[1]];
  const n = EN.get(desc);
  // In Israel Shemini Atzeret is Simchat Torah, and the one day of a festival has no number.
  if (n === '#שמיני עצרת') return il ? 'שמחת תורה' : 'שמיני עצרת';
  if (n && n[0] === '#') return il ? n.slice(1) : n.slice(1) + ' א׳';
  return n;
}

for (const il of [true, false]) {
  const where = il ? 'in Israel' : 'abroad';

  test(`every Sabbath's reading, 2000-2060, ${where}, as the reference reads it`, async () => {
    const { HDate, getSedra } = await ref;
    const years = new Map();
    let checked = 0;
    for (let k = '2000-01-01'; k < '2061-01-01'; k = addDays(k, 1)) {
      const hd = new HDate(new Date(+k.slice(0, 4), +k.slice(5, 7) - 1, +k.slice(8, 10)));
      const y = hd.getFullYear();
      if (!years.has(y)) years.set(y, getSedra(y, il));
      const mine = reading(k, il);
      if (hd.getDay() !== 6) {
        assert.equal(mine, null, k);
        continue;
      }
      const r = years.get(y).lookup(hd);
      if (r.chag) assert.ok(mine && mine.feast, `${k}: a festival, not ${JSON.stringify(mine)}`);
      else
        assert.deepEqual(
          mine && mine.p,
          [].concat(r.num).map((x) => x - 1),
          `${k} ${r.parsha}`,
        );
      checked++;
    }
    assert.ok(checked > 3100);
  });

  test(`festivals, fasts, Rosh Chodesh and the named Sabbaths, 2000-2060, ${where}, as the reference has them`, async () => {
    const { HebrewCalendar } = await ref;
    const want = new Map();
    for (let y = 5760; y <= 5821; y++) {
      for (const e of HebrewCalendar.calendar({ year: y, isHebrewYear: true, il, sedrot: false })) {
        const name = nameOf(e.getDesc(), il);
        if (!name) continue;
        const d = e.getDate().greg();
        const k = addDays(
          d.getFullYear() +
            '-' +
            String(d.getMonth() + 1).padStart(2, '0') +
            '-' +
            String(d.getDate()).padStart(2, '0'),
          0,
        );
        if (!want.has(k)) want.set(k, new Set());
        want.get(k).add(name);
      }
    }
    let days = 0;
    for (let k = '2000-01-01'; k < '2061-01-01'; k = addDays(k, 1)) {
      const mine = hDays(k, il).sort();
      assert.deepEqual(mine, [...(want.get(k) || [])].sort(), k);
      if (mine.length) days++;
    }
    assert.ok(days > 3000);
  });
}
