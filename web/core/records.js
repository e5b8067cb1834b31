// Records: congregants, entries and the document, frozen, and their repair.

import { okDate, today } from './dates.js';
import { NAME_ORDERS, guessOrder } from './names.js';
import { bool, int, num, r2 } from './numbers.js';
import { HD_MODES, KINDS, MAX_MEMBERS, MAX_YZ, METHODS, MSG, TRIBES, YMSG, own } from './tables.js';
import { byId, clean, str, uid } from './text.js';
import { ADAR_MODES, yzRec } from './yahrzeit.js';

// Records are frozen: a change to one is a new record in its place. What is kept from one call
// to the next (the figures, the saved text) is then known to be current by comparing records,
// never their fields; a record's values are all plain numbers, texts and booleans.
export function member(x) {
  return Object.freeze(memberFields(x));
}

export function entry(x) {
  return Object.freeze(entryFields(x));
}

function memberFields(x) {
  x = x || {};
  return {
    id: str(x.id, 30) || uid(),
    name: clean(x.name, 60) || 'מתפלל',
    phone: clean(x.phone, 30),
    addr: clean(x.addr, 120),
    seat: clean(x.seat, 20),
    tribe: own(TRIBES, x.tribe) ? x.tribe : '',
    dues: int(x.dues, 0, 1000000, 0),
    note: str(x.note, 1000),
    arch: bool(x.arch, false),
    added: okDate(x.added) ? x.added : today(),
    remind: okDate(x.remind) ? x.remind : '', // the day of the last WhatsApp reminder
  };
}

function entryFields(x) {
  x = x || {};
  return {
    id: str(x.id, 30) || uid(),
    member: str(x.member, 30),
    date: okDate(x.date) ? x.date : today(),
    kind: own(KINDS, x.kind) ? x.kind : 'neder',
    amt: r2(num(x.amt, -100000000, 100000000, 0)),
    note: clean(x.note, 160),
    method: own(METHODS, x.method) ? x.method : '',
    rec: int(x.rec, 0, 10000000, 0),
    tag: str(x.tag, 20),
  };
}

export function blank() {
  return {
    members: [],
    entries: [],
    cur: '',
    settings: {
      name: '',
      phone: '',
      addr: '',
      dues: 0,
      rec: 1,
      occ: '',
      msg: MSG,
      occd: '',
      il: true,
      hd: 'both',
      hy: false,
      ymsg: YMSG,
      nameOrder: 'first',
      adar: 'a1',
      start: '',
    },
    yz: [],
  };
}

// The same texts, as the engine's interned strings (an object's keys are interned), and each
// entry's member the very string of its congregant's id. Measured: the Map lookups of every
// redraw run two to three times faster than with the copies that JSON.parse makes, which the
// engine also turns into slow forwarding strings once they serve as keys of the figures.
function interned(members) {
  const keys = Object.create(null);
  for (const c of members) keys[c.id] = 0;
  const ids = new Map();
  for (const k of Object.keys(keys)) ids.set(k, k);
  for (const c of members) c.id = ids.get(c.id);
  return ids;
}

export function normalize(x) {
  const d = blank();
  if (!x || typeof x !== 'object') return d;
  const ms = x.members;
  if (Array.isArray(ms)) {
    const n = Math.min(ms.length, MAX_MEMBERS);
    for (let i = 0; i < n; i++) d.members.push(memberFields(ms[i]));
  }
  const ids = interned(d.members);
  for (const c of d.members) Object.freeze(c);
  const es = x.entries;
  let top = 0;
  if (Array.isArray(es)) {
    // Every stored entry is read, however many: the window adds none past MAX_ENTRIES, and a
    // ledger that has more (an older version wrote them) must not lose its oldest.
    for (let i = 0; i < es.length; i++) {
      const e = entryFields(es[i]);
      e.member = ids.get(e.member) || e.member;
      if (e.rec > top) top = e.rec;
      d.entries.push(Object.freeze(e));
    }
  }
  const open = typeof x.cur === 'string' ? byId(d.members, x.cur) : null;
  d.cur = open ? open.id : '';
  const s = x.settings || {};
  const t = d.settings;
  t.name = clean(s.name, 80);
  t.phone = clean(s.phone, 30);
  t.addr = clean(s.addr, 120);
  t.dues = int(s.dues, 0, 1000000, 0);
  t.rec = int(s.rec, 1, 10000000, 1);
  t.occ = clean(s.occ, 80);
  t.msg = str(s.msg, 600) || MSG;
  t.occd = t.occ && okDate(s.occd) ? s.occd : '';
  t.il = bool(s.il, true);
  t.hd = HD_MODES.indexOf(s.hd) >= 0 ? s.hd : 'both';
  t.hy = bool(s.hy, false);
  t.ymsg = str(s.ymsg, 600) || YMSG;
  t.nameOrder = NAME_ORDERS.indexOf(s.nameOrder) >= 0 ? s.nameOrder : guessOrder(d.members);
  t.adar = ADAR_MODES.indexOf(s.adar) >= 0 ? s.adar : 'a1';
  t.start = okDate(s.start) ? s.start : ''; // the day after the last year closed (closeYear)
  if (Array.isArray(x.yz)) {
    const n = Math.min(x.yz.length, MAX_YZ);
    for (let i = 0; i < n; i++) d.yz.push(yzRec(x.yz[i], ids));
  }
  // A receipt number once given is never given again.
  if (t.rec <= top) t.rec = top + 1;
  return d;
}
