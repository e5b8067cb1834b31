// Speed of the ledger core on the largest ledger the limits allow: 20,000 congregants and 300,000
// entries of every kind over three years up to today. JSON.parse of the same text is the baseline,
// measured in the same run. Goals: normalize within 1.5x JSON.parse; a redraw (info, totals and
// months(D, 12), which the window runs on every change) within 100 ms.
//
// Run by hand: node bench/core_bench.js
'use strict';
const path = require('node:path');
const Core = require(path.join(__dirname, '../web/core.js'));

const MEMBERS = 20000;
const ENTRIES = 300000;
const RUNS = 15;

// A fixed sequence (mulberry32), so every run measures the same ledger.
let seed = 12345;
function rand(n) {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return Math.floor((((t ^ (t >>> 14)) >>> 0) / 4294967296) * n);
}

const FIRST = ['משה', 'אברהם', 'יצחק', 'יעקב', 'דוד', 'שלמה', 'יוסף', 'בנימין', 'אהרן', 'חיים', 'מנחם', 'נתן'];
const LAST = ['כהן', 'לוי', 'מזרחי', 'פרידמן', 'אברהמי', 'כץ', 'רוזן', 'שפירא', 'סגל', 'ברגר', 'ישראלי'];
const NOTES = ['עלייה לתורה, שבת פרשת נח', 'שלישי', 'מפטיר', 'תרומה לבניין בית הכנסת', 'הדלקת נרות',
  'קידוש לכבוד בר המצווה', ''];
const KINDS = ['neder', 'neder', 'neder', 'pay', 'pay', 'pay', 'dues', 'charge', 'adj'];
const METHODS = ['cash', 'check', 'transfer', 'card', 'app', 'other'];

function dayKey(d) {
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
}

function ledgerText() {
  const members = [];
  for (let i = 0; i < MEMBERS; i++) {
    members.push({
      id: 'm' + i.toString(36) + 'x' + rand(1e6).toString(36),
      name: FIRST[rand(FIRST.length)] + ' ' + LAST[rand(LAST.length)],
      phone: '05' + rand(10) + '-' + (1000000 + rand(9000000)),
      addr: 'רחוב הרצל ' + (1 + rand(200)) + ', ירושלים',
      seat: String.fromCharCode(0x05d0 + rand(22)) + (1 + rand(300)),
      tribe: ['', 'kohen', 'levi', 'yisrael'][rand(4)],
      dues: rand(3) ? 50 + 10 * rand(10) : 0,
      note: rand(10) ? '' : 'מגיע בימי שני וחמישי',
      arch: rand(20) === 0,
      added: '2022-01-01',
    });
  }
  const now = new Date();
  const days = 3 * 365;
  const entries = [];
  let rec = 1;
  for (let i = 0; i < ENTRIES; i++) {
    // Oldest first, as the window appends them, up to today.
    const when = new Date(now.getFullYear(), now.getMonth(), now.getDate() - days + Math.floor((i * days) / ENTRIES), 12);
    const kind = KINDS[rand(KINDS.length)];
    const date = dayKey(when);
    entries.push({
      id: 'e' + i.toString(36) + 'y' + rand(1e6).toString(36),
      member: members[rand(MEMBERS)].id,
      date,
      kind,
      amt: kind === 'adj' ? rand(2001) / 10 - 100 : (1 + rand(50000)) / 100,
      note: kind === 'dues' ? 'דמי חבר' : NOTES[rand(NOTES.length)],
      method: kind === 'pay' ? METHODS[rand(METHODS.length)] : '',
      rec: kind === 'pay' ? rec++ : 0,
      tag: kind === 'dues' ? date.slice(0, 7) : '',
    });
  }
  const settings = { name: 'בית הכנסת אוהל משה', phone: '02-0000000', addr: 'רחוב הדוגמה 5', dues: 50, rec, occ: '', msg: '' };
  return JSON.stringify({ members, entries, cur: members[0].id, settings });
}

// Median and fastest of RUNS timings in milliseconds, after one run to warm up.
function time(fn) {
  fn();
  const ms = [];
  for (let i = 0; i < RUNS; i++) {
    const t = process.hrtime.bigint();
    fn();
    ms.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  ms.sort((a, b) => a - b);
  return { med: ms[ms.length >> 1], min: ms[0] };
}

const text = ledgerText();
let sink = 0;

// The window's load: the document normalised once, the parsed text let go. Redraws are timed
// first, in the heap the window has then.
const D = Core.normalize(JSON.parse(text));
const info = time(() => { sink += Object.keys(Core.info(D)).length; });
const totals = time(() => { sink += Core.totals(D).n; });
const months = time(() => { sink += Core.months(D, 12).length; });
const redraw = time(() => {
  sink += Object.keys(Core.info(D)).length + Core.totals(D).n + Core.months(D, 12).length;
});

const parse = time(() => { sink += JSON.parse(text).entries.length; });
const parsed = JSON.parse(text);
const normalize = time(() => { sink += Core.normalize(parsed).entries.length; });
const load = time(() => { sink += Core.normalize(JSON.parse(text)).entries.length; });
const kit = time(() => { sink += Core.kitParts({ data: parsed }).body.length; });

const t = Core.totals(D);
console.log('ledger: %d congregants, %d entries, %s MB of JSON; %d owe %s',
  D.members.length, D.entries.length, (text.length / 1e6).toFixed(1), t.n, Core.money(t.owe));
console.log('node %s, %d runs each (median, fastest)\n', process.version, RUNS);
const row = (what, r, note) =>
  console.log('%s %s ms %s ms  %s', what.padEnd(34), r.med.toFixed(1).padStart(8), r.min.toFixed(1).padStart(8), note || '');
const x = (r) => (r.med / parse.med).toFixed(2) + 'x JSON.parse';
row('JSON.parse (baseline)', parse);
row('normalize', normalize, x(normalize) + '  goal 1.5x');
row('JSON.parse + normalize', load, x(load));
row('info', info);
row('totals', totals);
row('months(D, 12)', months);
row('redraw: info + totals + months', redraw, x(redraw) + '  goal 100 ms');
row('kitParts, the list of balances due', kit, x(kit));
if (sink === 0.5) console.log('');
