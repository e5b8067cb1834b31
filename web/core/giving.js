// Giving by fund: a payment split between funds, and each fund's sums over a period.
//
// A split payment is one payment entry per fund, all of one congregant, day, way of paying and
// receipt number: every balance, key figure and month figure counts them as it counts any payment,
// an older program reads them as payments (only the fund is lost to it), and the receipt gathers
// the entries of its number into one.

import { okDate, today } from './dates.js';
import { dayKey, dayNo } from './hebrew.js';
import { amount, carried, charge, signed } from './figures.js';
import { GENERAL, fundKey } from './funds.js';
import { MAX_AMOUNT, r2, readAmount } from './numbers.js';
import { entry, takeRec } from './records.js';
import { MAX_ENTRIES } from './tables.js';
import { clean } from './text.js';

// parts: [{fund, amt}], amt a number or as typed. The parts of one fund add up into one; a part
// of 0 is left out. {parts, sum}, or {why} for an amount that cannot be taken.
export function splitParts(d, parts) {
  const by = new Map();
  for (const p of parts || []) {
    const a = typeof p.amt === 'number' ? { n: p.amt } : readAmount(String(p.amt || ''));
    if (a.why) return { why: a.why };
    if (!(a.n >= 0)) return { why: 'סכום שלילי' };
    const n = r2(a.n);
    if (!n) continue;
    const k = fundKey(d, p.fund);
    by.set(k, r2((by.get(k) || 0) + n));
  }
  const list = [...by].map(([fund, amt]) => ({ fund, amt }));
  if (!list.length) return { why: 'לא נרשם סכום' };
  return { parts: list, sum: r2(list.reduce((s, p) => s + p.amt, 0)) };
}

// A payment recorded as its parts: x gives member, date, method and note; the entries share the
// next receipt number. The new entries; null when they would take the ledger past MAX_ENTRIES.
export function payParts(d, x, parts, slot = 0) {
  if (d.entries.length + parts.length > MAX_ENTRIES) return null;
  const rec = takeRec(d.settings, slot);
  const out = parts.map((p) =>
    entry({
      member: x.member,
      date: x.date,
      kind: 'pay',
      amt: p.amt,
      method: x.method,
      note: x.note,
      rec,
      fund: p.fund,
    }),
  );
  for (const e of out) d.entries.push(e);
  return out;
}

// The payment entries that one receipt tells of: those of e's congregant and receipt number.
export function receiptParts(d, e) {
  if (!(e.rec > 0) || e.kind !== 'pay') return [e];
  return d.entries.filter((x) => x.rec === e.rec && x.kind === 'pay' && x.member === e.member);
}

// Each fund's pledges and charges (corrections by their sign with them) and payments dated from..to
// (either end open, both included), and its open balance at the period's end (all its entries up
// to to). The general fund first, then the settings' funds in their order, then funds that entries
// name and the list does not. A balance carried in by a year's closing, dated on the period's
// first day, is the opening balance, as in the year's closing.
export function fundSums(d, from, to) {
  const rows = new Map();
  function row(id, name) {
    let r = rows.get(id);
    if (!r) rows.set(id, (r = { id, name, open: 0, ned: 0, paid: 0, bal: 0 }));
    return r;
  }
  row('', GENERAL);
  for (const f of d.settings.funds || []) row(f.id, f.name);
  const keys = new Map(); // stored fund → its key, asked of the list once each
  for (const e of d.entries) {
    if (to && !(e.date <= to)) continue;
    let k = keys.get(e.fund);
    if (k === undefined) keys.set(e.fund, (k = fundKey(d, e.fund || '')));
    const r = rows.get(k) || row(k, clean(k, 40));
    const v = signed(e);
    r.bal = r2(r.bal + v);
    if (from && (e.date < from || (e.date === from && carried(e)))) r.open = r2(r.open + v);
    else if (e.kind === 'pay') r.paid = r2(r.paid + amount(e));
    else if (charge(e.kind) || e.kind === 'adj') r.ned = r2(r.ned + v);
  }
  return [...rows.values()];
}

// What a printout of fundSums needs of the entries, whatever their number: per fund one entry for
// its opening balance (the day before from), one for its pledges and one for its payments (several
// for a sum past what one entry holds). fundSums gives the same of them as of all the entries.
export function fundEntries(d, from, to) {
  from = okDate(from) ? from : '';
  to = okDate(to) ? to : '';
  const day = from || to || today();
  const eve = from ? dayKey(dayNo(from) - 1) : day;
  const out = [];
  for (const r of fundSums(d, from, to)) {
    const parts = [
      [eve, 'adj', r.open],
      [day, 'adj', r.ned],
      [day, 'pay', r.paid],
    ];
    for (const [date, kind, sum] of parts) {
      let left = sum;
      do {
        const amt = Math.max(-MAX_AMOUNT, Math.min(MAX_AMOUNT, left));
        if (amt || kind === 'adj') out.push(entry({ date, kind, amt, fund: r.id }));
        left = r2(left - amt);
      } while (Math.abs(left) >= 0.005);
    }
  }
  return out;
}
