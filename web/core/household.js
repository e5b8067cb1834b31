// The household: its members' records, birth dates in both calendars, bar and bat mitzvah,
// the coming weeks' family dates, the greeting, and which accounts one statement covers.

import { dShow, okDate } from './dates.js';
import {
  SAT,
  calDay,
  dayKey,
  dayNo,
  gem,
  hDate,
  hDay,
  hMonthName,
  hOf,
  weekday,
  yearOf,
} from './hebrew.js';
import { reading } from './readings.js';
import { byName, clean, str, text, uid } from './text.js';
import { WEEKDAYS, yzKey } from './yahrzeit.js';

export const ROLES = Object.freeze({
  spouse: 'בן/בת זוג',
  child: 'ילד/ה',
  parent: 'הורה',
  other: 'אחר',
});
export const SEXES = Object.freeze({ '': '', m: 'זכר', f: 'נקבה' });
export const CALL_BY = ['father', 'mother'];
export const GMSG = 'מזל טוב {שם}! לרגל {אירוע} ב{תאריך}, ברכות חמות מכל הקהל. {ביתכנסת}';
export const MAX_HOUSE = 30;

const has = Object.prototype.hasOwnProperty;
function own(t, k) {
  return typeof k === 'string' && has.call(t, k);
}

// Births the calendar names well, in either calendar.
const FIRST = '1800-01-01';
const LAST = '2199-12-31';
const HKEY = /^(\d{4})-(\d{2})-(\d{2})$/;

// A Hebrew date as the records keep it: "5745-07-14", the year, the month as the calendar
// numbers them (Tishrei 1 … Adar I 6, Adar or Adar II 7 … Elul 13) and the day.
export function hKeyOf(y, m, d) {
  return String(y) + '-' + String(m).padStart(2, '0') + '-' + String(d).padStart(2, '0');
}

// { y, m, d } of a kept Hebrew date; null for any text that is no day of the calendar (Adar I
// of a common year is its Adar; a 30th the month lacks is no day).
export function hParts(k) {
  const x = typeof k === 'string' ? HKEY.exec(k) : null;
  if (!x) return null;
  const y = +x[1];
  let m = +x[2];
  const d = +x[3];
  if (y < 5560 || y > 5960 || m < 1 || m > 13) return null;
  const Y = yearOf(y);
  if (m === 6 && !Y.leap) m = 7;
  if (d < 1 || d > Y.lens[m]) return null;
  return { y, m, d };
}

// The birth date in both calendars: the civil date when there is one, else the civil day of the
// Hebrew date (a birth after sunset is typed by its Hebrew date).
export function bornPair(born, bornH) {
  if (okDate(born) && born >= FIRST && born <= LAST && calDay(born) === calDay(born)) {
    const h = hOf(dayNo(born));
    return { born, bornH: hKeyOf(h.y, h.m, h.d) };
  }
  const p = hParts(bornH);
  if (p) {
    const k = dayKey(hDay(p.y, p.m, p.d));
    if (k >= FIRST && k <= LAST) return { born: k, bornH: hKeyOf(p.y, p.m, p.d) };
  }
  return { born: '', bornH: '' };
}

// One member of a congregant's household. pays: "" when the congregant pays for him, or the id of
// the congregant whose own account in the ledger is his, which the household statement takes in.
export function houseRec(x, ids) {
  x = x || {};
  const b = bornPair(x.born, x.bornH);
  let pays = str(x.pays, 30);
  if (ids && pays) pays = ids.get(pays) || pays;
  const h = {
    id: str(x.id, 30) || uid(),
    role: own(ROLES, x.role) ? x.role : 'other',
    first: clean(x.first, 40),
    heb: clean(x.heb, 60),
    sex: own(SEXES, x.sex) ? x.sex : '',
    born: b.born,
    bornH: b.bornH,
    note: clean(x.note, 200),
    pays,
  };
  // The ID number of a member who gives donations in his own name, kept only when given.
  const idNum = typeof x.idNum === 'string' ? x.idNum.replace(/\D/g, '').slice(0, 9) : '';
  if (idNum) h.idNum = idNum;
  return Object.freeze(h);
}

export function houseList(v, ids) {
  if (!Array.isArray(v) || !v.length) return EMPTY;
  const n = Math.min(v.length, MAX_HOUSE);
  const list = [];
  for (let i = 0; i < n; i++) if (v[i] && typeof v[i] === 'object') list.push(houseRec(v[i], ids));
  return list.length ? Object.freeze(list) : EMPTY;
}
const EMPTY = Object.freeze([]);

// "ט״ו בניסן תשמ״ה" of a kept Hebrew date.
export function hShow(k) {
  const p = hParts(k);
  return p ? gem(p.d) + ' ב' + hMonthName(p.m, yearOf(p.y).leap) + ' ' + gem(p.y % 1000) : '';
}

// The day number of the birthday in Hebrew year y, by the rules of the calendar for dates some
// years lack: the month number is kept, so a birth in Adar of a common year falls in Adar II of a
// leap year, Adar I and Adar II are Adar in a common year, and a 30th the month lacks is the first
// of the next month (30 Cheshvan is 1 Kislev, 30 Kislev 1 Tevet, 30 Adar I in a common year
// 1 Nisan).
function hBirthday(p, y) {
  return hDay(y, p.m, p.d);
}

export function mitzvahAge(sex) {
  return sex === 'm' ? 13 : sex === 'f' ? 12 : 0;
}

// Bar mitzvah at 13 for a boy, bat mitzvah at 12 for a girl: { date, hy, hm, hd, sat, name } with
// date the civil day of the Hebrew date, sat the Sabbath on or after it and name its reading
// (a portion, or the festival read in its place), in Israel or abroad; null without a sex or a
// birth date.
export function mitzvah(p, il) {
  const age = mitzvahAge(p && p.sex);
  const b = age ? hParts(p.bornH) : null;
  if (!b) return null;
  const n = hBirthday(b, b.y + age);
  const h = hOf(n);
  const sat = n + ((SAT - weekday(n) + 7) % 7);
  const r = reading(dayKey(sat), il);
  return {
    date: dayKey(n),
    hy: h.y,
    hm: h.m,
    hd: h.d,
    sat: dayKey(sat),
    name: r ? (r.feast ? r.feast : 'פרשת ' + r.name) : '',
  };
}

export function mitzvahWord(sex) {
  return sex === 'f' ? 'בת מצווה' : 'בר מצווה';
}

// How the household member stands to the congregant, as the yahrzeit list says it: "אביו",
// "אמה", "אשתו", "בנו"…; "" for another.
export function kinWord(c, h) {
  if (!h) return '';
  const her = c && c.sex === 'f';
  const f = h.sex === 'f';
  const m = h.sex === 'm';
  const words = {
    parent: f ? ['אמו', 'אמה'] : m ? ['אביו', 'אביה'] : null,
    spouse: f ? ['אשתו', 'אשתו'] : m ? ['בעלה', 'בעלה'] : null,
    child: f ? ['בתו', 'בתה'] : m ? ['בנו', 'בנה'] : null,
  }[h.role];
  return words ? words[her ? 1 : 0] : '';
}

// "לעילוי נשמת אביו" for a yahrzeit tied to a household member, "" when none is.
export function inMemory(c, r) {
  if (!c || !r || !r.fam) return '';
  const h = houseMember(c, r.fam);
  const w = kinWord(c, h);
  return w ? 'לעילוי נשמת ' + w : h && h.first ? 'לעילוי נשמת ' + h.first : '';
}

export function houseMember(c, id) {
  const list = (c && c.house) || EMPTY;
  for (let i = 0; i < list.length; i++) if (list[i].id === id) return list[i];
  return null;
}

// The first Hebrew name of a full one: "יעקב" of "יעקב בן אברהם".
function firstHeb(s) {
  return text(s || '')
    .split(/ (?:בן|בת) /)[0]
    .trim();
}

// The Hebrew name a child is called up by, from the parent the congregation calls by (callBy):
// "יוסף בן יעקב" or "יוסף בן רחל"; "" when a name it needs is missing.
export function hebFor(d, c, h) {
  if (!c || !h || h.role !== 'child' || !h.first) return '';
  const byMother = d && d.settings && d.settings.callBy === 'mother';
  const spouse = (c.house || EMPTY).find((x) => x.role === 'spouse');
  const cIsFather = c.sex !== 'f';
  const parent = byMother === cIsFather ? spouse && spouse.heb : c.heb;
  const name = firstHeb(parent);
  return name ? h.first + (h.sex === 'f' ? ' בת ' : ' בן ') + name : '';
}

// The next time of day number from on a family date: the birthday on or after it (the bar or bat
// mitzvah when it is that one), the birth year itself never.
function nextBirthday(b, from) {
  const y = hOf(from).y;
  for (let t = Math.max(y, b.y + 1); t <= Math.max(y, b.y + 1) + 1; t++) {
    const n = hBirthday(b, t);
    if (n >= from) return { n, age: t - b.y };
  }
  return null;
}

// The coming days' family dates of the active congregants: birthdays (by the Hebrew date), bar and
// bat mitzvahs and yahrzeits, from day k for `days` days, in date order. Each row: { date, kind:
// "birthday" | "mitzvah" | "yz", c, h (the household member, null for the congregant), who (the
// name), age, word ("בר מצווה", "יום הולדת 40"), what (the word with a mitzvah's Sabbath), sat (a
// mitzvah's Sabbath), r (the yahrzeit record) }.
export function coming(d, k, days) {
  const from = calDay(k);
  if (from !== from) return [];
  const to = from + Math.max(1, days | 0) - 1;
  const il = d.settings.il !== false;
  const rows = [];
  // A household member with his own card and a birth date on it is listed once, by the card.
  let dated = null;
  function ownCard(h) {
    if (!h.pays) return false;
    if (!dated) {
      dated = new Set();
      for (const c of d.members) if (c.bornH && !c.arch) dated.add(c.id);
    }
    return dated.has(h.pays);
  }
  // Most congregants have no date to give: they are passed over without a list made for them.
  for (const c of d.members) {
    if (c.arch || (!c.bornH && !c.house)) continue;
    const list = c.house || EMPTY;
    for (let i = -1; i < list.length; i++) {
      const h = i < 0 ? null : list[i];
      const p = h || c;
      const b = hParts(p.bornH);
      if (!b || (h && ownCard(h))) continue;
      const next = nextBirthday(b, from);
      if (!next || next.n > to) continue;
      const who = h ? h.first || ROLES[h.role] : c.name;
      const mz = next.age === mitzvahAge(p.sex) ? mitzvah(p, il) : null;
      const word = mz ? mitzvahWord(p.sex) : 'יום הולדת ' + next.age;
      rows.push({
        n: next.n,
        date: dayKey(next.n),
        kind: mz ? 'mitzvah' : 'birthday',
        c,
        h,
        who,
        age: next.age,
        word,
        what: word + (mz && mz.name ? ' · שבת ' + mz.name + ' ' + dShow(mz.sat) : ''),
        sat: mz ? mz.sat : '',
        r: null,
      });
    }
  }
  const yz = d.yz || EMPTY;
  const byId = new Map();
  if (yz.length) for (const c of d.members) if (!byId.has(c.id)) byId.set(c.id, c);
  for (const r of yz) {
    const c = byId.get(r.member);
    if (c && c.arch) continue;
    const at = yzKey(r, k, d.settings.adar);
    if (!at) continue;
    const n = dayNo(at);
    if (n > to) continue;
    const of = c ? inMemory(c, r) : '';
    const what = 'אזכרה' + (of ? ' · ' + of : r.rel ? ' · ' + r.rel : '');
    rows.push({
      n,
      date: at,
      kind: 'yz',
      c: c || null,
      h: c && r.fam ? houseMember(c, r.fam) : null,
      who: r.name,
      age: 0,
      word: what,
      what,
      sat: '',
      r,
    });
  }
  rows.sort((a, b) => a.n - b.n || byName(a.who, b.who));
  for (const x of rows) delete x.n;
  return rows;
}

// "יום ראשון 3.1.27, י״ט בטבת תשפ״ז"
function when(k) {
  return hDate(k) + ', ' + WEEKDAYS[weekday(dayNo(k))] + ' ' + dShow(k);
}

// The greeting for a birthday or a bar or bat mitzvah row, in the congregation's text (gmsg).
export function greeting(d, row) {
  const s = d.settings;
  const p = row.h || row.c;
  const of = row.h ? ' של ' + row.who : '';
  const ev =
    row.kind === 'mitzvah'
      ? (p.sex === 'f' ? 'בת המצווה' : 'בר המצווה') + of
      : 'יום ההולדת' + (row.h ? of : ' שלך');
  return text(s.gmsg || GMSG)
    .split('{שם}')
    .join(row.c ? row.c.name : '')
    .split('{אירוע}')
    .join(ev)
    .split('{תאריך}')
    .join(when(row.kind === 'mitzvah' && row.sat ? row.sat : row.date))
    .split('{ביתכנסת}')
    .join(s.name || '');
}

// Who pays for whom: for each congregant whose household takes in others' accounts, their ids in
// the order of his household. An account is taken in by one household only, the first in the
// ledger's order, and one that takes in others is taken in by none.
export function households(d) {
  const byId = new Map();
  for (const c of d.members) if (!byId.has(c.id)) byId.set(c.id, c);
  const heads = new Map();
  const inOf = new Map();
  for (const c of d.members) {
    if (inOf.has(c.id) || heads.has(c.id)) continue;
    const list = [];
    for (const h of c.house || EMPTY) {
      const p = h.pays;
      if (!p || p === c.id || !byId.has(p) || inOf.has(p) || heads.has(p)) continue;
      inOf.set(p, c.id);
      list.push(p);
    }
    if (list.length) heads.set(c.id, list);
  }
  return { heads, inOf };
}
