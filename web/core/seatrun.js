// Seats in use: who holds which, changes to the seats, the yearly seat charge and the seat list.

import { entry, member } from './records.js';
import { r2 } from './numbers.js';
import { MAX_SEATS, bySeat, repairSeats, seat, seatLabels, seatText } from './seats.js';
import { MAX_ENTRIES } from './tables.js';
import { byId } from './text.js';
import { yearName, yearSpan } from './years.js';

function byIds(d) {
  const m = new Map();
  for (const c of d.members) m.set(c.id, c);
  return m;
}

function seatsHeld(d, id) {
  return (d.seats || []).filter((s) => s.holder && s.holder === id);
}

export function seatsOf(d, id) {
  return seatsHeld(d, id).sort((a, b) => bySeat(a.label, b.label));
}

// Each of the congregants ids gets the seat text of the seats he now holds.
function restate(d, ids) {
  for (const id of new Set(ids)) {
    if (!id) continue;
    const t = seatText(seatsHeld(d, id));
    for (let i = 0; i < d.members.length; i++) {
      const c = d.members[i];
      if (c.id === id && c.seat !== t) d.members[i] = member(Object.assign({}, c, { seat: t }));
    }
  }
}

// A seat added (no id, or one the ledger lacks) or changed (fields of the seat of that id), in
// place in d.seats; the seat texts of the congregants concerned follow. The seat; null when the
// ledger holds as many seats as it can.
export function putSeat(d, x) {
  const list = d.seats || (d.seats = []);
  const i = x.id ? list.findIndex((s) => s.id === x.id) : -1;
  const was = i >= 0 ? list[i] : null;
  if (!was && list.length >= MAX_SEATS) return null;
  const holder = x.holder === undefined ? (was ? was.holder : '') : x.holder;
  const s = seat(Object.assign({}, was, x, { holder: byId(d.members, holder) ? holder : '' }));
  if (was) list[i] = s;
  else list.push(s);
  restate(d, [was && was.holder, s.holder]);
  return s;
}

export function dropSeat(d, id) {
  const i = (d.seats || []).findIndex((s) => s.id === id);
  if (i < 0) return false;
  const [s] = d.seats.splice(i, 1);
  restate(d, [s.holder]);
  return true;
}

// The seats of a congregant as his card's text names them ("א12, א13"): those it names he holds,
// each the free seat of its label or else a new one; those it does not go free.
export function setSeats(d, id, text) {
  const want = seatLabels(text);
  for (const s of seatsHeld(d, id))
    if (want.indexOf(s.label) < 0) putSeat(d, { id: s.id, holder: '' });
  for (const label of want) {
    if (seatsHeld(d, id).some((s) => s.label === label)) continue;
    const f = (d.seats || []).find((s) => !s.holder && s.label === label);
    if (!putSeat(d, f ? { id: f.id, holder: id } : { label, holder: id })) break;
  }
  restate(d, [id]);
}

// The seats a congregant held go free: he left the ledger.
export function freeSeats(d, id) {
  for (const s of seatsHeld(d, id)) putSeat(d, { id: s.id, holder: '' });
}

// The tag of a seat's charge for year Y: a seat is charged once a year, whoever holds it.
function seatTag(Y, s) {
  return Y + '/' + s.id;
}

function charged(d, Y) {
  const done = new Set();
  const head = Y + '/';
  for (const e of d.entries)
    if (e.kind === 'charge' && typeof e.tag === 'string' && e.tag.startsWith(head)) done.add(e.tag);
  return done;
}

// Whether year Y's seat charge has charged any seat.
export function seatsDone(d, Y) {
  const head = Y + '/';
  return d.entries.some((e) => e.kind === 'charge' && e.tag.startsWith(head));
}

// A year that began before the last closing (settings.start) is charged no more: its charges
// went into the archive with it.
function closedYear(d, from) {
  const start = d.settings && d.settings.start;
  return !!start && from < start;
}

// What a seat charge for year Y (a civil year, or a Hebrew one from 5560) would charge now: every
// seat held by a congregant who is not archived, at its price when it has one, once a year.
function due(d, Y) {
  const { from } = yearSpan(Y);
  if (!from || closedYear(d, from)) return { from, list: [] };
  const done = charged(d, Y);
  const ms = byIds(d);
  const list = [];
  for (const s of d.seats || []) {
    if (!s.holder || !(s.price > 0) || done.has(seatTag(Y, s))) continue;
    const c = ms.get(s.holder);
    if (!c || c.arch) continue;
    done.add(seatTag(Y, s));
    list.push(s);
  }
  return { from, list };
}

export function seatsDue(d, Y) {
  const { list } = due(d, Y);
  return { n: list.length, sum: r2(list.reduce((a, s) => a + s.price, 0)) };
}

// The charges dated on the year's first day, "דמי מקום א12 תשפ״ז". A run that would take the
// ledger past MAX_ENTRIES charges nobody (full), as the dues run.
export function chargeSeats(d, Y) {
  const { from, list } = due(d, Y);
  if (d.entries.length + list.length > MAX_ENTRIES) return { n: 0, sum: 0, full: true };
  let sum = 0;
  for (const s of list) {
    const note = 'דמי מקום ' + s.label + ' ' + yearName(Y);
    d.entries.push(
      entry({
        member: s.holder,
        date: from,
        kind: 'charge',
        amt: s.price,
        note,
        tag: seatTag(Y, s),
      }),
    );
    sum += s.price;
  }
  return { n: list.length, sum: r2(sum) };
}

// The seats by section, the sections and their seats in the order of their names and numbers
// ("א2" before "א10"), each seat with its holder (null when free); the counts taken and free.
// A congregant's seat text that is no seat of the list yet stands in it as a seat of no section
// or price (id '').
export function seatPlan(d) {
  const by = new Map();
  const ms = byIds(d);
  const loose = [];
  for (const c of looseSeats(d))
    for (const label of seatLabels(c.seat))
      loose.push({ id: '', label, section: '', price: 0, holder: c.id });
  for (const s of (d.seats || []).concat(loose)) {
    const c = (s.holder && ms.get(s.holder)) || null;
    if (!by.has(s.section)) by.set(s.section, { section: s.section, rows: [], taken: 0, free: 0 });
    const g = by.get(s.section);
    g.rows.push({ s, c });
    if (c) g.taken++;
    else g.free++;
  }
  const list = [...by.values()].sort((a, b) =>
    !a.section ? 1 : !b.section ? -1 : bySeat(a.section, b.section),
  );
  for (const g of list) g.rows.sort((a, b) => bySeat(a.s.label, b.s.label));
  return list;
}

// Every congregant's seat text made his seats: the texts of a ledger from before the seats were
// records, and those an import wrote.
export function mendSeats(d) {
  const ids = new Map(d.members.map((c) => [c.id, c.id]));
  d.seats = repairSeats(
    d.seats,
    d.members,
    ids,
    (c, t) => member(Object.assign({}, c, { seat: t })),
    true,
  );
}

// The congregants whose seat texts are no seats of the list yet (mendSeats makes them seats).
export function looseSeats(d) {
  const held = new Set();
  for (const s of d.seats || []) if (s.holder) held.add(s.holder);
  return d.members.filter((c) => c.seat && !held.has(c.id));
}
