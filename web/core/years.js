// Years as the reports count them, civil or Hebrew, and closing a year into an archive.

import { dShow, pad, today } from './dates.js';
import { CARRIED, amount, carried, charge, info, prefix, signed } from './figures.js';
import { fundEntries, receiptParts } from './giving.js';
import { calDay, dayKey, dayNo, gem, hDate, hMonthName, hOf, rosh, yearOf } from './hebrew.js';
import { calledUp } from './honours.js';
import { households } from './household.js';
import { MAX_AMOUNT, int, r2 } from './numbers.js';
import { entry } from './records.js';
import { KINDS, own } from './tables.js';
import { SEP, byId, filled, text } from './text.js';

// A year of a yearly summary: four digits of a civil year, or of a Hebrew one (5000 and above,
// which no civil date of the ledger reaches), from Rosh Hashanah to the eve of the next.
function hebYear(Y) {
  const y = /^\d{4}$/.test(Y) ? +Y : 0;
  return y >= 5560 && y <= 6060 ? y : 0;
}

export function inYear(Y) {
  const y = hebYear(Y);
  if (!y) return (e) => prefix(e.date, 4) === Y;
  const from = dayKey(rosh(y));
  const to = dayKey(rosh(y + 1));
  return (e) => typeof e.date === 'string' && e.date >= from && e.date < to;
}

export function yearName(Y) {
  const y = hebYear(Y);
  return y ? gem(y % 1000) : Y;
}

// The Hebrew years that have entries, newest first, this one always among them.
export function hYears(d) {
  const ys = new Set([hOf(dayNo(today())).y]);
  for (const e of d.entries) {
    const n = calDay(e.date);
    if (n === n) ys.add(hOf(n).y);
  }
  return [...ys]
    .sort()
    .reverse()
    .map((y) => ({ value: String(y), name: gem(y % 1000) }));
}

// A period's ends as the printouts write them; an open end is written as such.
export function span(from, to) {
  return (from ? 'מ־' + dShow(from) : 'עד') + (to ? (from ? ' עד ' : ' ') + dShow(to) : ' והלאה');
}

// A year's first day and the next year's, as date keys: a civil year, or a Hebrew one (hebYear).
// Both empty for anything else.
export function yearSpan(Y) {
  const h = hebYear(Y);
  if (h) return { from: dayKey(rosh(h)), to: dayKey(rosh(h + 1)) };
  const y = /^\d{4}$/.test(Y) ? +Y : 0;
  if (y < 1800 || y > 2299) return { from: '', to: '' };
  return { from: y + '-01-01', to: y + 1 + '-01-01' };
}

export { carried };

// The years a closing can take, newest first, by the calendar the reports count in: those over
// by today that have entries.
export function closable(d) {
  const now = today();
  const list =
    d.settings && d.settings.hy ? hYears(d) : years(d).map((y) => ({ value: y, name: y }));
  return list.filter((y) => {
    const to = yearSpan(y.value).to;
    return to && to <= now && d.entries.some((e) => e.date < to);
  });
}

// Closing year Y (civil, or Hebrew: hebYear) into an archive: its entries and all earlier ones
// leave the ledger, and each congregant whose balance at its end was not zero gets it back as one
// opening entry on the next year's first day, so that every balance stays as it was. Changes
// nothing of d; gives the new entries and settings, how many entries went and how many balances
// were carried, or null for a year not over by today. Receipt numbers given before go on counting:
// settings.rec never goes back, and settings.start (the first day the ledger holds whole)
// keeps the dues run from charging a closed month again.
export function closeYear(d, Y) {
  const to = yearSpan(Y).to;
  if (!to || to > today()) return null;
  const sums = new Map();
  const kept = [];
  let top = 0;
  for (const e of d.entries) {
    if (e.rec > top) top = e.rec;
    if (!(e.date < to)) {
      kept.push(e);
      continue;
    }
    // Each fund's balance is carried on its own, the general fund's first.
    let f = sums.get(e.member);
    if (!f) sums.set(e.member, (f = new Map([['', 0]])));
    const k = e.fund || '';
    f.set(k, r2((f.get(k) || 0) + signed(e)));
  }
  const note = 'יתרה מועברת מ-' + yearName(Y);
  const open = [];
  let n = 0;
  function carry(id) {
    const funds = sums.get(id);
    if (funds === undefined) return;
    sums.delete(id);
    let any = false;
    for (const [fund, sum] of funds) {
      let left = sum;
      // One entry holds at most MAX_AMOUNT either way: a larger balance takes several.
      while (Math.abs(left) >= 0.005) {
        const amt = Math.max(-MAX_AMOUNT, Math.min(MAX_AMOUNT, left));
        open.push(entry({ member: id, date: to, kind: 'adj', amt, note, tag: CARRIED, fund }));
        left = r2(left - amt);
        any = true;
      }
    }
    if (any) n++;
  }
  for (const c of d.members) carry(c.id);
  for (const id of [...sums.keys()]) carry(id); // entries of no congregant in the list
  const s = d.settings || {};
  const rec = Math.max(int(s.rec, 1, 10000000, 1), top + 1);
  const start = typeof s.start === 'string' && s.start > to ? s.start : to;
  return {
    entries: open.concat(kept),
    settings: Object.assign({}, s, { rec, start }),
    gone: d.entries.length - kept.length,
    carried: n,
    from: to,
  };
}

// A year's closing reads of each congregant five sums only: the entries up to the year's end as
// one entry per sum (several for a sum past what one entry holds), however many there are. The
// opening balance is dated the day before the year, the others on its first day.
function closeSums(d, Y) {
  const { from, to } = yearSpan(Y);
  if (!to) return [];
  const eve = dayKey(dayNo(from) - 1);
  const rows = new Map();
  for (const e of d.entries) {
    if (!(typeof e.date === 'string' && e.date < to)) continue;
    let r = rows.get(e.member);
    if (!r) rows.set(e.member, (r = { open: 0, neder: 0, dues: 0, charge: 0, pay: 0 }));
    const kind = own(KINDS, e.kind) ? e.kind : 'neder'; // as the printout's repair reads it
    const k =
      e.date < from || (e.date === from && carried(e)) ? 'open' : kind === 'adj' ? 'charge' : kind;
    r[k] = r2(r[k] + (k === 'open' ? signed(e) : amount(e)));
  }
  const out = [];
  for (const [member, r] of rows) {
    for (const k of Object.keys(r)) {
      let left = r[k];
      if (!left && k !== 'open') continue;
      do {
        const amt = Math.max(-MAX_AMOUNT, Math.min(MAX_AMOUNT, left));
        out.push({ member, date: k === 'open' ? eve : from, kind: k === 'open' ? 'adj' : k, amt });
        left = r2(left - amt);
      } while (Math.abs(left) >= 0.005);
    }
  }
  return out;
}

// The ledger of the given congregants and their entries only, with the rest of the document (the
// settings, the yahrzeits): what a job about them needs, at a size that does not grow with the
// entries of everyone else.
export function part(d, ids) {
  const want = new Set(ids);
  return Object.assign({}, d, {
    members: d.members.filter((c) => want.has(c.id)),
    entries: d.entries.filter((e) => want.has(e.member)),
    cur: '',
  });
}

// A kit job with only the part of its ledger that its printout reads: one receipt of the largest
// ledger carries one entry and its congregant, not 300,000 entries. kitParts makes the same
// printout of the job and of its slim form.
export function slim(job) {
  const d = job && job.data;
  if (!d || !Array.isArray(d.members) || !Array.isArray(d.entries)) return job;
  function only(members, entries) {
    return Object.assign({}, d, { members, entries, cur: '' });
  }
  let data = d;
  if (filled(job.don)) {
    // A donation receipt names the receipt it cancels, or the one that cancelled it.
    const e = byId(d.entries, job.don);
    const c = e ? byId(d.members, e.member) : null;
    data = only(c ? [c] : [], e ? d.entries.filter((x) => x.member === e.member && x.drec) : []);
  } else if (job.kind === 'donations') {
    const ids = new Set();
    for (const e of d.entries)
      if (e.drec && (!filled(job.member) || e.member === job.member)) ids.add(e.member);
    data = only(
      d.members.filter((c) => ids.has(c.id)),
      d.entries.filter((e) => e.drec && ids.has(e.member)),
    );
  } else if (filled(job.rec)) {
    const e = byId(d.entries, job.rec);
    const c = e ? byId(d.members, e.member) : null;
    data = only(c ? [c] : [], e ? receiptParts(d, e) : []);
  } else if (filled(job.member)) {
    // A household's statement reads the accounts it takes in too.
    const more = job.house ? households(d).heads.get(job.member) : null;
    data = part(d, [job.member].concat(more || []));
  } else if (
    job.kind === 'list' ||
    job.kind === 'yz' ||
    job.kind === 'coming' ||
    job.kind === 'seats'
  ) {
    data = only(d.members, []);
  } else if (job.kind === 'called') {
    data = only(
      d.members,
      d.entries.filter((e) => calledUp(e.honour)),
    );
  } else if (job.kind === 'funds') {
    data = only([], fundEntries(d, job.from, job.to));
  } else if (job.kind === 'close' && filled(job.year)) {
    data = only(d.members, closeSums(d, text(job.year)));
  } else if (!filled(job.kind)) {
    const figs = info(d);
    data = part(
      d,
      d.members.filter((c) => figs[c.id].bal > 0.004).map((c) => c.id),
    );
  }
  return Object.assign({}, job, { data });
}

// The years that have entries, newest first, this year always among them.
export function years(d) {
  countYears(d.entries);
  const ys = new Set([today().slice(0, 4), ...seenCount.keys()]);
  return [...ys].sort().reverse();
}

// The entries years() saw last (null for one not frozen, which may change unseen), the year of
// each as a number of YEAR_NAMES, and how many entries each year has: a list seen again costs a
// walk of comparisons, and only the records not the very ones seen are read.
const seenList = [];
const seenYear = [];
const seenCount = new Map();
const YEAR_NAMES = [];
const YEAR_NO = new Map();
function countYears(list) {
  function bump(no, by) {
    const y = YEAR_NAMES[no];
    const n = (seenCount.get(y) || 0) + by;
    if (n) seenCount.set(y, n);
    else seenCount.delete(y);
  }
  const n = Math.max(list.length, seenList.length);
  for (let i = 0; i < n; i++) {
    const e = list[i];
    if (i < seenList.length) {
      if (e === seenList[i]) continue;
      bump(seenYear[i], -1);
    }
    if (i >= list.length) continue;
    const y = prefix(e.date, 4);
    let no = YEAR_NO.get(y);
    if (no === undefined) YEAR_NO.set(y, (no = YEAR_NAMES.push(y) - 1));
    bump(no, 1);
    seenList[i] = Object.isFrozen(e) ? e : null;
    seenYear[i] = no;
  }
  seenList.length = seenYear.length = list.length;
}

// Months and years by the Hebrew calendar, for the reports

const dayCache = new Map();
function dayOfKey(k) {
  let n = dayCache.get(k);
  if (n === undefined) {
    if (dayCache.size > 50000) dayCache.clear();
    n = calDay(k);
    dayCache.set(k, n);
  }
  return n;
}

function monthsOfYear(y) {
  return yearOf(y).leap
    ? [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]
    : [1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13];
}

// As months(d, n), by Hebrew months: the n months up to this one, each with its `name`
// ("טבת תשפ״ז") and its `ym` (year and month number, "5787-04").
export function hMonths(d, n) {
  const now = hOf(dayNo(today()));
  const list = [];
  let y = now.y;
  let i = monthsOfYear(y).indexOf(now.m);
  for (let c = 0; c < n; c++) {
    const m = monthsOfYear(y)[i];
    const Y = yearOf(y);
    list.unshift({
      ym: y + '-' + pad(m),
      name: hMonthName(m, Y.leap) + ' ' + gem(y % 1000),
      from: Y.first[m],
      to: Y.first[m] + Y.lens[m],
      in: 0,
      ned: 0,
      dues: 0,
      other: 0,
    });
    if (--i < 0) {
      y--;
      i = monthsOfYear(y).length - 1;
    }
  }
  if (!list.length) return list;
  const first = list[0].from;
  const last = list[list.length - 1].to;
  for (const e of d.entries) {
    const t = dayOfKey(e.date);
    if (!(t >= first && t < last)) continue;
    let j = list.length - 1;
    while (list[j].from > t) j--;
    const m = list[j];
    const a = amount(e);
    if (e.kind === 'pay') m.in += a;
    else if (e.kind === 'neder') m.ned += a;
    else if (e.kind === 'dues') m.dues += a;
    else if (e.kind === 'charge') m.other += a;
  }
  for (const m of list) {
    delete m.from;
    delete m.to;
  }
  return list;
}

// Per congregant's id, the charges since this Hebrew year's Rosh Hashanah (as `year` of info
// counts them since January), and that day's key.
export function hYear(d) {
  const y = hOf(dayNo(today())).y;
  const from = dayKey(rosh(y));
  const map = Object.create(null);
  for (const e of d.entries) {
    if (!charge(e.kind) || typeof e.date !== 'string' || e.date < from) continue;
    map[e.member] = r2((map[e.member] || 0) + amount(e));
  }
  return { from, name: gem(y % 1000), by: map };
}

// A date as the settings show it: civil, civil and Hebrew, or Hebrew first.
export function dWith(d, k) {
  const c = dShow(k);
  const mode = d && d.settings ? d.settings.hd : 'both';
  const h = mode === 'civil' || !c ? '' : hDate(k);
  if (!h) return c;
  return mode === 'heb' ? h + SEP + c : c + SEP + h;
}
