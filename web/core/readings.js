// The weekly readings, the festivals and the occasions of the batch sheet.

import { addDays, okDate } from './dates.js';
import { SAT, calDay, hDay, hMonthName, hOf, weekday, yearOf } from './hebrew.js';
import { clean } from './text.js';

const PARSHOT = [
  'בראשית',
  'נח',
  'לך לך',
  'וירא',
  'חיי שרה',
  'תולדות',
  'ויצא',
  'וישלח',
  'וישב',
  'מקץ',
  'ויגש',
  'ויחי',
  'שמות',
  'וארא',
  'בא',
  'בשלח',
  'יתרו',
  'משפטים',
  'תרומה',
  'תצוה',
  'כי תשא',
  'ויקהל',
  'פקודי',
  'ויקרא',
  'צו',
  'שמיני',
  'תזריע',
  'מצורע',
  'אחרי מות',
  'קדושים',
  'אמור',
  'בהר',
  'בחוקותי',
  'במדבר',
  'נשא',
  'בהעלותך',
  'שלח',
  'קרח',
  'חוקת',
  'בלק',
  'פינחס',
  'מטות',
  'מסעי',
  'דברים',
  'ואתחנן',
  'עקב',
  'ראה',
  'שופטים',
  'כי תצא',
  'כי תבוא',
  'נצבים',
  'וילך',
  'האזינו',
  'וזאת הברכה',
];
// The first portion of each pair that may be read together.
const VP = 21;
const TM = 26;
const AK = 28;
const BB = 31;
const CB = 38;
const MM = 41;
const NV = 50;

// What a festival day reads in place of the week's portion, or "".
function feastReading(m, d, il) {
  if (m === 1) {
    if (d === 1 || d === 2) return 'ראש השנה';
    if (d === 10) return 'יום כיפור';
    if (d === 15 || (d === 16 && !il)) return 'סוכות';
    if (d >= 16 && d <= 21) return 'חול המועד סוכות';
    if (d === 22) return il ? 'שמחת תורה' : 'שמיני עצרת';
    if (d === 23 && !il) return 'שמחת תורה';
  } else if (m === 8) {
    if (d === 15 || (d === 16 && !il)) return 'פסח';
    if (d >= 16 && d <= 20) return 'חול המועד פסח';
    if (d === 21) return 'שביעי של פסח';
    if (d === 22 && !il) return 'אחרון של פסח';
  } else if (m === 10) {
    if (d === 6 || (d === 7 && !il)) return 'שבועות';
  }
  return '';
}

// The readings of every Sabbath of Hebrew year y, by day number: { p: [portion, next when
// joined] } or { feast: name }. The portions run in order over the Sabbaths that no festival
// takes, and pairs are read together only as far as the year is short of Sabbaths:
// - after Rosh Hashanah, וילך and האזינו take the Sabbaths before Simchat Torah, האזינו alone
//   when there is one (Rosh Hashanah on Thursday or on the Sabbath);
// - the year ends with נצבים on the Sabbath before Rosh Hashanah, joined by וילך when the next
//   year has room only for האזינו;
// - in a common year צו is read on the Sabbath before Pesach: ויקהל-פקודי are joined when the
//   Sabbaths from Bereshit to Pesach are one short of their portions;
// - outside Israel the second day of Shavuot on a Sabbath takes a week, and חוקת-בלק are joined;
// - the other pairs are joined as the count demands, מטות-מסעי first, then תזריע-מצורע,
//   אחרי מות-קדושים and בהר-בחוקותי: a year with a Sabbath to spare (in Israel, the eighth day
//   of Pesach on a Sabbath is an ordinary week) reads the last of those apart.
const readCache = new Map();
function readings(y, il) {
  const id = y * 2 + (il ? 1 : 0);
  let R = readCache.get(id);
  if (R) return R;
  R = new Map();
  const Y = yearOf(y);
  const end = Y.start + Y.len;
  const simchat = hDay(y, 1, il ? 22 : 23);
  const pesach = hDay(y, 8, 15);
  const before = [];
  const after = [];
  let toPesach = 0;
  for (let n = Y.start + ((SAT - weekday(Y.start) + 7) % 7); n < end; n += 7) {
    const h = hOf(n);
    const feast = feastReading(h.m, h.d, il);
    if (feast) R.set(n, { feast });
    else if (n < simchat) before.push(n);
    else {
      after.push(n);
      if (n < pesach) toPesach++;
    }
  }
  // Before Simchat Torah: the last of וילך, האזינו.
  before.forEach((n, i) => R.set(n, { p: [53 - before.length + i] }));
  const next = weekday(end);
  const nvJoined = next === 4 || next === SAT;
  const last = nvJoined ? 52 : 51; // portions to read after Simchat Torah: בראשית up to נצבים or וילך
  const join = new Set();
  if (nvJoined) join.add(NV);
  if (!Y.leap && toPesach === 24) join.add(VP);
  if (!il && weekday(hDay(y, 10, 7)) === SAT) join.add(CB);
  let short = last - after.length - join.size;
  for (const p of [MM, TM, AK, BB]) {
    if (short <= 0) break;
    join.add(p);
    short--;
  }
  let p = 0;
  for (const n of after) {
    if (p >= last) break;
    const two = join.has(p) && p + 1 < last;
    R.set(n, { p: two ? [p, p + 1] : [p] });
    p += two ? 2 : 1;
  }
  readCache.set(id, R);
  return R;
}

// The reading of a Sabbath: { p: portions, name: "וישב" or "ויקהל-פקודי" } or { feast }; null on
// other days.
export function reading(k, il) {
  const n = calDay(k);
  if (n !== n || weekday(n) !== SAT) return null;
  const r = readings(hOf(n).y, il !== false).get(n);
  if (!r) return null;
  return r.feast ? { feast: r.feast } : { p: r.p, name: r.p.map((i) => PARSHOT[i]).join('-') };
}

// Festivals, fasts, Rosh Chodesh and the Sabbaths with names, by day number, for year y.
// A yom tov (a festival day on which the batch sheet is offered, as on a Sabbath) is marked.
const feastCache = new Map();
function feasts(y, il) {
  const id = y * 2 + (il ? 1 : 0);
  let F = feastCache.get(id);
  if (F) return F;
  F = new Map();
  const Y = yearOf(y);
  function add(n, name, holy) {
    let f = F.get(n);
    if (!f) F.set(n, (f = { names: [], holy: false }));
    f.names.push(name);
    if (holy) f.holy = true;
  }
  function at(m, d, name, holy) {
    return add(hDay(y, m, d), name, holy);
  }
  // A fast that falls on the Sabbath moves: 3 Tishrei, 17 Tammuz and 9 Av to the Sunday after,
  // 13 Adar (Esther) to the Thursday before.
  function fast(m, d, name, back) {
    let n = hDay(y, m, d);
    if (weekday(n) === SAT) n += back ? -2 : 1;
    add(n, name, false);
  }
  at(1, 1, 'ראש השנה א\u05F3', true);
  at(1, 2, 'ראש השנה ב\u05F3', true);
  fast(1, 3, 'צום גדליה', false);
  at(1, 10, 'יום כיפור', true);
  at(1, 15, il ? 'סוכות' : 'סוכות א\u05F3', true);
  if (!il) at(1, 16, 'סוכות ב\u05F3', true);
  for (let d = il ? 16 : 17; d <= 20; d++) at(1, d, 'חול המועד סוכות', false);
  at(1, 21, 'הושענא רבה', false);
  if (il) at(1, 22, 'שמחת תורה', true);
  else {
    at(1, 22, 'שמיני עצרת', true);
    at(1, 23, 'שמחת תורה', true);
  }
  for (let i = 0; i < 8; i++) add(hDay(y, 3, 25) + i, 'חנוכה', false);
  at(4, 10, 'עשרה בטבת', false);
  at(5, 15, 'ט\u05F4ו בשבט', false);
  if (Y.leap) at(6, 14, 'פורים קטן', false);
  fast(7, 13, 'תענית אסתר', true);
  at(7, 14, 'פורים', false);
  at(7, 15, 'שושן פורים', false);
  at(8, 15, il ? 'פסח' : 'פסח א\u05F3', true);
  if (!il) at(8, 16, 'פסח ב\u05F3', true);
  for (let d = il ? 16 : 17; d <= 20; d++) at(8, d, 'חול המועד פסח', false);
  at(8, 21, 'שביעי של פסח', true);
  if (!il) at(8, 22, 'אחרון של פסח', true);
  // Independence Day keeps off the Sabbath and its eve, and since 5764 off Monday too.
  let atz = hDay(y, 9, 5);
  const w = weekday(atz);
  if (w === 5) atz -= 1;
  else if (w === SAT) atz -= 2;
  else if (w === 1 && y >= 5764) atz += 1;
  if (y >= 5708) add(atz, 'יום העצמאות', false);
  at(9, 14, 'פסח שני', false);
  at(9, 18, 'ל\u05F4ג בעומר', false);
  if (y >= 5727) at(9, 28, 'יום ירושלים', false);
  at(10, 6, il ? 'שבועות' : 'שבועות א\u05F3', true);
  if (!il) at(10, 7, 'שבועות ב\u05F3', true);
  fast(11, 17, 'שבעה עשר בתמוז', false);
  fast(12, 9, 'תשעה באב', false);
  at(12, 15, 'ט\u05F4ו באב', false);
  // Rosh Chodesh: the first of each month but Tishrei, and the thirtieth of the month before.
  for (let m = 2; m <= 13; m++) {
    if (!Y.lens[m]) continue;
    const prev = m === 7 && !Y.leap ? 5 : m - 1;
    const name = 'ראש חודש ' + hMonthName(m, Y.leap);
    if (Y.lens[prev] === 30) at(prev, 30, name, false);
    at(m, 1, name, false);
  }
  // The Sabbaths with names: on or before a day, or in a span of days.
  function satOnOrBefore(n) {
    return n - ((weekday(n) - SAT + 7) % 7);
  }
  add(satOnOrBefore(hDay(y, 1, 9)), 'שבת שובה', false);
  add(satOnOrBefore(hDay(y, 7, 1)), 'שבת שקלים', false);
  add(satOnOrBefore(hDay(y, 7, 13)), 'שבת זכור', false);
  const chodesh = satOnOrBefore(hDay(y, 8, 1));
  add(chodesh - 7, 'שבת פרה', false);
  add(chodesh, 'שבת החודש', false);
  add(satOnOrBefore(hDay(y, 8, 14)), 'שבת הגדול', false);
  add(satOnOrBefore(hDay(y, 12, 9)), 'שבת חזון', false);
  add(satOnOrBefore(hDay(y, 12, 16)), 'שבת נחמו', false);
  feastCache.set(id, F);
  return F;
}

function dayOf(k, il) {
  const n = calDay(k);
  if (n !== n) return null;
  return feasts(hOf(n).y, il !== false).get(n) || null;
}

// The names of a day: festivals, fasts, Rosh Chodesh, the named Sabbaths.
export function hDays(k, il) {
  const f = dayOf(k, il);
  return f ? f.names.slice() : [];
}

const SPECIAL = /^שבת /;

// The occasion of a day as the batch sheet offers it: "שבת פרשת וישב", "שבת שובה · פרשת האזינו",
// "שבת חול המועד סוכות", "שמחת תורה", with Rosh Chodesh or Hanukkah after it; "" for a plain weekday.
export function occasion(k, il) {
  if (!okDate(k)) return '';
  il = il !== false;
  const names = hDays(k, il);
  const r = reading(k, il);
  const parts = [];
  if (r && r.feast) {
    const holy = names.filter((x) => !SPECIAL.test(x) && x.indexOf('חול המועד') < 0);
    parts.push(holy.length ? holy[0] : 'שבת ' + r.feast);
    names.forEach((x) => {
      if (x !== parts[0] && !SPECIAL.test(x) && x.indexOf('חול המועד') < 0) parts.push(x);
    });
  } else if (r) {
    const special = names.filter((x) => SPECIAL.test(x));
    parts.push(special.length ? special.join(' · ') + ' · פרשת ' + r.name : 'שבת פרשת ' + r.name);
    // Of the rest, what changes the Sabbath's service.
    names.forEach((x) => {
      if (/^(ראש חודש|חנוכה)/.test(x)) parts.push(x);
    });
  } else {
    names.forEach((x) => parts.push(x));
  }
  return clean(parts.filter((x, i) => parts.indexOf(x) === i).join(' · '), 80);
}

// A Sabbath or a yom tov, the days pledges are made on.
export function holyDay(k, il) {
  const n = calDay(k);
  if (n !== n) return false;
  if (weekday(n) === SAT) return true;
  const f = dayOf(k, il);
  return !!(f && f.holy);
}

// The latest Sabbath or yom tov on or before k.
export function lastHoly(k, il) {
  for (let i = 0; i < 7; i++) {
    const t = addDays(k, -i);
    if (holyDay(t, il)) return t;
  }
  return k;
}
