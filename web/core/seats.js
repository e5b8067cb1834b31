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

// The labels a range names, "א1-א20" (or "1-30", "א1-20"): its prefix with each number, up to
// MAX_RANGE of them; any other text is one label.
const MAX_RANGE = 500;
export function seatRange(s) {
  const t = clean(s, 40);
  const m = /^(\D*?)(\d+)\s*[-–]\s*(\D*?)(\d+)$/.exec(t);
  if (!m || (m[3] && m[3] !== m[1])) return t ? [clean(t, 20)] : [];
  const a = +m[2];
  const b = +m[4];
  if (b < a || b - a >= MAX_RANGE) return [clean(t, 20)];
  const out = [];
  for (let n = a; n <= b; n++) out.push(clean(m[1] + n, 20));
  return out;
}

export const bySeat = new Intl.Collator('he', { numeric: true }).compare;

// The summary of seats (records or labels) on the card.
export function seatText(list) {
  const labels = list.map((s) => (typeof s === 'string' ? s : s.label));
  return clean(labels.sort(bySeat).join(', '), 20);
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

// The seats of a ledger, repaired, and each congregant's seat text agreeing with his seats. A text
// that is not the summary of the seats he holds was written without them (by an older program, an
// import, the card's field): it decides. Each label it names that he does not hold becomes his,
// the free seat of that label where there is one and else a new seat without section or price; a
// seat he holds that it does not name goes free. A congregant who holds no seat keeps his text as
// it is unless texts are to become seats (all): a ledger from before the records keeps its size
// until the congregation takes its seats into the list (the largest ledger is at the size a save
// may have). list: the stored seats (anything); members: the congregants; ids: their ids,
// interned; renew(c, text): the congregant with that seat text (a new record, or the same object
// while it is repaired).
export function repairSeats(list, members, ids, renew, all) {
  const seats = [];
  if (Array.isArray(list)) {
    const n = Math.min(list.length, MAX_SEATS);
    for (let i = 0; i < n; i++) seats.push(seatFields(list[i], ids));
  }
  const taken = new Set(seats.map((s) => s.id));
  const held = new Map();
  const free = new Map();
  function loose(s) {
    if (!free.has(s.label)) free.set(s.label, []);
    free.get(s.label).push(s);
  }
  for (const s of seats) {
    if (!s.holder) loose(s);
    else if (held.has(s.holder)) held.get(s.holder).push(s);
    else held.set(s.holder, [s]);
  }
  for (let i = 0; i < members.length; i++) {
    const c = members[i];
    let mine = held.get(c.id) || [];
    if (!mine.length && !all) continue;
    if (c.seat !== seatText(mine)) {
      const want = seatLabels(c.seat);
      for (const s of mine) if (want.indexOf(s.label) < 0) ((s.holder = ''), loose(s));
      mine = mine.filter((s) => s.holder);
      want.forEach((label, j) => {
        if (mine.some((s) => s.label === label)) return;
        const f = free.get(label);
        let s = f && f.find((x) => !x.holder);
        if (!s) {
          if (seats.length >= MAX_SEATS) return;
          s = { id: idFrom(c.id, j, taken), label, section: '', price: 0, holder: '' };
          taken.add(s.id);
          seats.push(s);
        }
        s.holder = c.id;
        mine.push(s);
      });
      held.set(c.id, mine);
    }
    const t = seatText(mine.map((s) => s.label));
    if (t !== c.seat) members[i] = renew(c, t);
  }
  for (const s of seats) Object.freeze(s);
  return seats;
}
