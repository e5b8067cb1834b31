// Donation receipts: the donor's ID number, the amount in words, the receipts' own series, their
// cancellation, the list of receipts to report to the Tax Authority and the numbers it gives back,
// and a donor's year of donations.

import { fileDate, today } from './dates.js';
import { fundName } from './funds.js';
import { surnameFirst } from './names.js';
import { r2 } from './numbers.js';
import { SLOT, SLOTS, drecField, recSeries, recText } from './records.js';
import { METHODS, REP_STATES, own } from './tables.js';
import { byId, byName, clean, str, text } from './text.js';

// The ID number (ת״ז)

// Digits as typed: spaces, dashes and direction marks between them go.
export function idDigits(v) {
  return text(v == null ? '' : v).replace(/[\s\-\u200E\u200F\u202A-\u202E\u2066-\u2069]/g, '');
}

// The check digit of an Israeli ID number: padded to nine digits with zeros in front, the digits
// times 1, 2, 1, 2, ..., each product's digits added up, the sum a multiple of ten.
export function idValid(v) {
  const s = idDigits(v);
  if (!/^\d{1,9}$/.test(s) || /^0+$/.test(s)) return false;
  const p = s.padStart(9, '0');
  let sum = 0;
  for (let i = 0; i < 9; i++) {
    const n = +p[i] * ((i % 2) + 1);
    sum += n > 9 ? n - 9 : n;
  }
  return sum % 10 === 0;
}

// { id, why }: the number as stored (nine digits, or '' for none), or why it cannot be.
export function readId(v) {
  const s = idDigits(v);
  if (!s) return { id: '', why: '' };
  if (!/^\d+$/.test(s)) return { id: '', why: 'מספר תעודת זהות כותבים בספרות בלבד' };
  if (s.length > 9) return { id: '', why: 'במספר תעודת זהות יש עד 9 ספרות' };
  if (!idValid(s))
    return { id: '', why: 'מספר תעודת הזהות שגוי: ספרת הביקורת לא מתאימה. בדקו את המספר' };
  return { id: s.padStart(9, '0'), why: '' };
}

// The amount in words

const ONES_M = ['', 'אחד', 'שניים', 'שלושה', 'ארבעה', 'חמישה', 'שישה', 'שבעה', 'שמונה', 'תשעה'];
const ONES_F = ['', 'אחת', 'שתיים', 'שלוש', 'ארבע', 'חמש', 'שש', 'שבע', 'שמונה', 'תשע'];
const TEENS_M = [
  'עשרה',
  'אחד עשר',
  'שנים עשר',
  'שלושה עשר',
  'ארבעה עשר',
  'חמישה עשר',
  'שישה עשר',
  'שבעה עשר',
  'שמונה עשר',
  'תשעה עשר',
];
const TEENS_F = [
  'עשר',
  'אחת עשרה',
  'שתים עשרה',
  'שלוש עשרה',
  'ארבע עשרה',
  'חמש עשרה',
  'שש עשרה',
  'שבע עשרה',
  'שמונה עשרה',
  'תשע עשרה',
];
const TENS = ['', '', 'עשרים', 'שלושים', 'ארבעים', 'חמישים', 'שישים', 'שבעים', 'שמונים', 'תשעים'];
const HUNDREDS = [
  '',
  'מאה',
  'מאתיים',
  'שלוש מאות',
  'ארבע מאות',
  'חמש מאות',
  'שש מאות',
  'שבע מאות',
  'שמונה מאות',
  'תשע מאות',
];
// Three to ten thousand are counted in the construct form: שלושת אלפים.
const THOUSANDS = [
  '',
  'אלף',
  'אלפיים',
  'שלושת אלפים',
  'ארבעת אלפים',
  'חמשת אלפים',
  'ששת אלפים',
  'שבעת אלפים',
  'שמונת אלפים',
  'תשעת אלפים',
  'עשרת אלפים',
];

// The words of 1..999, each a part of its own (the "and" goes before the last part of the whole).
function below1000(n, fem) {
  const parts = [];
  const h = Math.floor(n / 100);
  const t = n % 100;
  if (h) parts.push(HUNDREDS[h]);
  if (t >= 10 && t < 20) parts.push((fem ? TEENS_F : TEENS_M)[t - 10]);
  else {
    if (t >= 20) parts.push(TENS[Math.floor(t / 10)]);
    if (t % 10) parts.push((fem ? ONES_F : ONES_M)[t % 10]);
  }
  return parts;
}

function joined(parts) {
  if (parts.length < 2) return parts.join('');
  return parts.slice(0, -1).join(' ') + ' ו' + parts[parts.length - 1];
}

// A whole number from 0 to 999,999,999 in words, counting a masculine noun, or a feminine one.
export function numberWords(n, fem) {
  n = Math.floor(Math.abs(n));
  if (!n) return 'אפס';
  const parts = [];
  const m = Math.floor(n / 1e6);
  const k = Math.floor(n / 1000) % 1000;
  const rest = n % 1000;
  if (m) parts.push(m === 1 ? 'מיליון' : m === 2 ? 'שני מיליון' : joined(below1000(m)) + ' מיליון');
  if (k) parts.push(k <= 10 ? THOUSANDS[k] : joined(below1000(k)) + ' אלף');
  return joined(parts.concat(below1000(rest, fem)));
}

// An amount in shekels and agorot as written on a receipt: "מאה ועשרים שקלים חדשים וחמישים אגורות".
export function amountWords(amt) {
  const v = Math.abs(r2(amt));
  const ils = Math.floor(v);
  const ag = Math.round((v - ils) * 100);
  const out = [];
  if (ils === 1) out.push('שקל חדש אחד');
  else if (ils === 2) out.push('שני שקלים חדשים');
  else if (ils || !ag) out.push(numberWords(ils) + ' שקלים חדשים');
  if (ag) {
    const a = ag === 1 ? 'אגורה אחת' : ag === 2 ? 'שתי אגורות' : numberWords(ag, true) + ' אגורות';
    out.push(out.length ? 'ו' + a : a);
  }
  return (r2(amt) < 0 ? 'מינוס ' : '') + out.join(' ');
}

// The receipts' series

// A donation receipt is a payment marked as a donation (don) with its number (drec) in a series of
// its own. A receipt once given is never changed or deleted: a mistake is undone by a
// cancellation receipt, a payment of the opposite amount with a number of the same series that
// names the receipt it cancels (cancels), and a new receipt when one is due.
export { REP_STATES };
export const REP_NAMES = { '': 'לא דווחה', sent: 'נשלחה לדיווח', done: 'דווחה' };

export function isReceipt(e) {
  return !!(e && e.drec > 0);
}

// The next number of slot's series (0 on a computer that keeps the ledger alone; each of the
// computers that sync one ledger gives numbers of a series of its own, as it does the payment
// confirmations): a number once given, even to a receipt of a year closed since, is never given
// again (the counter in the settings keeps it).
export function nextDrec(d, slot) {
  const s = slot > 0 && slot < SLOTS ? slot : 0;
  let top = 0;
  for (const e of d.entries) if (e.drec > top && recSeries(e.drec) === s) top = e.drec;
  const n = Math.max(d.settings[drecField(s)] || 0, s * SLOT + 1);
  return n > top ? n : top + 1;
}

// The entry fields a payment given a receipt gets, with the counter after it.
export function giveReceipt(d, fields, slot) {
  const n = nextDrec(d, slot);
  d.settings[drecField(recSeries(n))] = n + 1;
  return Object.assign({}, fields, { don: true, drec: n, rep: '', repNo: '' });
}

// A receipt's number as people read it: 7, or ב-7 of the second computer's series.
export const drecText = recText;

// A receipt's number as written in a file or typed: digits, or a series' letter and its digits.
const MARKED = /^([\u05D1-\u05D9])-?(\d+)$/;
export function drecOf(v) {
  const t = idDigits(v).replace(/^'/, '');
  if (/^\d+$/.test(t)) return parseInt(t, 10);
  const m = MARKED.exec(t);
  if (!m) return 0;
  const s = 'בגדהוזחטי'.indexOf(m[1]) + 1;
  return s * SLOT + parseInt(m[2], 10);
}

// The receipt that cancels receipt number n, if any.
export function cancelOf(d, n) {
  if (!(n > 0)) return null;
  for (const e of d.entries) if (e.cancels === n) return e;
  return null;
}

export function receiptNo(d, n) {
  if (!(n > 0)) return null;
  for (const e of d.entries) if (e.drec === n) return e;
  return null;
}

// Why receipt e cannot be cancelled, or ''.
export function whyNoCancel(d, e) {
  if (!isReceipt(e)) return 'זו אינה קבלה על תרומה';
  if (e.cancels) return 'זו קבלת ביטול: אותה לא מבטלים';
  if (cancelOf(d, e.drec)) return 'הקבלה הזאת כבר בוטלה';
  return '';
}

// The fields of the cancellation of receipt e, given on day `date` (today by default): the same
// donor, method and fund, the opposite amount, so that the balance is as before the payment.
export function cancelFields(d, e, date, slot) {
  const f = {
    member: e.member,
    date: date || today(),
    kind: 'pay',
    amt: -e.amt,
    method: e.method,
    note: 'ביטול קבלה מס\u05F3 ' + drecText(e.drec),
    cancels: e.drec,
  };
  for (const k of ['by', 'fund', 'chk', 'bank']) if (e[k]) f[k] = e[k];
  return giveReceipt(d, f, slot);
}

// The fields that may change on a receipt once given: only its reporting.
const REPORTING = ['rep', 'repNo'];

// Why entry `next` (null: none) cannot stand in place of `was`, or '' when it may: a receipt keeps
// every field but its reporting.
export function whyNoChange(was, next) {
  if (!isReceipt(was)) return '';
  if (!next) return 'קבלה על תרומה לא מוחקים. טעות מתקנים בקבלת ביטול, ואז קבלה חדשה אם צריך';
  const keys = new Set(Object.keys(was).concat(Object.keys(next)));
  for (const k of keys)
    if (REPORTING.indexOf(k) < 0 && (was[k] ?? '') !== (next[k] ?? ''))
      return 'קבלה על תרומה לא משנים. טעות מתקנים בקבלת ביטול, ואז קבלה חדשה אם צריך';
  return '';
}

// The donor of receipt e: the congregant, or the member of his household named by e.by, called
// by his first name and the congregant's surname.
export function donorOf(d, e) {
  const c = byId(d.members, e.member);
  if (!c) return { name: '', idNum: '', c: null, h: null };
  const h = e.by && Array.isArray(c.house) ? byId(c.house, e.by) : null;
  if (h && h.first) {
    const order = d.settings.nameOrder;
    const words = surnameFirst(c.name, order).split(' ');
    const sur = words.length > 1 ? words[0] : '';
    const name = !sur ? h.first : order === 'last' ? sur + ' ' + h.first : h.first + ' ' + sur;
    return { name, idNum: h.idNum || '', c, h };
  }
  return { name: c.name, idNum: c.idNum || '', c, h: null };
}

// What receipt e was for: the name of its fund, when it names one.
export function purposeOf(d, e) {
  return e.fund ? fundName(d, e.fund) : '';
}

export function methodOf(e) {
  const m = own(METHODS, e.method) && e.method ? METHODS[e.method] : '';
  const more = [];
  if (e.chk) more.push('מס\u05F3 ' + e.chk);
  if (e.bank) more.push('בנק ' + e.bank);
  return m + (more.length ? ' ' + more.join(', ') : '');
}

// Reporting

// A donor without an ID number is reported as anonymous, which the digital donations system
// allows only up to a yearly sum per donor: past it the donor must be named by his number for the
// credit. The sum as this ledger takes it (₪, per donor, per civil year, cancellations netted);
// the list warns beyond it.
export const ANON_LIMIT = 200;

function year(e) {
  return e.date.slice(0, 4);
}

// The receipts of d as the reporting list shows them, by number: { e, name, idNum, fund, method,
// state, warn }, warn a text when the donor has no valid ID number, beyond ANON_LIMIT in the year.
export function reportList(d) {
  const list = d.entries.filter(isReceipt).sort((a, b) => a.drec - b.drec);
  const anon = new Map();
  const rows = list.map((e) => {
    const who = donorOf(d, e);
    const ok = idValid(who.idNum);
    if (!ok) {
      const k = e.member + '\u0000' + (e.by || '') + '\u0000' + year(e);
      anon.set(k, r2((anon.get(k) || 0) + e.amt));
    }
    return {
      e,
      name: who.name,
      idNum: ok ? who.idNum : '',
      fund: purposeOf(d, e),
      method: methodOf(e),
      state: REP_STATES.indexOf(e.rep) >= 0 ? e.rep : '',
      warn: '',
    };
  });
  for (const r of rows) {
    if (r.idNum) continue;
    const sum = anon.get(r.e.member + '\u0000' + (r.e.by || '') + '\u0000' + year(r.e));
    r.warn =
      sum > ANON_LIMIT
        ? 'אין מספר תעודת זהות, והתרומות בשנת ' +
          year(r.e) +
          ' עוברות את ' +
          ANON_LIMIT +
          ' \u20AA: בלי המספר התורם לא יקבל זיכוי'
        : 'אין מספר תעודת זהות: תדווח כתרומה אנונימית';
  }
  return rows;
}

export function toReport(d) {
  return reportList(d).filter((r) => r.state !== 'done');
}

// The table that goes out for reporting (CSV or a workbook), with everything a report of a
// receipt asks for, as listTable's tables are.
export function reportTable(d, rows) {
  const inst = d.settings.inst || {};
  return {
    title: 'תרומות לדיווח',
    file: 'תרומות לדיווח ' + fileDate(today()),
    rows: [
      [
        'מס׳ קבלה',
        'סוג',
        'מבטלת קבלה',
        'תאריך',
        'שם התורם',
        'מספר זהות',
        'סכום',
        'אמצעי תשלום',
        'מס׳ צ׳ק',
        'בנק',
        'מטרה',
        'ע״ר',
        'מצב דיווח',
        'מספר דיווח',
      ],
    ].concat(
      rows.map((r) => [
        drecText(r.e.drec),
        r.e.cancels ? 'ביטול' : 'קבלה',
        r.e.cancels ? drecText(r.e.cancels) : '',
        r.e.date,
        r.name,
        r.idNum,
        Math.abs(r.e.amt),
        own(METHODS, r.e.method) && r.e.method ? METHODS[r.e.method] : '',
        r.e.chk || '',
        r.e.bank || '',
        r.fund,
        inst.reg || '',
        REP_NAMES[r.state],
        r.e.repNo || '',
      ]),
    ),
    types: [
      'text',
      'text',
      'text',
      'date',
      'text',
      'text',
      'amount',
      'text',
      'text',
      'text',
      'text',
      'text',
      'text',
      'text',
    ],
  };
}

// Numbers back from the Tax Authority's system: rows of a file (the first a heading row), matched
// to the receipts by their number. The column of the receipt's number is the one headed with
// "קבלה", the report's number the one headed "דיווח", "אסמכתא" or "אישור"; a file of two columns
// without such headings is receipt, number. Gives { set: [{ e, no }], unknown: [receipt numbers
// not in the ledger], clash: [{ e, no }] a receipt that already has another number, empty: rows
// without a number }.
function which(head) {
  let rec = -1;
  let no = -1;
  head.forEach((h, i) => {
    const t = text(h);
    if (rec < 0 && /קבלה/.test(t) && !/מבטלת/.test(t)) rec = i;
    else if (no < 0 && /דיווח|אסמכתא|אישור/.test(t) && !/מצב/.test(t)) no = i;
  });
  return { rec, no };
}

export function readNumbers(d, rows) {
  const plan = { set: [], unknown: [], clash: [], empty: 0 };
  if (!rows.length) return plan;
  // The headings may stand below a title row, as in a workbook this program wrote.
  let at = -1;
  let rec = -1;
  let no = -1;
  for (let i = 0; i < Math.min(rows.length, 5) && at < 0; i++) {
    const w = which(rows[i]);
    if (w.rec >= 0 && w.no >= 0) {
      rec = w.rec;
      no = w.no;
      at = i;
    }
  }
  let body = rows.slice(at + 1);
  if (at < 0) {
    if (rows[0].length !== 2) return null;
    rec = 0;
    no = 1;
    body = /\d/.test(text(rows[0][0])) ? rows : rows.slice(1);
  }
  const seen = new Set();
  for (const r of body) {
    const n = drecOf(r[rec]);
    const v = clean(str(text(r[no] ?? ''), 40), 40).replace(/^'/, '');
    if (!(n > 0)) continue;
    if (!v) {
      plan.empty++;
      continue;
    }
    const e = receiptNo(d, n);
    if (!e) plan.unknown.push(n);
    else if (seen.has(n)) continue;
    else if (e.repNo && e.repNo !== v) plan.clash.push({ e, no: v });
    else if (e.repNo !== v || e.rep !== 'done') plan.set.push({ e, no: v });
    seen.add(n);
  }
  return plan;
}

// The receipt with its report's number recorded (none: back to not reported).
export function reported(e, no) {
  const v = clean(str(text(no), 40), 40);
  return Object.assign({}, e, { rep: v ? 'done' : '', repNo: v });
}

// The report step. The receipts go to the Tax Authority through whatever `report` of the reporter
// does; the one there is today hands the treasurer a file for the authority's web application
// and marks the receipts sent, and the numbers come back by hand or from a file (readNumbers). A
// connector to the system would be another reporter with the same two calls.
export const fileReporter = Object.freeze({
  name: 'file',
  // { table, entries }: the table to save, and the receipts as they stand once it is saved.
  report(d, rows) {
    return {
      table: reportTable(d, rows),
      entries: rows.map((r) =>
        r.state === '' ? Object.assign({}, r.e, { rep: 'sent', repNo: r.e.repNo || '' }) : r.e,
      ),
    };
  },
  // The receipts with the numbers of plan (readNumbers) recorded.
  record(plan) {
    return plan.set.map((x) => reported(x.e, x.no));
  },
});

// A donor's year: the receipts of congregant c (his household's too) in civil year Y, each with
// its number and its report's number, and the year's sum with cancellations netted.
export function donorYear(d, c, Y) {
  const list = d.entries
    .filter((e) => e.member === c.id && isReceipt(e) && year(e) === Y)
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : a.drec - b.drec));
  let sum = 0;
  const rows = list.map((e) => {
    sum = r2(sum + e.amt);
    return { e, name: donorOf(d, e).name, fund: purposeOf(d, e) };
  });
  return { rows, sum };
}

// The congregants with a receipt in year Y, by name: those a yearly summary is made for.
export function donorsOf(d, Y) {
  const ids = new Set();
  for (const e of d.entries) if (isReceipt(e) && year(e) === Y) ids.add(e.member);
  return d.members.filter((c) => ids.has(c.id)).sort((a, b) => byName(a.name, b.name));
}

// The civil years that have receipts, the latest first.
export function donationYears(d) {
  const ys = new Set();
  for (const e of d.entries) if (isReceipt(e)) ys.add(year(e));
  return Array.from(ys).sort().reverse();
}
