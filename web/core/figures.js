// Figures: balances and key figures, kept from one call to the next.

import { frozen } from './changes.js';
import { monthNumber, today } from './dates.js';
import { r2 } from './numbers.js';

export function amount(e) {
  return Number.isFinite(e.amt) ? e.amt : 0;
}

export const CARRIED = 'open'; // the tag of a balance carried into the ledger by a closing

export function carried(e) {
  return e.kind === 'adj' && e.tag === CARRIED;
}

export function signed(e) {
  return e.kind === 'pay' ? -amount(e) : amount(e);
}

export function prefix(s, n) {
  return typeof s === 'string' ? s.slice(0, n) : '';
}

export function entriesOf(d, mid) {
  return byDate(d.entries.filter((e) => e.member === mid));
}

// Array sort is stable, so entries of one day keep the order they were recorded in.
export function byDate(list) {
  return list.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

export function charge(kind) {
  return kind === 'neder' || kind === 'dues' || kind === 'charge';
}

// A month key's characters as codes: a redraw asks of 300,000 dates whether they begin with
// today's, and codes compared one by one take about half the time of startsWith.
function monthCodes(ym) {
  const c = new Float64Array(7);
  for (let i = 0; i < 7; i++) c[i] = ym.charCodeAt(i);
  return c;
}

// 0: another year; 1: this year, another month; 2: this month. Past a text's end charCodeAt
// gives NaN, which equals nothing, so short texts need no test of their own.
function when(date, c) {
  if (
    date.charCodeAt(0) !== c[0] ||
    date.charCodeAt(1) !== c[1] ||
    date.charCodeAt(2) !== c[2] ||
    date.charCodeAt(3) !== c[3]
  )
    return 0;
  return date.charCodeAt(4) === c[4] && date.charCodeAt(5) === c[5] && date.charCodeAt(6) === c[6]
    ? 2
    : 1;
}

// A date key's digits as one number (20250307), which orders keys as their text does; NaN for
// any other text, which is compared as text. Digit by digit, as monthNumber.
function dayNumber(s) {
  if (s.length !== 10 || s.charCodeAt(7) !== 45) return NaN;
  const m = monthNumber(s);
  const t = s.charCodeAt(8) - 48;
  const u = s.charCodeAt(9) - 48;
  if (!(m === m && t >= 0 && t <= 9 && u >= 0 && u <= 9)) return NaN;
  return m * 100 + t * 10 + u;
}

// Positions of the congregants by id, of ids that repeat the last one's. String ids go into a
// dictionary object, whose lookups run about a quarter faster than a Map's; any other id (only a
// document that skipped normalize has one) into a Map, so an id matches just what a Map matches.
function positions(ms) {
  const p = { at: Object.create(null), other: new Map() };
  for (let i = 0; i < ms.length; i++) {
    const id = ms[i].id;
    if (typeof id === 'string') p.at[id] = i;
    else p.other.set(id, i);
  }
  return p;
}

function position(at, other, id) {
  return typeof id === 'string' ? at[id] : other.get(id);
}

// The figures of every congregant and the key figures, kept from one call to the next for one
// window. While the congregants' ids stand as they were and the entries begin with the frozen
// records walked before, only the entries added since are walked, and only their congregants'
// figures made again: after one entry is recorded, one entry rather than 300,000. Any other
// change, or another month, walks them all. Either way the sums are made in the same order, so
// the figures are the very numbers a fresh walk gives. entriesOf(id) gives what Core.entriesOf
// does; the entries of a congregant asked for once are then kept up in the same way. The info
// map and entriesOf are the keeper's own: only the latest call's are current.
export function figures() {
  let k = null;
  return function (d) {
    const ms = d.members;
    const es = d.entries;
    const ym = today().slice(0, 7);
    const kept = k && !k.loose && k.ym === ym && sameIds(ms, k.ids);
    if (kept) {
      const p = common(es, k.seen);
      if (p < k.seen.length && !changed(k, ms, es, p)) k = fresh(ms, ym);
    } else {
      k = fresh(ms, ym);
    }
    const from = k.seen.length;
    walk(es, from, k);
    const tail = es.slice(from);
    if (!frozen(tail)) k.loose = true;
    if (from) for (const e of tail) k.seen.push(e);
    else k.seen = tail;
    function at(e) {
      return position(k.p.at, k.p.other, e.member);
    }
    if (!k.info || k.p.other.size) {
      k.info = infoOf(k, ms, es);
    } else {
      for (let j = from; j < es.length; j++) {
        const i = at(es[j]);
        if (i !== undefined) k.info[ms[i].id] = figuresAt(k, i);
      }
    }
    // Core.entriesOf's own matching, by ===: a Map would also match NaN to NaN.
    for (let j = from; j < es.length && k.asked.size; j++) {
      const m = es[j].member;
      const list = m === m && k.asked.get(m);
      if (list) list.push(j);
    }
    function entries(id) {
      let list = k.asked.get(id);
      if (!list || id !== id) {
        list = [];
        for (let j = 0; j < es.length; j++) if (es[j].member === id) list.push(j);
        k.asked.set(id, list);
      }
      return byDate(list.map((j) => es[j]));
    }
    return { info: k.info, totals: totalsOf(k, ms), entriesOf: entries };
  };
}

// How many records list and was begin with alike.
function common(list, was) {
  const n = Math.min(list.length, was.length);
  let p = 0;
  while (p < n && list[p] === was[p]) p++;
  return p;
}

// A change inside the entries (one corrected, deleted or put back) is taken from the figures as
// it came: the entries that left are taken out, those that came in are walked, rather than all
// 300,000 walked again. False when the change is too large for that to pay. p: where the entries
// first differ from those walked.
const CHANGED_MAX = 5000;
function changed(k, ms, es, p) {
  const was = k.seen;
  const n = Math.min(es.length, was.length);
  let s = 0;
  while (s < n - p && es[es.length - 1 - s] === was[was.length - 1 - s]) s++;
  const gone = was.slice(p, was.length - s);
  const came = es.slice(p, es.length - s);
  if (gone.length + came.length > CHANGED_MAX || !frozen(came)) return false;
  const { at, other } = k.p;
  const touched = new Set();
  for (const e of gone) {
    const i = unwalk(k, e);
    if (i !== undefined) touched.add(i);
  }
  walk(came, 0, k);
  for (const e of came) {
    const i = position(at, other, e.member);
    if (i !== undefined) touched.add(i);
  }
  moveAsked(k, p, gone.length, came);
  // A congregant whose last payment left looks for the one before it.
  for (const i of touched)
    if (k.lastAt[i] && gone.indexOf(k.lastAt[i]) >= 0) lastPayOf(k, es, i, ms[i].id);
  // In place: copying all 300,000 would take longer than the rest of the change.
  if (came.length < 10000) was.splice(p, gone.length, ...came);
  else k.seen = es.slice();
  if (k.info && !other.size) for (const i of touched) k.info[ms[i].id] = figuresAt(k, i);
  else k.info = null;
  return true;
}

// The positions of the entries of the congregants asked for, kept through a change of the
// entries at p: the n there taken out, those of came put in, those after them moved along.
// Finding a card's entries again would walk all 300,000.
function moveAsked(k, p, n, came) {
  if (!k.asked.size) return;
  const end = p + n;
  const by = came.length - n;
  const more = new Map();
  for (let t = 0; t < came.length; t++) {
    const m = came[t].member;
    const list = m === m && k.asked.get(m);
    if (!list) continue;
    if (!more.has(m)) more.set(m, []);
    more.get(m).push(p + t);
  }
  for (const [id, list] of k.asked) {
    let a = 0;
    let b = list.length;
    while (a < b) {
      const h = (a + b) >>> 1;
      if (list[h] < p) a = h + 1;
      else b = h;
    }
    const put = more.get(id);
    if (a === list.length && !put) continue;
    b = a;
    while (b < list.length && list[b] < end) b++;
    const after = list.slice(b);
    list.length = a;
    if (put) for (const j of put) list.push(j);
    for (const j of after) list.push(j + by);
  }
}

// The walk of one entry undone; the congregant's position, or undefined for nobody's entry.
function unwalk(k, e) {
  const { c, figs, month } = k;
  const a = amount(e);
  const w = when(dateOf(e), c);
  const pay = e.kind === 'pay';
  if (w === 2) {
    if (pay) month[0] -= a;
    else if (charge(e.kind)) month[1] -= a;
  }
  const i = position(k.p.at, k.p.other, e.member);
  if (i === undefined) return undefined;
  const f = 4 * i;
  if (pay) {
    figs[f] = r2(figs[f] + a);
    if (w !== 0) figs[f + 2] = r2(figs[f + 2] - a);
  } else {
    figs[f] = r2(figs[f] - a);
    if (w !== 0 && e.kind !== 'adj') figs[f + 1] = r2(figs[f + 1] - a);
  }
  return i;
}

// The last payment of the congregant at position i, whose id is id, found again among his
// entries when they were asked for, else among all.
function lastPayOf(k, es, i, id) {
  const f = 4 * i;
  k.lastAt[i] = null;
  k.figs[f + 3] = -1;
  // A text id's entries are those whose position is i; the list holds the very same.
  const list = typeof id === 'string' ? k.asked.get(id) : undefined;
  const n = list ? list.length : es.length;
  for (let j = 0; j < n; j++) {
    const e = es[list ? list[j] : j];
    if (e.kind !== 'pay' || (!list && position(k.p.at, k.p.other, e.member) !== i)) continue;
    const date = dateOf(e);
    const day = dayNumber(date);
    const prev = k.figs[f + 3];
    if (
      day === day && prev === prev ? day > prev : date > (k.lastAt[i] ? dateOf(k.lastAt[i]) : '')
    ) {
      k.lastAt[i] = e;
      k.figs[f + 3] = day;
    }
  }
}

function sameIds(ms, ids) {
  if (ms.length !== ids.length) return false;
  for (let i = 0; i < ms.length; i++) if (ms[i].id !== ids[i]) return false;
  return true;
}

// Per congregant's position four numbers sharing a cache line (balance, year, paid, last
// payment's day); the entry holding each last payment date, whose text is looked up at the end.
function fresh(ms, ym) {
  const n = ms.length;
  const p = positions(ms);
  const figs = new Float64Array(4 * n);
  for (let i = 3; i < 4 * n; i += 4) figs[i] = -1; // -1 stands for "", before every date
  return {
    ym,
    c: monthCodes(ym),
    ids: ms.map((c) => c.id),
    p,
    // Per congregant, where his figures stand: the last position of his id.
    own: Int32Array.from(ms, (c) => position(p.at, p.other, c.id)),
    figs,
    lastAt: new Array(n).fill(null), // the entry of each last payment
    asked: new Map(), // per id asked for, its entries' indices in order
    month: new Float64Array(2), // this month's payments and charges, of every entry
    seen: [],
    loose: false, // an entry walked was not frozen: the next call walks them all
    info: null,
  };
}

function dateOf(e) {
  return typeof e.date === 'string' ? e.date : '';
}

// The loop alone, allocating nothing, so that the engine keeps it optimised from call to call.
function walk(es, from, kept) {
  const { c, figs, lastAt, month } = kept;
  const { at, other } = kept.p;
  for (let k = from; k < es.length; k++) {
    const e = es[k];
    const a = amount(e);
    const date = dateOf(e);
    const w = when(date, c);
    const pay = e.kind === 'pay';
    if (w === 2) {
      if (pay) month[0] += a;
      else if (charge(e.kind)) month[1] += a;
    }
    const i = position(at, other, e.member);
    if (i === undefined) continue;
    const f = 4 * i;
    if (pay) {
      figs[f] = r2(figs[f] - a);
      const day = dayNumber(date);
      const prev = figs[f + 3];
      if (day === day && prev === prev ? day > prev : date > (lastAt[i] ? dateOf(lastAt[i]) : '')) {
        lastAt[i] = e;
        figs[f + 3] = day;
      }
      if (w !== 0) figs[f + 2] = r2(figs[f + 2] + a);
    } else {
      figs[f] = r2(figs[f] + a);
      if (w !== 0 && e.kind !== 'adj') figs[f + 1] = r2(figs[f + 1] + a);
    }
  }
}

function figuresAt(k, i) {
  const f = k.figs;
  const at = k.lastAt[i];
  return {
    bal: f[4 * i],
    lastPay: at ? dateOf(at) : '',
    year: f[4 * i + 1],
    yearPaid: f[4 * i + 2],
  };
}

function infoOf(k, ms, es) {
  // No prototype: looking up "constructor" must find nobody.
  const map = Object.create(null);
  // Congregants sharing an id share the figures of the last of them. Each id's key stands where
  // the id first stood, as in a Map of the ids; with ids other than text only a Map keeps that
  // order apart from the text that names them alike.
  if (k.p.other.size === 0) {
    for (const c of ms) map[c.id] = figuresAt(k, k.p.at[c.id]);
    return map;
  }
  const last = new Map();
  for (let i = 0; i < ms.length; i++) last.set(ms[i].id, i);
  for (const [id, i] of last) map[id] = figuresAt(k, i);
  return map;
}

function totalsOf(k, ms) {
  let owe = 0;
  let n = 0;
  let members = 0;
  for (let i = 0; i < ms.length; i++) {
    const b = k.figs[4 * k.own[i]];
    if (b > 0.004) {
      owe += b;
      n++;
    }
    if (!ms[i].arch) members++;
  }
  return { owe: r2(owe), n, got: r2(k.month[0]), ned: r2(k.month[1]), members };
}

export function info(d) {
  return figures()(d).info;
}

export function totals(d) {
  return figures()(d).totals;
}
