// The ledger the page benchmarks time: the largest the limits allow, 20,000 congregants and
// 300,000 entries of every kind over three years up to today, oldest first as the window appends
// them. A fixed sequence (mulberry32), so every run measures the same ledger. The first two
// congregants by name are "אאא 0" and "אאא 1", both active; the first holds every 300th entry, so
// that its card has more than 1,000 of them. Short ids and a note on one entry in six keep the
// saved document (41 MB) within what the host accepts in one request (40 MiB). maximal(n) makes a
// smaller ledger of the same shape: n entries, a congregant for every 15 unless told how many.
// A ledger at the limit takes no new entry: ROOM is what the benchmarks that record leave free.
'use strict';

const MEMBER_LIMIT = 20000;
const ENTRY_LIMIT = 300000;
const LONG_EVERY = 300;

const FIRST = ['משה', 'אברהם', 'יצחק', 'יעקב', 'דוד', 'שלמה', 'יוסף', 'בנימין', 'אהרן', 'חיים', 'מנחם', 'נתן'];
const LAST = ['כהן', 'לוי', 'מזרחי', 'פרידמן', 'אברהמי', 'כץ', 'רוזן', 'שפירא', 'סגל', 'ברגר', 'ישראלי'];
const NOTES = ['עלייה לתורה, שבת פרשת נח', 'שלישי', 'מפטיר', 'תרומה לבניין בית הכנסת', 'הדלקת נרות',
  'קידוש לכבוד בר המצווה'];
const KINDS = ['neder', 'neder', 'neder', 'pay', 'pay', 'pay', 'dues', 'charge', 'adj'];
const METHODS = ['cash', 'check', 'transfer', 'card', 'app', 'other'];

function dayKey(d) {
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
}

function maximal(ENTRIES = ENTRY_LIMIT, MEMBERS = Math.min(MEMBER_LIMIT, Math.max(2, Math.floor(ENTRIES / 15)))) {
  let seed = 12345;
  const rand = (n) => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return Math.floor((((t ^ (t >>> 14)) >>> 0) / 4294967296) * n);
  };
  const members = [];
  for (let i = 0; i < MEMBERS; i++) {
    members.push({
      id: 'm' + i.toString(36),
      name: i < 2 ? 'אאא ' + i : FIRST[rand(FIRST.length)] + ' ' + LAST[rand(LAST.length)],
      phone: '05' + rand(10) + '-' + (1000000 + rand(9000000)),
      addr: 'רחוב הרצל ' + (1 + rand(200)) + ', ירושלים',
      seat: String.fromCharCode(0x05d0 + rand(22)) + (1 + rand(300)),
      tribe: ['', 'kohen', 'levi', 'yisrael'][rand(4)],
      dues: rand(3) ? 50 + 10 * rand(10) : 0,
      note: rand(10) ? '' : 'מגיע בימי שני וחמישי',
      arch: i >= 2 && rand(20) === 0,
      added: '2022-01-01',
    });
  }
  const now = new Date();
  const days = 3 * 365;
  const entries = [];
  let rec = 1;
  for (let i = 0; i < ENTRIES; i++) {
    const when = new Date(now.getFullYear(), now.getMonth(), now.getDate() - days + Math.floor((i * days) / ENTRIES), 12);
    const kind = KINDS[rand(KINDS.length)];
    const date = dayKey(when);
    entries.push({
      id: 'e' + i.toString(36),
      member: members[i % LONG_EVERY === 0 ? 0 : rand(MEMBERS)].id,
      date,
      kind,
      amt: kind === 'adj' ? rand(2001) / 10 - 100 : (1 + rand(50000)) / 100,
      note: kind === 'dues' || rand(6) ? '' : NOTES[rand(NOTES.length)],
      method: kind === 'pay' ? METHODS[rand(METHODS.length)] : '',
      rec: kind === 'pay' ? rec++ : 0,
      tag: kind === 'dues' ? date.slice(0, 7) : '',
    });
  }
  const settings = { name: 'בית הכנסת אוהל משה', phone: '02-0000000', addr: 'רחוב הדוגמה 5', dues: 50, rec, occ: '', msg: '' };
  return { members, entries, cur: members[1].id, settings };
}

const ROOM = 100;

// The same ledger with households on a quarter of its congregants (a spouse and two children,
// Hebrew names and birth dates), a yahrzeit for one congregant in five, and the honours of the
// pledges that name one; a sequence of its own, so that maximal() stays as it is.
function withHouseholds(doc) {
  let seed = 777;
  const rand = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const day = (y0, span) => y0 + rand(span) + '-' + String(1 + rand(12)).padStart(2, '0') + '-' + String(1 + rand(28)).padStart(2, '0');
  const members = doc.members.map((m, i) => {
    if (i % 4) return m;
    return {
      ...m,
      sex: 'm',
      heb: 'משה בן אברהם',
      born: day(1950, 50),
      house: [
        { id: 'w' + i, role: 'spouse', first: 'שרה', heb: 'שרה בת רבקה', sex: 'f', born: day(1950, 50) },
        { id: 'a' + i, role: 'child', first: 'יוסף', heb: 'יוסף בן משה', sex: 'm', born: day(2005, 20) },
        { id: 'b' + i, role: 'child', first: 'דינה', heb: 'דינה בת משה', sex: 'f', born: day(2005, 20) },
      ],
    };
  });
  const yz = doc.members
    .filter((m, i) => i % 5 === 0)
    .map((m, i) => ({ id: 'y' + i, member: m.id, name: 'אברהם', of: 'בן', parent: 'יצחק', hy: 5700 + rand(80), hm: 1 + rand(13), hd: 1 + rand(29) }));
  const entries = doc.entries.map((e) =>
    e.note === 'שלישי' || e.note === 'מפטיר' ? { ...e, honour: e.note } : e);
  return { ...doc, members, entries, yz };
}

module.exports = { maximal, withHouseholds, ROOM, ENTRY_LIMIT, MEMBER_LIMIT };
