// Lists in and out of spreadsheets: CSV, the files' encodings, zipped sheets, importing.

import { addDays, dShow, fileDate, okDate, today } from './dates.js';
import { byDate } from './figures.js';
import { money } from './money.js';
import { nameWords } from './names.js';
import { r2, readAmount } from './numbers.js';
import { phone } from './phones.js';
import { CREDIT, shul } from './print.js';
import { fundName } from './funds.js';
import { fundSums } from './giving.js';
import { member } from './records.js';
import { seatPlan } from './seatrun.js';
import { KINDS, METHODS, TRIBES, own } from './tables.js';
import { SEP, byId, byName, clean, str, text, uid } from './text.js';
import { span } from './years.js';

// Lists in and out of spreadsheets

// A cell that a spreadsheet would run as a formula is written as text (a leading apostrophe);
// a plain number such as -18 stays a number. Spreadsheets look past blanks and marks that show
// nothing, and so does the guard; past apostrophes too, so that taking one off on import gives
// back exactly what went out.
const FORMULA = /^[=+\-@\t\r]/;
const PLAIN_NUMBER = /^-?\d+(\.\d+)?$/;
const BEFORE_FORMULA =
  /[ \u00A0\u061C\u1680\u180E\u2000-\u200F\u2028-\u202F\u205F-\u2064\u2066-\u206F\u3000\uFEFF]/;
function runs(s) {
  let i = 0;
  while (i < s.length && (BEFORE_FORMULA.test(s[i]) || s[i] === "'")) i++;
  const t = s.slice(i);
  return FORMULA.test(t) && !PLAIN_NUMBER.test(t);
}
function guarded(s) {
  return runs(s) ? "'" + s : s;
}
// A cell as it was before the guard: only an apostrophe the guard would have put there goes.
export function unguard(s) {
  return s[0] === "'" && runs(s.slice(1)) ? s.slice(1) : s;
}
function csvCell(v) {
  const s = guarded(typeof v === 'number' ? String(r2(v)) : v == null ? '' : text(v));
  return /[",\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
}

// Rows of cells as the text of a CSV file, with the line ends spreadsheets write. The phones of
// column phoneCol (below the headings) go out after a left-to-right mark: a spreadsheet then keeps
// them as text, with their 0, and shows them left to right.
export function csv(rows, phoneCol) {
  return (
    rows
      .map((r, j) =>
        r.map((v, i) => csvCell(j && i === phoneCol && v ? '\u200E' + text(v) : v)).join(','),
      )
      .join('\r\n') + '\r\n'
  );
}

// A file's bytes as text, with the name of the encoding found: a byte-order mark decides, else
// valid UTF-8, else Windows-1255, which spreadsheets on a Hebrew Windows write by default.
export function decodeFile(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  function bom(x, y, z) {
    return b[0] === x && b[1] === y && (z === undefined || b[2] === z);
  }
  if (bom(0xef, 0xbb, 0xbf))
    return { text: new TextDecoder('utf-8').decode(b.subarray(3)), encoding: 'UTF-8' };
  if (bom(0xff, 0xfe))
    return { text: new TextDecoder('utf-16le').decode(b.subarray(2)), encoding: 'UTF-16' };
  if (bom(0xfe, 0xff))
    return { text: new TextDecoder('utf-16be').decode(b.subarray(2)), encoding: 'UTF-16' };
  try {
    return { text: new TextDecoder('utf-8', { fatal: true }).decode(b), encoding: 'UTF-8' };
  } catch (e) {
    return { text: new TextDecoder('windows-1255').decode(b), encoding: 'Windows-1255' };
  }
}

// The separator of a CSV text: whichever of comma, semicolon and tab its first line holds most
// of outside quotes (a comma when none).
function csvSeparator(s) {
  const n = { ',': 0, ';': 0, '\t': 0 };
  let q = false;
  for (let i = 0; i < s.length; i++) {
    const ch = s[i];
    if (ch === '"') q = !q;
    else if (!q && (ch === '\n' || ch === '\r')) break;
    else if (!q && ch in n) n[ch]++;
  }
  return n[';'] > n[','] && n[';'] >= n['\t'] ? ';' : n['\t'] > n[','] ? '\t' : ',';
}

// The rows of a CSV text: quoted fields with doubled quotes and line breaks inside, without the
// guard our export puts before a formula. An empty line stays a row (of one empty cell), so that
// rows keep the numbers a spreadsheet shows.
export function csvRows(s) {
  const sep = csvSeparator(s);
  const rows = [];
  let row = [];
  let f = '';
  let q = false;
  function end() {
    row.push(unguard(f));
    f = '';
  }
  function line() {
    end();
    rows.push(row);
    row = [];
  }
  for (let i = 0; i < s.length; i++) {
    const ch = s[i];
    if (q) {
      if (ch !== '"') f += ch;
      else if (s[i + 1] === '"') f += s[++i];
      else q = false;
    } else if (ch === '"') q = true;
    else if (ch === sep) end();
    else if (ch === '\n') line();
    else if (ch === '\r') {
      if (s[i + 1] === '\n') i++;
      line();
    } else f += ch;
  }
  if (f !== '' || row.length) line();
  return rows;
}

// Workbooks, the parts of reading one that need no page: the archive's directory, its entries
// inflated, cell references, date serials and formats. The window parses the XML.

// The entries of a ZIP archive by its central directory: name, method (0 stored, 8 deflated),
// where its data starts (at), its packed and full sizes; null when the bytes are no archive this
// reads (ZIP64 included, which no workbook of a congregation needs).
export function zipEntries(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  function u16(i) {
    return b[i] | (b[i + 1] << 8);
  }
  function u32(i) {
    return u16(i) + u16(i + 2) * 65536;
  }
  let end = -1;
  for (let i = b.length - 22; i >= 0 && i >= b.length - 22 - 65535; i--) {
    if (u32(i) === 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end < 0) return null;
  const count = u16(end + 10);
  const names = new TextDecoder('utf-8');
  const list = [];
  for (let k = 0, at = u32(end + 16); k < count; k++) {
    if (at + 46 > end || u32(at) !== 0x02014b50) return null;
    const packed = u32(at + 20);
    const size = u32(at + 24);
    const n = u16(at + 28);
    const local = u32(at + 42);
    if (packed === 0xffffffff || size === 0xffffffff || local === 0xffffffff) return null;
    if (local + 30 > b.length || u32(local) !== 0x04034b50) return null;
    const data = local + 30 + u16(local + 26) + u16(local + 28);
    if (data + packed > b.length) return null;
    list.push({
      name: names.decode(b.subarray(at + 46, at + 46 + n)),
      method: u16(at + 10),
      at: data,
      packed,
      size,
    });
    at += 46 + n + u16(at + 30) + u16(at + 32);
  }
  return list;
}

// An entry's bytes, inflated with the platform's own raw deflate.
export async function unzip(bytes, e) {
  const raw = bytes.subarray(e.at, e.at + e.packed);
  if (e.method === 0) return raw;
  if (e.method !== 8) throw new Error('ZIP method ' + e.method);
  const out = new Blob([raw]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(out).arrayBuffer());
}

// "B12" as [row, column] counted from 0; null for anything else.
export function cellRef(ref) {
  const m = /^\$?([A-Za-z]{1,3})\$?([1-9]\d{0,6})$/.exec(text(ref));
  if (!m) return null;
  let col = 0;
  for (const ch of m[1].toUpperCase()) col = col * 26 + ch.charCodeAt(0) - 64;
  return [+m[2] - 1, col - 1];
}

// The date key of a spreadsheet's day number (its time of day dropped): days from 1904-01-01
// in a workbook that counts so, else from 1899-12-31, where day 60 is a 29 February 1900 that
// never was; '' out of the range spreadsheets show.
export function serialDate(n, date1904) {
  if (typeof n !== 'number' || !(n >= 0) || n >= 2958466) return '';
  let days = Math.floor(n);
  if (date1904) return addDays('1904-01-01', days);
  if (days < 1) return '';
  if (days < 60) days++;
  return addDays('1899-12-30', days);
}

// Whether a number format shows a date: the built-in date formats, or a format with a day or a
// year outside its quoted text, escapes and bracketed parts.
const DATE_FORMATS = new Set([
  14, 15, 16, 17, 22, 27, 28, 29, 30, 31, 34, 35, 36, 50, 51, 52, 53, 54, 57, 58,
]);
export function dateFormat(id, code) {
  if (DATE_FORMATS.has(+id)) return true;
  return /[dy]/i.test(text(code || '').replace(/"[^"]*"|\\.|\[[^\]]*\]/g, ''));
}

// The congregant fields an import fills, and the headings that name them.
export const COLUMNS = Object.freeze({
  name: ['שם', 'שם מלא', 'name', 'full name'],
  first: ['שם פרטי', 'first name', 'first'],
  last: ['שם משפחה', 'last name', 'surname', 'family name', 'last'],
  phone: [
    'טלפון',
    'נייד',
    'טלפון נייד',
    'סלולרי',
    'פלאפון',
    'מס טלפון',
    'מספר טלפון',
    'phone',
    'mobile',
    'tel',
    'telephone',
  ],
  addr: ['כתובת', 'address'],
  seat: ['מקום', 'מושב', 'seat'],
  tribe: ['כהן-לוי', 'כהן/לוי', 'כהן לוי', 'שבט', 'tribe'],
  dues: ['דמי חבר', 'דמי חבר חודשיים', 'dues'],
  note: ['הערה', 'הערות', 'note', 'notes'],
  heb: ['שם עברי', 'שם בעברית', 'שם לעלייה', 'שם לתורה', 'hebrew name'],
  born: ['תאריך לידה', 'יום הולדת', 'נולד', 'birth date', 'date of birth', 'birthday', 'born'],
  spouse: [
    'בן/בת זוג',
    'בן בת זוג',
    'בת זוג',
    'בן זוג',
    'שם האישה',
    'שם אשה',
    'אישה',
    'spouse',
    'wife',
    "spouse's name",
  ],
});
// Columns the card has no field for yet, kept in the note under their heading.
const TO_NOTE = Object.freeze([
  'דואל',
  'דואר אלקטרוני',
  'אימייל',
  'מייל',
  'email',
  'e-mail',
  'mail',
]);
const HEADING = /["'\u05F3\u05F4:*]|\s+$|^\s+/g;
function heading(s) {
  return clean(s, 80).replace(HEADING, '').toLowerCase();
}

// The field of each column, from the heading row (null for a column of no field); a file
// without headings is read as name, phone, address, seat in that order. The note may gather
// several columns; every other field comes from one.
export function guessColumns(head) {
  const taken = new Set();
  const map = head.map((h) => {
    const t = heading(h);
    if (TO_NOTE.includes(t)) return 'note';
    for (const f of Object.keys(COLUMNS)) {
      if (!taken.has(f) && COLUMNS[f].includes(t)) {
        taken.add(f);
        return f;
      }
    }
    return null;
  });
  if (taken.size) return { map, header: true };
  return { map: head.map((h, i) => ['name', 'phone', 'addr', 'seat'][i] || null), header: false };
}

const TRIBE_WORDS = Object.freeze({
  כהן: 'kohen',
  כ: 'kohen',
  kohen: 'kohen',
  cohen: 'kohen',
  kohain: 'kohen',
  לוי: 'levi',
  ל: 'levi',
  levi: 'levi',
  levite: 'levi',
  ישראל: 'yisrael',
  י: 'yisrael',
  yisrael: 'yisrael',
  israel: 'yisrael',
});

// Names compare with their words in any order, so that "כהן, אברהם" meets "אברהם כהן".
function nameKey(s) {
  return nameWords(clean(s, 60)).sort().join(' ');
}

// Two ways of writing one number meet: "0507772222", "+972-50-777-2222" and "507772222".
function phoneKey(s) {
  const intl = phone(s).intl;
  return intl.length >= 7 ? intl.slice(-9) : '';
}

// A note keeps its lines; a column other than the note's own follows it, under its heading.
function noteOf(row, map, head) {
  const own = [];
  const more = [];
  map.forEach((f, i) => {
    if (f !== 'note' || !clean(row[i], 1000)) return;
    const lines = text(row[i]).replace(/\r\n?/g, '\n');
    const h = head ? clean(head[i], 40) : '';
    if (h && !COLUMNS.note.includes(heading(h))) more.push(h + ': ' + lines.trim());
    else own.push(lines);
  });
  return str(own.concat(more).join('\n'), 1000);
}

// A birth date as spreadsheets write it: 1980-02-01, or the day first as in Israel (1.2.1980,
// 01/02/80; a year of two digits is of this century when it has come already); '' for any other.
function readDate(s) {
  let m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(s);
  let y;
  let mo;
  let day;
  if (m) [y, mo, day] = [+m[1], +m[2], +m[3]];
  else {
    m = /^(\d{1,2})[./-](\d{1,2})[./-](\d{2}|\d{4})$/.exec(s);
    if (!m) return '';
    [day, mo, y] = [+m[1], +m[2], +m[3]];
    if (m[3].length === 2) {
      const now = +today().slice(0, 4);
      y += 2000;
      if (y > now) y -= 100;
    }
  }
  const k =
    String(y).padStart(4, '0') +
    '-' +
    String(mo).padStart(2, '0') +
    '-' +
    String(day).padStart(2, '0');
  if (!okDate(k) || addDays(k, 0) !== k || k > today()) return '';
  return k;
}

// One row read against the columns: the fields it gives, or why it cannot be read; rounded: the
// dues as the row wrote them, when they were not whole shekels. order: the ledger's name order,
// in which a first name and a surname are joined.
function importRow(row, map, head, order) {
  const v = {};
  map.forEach((f, i) => {
    const cell = clean(row[i], 1000);
    if (f && f !== 'note' && cell) v[f] = cell;
  });
  if (!row.some((c) => clean(c, 1000))) return { empty: true };
  const parts = order === 'last' ? [v.last, v.first] : [v.first, v.last];
  const name = clean(v.name || parts.filter((x) => x).join(' '), 60);
  if (!name) return { why: 'אין שם' };
  const m = { name };
  for (const f of ['phone', 'addr', 'seat', 'heb']) if (v[f]) m[f] = v[f];
  if (v.spouse) m.house = [{ id: uid(), role: 'spouse', first: v.spouse }];
  let note = noteOf(row, map, head);
  // A birth date that cannot be read is kept in the note as written, rather than lost.
  if (v.born) {
    m.born = readDate(v.born);
    if (!m.born) {
      delete m.born;
      note = str((note ? note + '\n' : '') + 'תאריך לידה: ' + v.born, 1000);
    }
  }
  if (note) m.note = note;
  let tel = null;
  if (v.phone) {
    tel = phone(v.phone);
    m.phone = tel.text;
  }
  if (v.tribe) {
    const t = TRIBE_WORDS[heading(v.tribe)];
    if (!t) return { why: 'לא ברור מה כתוב ב־כהן/לוי: "' + v.tribe + '"' };
    m.tribe = t;
  }
  let rounded;
  if (v.dues) {
    const a = readAmount(v.dues);
    if (a.why || a.n < 0)
      return { why: 'דמי החבר לא מובנים: "' + v.dues + '"' + (a.why ? ' (' + a.why + ')' : '') };
    m.dues = Math.round(a.n);
    if (m.dues !== a.n) rounded = v.dues;
  }
  return { m, rounded, added: !!(tel && tel.added), odd: !!(tel && tel.kind === 'odd') };
}

// What importing rows (the file's rows below any heading) into d would do, without doing it:
// add: the new congregants (records); same: rows that look like one already in the ledger or
// earlier in the file, with that congregant (c) or row (first) and, for one in the ledger, the
// fields the row would fill in where the card has nothing (fill); bad: rows that cannot be
// read, and why; rounded: rows whose dues were not whole shekels, as written (was) and as they
// would be kept (dues); zero and odd: the rows whose phone got its 0 back, and those whose phone
// was not recognised (kept as written). Row numbers count the file's lines from 1. dues: a new
// congregant's dues when the row gives none. head: the heading row, if the file has one.
export function importPlan(d, rows, map, first, dues, head) {
  const names = new Map();
  const byPhone = new Map();
  for (const c of d.members) {
    names.set(nameKey(c.name), c);
    const p = phoneKey(c.phone);
    if (p) byPhone.set(p, c);
  }
  const seen = new Map(); // name and phone keys of the rows taken so far: their row numbers
  const plan = { add: [], same: [], bad: [], rounded: [], zero: [], odd: [] };
  rows.forEach((row, i) => {
    const n = first + i;
    const r = importRow(row, map, head, d.settings && d.settings.nameOrder);
    if (r.empty) return;
    if (!r.m) {
      plan.bad.push({ row: n, why: r.why });
      return;
    }
    // Only rounding that reaches the ledger is told.
    function rounded() {
      return (
        r.rounded && plan.rounded.push({ row: n, name: r.m.name, was: r.rounded, dues: r.m.dues })
      );
    }
    if (r.added) plan.zero.push(n);
    if (r.odd) plan.odd.push(n);
    const nk = nameKey(r.m.name);
    const pk = phoneKey(r.m.phone);
    const c = names.get(nk) || (pk && byPhone.get(pk));
    if (c) {
      const fill = {};
      for (const f of ['phone', 'addr', 'seat', 'tribe', 'note', 'heb', 'born'])
        if (r.m[f] && !c[f]) fill[f] = r.m[f];
      if (r.m.house && !(c.house || []).some((h) => h.role === 'spouse'))
        fill.house = (c.house || []).concat(r.m.house);
      if (r.m.dues != null && !c.dues) {
        fill.dues = r.m.dues;
        rounded();
      }
      plan.same.push({ row: n, name: r.m.name, c, fill });
      return;
    }
    const earlier = seen.get('n' + nk) || (pk && seen.get('p' + pk));
    if (earlier) {
      plan.same.push({ row: n, name: r.m.name, first: earlier });
      return;
    }
    seen.set('n' + nk, n);
    if (pk) seen.set('p' + pk, n);
    rounded();
    plan.add.push(member(Object.assign({ dues: dues || 0 }, r.m)));
  });
  return plan;
}

// The tables that go out to spreadsheets and Word: a title, the file's name, rows (the first the
// headings), the kind of each column: 'text', 'date' (a date key, or '' for none), 'amount'
// or 'int' (a number, or ''), and the column of the phones when there is one (phone). what:
// 'members', 'balances' or 'entries' (those dated from..to, both included).
export function listTable(d, figs, what, from, to) {
  function tribe(c) {
    return own(TRIBES, c.tribe) ? TRIBES[c.tribe] : '';
  }
  const day = ' ' + fileDate(today());
  if (what === 'entries') {
    const es = d.entries.filter((e) => (!from || e.date >= from) && (!to || e.date <= to));
    // The fund, once any of the entries has one.
    const byFund = es.some((e) => e.fund);
    const rows = byDate(es).map((e) => {
      const c = byId(d.members, e.member);
      const r = [
        e.date,
        c ? c.name : '',
        KINDS[e.kind][1],
        e.note,
        e.kind === 'pay' ? '' : e.amt,
        e.kind === 'pay' ? e.amt : '',
        own(METHODS, e.method) ? METHODS[e.method] : '',
        e.rec || '',
      ];
      if (byFund) r.push(fundName(d, e.fund));
      return r;
    });
    function range(f) {
      return from || to ? ' ' + f(from) + '–' + f(to) : '';
    }
    return {
      title: 'רישומים' + range(dShow),
      file: 'רישומים' + (range(fileDate) || day),
      rows: [
        ['תאריך', 'מתפלל', 'סוג', 'פירוט', 'חיוב', 'תשלום', 'אמצעי תשלום', 'מס׳ אישור'].concat(
          byFund ? ['קרן'] : [],
        ),
      ].concat(rows),
      types: ['date', 'text', 'text', 'text', 'amount', 'amount', 'text', 'int'].concat(
        byFund ? ['text'] : [],
      ),
    };
  }
  if (what === 'funds') {
    const rows = fundSums(d, from, to);
    const head = from ? ['יתרת פתיחה'] : [];
    function period(f) {
      return from || to ? ' ' + f(from) + '–' + f(to) : '';
    }
    return {
      title: 'קרנות' + (from || to ? ' ' + span(from, to) : ''),
      file: 'קרנות' + (period(fileDate) || day),
      rows: [['קרן'].concat(head, ['נדרים וחיובים', 'תשלומים', 'יתרה פתוחה'])].concat(
        rows.map((r) => [r.name].concat(from ? [r.open] : [], [r.ned, r.paid, r.bal])),
      ),
      types: ['text'].concat(from ? ['amount'] : [], ['amount', 'amount', 'amount']),
    };
  }
  if (what === 'seats') {
    const rows = [];
    for (const g of seatPlan(d))
      for (const { s, c } of g.rows)
        rows.push([g.section, s.label, c ? c.name : 'פנוי', c ? c.phone : '', s.price]);
    return {
      title: 'רשימת מקומות',
      file: 'רשימת מקומות' + day,
      phone: 3,
      rows: [['אזור', 'מקום', 'מחזיק', 'טלפון', 'מחיר לשנה']].concat(rows),
      types: ['text', 'text', 'text', 'text', 'amount'],
    };
  }
  const list = d.members.filter((c) => !c.arch).sort((a, b) => byName(a.name, b.name));
  if (what === 'balances') {
    const owe = list
      .filter((c) => figs[c.id].bal > 0.004)
      .sort((a, b) => figs[b.id].bal - figs[a.id].bal);
    return {
      title: 'יתרות לתשלום',
      file: 'יתרות לתשלום' + day,
      phone: 1,
      rows: [['שם', 'טלפון', 'מקום', 'תשלום אחרון', 'יתרה']].concat(
        owe.map((c) => [c.name, c.phone, c.seat, fileDate(figs[c.id].lastPay), figs[c.id].bal]),
      ),
      types: ['text', 'text', 'text', 'date', 'amount'],
    };
  }
  // The Hebrew name, the birth date and the spouse's name, each once any congregant has it: the
  // headings are those the import reads back.
  function spouse(c) {
    const h = (c.house || []).find((x) => x.role === 'spouse');
    return h ? h.first : '';
  }
  const more = [
    ['שם עברי', 'text', (c) => c.heb || ''],
    ['תאריך לידה', 'date', (c) => c.born || ''],
    ['בן/בת זוג', 'text', spouse],
  ].filter(([, , f]) => list.some((c) => f(c)));
  return {
    title: 'רשימת מתפללים',
    file: 'רשימת מתפללים' + day,
    phone: 1,
    rows: [
      ['שם', 'טלפון', 'כתובת', 'מקום', 'כהן/לוי', 'דמי חבר', 'הערה'].concat(more.map((m) => m[0])),
    ].concat(
      list.map((c) =>
        [c.name, c.phone, c.addr, c.seat, tribe(c), c.dues, c.note].concat(
          more.map((m) => m[2](c)),
        ),
      ),
    ),
    types: ['text', 'text', 'text', 'text', 'text', 'amount', 'text'].concat(more.map((m) => m[1])),
  };
}

// A table as the sheet the host writes into a workbook: typed columns under their headings, the
// phones a column of their own type.
export function listSheet(table) {
  const [head, ...rows] = table.rows;
  function type(i) {
    return i === table.phone ? 'phone' : table.types[i];
  }
  return { title: table.title, cols: head.map((h, i) => ({ head: h, type: type(i) })), rows };
}

// A table as the Word document tree the host writes: the synagogue's heading, then the table
// with its heading row repeated on every page.
// A phone is a left-to-right run, and a cell of one a left-to-right paragraph.
export function listDoc(d, table) {
  function run(t, more) {
    return Object.assign({ text: typeof t === 'number' ? money(t) : text(t) }, more);
  }
  function shown(v, i) {
    const type = table.types && table.types[i];
    return type === 'date' ? dShow(v) : type === 'int' && typeof v === 'number' ? String(v) : v;
  }
  const [headRow, ...rows] = table.rows;
  // Columns as wide as their longest line. A phone, a date or an amount gets all the room it
  // needs, so that it never breaks inside itself; the text columns share what is left by length.
  const TABLE_CHARS = 80; // characters of the cells' size that a table's line holds, margins counted
  const longest = headRow.map((h, i) => {
    let n = String(h).length;
    for (const r of rows)
      for (const l of run(shown(r[i] ?? '', i)).text.split('\n')) n = Math.max(n, l.length);
    return n;
  });
  function whole(i) {
    return i === table.phone || (table.types && table.types[i] !== 'text');
  }
  const chars = longest.map((n, i) => (whole(i) ? n + 2 : Math.min(Math.max(n, 4), 40)));
  let fixed = 0;
  let free = 0;
  chars.forEach((n, i) => (whole(i) ? (fixed += n) : (free += n)));
  const texts = chars.length - chars.filter((n, i) => whole(i)).length;
  const room = free ? Math.max(TABLE_CHARS - fixed, 4 * texts) : 0;
  const widths = chars.map((n, i) =>
    Math.max(1, Math.round(((whole(i) ? n : (room * n) / free) * 100) / (fixed + room))),
  );
  const s = d.settings;
  const grey = { color: '5A6788' };
  const printed = [];
  if (s.addr) printed.push(run(s.addr + SEP, grey));
  if (s.phone) printed.push(run(s.phone, { color: grey.color, ltr: true }), run(SEP, grey));
  printed.push(run('הודפס ' + dShow(today()), grey));
  return {
    title: table.title,
    credit: CREDIT,
    blocks: [
      { t: 'h1', runs: [run(shul(d))] },
      { t: 'p', runs: printed },
      { t: 'h2', runs: [run(table.title)] },
      {
        t: 'table',
        head: true,
        widths,
        rows: [headRow.map((h) => ({ paras: [[run(h, { b: true })]], shade: 'E8ECF5' }))].concat(
          rows.map((r) =>
            r.map((v, i) => ({
              paras: [[run(shown(v, i), i === table.phone ? { ltr: true } : null)]],
            })),
          ),
        ),
      },
    ],
  };
}
