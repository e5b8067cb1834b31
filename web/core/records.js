// Records: congregants, entries and the document, frozen, and their repair.

import { okDate, today } from './dates.js';
import { NAME_ORDERS, guessOrder } from './names.js';
import { bool, int, num, r2 } from './numbers.js';
import {
  HD_MODES,
  KINDS,
  MAX_MEMBERS,
  MAX_YZ,
  METHODS,
  MMSG,
  MSG,
  REP_STATES,
  TRIBES,
  YMSG,
  own,
} from './tables.js';
import { byId, clean, str, uid } from './text.js';
import { CALL_BY, GMSG, bornPair, houseList } from './household.js';
import { ownHonours } from './honours.js';
import { repairFunds } from './funds.js';
import { repairSeats } from './seats.js';
import { ADAR_MODES, yzRec } from './yahrzeit.js';

// Records are frozen: a change to one is a new record in its place. What is kept from one call
// to the next (the figures, the saved text) is then known to be current by comparing records,
// never their fields; a record's values are all plain numbers, texts and booleans, but for a
// congregant's household, a frozen list of frozen records.
export function member(x) {
  return Object.freeze(memberFields(x));
}

export function entry(x) {
  return Object.freeze(entryFields(x));
}

function memberFields(x) {
  x = x || {};
  const r = {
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
  // The household's fields are kept only when given: empty on most of 20,000 congregants, they
  // would take a megabyte of the saved text for nothing.
  const heb = clean(x.heb, 60); // the Hebrew name he is called up by
  if (heb) r.heb = heb;
  if (x.sex === 'm' || x.sex === 'f') r.sex = x.sex;
  const b = bornPair(x.born, x.bornH);
  if (b.born) ((r.born = b.born), (r.bornH = b.bornH));
  const house = houseList(x.house);
  if (house.length) r.house = house;
  return donorFields(x, r);
}

// A donor's details, kept only when given: most congregants never have them, and a ledger of
// thousands carries no empty fields for them.
export function donorFields(x, m) {
  const id = typeof x.idNum === 'string' ? x.idNum.replace(/\D/g, '').slice(0, 9) : '';
  if (id) m.idNum = id; // as typed; the card lets only a valid one in
  const email = clean(x.email, 120);
  if (email) m.email = email;
  // Consent to receipts sent as computerised documents, and the day it was recorded.
  if (x.consent === true) {
    m.consent = true;
    m.consentOn = okDate(x.consentOn) ? x.consentOn : '';
  }
  return m;
}

// A payment's donation receipt (don, drec, cancels, rep, repNo, by: the member of the household
// who gave it) and a cheque's number and bank, kept only on the entries that have them.
function giftFields(x, e) {
  const drec = int(x.drec, 0, 100000000, 0);
  if (x.don === true || drec) {
    e.don = true;
    e.drec = drec;
    const cancels = int(x.cancels, 0, 100000000, 0);
    if (cancels) e.cancels = cancels;
    e.rep = REP_STATES.indexOf(x.rep) >= 0 ? x.rep : '';
    e.repNo = clean(x.repNo, 40);
    if (e.repNo && !e.rep) e.rep = 'done';
    const by = str(x.by, 30);
    if (by) e.by = by;
  }
  const chk = clean(x.chk, 20);
  if (chk) e.chk = chk;
  const bank = clean(x.bank, 40);
  if (bank) e.bank = bank;
  return e;
}

function entryFields(x) {
  x = x || {};
  const e = {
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
  // The honour of a pledge, or of an aliyah given without one (amt 0), kept only when there is one.
  const honour = clean(x.honour, 40);
  if (honour) e.honour = honour;
  // The fund, by its id in settings.funds (or its name), kept only when there is one: most entries
  // are of the general fund, and 300,000 empty ones would only lengthen the saved text.
  const fund = str(x.fund, 40);
  if (fund) e.fund = fund;
  return giftFields(x, e);
}

// The institution that gives donation receipts: its registered name, registration number (ע״ר),
// address and phone, its approval for donations and the approval's validity, the signatory, and
// the file name of the signature's picture that the host keeps in the data folder.
export function institution(x) {
  x = x && typeof x === 'object' ? x : {};
  return {
    name: clean(x.name, 80),
    reg: clean(x.reg, 20),
    addr: clean(x.addr, 120),
    phone: clean(x.phone, 30),
    approval: clean(x.approval, 30),
    from: okDate(x.from) ? x.from : '',
    to: okDate(x.to) ? x.to : '',
    signer: clean(x.signer, 60),
    sig: /^signature\.(png|jpg)$/.test(x.sig) ? x.sig : '',
  };
}

// Receipt series. Computers that keep one ledger each give receipts from a series of their own, so
// that no number is ever given twice: the computer in slot s gives s * SLOT + 1 up to
// (s + 1) * SLOT - 1, counting with the settings field recField(s) ("rec" for the first, so a
// ledger of one computer is what it always was), and shows a number of another series with its
// letter: 1000007 as "ב-7".
export const SLOT = 1000000;
export const SLOTS = 10;
const SLOT_MARKS = ['', 'ב', 'ג', 'ד', 'ה', 'ו', 'ז', 'ח', 'ט', 'י'];

export function recField(slot) {
  return slot > 0 ? 'rec' + slot : 'rec';
}

// The counter of slot's series of donation receipts, numbered as the payment confirmations are.
export function drecField(slot) {
  return slot > 0 ? 'drec' + slot : 'drec';
}

// The next receipt number of slot's series, taken: the settings' counter moves past it.
export function takeRec(settings, slot) {
  const s = slot > 0 && slot < SLOTS ? slot : 0;
  const f = recField(s);
  const n = Math.max(int(settings[f], 0, 10000000, 0), s * SLOT + 1);
  settings[f] = n + 1;
  return n;
}

// The series a receipt number is of; numbers past every series (older ledgers may hold them) are
// the first computer's.
export function recSeries(n) {
  const s = Math.floor(n / SLOT);
  return s < SLOTS ? s : 0;
}

// A receipt number as people read it.
export function recText(n) {
  const s = recSeries(n);
  return s > 0 ? SLOT_MARKS[s] + '-' + (n - s * SLOT) : String(n);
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
      callBy: 'father',
      honours: [],
      ahead: 14,
      gmsg: GMSG,
      funds: repairFunds(),
      inst: institution(null),
      donDefault: false,
      drec: 1,
      mmsg: MMSG,
    },
    yz: [],
    seats: [],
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
  const steps = normalizing(x, Infinity);
  let r = steps.next();
  while (!r.done) r = steps.next();
  return r.value;
}

// normalize in steps: it pauses after each `slice` entries it made (those taken as they were
// count for little), so that a large ledger is made in tasks the page answers between; the
// last step returns the document.
export function* normalizing(x, slice) {
  const d = blank();
  if (!x || typeof x !== 'object') return d;
  const ms = x.members;
  if (Array.isArray(ms)) {
    const n = Math.min(ms.length, MAX_MEMBERS);
    for (let i = 0; i < n; i++) d.members.push(memberFields(ms[i]));
  }
  const ids = interned(d.members);
  d.seats = repairSeats(x.seats, d.members, ids, (c, t) => ((c.seat = t), c));
  for (const c of d.members) Object.freeze(c);
  const es = x.entries;
  const tops = new Array(SLOTS).fill(0); // the highest receipt number of each series
  const dtops = new Array(SLOTS).fill(0); // the highest donation receipt number of each series
  if (Array.isArray(es)) {
    // Every stored entry is read, however many: the window adds none past MAX_ENTRIES, and a
    // ledger that has more (an older version wrote them) must not lose its oldest.
    let made = 0;
    for (let i = 0; i < es.length; i++) {
      const r = es[i];
      // An entry made here is frozen, and taken as it is: a ledger normalized ahead of time
      // costs little the second time.
      const e = r !== null && typeof r === 'object' && Object.isFrozen(r) ? r : entryFields(r);
      if (e !== r) {
        e.member = ids.get(e.member) || e.member;
        if (++made === slice) {
          made = 0;
          yield;
        }
      }
      const slot = recSeries(e.rec);
      if (e.rec > tops[slot]) tops[slot] = e.rec;
      if (e.drec) {
        const ds = recSeries(e.drec);
        if (e.drec > dtops[ds]) dtops[ds] = e.drec;
      }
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
  t.callBy = CALL_BY.indexOf(s.callBy) >= 0 ? s.callBy : 'father';
  t.honours = ownHonours(s.honours);
  t.ahead = int(s.ahead, 1, 120, 14); // days ahead of the family dates list
  t.gmsg = str(s.gmsg, 600) || GMSG;
  t.mmsg = str(s.mmsg, 1000).trim() ? str(s.mmsg, 1000) : MMSG;
  t.funds = repairFunds(s.funds);
  t.inst = institution(s.inst);
  t.donDefault = bool(s.donDefault, false); // payments are donations unless marked otherwise
  t.drec = int(s.drec, 1, 100000000, 1); // the next donation receipt's number
  if (Array.isArray(x.yz)) {
    const n = Math.min(x.yz.length, MAX_YZ);
    for (let i = 0; i < n; i++) d.yz.push(yzRec(x.yz[i], ids));
  }
  // A receipt number once given is never given again; each series counts past its own only.
  if (t.rec <= tops[0]) t.rec = tops[0] + 1;
  for (let slot = 1; slot < SLOTS; slot++) {
    const f = recField(slot);
    if (s[f] === undefined && !tops[slot]) continue;
    const next = Math.max(int(s[f], 0, 10000000, 0), slot * SLOT + 1, tops[slot] + 1);
    t[f] = Math.min(next, (slot + 1) * SLOT - 1);
  }
  if (t.drec <= dtops[0]) t.drec = dtops[0] + 1;
  for (let slot = 1; slot < SLOTS; slot++) {
    const f = drecField(slot);
    if (s[f] === undefined && !dtops[slot]) continue;
    const next = Math.max(int(s[f], 0, 10000000, 0), slot * SLOT + 1, dtops[slot] + 1);
    t[f] = Math.min(next, (slot + 1) * SLOT - 1);
  }
  return d;
}
