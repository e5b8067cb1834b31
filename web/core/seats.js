// Seats: the congregation's seats as records, each free or held by one congregant, and the seat
// text of a congregant's card, which older ledgers kept in place of the records and which stays
// the summary of the seats he holds (the list's sort, the printouts and older programs read it).

import { num, r2 } from './numbers.js';
import { clean, str, uid } from './text.js';

export const MAX_SEATS = 20000;
const ID = 14; // a seat's id goes into a charge's tag with its year: 4 + 1 + 14 fits in 20

// A seat record's fields; holder: the interned id of a congregant of ids, or '' for a free seat
// (one whose holder names nobody is free).
function seatFields(x, ids) {
  x = x && typeof x === 'object' ? x : {};
  const h = str(x.holder, 30);
  return {
    id: str(x.id, ID) || uid().slice(-ID),
    label: clean(x.label, 20) || 'מקום',
    section: clean(x.section, 40),
    price: r2(num(x.price, 0, 1000000, 0)),
    holder: (h && ids.get(h)) || '',
  };
}

// A seat made by the window: a new record, its holder as given.
export function seat(x) {
  const h = x && typeof x.holder === 'string' ? x.holder : '';
  return Object.freeze(seatFields(x, new Map([[h, h]])));
}

// "א12, א13" is two seats.
export function seatLabels(s) {
  return String(s || '')
    .split(/\s*[,;]\s*/)
    .map((l) => clean(l, 20))
    .filter((l) => l);
}

export const bySeat = new Intl.Collator('he', { numeric: true }).compare;

function seatText(labels) {
  return clean(labels.slice().sort(bySeat).join(', '), 20);
}

// A short id from a congregant's, the same at every load of the same ledger: a window that kept
// a change to such a seat finds it again in the ledger it lays the change over.
function idFrom(id, j, taken) {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) | 0;
  let k = 'm' + (h >>> 0).toString(36) + '.' + j;
  while (taken.has(k)) k += 'x';
  return k;
}

// The seats of a ledger, repaired, and each congregant's seat text made the summary of his seats:
// a congregant who holds none but has a text (every congregant of a ledger from before the
// records, or one whose text came from an import) gets its seats, each the free seat of that
// label where there is one and else a new seat without section or price. list: the stored seats
// (anything); members: the congregants; ids: their ids, interned; renew(c, text): the congregant
// with that seat text, returned (a record in the ledger, or the same object while it is repaired).
export function repairSeats(list, members, ids, renew) {
  const seats = [];
  if (Array.isArray(list)) {
    const n = Math.min(list.length, MAX_SEATS);
    for (let i = 0; i < n; i++) seats.push(seatFields(list[i], ids));
  }
  const taken = new Set(seats.map((s) => s.id));
  const held = new Map();
  const free = new Map();
  for (const s of seats) {
    if (s.holder) {
      if (!held.has(s.holder)) held.set(s.holder, []);
      held.get(s.holder).push(s.label);
    } else if (!free.has(s.label)) free.set(s.label, s);
  }
  for (let i = 0; i < members.length; i++) {
    const c = members[i];
    let mine = held.get(c.id);
    if (!mine && c.seat) {
      mine = [];
      seatLabels(c.seat).forEach((label, j) => {
        const f = free.get(label);
        if (f) {
          f.holder = c.id;
          free.delete(label);
        } else if (seats.length < MAX_SEATS) {
          const id = idFrom(c.id, j, taken);
          taken.add(id);
          seats.push({ id, label, section: '', price: 0, holder: c.id });
        } else return;
        mine.push(label);
      });
      held.set(c.id, mine);
    }
    const t = mine ? seatText(mine) : '';
    if (t !== c.seat) members[i] = renew(c, t);
  }
  for (const s of seats) Object.freeze(s);
  return seats;
}
