// The honours of the Sabbath: the list to choose from, who was called up and when, and who has
// not been for a while.

import { dShow, okDate } from './dates.js';
import { SAT, calDay, dayKey, weekday } from './hebrew.js';
import { coming } from './household.js';
import { occasion } from './readings.js';
import { byName, clean } from './text.js';

export const HONOURS = Object.freeze([
  'כהן',
  'לוי',
  'שלישי',
  'רביעי',
  'חמישי',
  'שישי',
  'שביעי',
  'מפטיר',
  'אחרון',
  'הגבהה',
  'גלילה',
  'פתיחה',
]);
export const MAX_HONOURS = 40;

// The congregation's own honours as the settings keep them: cleaned, each once, none that the
// list already has.
export function ownHonours(v) {
  const out = [];
  if (!Array.isArray(v)) return out;
  for (const x of v) {
    const t = clean(x, 40);
    if (t && HONOURS.indexOf(t) < 0 && out.indexOf(t) < 0) out.push(t);
    if (out.length >= MAX_HONOURS) break;
  }
  return out;
}

export function honourList(settings) {
  return HONOURS.concat((settings && settings.honours) || []);
}

// An honour that calls one up to the Torah (an aliyah), as against opening the ark, lifting or
// rolling the scroll: the aliyot of the list, and any text that names one ("עלייה", "חתן תורה",
// "מפטיר יונה").
const ALIYOT = HONOURS.slice(0, 9);
const CALLED = /עלי|חתן|מפטיר/;
export function calledUp(h) {
  return !!h && (ALIYOT.indexOf(h) >= 0 || CALLED.test(h));
}

// The congregant's honours, latest first: { e, date, occ, honour, amt }, occ the occasion written
// on the entry before its honour, or the day's Sabbath or festival when none is.
export function honoursOf(list, il) {
  const rows = [];
  for (const e of list) {
    if (!e.honour) continue;
    const note = e.note || '';
    const tail = ' · ' + e.honour;
    const written =
      note === e.honour ? '' : note.endsWith(tail) ? note.slice(0, -tail.length) : note;
    rows.push({
      e,
      date: e.date,
      occ: written || occasion(e.date, il),
      honour: e.honour,
      amt: e.amt,
    });
  }
  rows.sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
  return rows;
}

// Whom tribe t takes: כהן and לוי by their own, ישראל also those whose tribe is not written.
function ofTribe(c, t) {
  if (!t) return true;
  if (t === 'yisrael') return c.tribe === 'yisrael' || c.tribe === '';
  return c.tribe === t;
}

// For the gabbai before the Sabbath on or after day k: the active congregants of tribe t ("" all)
// not called up in the `weeks` weeks before that Sabbath, and first, called up lately or not,
// those with a yahrzeit, a birthday or a bar or bat mitzvah (their own or of their household) in
// the week of that Sabbath (from k up to the Sabbath after it, as the yahrzeit list counts it),
// whose custom is an aliyah; then the longest not called up (never first), then by name.
// Each row: { c, last (the date of the last call-up, "" for none), why: ["אזכרה · …", …] }.
export function notCalled(d, k, weeks, t) {
  const from = calDay(k);
  if (from !== from) return [];
  const sat = from + ((SAT - weekday(from) + 7) % 7);
  const since = dayKey(sat - 7 * Math.max(1, weeks | 0));
  const end = dayKey(sat);
  const last = new Map();
  for (const e of d.entries) {
    if (!e.honour || !calledUp(e.honour) || !okDate(e.date) || e.date > end) continue;
    const was = last.get(e.member);
    if (!was || e.date > was) last.set(e.member, e.date);
  }
  const why = new Map();
  for (const x of coming(d, k, sat + 6 - from + 1)) {
    if (!x.c) continue;
    const w = why.get(x.c.id) || [];
    w.push((x.h || x.kind === 'yz' ? x.who + ': ' : '') + x.word + ' ' + dShow(x.date));
    why.set(x.c.id, w);
  }
  const rows = [];
  const seen = new Set();
  for (const c of d.members) {
    if (c.arch || seen.has(c.id) || !ofTribe(c, t)) continue;
    seen.add(c.id);
    const l = last.get(c.id) || '';
    const w = why.get(c.id) || [];
    if (l >= since && !w.length) continue;
    rows.push({ c, last: l, why: w });
  }
  rows.sort(
    (a, b) =>
      (b.why.length ? 1 : 0) - (a.why.length ? 1 : 0) ||
      (a.last < b.last ? -1 : a.last > b.last ? 1 : 0) ||
      byName(a.c.name, b.c.name),
  );
  return rows;
}
