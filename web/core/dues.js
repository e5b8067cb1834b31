// Monthly dues: what a month's run would charge, and the runs.

import { monthBack, monthNumber } from './dates.js';
import { amount } from './figures.js';
import { monthName } from './money.js';
import { r2 } from './numbers.js';
import { entry } from './records.js';
import { MAX_ENTRIES } from './tables.js';

export function duesDone(d, ym) {
  return d.entries.some((e) => e.kind === 'dues' && e.tag === ym);
}

// What a run for month ym would charge now: those not charged for it yet, so a congregant added
// after the month's run is still due.
// A month whose dues day falls in a closed year (settings.start) is charged no more: its run's
// entries went into the archive with the year.
export function closedMonth(d, ym) {
  const start = d.settings && d.settings.start;
  return !!start && ym + '-01' < start;
}

export function duesDue(d, ym) {
  if (closedMonth(d, ym)) return { n: 0, sum: 0 };
  const done = new Set();
  for (const e of d.entries) if (e.kind === 'dues' && e.tag === ym) done.add(e.member);
  let n = 0;
  let sum = 0;
  for (const c of d.members) {
    if (c.arch || !c.dues || done.has(c.id)) continue;
    done.add(c.id);
    n++;
    sum += c.dues;
  }
  return { n, sum: r2(sum) };
}

// A run that would take the ledger past MAX_ENTRIES charges nobody (full): the half of a run is
// harder to mend than none.
export function chargeDues(d, ym) {
  if (closedMonth(d, ym)) return { n: 0, sum: 0 };
  if (d.entries.length + duesDue(d, ym).n > MAX_ENTRIES) return { n: 0, sum: 0, full: true };
  const done = new Set();
  for (const e of d.entries) if (e.kind === 'dues' && e.tag === ym) done.add(e.member);
  const date = ym + '-01';
  const note = 'דמי חבר ' + monthName(ym);
  let n = 0;
  let sum = 0;
  for (const c of d.members) {
    if (c.arch || !c.dues || done.has(c.id)) continue;
    const e = entry({ member: c.id, date, kind: 'dues', amt: c.dues, note, tag: ym });
    d.entries.push(e);
    done.add(c.id);
    n++;
    sum += e.amt;
  }
  return { n, sum: r2(sum) };
}

// One pass over the entries for all the months at once. The months follow each other, so an
// entry's month is found by arithmetic on its date's digits rather than by a lookup.
export function months(d, n) {
  const list = [];
  for (let i = n - 1; i >= 0; i--)
    list.push({ ym: monthBack(i), in: 0, ned: 0, dues: 0, other: 0 });
  if (!list.length) return list;
  const first = monthNumber(list[0].ym);
  for (const e of d.entries) {
    const date = e.date;
    if (typeof date !== 'string') continue;
    const k = monthNumber(date) - first;
    if (!(k >= 0 && k < list.length)) continue;
    const m = list[k];
    const a = amount(e);
    if (e.kind === 'pay') m.in += a;
    else if (e.kind === 'neder') m.ned += a;
    else if (e.kind === 'dues') m.dues += a;
    else if (e.kind === 'charge') m.other += a;
  }
  return list;
}
