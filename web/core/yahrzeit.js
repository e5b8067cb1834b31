// Yahrzeits: the records, their dates year by year, the week's list and the message.

import { dShow, okDate } from './dates.js';
import { SAT, dayKey, dayNo, hDate, hOf, weekday, yearOf } from './hebrew.js';
import { bool, int } from './numbers.js';
import { YMSG } from './tables.js';
import { byName, clean, str, text, uid } from './text.js';

const YZ_OF = ['', 'בן', 'בת'];
// Dates of passing the Hebrew calendar names well: outside them a civil date is not kept.
const YZ_FIRST = '1800-01-01';
const YZ_LAST = '2199-12-31';

// One remembered person of a congregant: the departed's name, "בן"/"בת" and the parent's name,
// the relation, and the date of passing, given as a civil date (eve: after sunset, the next
// Hebrew day) or as a Hebrew date alone. The Hebrew date is what is kept: from a civil date it is
// worked out again at every repair.
export function yzRec(x, ids) {
  x = x || {};
  const r = {
    id: str(x.id, 30) || uid(),
    member: str(x.member, 30),
    name: clean(x.name, 60),
    of: YZ_OF.indexOf(x.of) >= 0 ? x.of : '',
    parent: clean(x.parent, 60),
    rel: clean(x.rel, 30),
    date: okDate(x.date) && x.date >= YZ_FIRST && x.date <= YZ_LAST ? x.date : '',
    eve: bool(x.eve, false),
    hy: 0,
    hm: 0,
    hd: 0,
  };
  // The household member remembered, of the congregant's household; kept only when there is one.
  const fam = str(x.fam, 30);
  if (fam) r.fam = fam;
  if (ids) r.member = ids.get(r.member) || r.member;
  if (r.date) {
    const h = hOf(dayNo(r.date) + (r.eve ? 1 : 0));
    r.hy = h.y;
    r.hm = h.m;
    r.hd = h.d;
  } else {
    r.eve = false;
    const y = int(x.hy, 0, 9999, 0);
    let m = int(x.hm, 0, 13, 0);
    if (y >= 5560 && y <= 5960 && m >= 1) {
      if (m === 6 && !yearOf(y).leap) m = 7;
      r.hy = y;
      r.hm = m;
      r.hd = int(x.hd, 1, yearOf(y).lens[m], 1);
    }
  }
  return Object.freeze(r);
}

// Where a passing in Adar of a common year is remembered in a leap year, by the congregation's
// custom: Adar I, Adar II, or both.
export const ADAR_MODES = ['a1', 'a2', 'both'];

// The day numbers of the yahrzeit in Hebrew year y (two only for Adar kept in both), by the
// customary rules for dates that some years lack:
// - 30 Cheshvan (30 Kislev): when the first year after the death had no such day, the yahrzeit
//   is always the last day of that month; otherwise 30 Cheshvan where it exists and 1 Kislev
//   (1 Tevet) where it does not;
// - Adar of a common year falls, in a leap year, in Adar I, Adar II or both, as adar says
//   (settings.adar, Adar I when not given); Adar I and Adar II of a leap year
//   keep their month in leap years and are Adar in common ones; 30 Adar I, in a common year,
//   is 30 Shevat (the first day of Rosh Chodesh Adar, as it was of Rosh Chodesh Adar II).
function yzDays(r, y, adar) {
  const { hy, hm, hd } = r;
  const Y = yearOf(y);
  if (hm === 2 && hd === 30 && yearOf(hy + 1).lens[2] === 29) return [Y.first[3] - 1];
  if (hm === 3 && hd === 30 && yearOf(hy + 1).lens[3] === 29) return [Y.first[4] - 1];
  if (hm === 7 && !yearOf(hy).leap && Y.leap) {
    const a1 = Y.first[6] + hd - 1;
    const a2 = Y.first[7] + hd - 1;
    return adar === 'a2' ? [a2] : adar === 'both' ? [a1, a2] : [a1];
  }
  if (hm === 6 && hd === 30 && !Y.leap) return [Y.first[5] + 29];
  if (hm === 6 && !Y.leap) return [Y.first[7] + hd - 1];
  return [Y.first[hm] + hd - 1];
}

// The first yahrzeit on or after day number n; NaN for a record without a date.
function yzNext(r, n, adar) {
  if (!r.hm) return NaN;
  const y = hOf(n).y;
  for (let t = Math.max(y, r.hy + 1); t <= y + 1 || t === r.hy + 1; t++) {
    for (const at of yzDays(r, t, adar)) if (at >= n) return at;
  }
  return yzDays(r, Math.max(y + 1, r.hy + 1), adar)[0];
}

export function yzName(r) {
  const of = r.parent ? (r.of ? r.of + ' ' : '') + r.parent : '';
  return r.name + (of ? ' ' + of : '');
}

export function yzKey(r, k, adar) {
  const n = yzNext(r, dayNo(k), adar);
  return n === n ? dayKey(n) : '';
}

// The yahrzeits from day k up to the next Sabbath (k itself when it is one), and those of the
// week after it, which that Sabbath announces: { from, sat, to, rows: [{ r, date, c }] } in date
// order, c the congregant who remembers (null when none is left).
export function yzWeek(d, k) {
  const from = dayNo(k);
  const sat = from + ((SAT - weekday(from) + 7) % 7);
  const to = sat + 6;
  const byMember = new Map();
  for (const c of d.members) if (!byMember.has(c.id)) byMember.set(c.id, c);
  const rows = [];
  for (const r of d.yz || []) {
    const n = yzNext(r, from, d.settings.adar);
    if (n <= to) rows.push({ r, date: dayKey(n), n, c: byMember.get(r.member) || null });
  }
  rows.sort((a, b) => a.n - b.n || byName(a.r.name, b.r.name));
  return {
    from: k,
    sat: dayKey(sat),
    to: dayKey(to),
    rows: rows.map((x) => ({ r: x.r, date: x.date, c: x.c })),
  };
}

export const WEEKDAYS = [
  'יום ראשון',
  'יום שני',
  'יום שלישי',
  'יום רביעי',
  'יום חמישי',
  'יום שישי',
  'שבת',
];

// "ט׳ בטבת תשפ״ז, שבת 19.12.26"
export function yzWhen(k) {
  return hDate(k) + ', ' + WEEKDAYS[weekday(dayNo(k))] + ' ' + dShow(k);
}

// The yahrzeit message of congregant c for record r, on the date k.
export function yzMessage(d, c, r, k) {
  const s = d.settings;
  return text(s.ymsg || YMSG)
    .split('{שם}')
    .join(text(c.name))
    .split('{נפטר}')
    .join(yzName(r))
    .split('{תאריך}')
    .join(yzWhen(k))
    .split('{ביתכנסת}')
    .join(s.name || '');
}
