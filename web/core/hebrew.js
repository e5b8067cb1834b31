// The Hebrew calendar, counted in days since 1970.

import { okDate, pad } from './dates.js';

// The browser's own calendar names each day; what follows from it (a year's length, its months,
// its readings) is counted in days since 1970 from the day of Rosh Hashanah, so the rules below
// read as they are taught: by the year's length and the weekdays its festivals fall on.
const HFMT = new Intl.DateTimeFormat('en-u-ca-hebrew', {
  timeZone: 'UTC',
  year: 'numeric',
  month: 'long',
  day: 'numeric',
});
// Month numbers: Tishrei 1 ... Shevat 5, Adar I 6 (leap years only), Adar (Adar II) 7, Nisan 8 ... Elul 13.
const HMONTH = {
  Tishri: 1,
  Heshvan: 2,
  Kislev: 3,
  Tevet: 4,
  Shevat: 5,
  'Adar I': 6,
  'Adar II': 7,
  Adar: 7,
  Nisan: 8,
  Iyar: 9,
  Sivan: 10,
  Tamuz: 11,
  Av: 12,
  Elul: 13,
};
const HNAMES = [
  'תשרי',
  'חשוון',
  'כסלו',
  'טבת',
  'שבט',
  'אדר א\u05F3',
  'אדר ב\u05F3',
  'ניסן',
  'אייר',
  'סיוון',
  'תמוז',
  'אב',
  'אלול',
];
export const SAT = 6;
const DAY_MS = 86400000;

export function dayNo(k) {
  const d = new Date(0);
  d.setUTCFullYear(+k.slice(0, 4), +k.slice(5, 7) - 1, +k.slice(8, 10));
  return Math.round(d.getTime() / DAY_MS);
}

export function dayKey(n) {
  const d = new Date(n * DAY_MS);
  return (
    String(d.getUTCFullYear()).padStart(4, '0') +
    '-' +
    pad(d.getUTCMonth() + 1) +
    '-' +
    pad(d.getUTCDate())
  );
}

// The day number of a real date the calendar covers; NaN for any other key ("2024-13-45", a
// year 0 from a file), which then has no Hebrew date, reading or festival.
export function calDay(k) {
  if (!okDate(k) || k < '1800' || k >= '2300') return NaN;
  const n = dayNo(k);
  return dayKey(n) === k ? n : NaN;
}

// 0 Sunday ... 6 Sabbath; 1.1.1970 was a Thursday.
export function weekday(n) {
  return (((n + 4) % 7) + 7) % 7;
}

function intl(n) {
  const h = { y: 0, m: 0, d: 0 };
  for (const p of HFMT.formatToParts(new Date(n * DAY_MS + DAY_MS / 2))) {
    if (p.type === 'year') h.y = +p.value;
    else if (p.type === 'month') h.m = HMONTH[p.value] || 0;
    else if (p.type === 'day') h.d = +p.value;
  }
  return h;
}

// A day's Hebrew date from the browser's calendar, kept: a redraw asks for the same few hundred.
const hCache = new Map();
export function hebrew(k) {
  let h = hCache.get(k);
  if (!h) {
    const n = calDay(k);
    if (n !== n) return null;
    if (hCache.size > 20000) hCache.clear();
    h = intl(n);
    h.leap = yearOf(h.y).leap;
    h.wd = weekday(n);
    hCache.set(k, Object.freeze(h));
  }
  return h;
}

// The day of 1 Tishrei of year y: a day near it is read and moved by what the calendar says it is.
const roshCache = new Map();
export function rosh(y) {
  let r = roshCache.get(y);
  if (r !== undefined) return r;
  let n = dayNo(String(y - 3761).padStart(4, '0') + '-09-20');
  for (let i = 0; i < 40; i++) {
    const h = intl(n);
    if (h.y === y && h.m === 1) {
      r = n - (h.d - 1);
      break;
    }
    if (h.y === y - 1 && h.m === 13) {
      r = n + 30 - h.d; // Elul has 29 days
      break;
    }
    n += h.y < y ? 20 : -20;
  }
  roshCache.set(y, r);
  return r;
}

// A year's shape: its first day, its length (353 to 355, or 383 to 385 with Adar I), and its
// months' first days by month number (Adar I absent in a common year).
const yearCache = new Map();
export function yearOf(y) {
  let Y = yearCache.get(y);
  if (Y) return Y;
  const start = rosh(y);
  const len = rosh(y + 1) - start;
  const leap = len > 380;
  const lens = [
    0,
    30,
    len % 10 === 5 ? 30 : 29,
    len % 10 === 3 ? 29 : 30,
    29,
    30,
    leap ? 30 : 0,
    29,
    30,
    29,
    30,
    29,
    30,
    29,
  ];
  const first = [0];
  let n = start;
  for (let m = 1; m <= 13; m++) {
    first.push(n);
    n += lens[m];
  }
  Y = { y, start, len, leap, lens, first };
  yearCache.set(y, Y);
  return Y;
}

// The Hebrew date of a day number by counting; the same as hebrew() gives, without the formatter.
export function hOf(n) {
  let y = new Date(n * DAY_MS).getUTCFullYear() + 3760;
  if (n >= rosh(y + 1)) y++;
  const Y = yearOf(y);
  let m = 13;
  while (Y.first[m] > n || !Y.lens[m]) m--;
  return { y, m, d: n - Y.first[m] + 1 };
}

// The day number of a Hebrew date; a day beyond its month's end runs into the next month.
export function hDay(y, m, d) {
  const Y = yearOf(y);
  if (m === 6 && !Y.leap) m = 7;
  return Y.first[m] + d - 1;
}

export function hKey(y, m, d) {
  return dayKey(hDay(y, m, d));
}

export function monthLen(y, m) {
  return yearOf(y).lens[m];
}

export function hMonthName(m, leap) {
  return m === 7 && !leap ? 'אדר' : HNAMES[m - 1] || '';
}

// Hebrew numerals: 15 and 16 as ט״ו and ט״ז, a geresh after one letter, gershayim before the last.
const ONES = ' אבגדהוזחט';
const TENS = ' יכלמנסעפצ';
const HUNDREDS = ' קרשת';
export function gem(n) {
  n = Math.floor(n);
  if (!(n > 0)) return '';
  let s = '';
  let t = n % 1000;
  while (t >= 400) {
    s += 'ת';
    t -= 400;
  }
  if (t >= 100) {
    s += HUNDREDS[Math.floor(t / 100)];
    t %= 100;
  }
  if (t === 15 || t === 16) {
    s += 'ט' + ONES[t - 9];
  } else {
    if (t >= 10) s += TENS[Math.floor(t / 10)];
    if (t % 10) s += ONES[t % 10];
  }
  return s.length === 1 ? s + '\u05F3' : s.slice(0, -1) + '\u05F4' + s.slice(-1);
}

// "כ״ח בכסלו תשפ״ז"; "" for a text that is no date key.
export function hDate(k) {
  const h = hebrew(k);
  if (!h || !h.m) return '';
  return gem(h.d) + ' ב' + hMonthName(h.m, h.leap) + ' ' + gem(h.y % 1000);
}
