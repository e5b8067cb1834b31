// Sorvel's ledger core: the document and its repair, the figures, the printouts.
// Shared by the window page and the kit page; touches no element, and keeps no state but what the
// keepers it makes (figures, texts, changes) hold for whoever made them.
var Core = (function () {
  'use strict';

  const MAX_MEMBERS = 20000;
  const MAX_ENTRIES = 300000;
  const MSG =
    'שלום {שם}, לפי הרישום בבית הכנסת היתרה לתשלום היא {יתרה}. תודה רבה ותזכו למצוות! {ביתכנסת}';
  const YMSG = 'שלום {שם}, תזכורת מבית הכנסת: יום השנה ל{נפטר} יחול ב{תאריך}. {ביתכנסת}';
  const HD_MODES = ['both', 'civil', 'heb']; // Hebrew dates beside the civil ones; civil only; Hebrew first
  const MAX_YZ = 20000;
  const MONTHS = ['ינואר', 'פברואר', 'מרץ', 'אפריל', 'מאי', 'יוני', 'יולי', 'אוגוסט', 'ספטמבר',
    'אוקטובר', 'נובמבר', 'דצמבר'];

  const KINDS = Object.freeze({
    neder: Object.freeze(['🕍', 'נדר / עלייה', 1]),
    dues: Object.freeze(['📅', 'דמי חבר', 1]),
    charge: Object.freeze(['🧾', 'חיוב אחר', 1]),
    pay: Object.freeze(['💰', 'תשלום', -1]),
    adj: Object.freeze(['\u270F\uFE0F', 'תיקון', 1]),
  });
  const METHODS = Object.freeze({
    cash: 'מזומן', check: 'צ\u05F3ק', transfer: 'העברה', card: 'אשראי', app: 'אפליקציה', other: 'אחר',
  });
  const TRIBES = Object.freeze({ '': '', kohen: 'כהן', levi: 'לוי', yisrael: 'ישראל' });

  // Only a table's own keys: "constructor" or "toString" must never pass as a kind.
  const has = Object.prototype.hasOwnProperty;
  function own(table, k) {
    return typeof k === 'string' && has.call(table, k);
  }

  // Text

  const HTML = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  function esc(s) {
    if (s == null) return '';
    return text(s).replace(/[&<>"']/g, (c) => HTML[c]);
  }

  // String conversion that never throws: {"toString": 1} from a file has no usable text.
  function text(v) {
    if (typeof v === 'string') return v;
    try {
      return String(v);
    } catch (e) {
      return '';
    }
  }

  const STRIP = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u200E\u200F\u202A-\u202E]+/g;
  // The first max UTF-16 units of s, one fewer when the last would be the first half of a pair:
  // half an emoji is no character, and breaks every use of the text outside the page.
  function cut(s, max) {
    if (s.length <= max) return s;
    const c = s.charCodeAt(max - 1);
    return s.slice(0, c >= 0xd800 && c <= 0xdbff ? max - 1 : max);
  }

  function str(v, max) {
    if (typeof v !== 'string') return '';
    max = max || 200;
    v = v.replace(STRIP, '');
    return cut(v, max);
  }

  const CTRL = /[\u0000-\u001F\u200E\u200F\u202A-\u202E]/g;
  const WS = /\s+/g;
  // Most names are already clean; one test spares the three rewrites.
  const DIRTY = /[\u0000-\u001F\u200E\u200F\u202A-\u202E]|[^\S ]|  |^ | $/;
  function clean(s, max) {
    if (s == null) return '';
    s = text(s);
    max = max || 80;
    if (DIRTY.test(s)) s = s.replace(CTRL, ' ').replace(WS, ' ').trim();
    return cut(s, max);
  }

  function byId(list, id) {
    if (!list) return null;
    for (let i = 0; i < list.length; i++) {
      const el = list[i];
      if (el && el.id === id) return el;
    }
    return null;
  }

  // Numbers

  // Number conversion, except that objects are not numbers (and so never run their toString).
  function toNum(v) {
    if (typeof v === 'number') return v;
    if (typeof v === 'string' || typeof v === 'boolean' || v === null) return Number(v);
    return NaN;
  }

  function num(v, lo, hi, def) {
    const n = toNum(v);
    if (!Number.isFinite(n)) return def;
    return n < lo ? lo : n > hi ? hi : n;
  }

  function int(v, lo, hi, def) {
    return Math.round(num(v, lo, hi, def)) + 0; // + 0 turns -0 into 0
  }

  function bool(v, def) {
    return typeof v === 'boolean' ? v : def;
  }

  // Math.round takes halves toward +infinity, as the ledger wants: -2.675 gives -2.67.
  function r2(n) {
    const x = toNum(n);
    if (x !== x) return 0;
    return Math.round(x * 100) / 100 + 0;
  }

  // Amounts as people write them: digits with "," only between groups of three and "." before at
  // most two decimals, or a Hebrew numeral as pledges are said (ח״י, ל״ו). What cannot be read for
  // certain is never guessed: it comes back with the reason.

  // Direction marks, as text copied from a chat carries them, and spaces of every kind.
  const UNSEEN = /[\u200E\u200F\u061C\u202A-\u202E\u2066-\u2069\s\u20AA]/g;
  const DIGITS = /^(\d*)(\.\d*)?$/;
  const GROUPS = /^\d{1,3}(,\d{3})+$/;
  const LETTER_VALUE = {
    'א': 1, 'ב': 2, 'ג': 3, 'ד': 4, 'ה': 5, 'ו': 6, 'ז': 7, 'ח': 8, 'ט': 9, 'י': 10, 'כ': 20, 'ל': 30,
    'מ': 40, 'נ': 50, 'ס': 60, 'ע': 70, 'פ': 80, 'צ': 90, 'ק': 100, 'ר': 200, 'ש': 300, 'ת': 400,
  };
  // Gershayim before the last letter, or a geresh after the letters, or neither; in Hebrew or
  // in ASCII marks, or in the curly ones a phone's keyboard puts in.
  const NUMERAL = /^(?:([\u05D0-\u05EA]+)["\u05F4\u201C\u201D]([\u05D0-\u05EA])|([\u05D0-\u05EA]+)['\u05F3\u2018\u2019]?)$/;
  // The shekel written in letters, before or after the amount as ₪ is: ש״ח with any of the marks
  // people type between them (״ " ” “, or two gereshes ׳׳ ''), or with none.
  const SHEKEL_END = /^(.*?)(\s*)ש["'\u05F3\u05F4\u2018\u2019\u201C\u201D]{0,2}ח\s*$/;
  const SHEKEL_START = /^\s*ש["'\u05F3\u05F4\u2018\u2019\u201C\u201D]{0,2}ח(\s*)(.*)$/;
  const MARKS = /[\u200E\u200F\u061C\u202A-\u202E\u2066-\u2069]/g;
  const MAX_AMOUNT = 100000000;
  const WHY = {
    comma: 'פסיק רק בין קבוצות של שלוש ספרות, כמו 1,000. שבר כותבים בנקודה: 50.5',
    dots: 'יש בסכום יותר מנקודה אחת',
    cents: 'אחרי הנקודה עד שתי ספרות. אלף כותבים 1000 או 1,000',
    big: 'הסכום גדול מדי',
    what: 'הסכום לא מובן: כותבים ספרות, כמו 180, או אותיות, כמו ח״י',
  };

  // Letters largest first, as numerals are written; ח״י is written as the word it spells.
  function numeral(letters) {
    if (letters === 'חי') return 18;
    let sum = 0;
    let last = Infinity;
    for (const ch of letters) {
      const v = LETTER_VALUE[ch];
      if (!v || v > last) return NaN;
      sum += v;
      last = v;
    }
    return sum;
  }

  // { n, heb, empty, why }: n the amount with its sign (NaN when why says why it cannot be read),
  // heb when it was written in letters, empty when nothing was written.
  // The amount beside the shekel's letters; the letters alone are a numeral (ש״ח is 308), and so
  // are letters joined to them without a space.
  function shekelOff(s) {
    const t = s.replace(MARKS, '');
    let rest = null;
    let gap = '';
    let m = SHEKEL_END.exec(t);
    if (m) {
      rest = m[1];
      gap = m[2];
    } else if ((m = SHEKEL_START.exec(t))) {
      rest = m[2];
      gap = m[1];
    }
    if (rest === null || !rest.trim() || (!gap && !/\d/.test(rest))) return s;
    return rest;
  }

  function readAmount(v) {
    let s = shekelOff(text(v == null ? '' : v)).replace(UNSEEN, '');
    if (!s) return { n: 0, heb: false, empty: true, why: '' };
    const bad = (why) => ({ n: NaN, heb: false, empty: false, why: WHY[why] });
    let sign = 1;
    if (s[0] === '-' || s[0] === '\u2212') {
      sign = -1;
      s = s.slice(1);
    }
    let n;
    let heb = false;
    const m = NUMERAL.exec(s);
    if (m) {
      n = numeral(m[1] ? m[1] + m[2] : m[3]);
      heb = true;
      if (!(n > 0)) return bad('what');
    } else {
      const dot = s.indexOf('.');
      if (dot >= 0 && s.indexOf('.', dot + 1) >= 0) return bad(/\d/.test(s) && /^[\d.,]+$/.test(s) ? 'dots' : 'what');
      const whole = dot >= 0 ? s.slice(0, dot) : s;
      const frac = dot >= 0 ? s.slice(dot) : '';
      if (whole.indexOf(',') >= 0) {
        if (!/^[\d,]+$/.test(whole) || !DIGITS.test(frac)) return bad('what');
        if (!GROUPS.test(whole)) return bad('comma');
      } else if (!DIGITS.test(s)) {
        return bad(/^[\d.,]+$/.test(s.replace(/,/g, '')) ? 'comma' : 'what');
      }
      if (!/\d/.test(whole + frac)) return bad('what');
      if (frac.length > 3) return bad('cents');
      n = Number(whole.replace(/,/g, '') + frac);
    }
    if (!Number.isFinite(n)) return bad('what');
    if (n > MAX_AMOUNT) return bad('big');
    return { n: r2(sign * n), heb, empty: false, why: '' };
  }

  // Identifiers

  function uid() {
    return Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
  }

  // Dates

  function pad(n) {
    return n < 10 ? '0' + n : String(n);
  }

  function key(d) {
    return String(d.getFullYear()).padStart(4, '0') + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
  }

  function today() {
    return key(new Date());
  }

  const DATE = /^\d{4}-\d{2}-\d{2}$/;
  function okDate(s) {
    return typeof s === 'string' && s.length === 10 && DATE.test(s);
  }

  // At noon a daylight-saving change can never move the calendar day.
  function addDays(k, n) {
    const d = new Date(2000, 0, 1, 12);
    d.setFullYear(+k.slice(0, 4), +k.slice(5, 7) - 1, +k.slice(8, 10) + n);
    return key(d);
  }

  function dShow(k) {
    if (!okDate(k)) return '';
    return +k.slice(8, 10) + '.' + +k.slice(5, 7) + '.' + k.slice(2, 4);
  }

  // A date as file names write it, and as spreadsheets read a date whatever their language.
  function fileDate(k) {
    return okDate(k) ? k : '';
  }

  // Month key of the month `back` months before today's.
  function monthBack(back) {
    const now = new Date();
    const m = now.getFullYear() * 12 + now.getMonth() - back;
    return String(Math.floor(m / 12)).padStart(4, '0') + '-' + pad((m % 12) + 1);
  }

  // Money

  const WHOLE = new Intl.NumberFormat('he-IL', { maximumFractionDigits: 0 });
  const CENTS = new Intl.NumberFormat('he-IL', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  function money(n) {
    const v = r2(n);
    const a = Math.abs(v);
    return (v < 0 ? '\u2212' : '') + (Number.isInteger(a) ? WHOLE : CENTS).format(a) + ' \u20AA';
  }

  function monthName(ym) {
    return (MONTHS[+ym.slice(5, 7) - 1] || '') + ' ' + ym.slice(0, 4);
  }

  // Records

  // Records are frozen: a change to one is a new record in its place. What is kept from one call
  // to the next (the figures, the saved text) is then known to be current by comparing records,
  // never their fields; a record's values are all plain numbers, texts and booleans.
  function member(x) {
    return Object.freeze(memberFields(x));
  }

  function entry(x) {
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

  function blank() {
    return {
      members: [],
      entries: [],
      cur: '',
      settings: { name: '', phone: '', addr: '', dues: 0, rec: 1, occ: '', msg: MSG, occd: '', il: true, hd: 'both',
        hy: false, ymsg: YMSG,
        nameOrder: 'first', adar: 'a1', start: '' },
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

  function normalize(x) {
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

  // The saved text

  // The document's JSON text, to the character what JSON.stringify gives, in parts: each list of
  // records in runs of RUN, and the text between them. Each call gives every part's text, or null
  // where the part is the very one the call before gave: a run's text is made again only when its
  // records are not the frozen records it was made of. After one entry is recorded, one run of the
  // 300 in the largest ledger is made again.
  //
  // enough: when given, asked before each run is made; once it answers true, the runs still to
  // make stay as the calls before left them (null), so that the text can be made ahead in slices
  // that each hold the page only briefly. A call without it gives the whole text.
  const RUN = 1000;

  function texts() {
    let was = []; // per part: the records of a run, or the text between runs
    return function (d, enough) {
      const parts = [];
      const now = [];
      let late = false;
      const left = (w) => {
        now.push(w);
        parts.push(null);
      };
      const run = (v, i) => {
        const w = was[now.length];
        const n = Math.min(v.length - i, RUN);
        if (Array.isArray(w) && w.length === n && sameAt(v, i, w)) return left(w);
        if (enough && (late || (late = enough()))) return left(w);
        const r = v.slice(i, i + n);
        now.push(frozen(r) ? r : null);
        parts.push(JSON.stringify(r).slice(1, -1));
      };
      let glue = '{';
      const flush = () => {
        if (glue === was[now.length]) return left(glue);
        now.push(glue);
        parts.push(glue);
      };
      for (const key of Object.keys(d)) {
        const v = d[key];
        const head = (glue === '{' ? '' : ',') + JSON.stringify(key) + ':';
        if (Array.isArray(v) && v.length) {
          glue += head + '[';
          for (let i = 0; i < v.length; i += RUN) {
            flush();
            run(v, i);
            glue = ',';
          }
          glue = ']';
        } else {
          const t = JSON.stringify(v);
          if (t !== undefined) glue += head + t;
        }
      }
      glue += '}';
      flush();
      was = now;
      return parts;
    };
  }

  // The journal: what changed in a document since a mark was made of it, small whatever the
  // document's size, and the document it was made from with the journal laid over it again.
  // Records are frozen, so a record that is not the very one marked is one that changed.

  // The lists of records a journal follows: every list of the document.
  const JOURNALED = ['members', 'entries', 'yz'];

  function mark(d) {
    const m = { settings: JSON.stringify(d.settings), cur: d.cur };
    for (const k of JOURNALED) m[k] = (d[k] || []).slice();
    return m;
  }

  // The records of now that were not in was, and the ids of was gone from now; null when none.
  // Each new record carries `after`, the id of the nearest record before it that was there
  // already (null at the very start), so that it goes back to its place.
  function listChanges(was, now) {
    const put = [];
    const del = [];
    let anchor = null;
    if (begins(now, was)) {
      // The usual case: records only added at the end.
      if (was.length) anchor = was[was.length - 1].id;
      for (let i = was.length; i < now.length; i++) put.push({ after: anchor, rec: now[i] });
    } else {
      const old = new Set(was);
      const wasIds = new Set(was.map((r) => r.id));
      const ids = new Set();
      for (const r of now) {
        ids.add(r.id);
        if (!old.has(r)) put.push({ after: anchor, rec: r });
        // A record replaced keeps its place, so the new ones after it follow it there.
        if (wasIds.has(r.id)) anchor = r.id;
      }
      for (const r of was) if (!ids.has(r.id)) del.push(r.id);
    }
    return put.length || del.length ? { put, del } : null;
  }

  // A short sign of a marked document: the same sign, very likely the same document. A journal
  // carries its mark's, so that the next start can tell whether the stored ledger is still the one
  // the journal was made against.
  function sign(m) {
    let h = 0;
    const s = m.settings + '\u0000' + m.cur;
    for (let i = 0; i < s.length; i++) h = (Math.imul(h, 31) + s.charCodeAt(i)) | 0;
    const last = (list) => (list.length ? list[list.length - 1].id : '');
    return [m.members.length, m.entries.length, last(m.members), last(m.entries), h].join(':');
  }

  // id: one journal is told from another by it, and laying the same one twice changes nothing.
  function journal(m, d, id) {
    const j = { id: id || uid(), base: sign(m) };
    let any = false;
    for (const k of JOURNALED) {
      const c = listChanges(m[k], d[k] || []);
      if (c) (j[k] = c), (any = true);
    }
    if (JSON.stringify(d.settings) !== m.settings) (j.settings = d.settings), (any = true);
    if (d.cur !== m.cur) (j.cur = d.cur), (any = true);
    return any ? j : null;
  }

  // How many records and settings a journal changes.
  function journalSize(j) {
    let n = j.settings ? 1 : 0;
    for (const k of JOURNALED) if (j[k]) n += j[k].put.length + j[k].del.length;
    return n;
  }

  // d (any value, as normalize takes it) with the journal laid over it, normalized: records put
  // replace those of their id, or else go in after their anchor (at the end when d lacks it); ids
  // deleted go. A journal that is not one changes nothing.
  function lay(d, j) {
    const x = d && typeof d === 'object' ? d : {};
    const out = { cur: x.cur, settings: x.settings };
    for (const k of JOURNALED) out[k] = x[k];
    if (!j || typeof j !== 'object') return normalize(out);
    for (const k of JOURNALED) {
      const c = j[k];
      if (!c || !Array.isArray(c.put) || !Array.isArray(c.del)) continue;
      const list = Array.isArray(x[k]) ? x[k] : [];
      const del = new Set(c.del);
      const put = new Map();
      for (const p of c.put) if (p && p.rec && typeof p.rec.id === 'string') put.set(p.rec.id, p);
      const kept = [];
      const had = new Set();
      for (const r of list) {
        const id = r && r.id;
        if (del.has(id)) continue;
        const p = put.get(id);
        kept.push(p ? p.rec : r);
        had.add(id);
      }
      // New records by anchor, in the journal's order; a run of new ones follows its first's.
      const after = new Map();
      const root = new Map();
      for (const [id, p] of put) {
        if (had.has(id)) continue;
        let a = p.after == null ? '' : String(p.after);
        if (root.has(a)) a = root.get(a);
        root.set(id, a);
        if (!after.has(a)) after.set(a, []);
        after.get(a).push(p.rec);
      }
      const merged = after.get('') || [];
      after.delete('');
      for (const r of kept) {
        merged.push(r);
        const more = r && after.get(r.id);
        if (more) {
          for (const m of more) merged.push(m);
          after.delete(r.id);
        }
      }
      for (const more of after.values()) for (const m of more) merged.push(m);
      out[k] = merged;
    }
    if (j.settings && typeof j.settings === 'object') {
      out.settings = j.settings;
      // A receipt number once given is never given again: another window may have given more
      // since the journal was made.
      const was = x.settings && typeof x.settings === 'object' ? Number(x.settings.rec) : 0;
      if (was > Number(j.settings.rec)) out.settings = { ...j.settings, rec: was };
    }
    if (typeof j.cur === 'string') out.cur = j.cur;
    return normalize(out);
  }

  // Figures

  function amount(e) {
    return Number.isFinite(e.amt) ? e.amt : 0;
  }

  function signed(e) {
    return e.kind === 'pay' ? -amount(e) : amount(e);
  }

  function prefix(s, n) {
    return typeof s === 'string' ? s.slice(0, n) : '';
  }

  function entriesOf(d, mid) {
    return byDate(d.entries.filter((e) => e.member === mid));
  }

  // Array sort is stable, so entries of one day keep the order they were recorded in.
  function byDate(list) {
    return list.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  }

  function charge(kind) {
    return kind === 'neder' || kind === 'dues' || kind === 'charge';
  }

  // A month key's characters as codes: a redraw asks of 300,000 dates whether they begin with
  // today's, and codes compared one by one take about half the time of startsWith.
  function monthCodes(ym) {
    const c = new Float64Array(7);
    for (let i = 0; i < 7; i++) c[i] = ym.charCodeAt(i);
    return c;
  }

  // 0: another year; 1: this year, another month; 2: this month. Past a text's end charCodeAt
  // gives NaN, which equals nothing, so short texts need no test of their own.
  function when(date, c) {
    if (date.charCodeAt(0) !== c[0] || date.charCodeAt(1) !== c[1] || date.charCodeAt(2) !== c[2] ||
      date.charCodeAt(3) !== c[3]) return 0;
    return date.charCodeAt(4) === c[4] && date.charCodeAt(5) === c[5] && date.charCodeAt(6) === c[6] ? 2 : 1;
  }

  // A date key's digits as one number (20250307), which orders keys as their text does; NaN for
  // any other text, which is compared as text. Digit by digit, as monthNumber.
  function dayNumber(s) {
    if (s.length !== 10 || s.charCodeAt(7) !== 45) return NaN;
    const m = monthNumber(s);
    const t = s.charCodeAt(8) - 48;
    const u = s.charCodeAt(9) - 48;
    if (!(m === m && t >= 0 && t <= 9 && u >= 0 && u <= 9)) return NaN;
    return m * 100 + t * 10 + u;
  }

  // Positions of the congregants by id, of ids that repeat the last one's. String ids go into a
  // dictionary object, whose lookups run about a quarter faster than a Map's; any other id (only a
  // document that skipped normalize has one) into a Map, so an id matches just what a Map matches.
  function positions(ms) {
    const p = { at: Object.create(null), other: new Map() };
    for (let i = 0; i < ms.length; i++) {
      const id = ms[i].id;
      if (typeof id === 'string') p.at[id] = i;
      else p.other.set(id, i);
    }
    return p;
  }

  function position(at, other, id) {
    return typeof id === 'string' ? at[id] : other.get(id);
  }

  // Whether every record of list is frozen: then not one value in them can change while they are
  // kept (a value that is no object cannot change at all).
  function frozen(list) {
    for (let i = 0; i < list.length; i++) if (!Object.isFrozen(list[i])) return false;
    return true;
  }

  // Whether list holds the very records of was from its position at on.
  function sameAt(list, at, was) {
    for (let i = 0; i < was.length; i++) if (list[at + i] !== was[i]) return false;
    return true;
  }

  // Whether list begins with the very records of was.
  function begins(list, was) {
    if (list.length < was.length) return false;
    for (let i = 0; i < was.length; i++) if (list[i] !== was[i]) return false;
    return true;
  }

  function same(list, was) {
    return list.length === was.length && begins(list, was);
  }

  // A test of whether a list of records changed since the call before: false while it holds the
  // very frozen records it held then, in order.
  function changes() {
    let was = null;
    return function (list) {
      if (was && same(list, was)) return false;
      was = frozen(list) ? list.slice() : null;
      return true;
    };
  }

  // Names

  // The words of a name, whatever stands between them: "כהן, משה" and "משה כהן" have the same two.
  const NAME_GAPS = /[,.'"\u05BE\u05F3\u05F4-]/g;
  function nameWords(s) {
    return clean(s, 200).replace(NAME_GAPS, ' ').split(' ').filter((w) => w);
  }

  // A word as names compare: final forms as their letters, no points, Latin in lower case.
  const FINAL = { 'ך': 'כ', 'ם': 'מ', 'ן': 'נ', 'ף': 'פ', 'ץ': 'צ' };
  function fold(w) {
    return w.replace(/[\u0591-\u05BD\u05BF-\u05C7]/g, '').replace(/[ךםןףץ]/g, (ch) => FINAL[ch]).toLowerCase();
  }

  // 0 when a and b are the same, 1 when one letter is added, dropped or changed, else 2.
  function apart(a, b) {
    if (a === b) return 0;
    const la = a.length;
    const lb = b.length;
    if (Math.abs(la - lb) > 1) return 2;
    let i = 0;
    while (i < la && i < lb && a[i] === b[i]) i++;
    let j = 0;
    while (j < la - i && j < lb - i && a[la - 1 - j] === b[lb - 1 - j]) j++;
    return Math.max(la, lb) - i - j <= 1 ? 1 : 2;
  }

  // Shorter words differ by one letter from too many others to mean them.
  const NEAR_MIN = 3;
  const NAME_ORDERS = ['last', 'first'];
  const LIKELY_MAX = 5;

  // Which way the ledger writes its names: 'last' for the surname first ("לוי יצחק"), 'first' for
  // the first name first. A guess from the names there: a comma after the first word says
  // surname first; else a common first name at the start or at the end of a name counts for its
  // side, and the side with more wins (the first name first when none does). Names that are both
  // a first name and a surname (לוי, ישראל) say nothing.
  const FIRST_NAMES = new Set(
    ('אברהם יצחק יעקב משה אהרן אהרון דוד שלמה יוסף שמואל מרדכי חיים מנחם אליהו בנימין מאיר ' +
      'נתן יהודה שמעון ראובן אליעזר צבי זאב ברוך נחום יונתן עזרא אריה דניאל יהושע גבריאל ' +
      'מיכאל רפאל עמרם ניסים שלום אלעזר פנחס חנוך יחזקאל ישעיהו ירמיהו נפתלי מתתיהו עקיבא ' +
      'שרה רבקה רחל לאה מרים חנה אסתר רות דבורה יהודית ציפורה שושנה מלכה חוה אבי יוסי מוטי ' +
      'david moshe yosef avraham yaakov chaim michael daniel sarah rachel')
      .split(' '),
  );
  function guessOrder(members) {
    let last = 0;
    let first = 0;
    for (const c of members) {
      const raw = clean(c.name, 60);
      const ws = nameWords(raw);
      if (ws.length < 2) continue;
      if (raw.indexOf(ws[0] + ',') === 0) last += 2;
      else if (FIRST_NAMES.has(ws[0]) && !FIRST_NAMES.has(ws[ws.length - 1])) first++;
      else if (FIRST_NAMES.has(ws[ws.length - 1]) && !FIRST_NAMES.has(ws[0])) last++;
    }
    return last > first ? 'last' : 'first';
  }

  // A name with its surname first, for sorting by surname in either order: the words before a
  // comma are the surname whatever the order; else the first word ('last') or the last ('first').
  function surnameFirst(name, order) {
    const raw = clean(name, 60);
    const comma = raw.indexOf(',');
    if (comma > 0) return clean(raw.slice(0, comma) + ' ' + raw.slice(comma + 1), 60);
    if (order === 'last') return raw;
    const ws = raw.split(' ');
    if (ws.length < 2) return raw;
    return ws[ws.length - 1] + ' ' + ws.slice(0, -1).join(' ');
  }

  // The congregants a typed name most likely means, indexed by word once per change of the
  // congregants. The keeper answers (members, typed) with { found, sure, same }: found, best
  // first and at most LIKELY_MAX of them, one congregant per name (the first, who takes a pledge
  // in it); sure when the first found is the only one of the best kind; same when it has the very
  // words typed. Best first: the same words (in any order); then fewer words changed by one
  // letter; then fewer words of the name left untyped ("כהן" for "כהן משה"); archived congregants
  // after the rest. When more names than LIKELY_MAX are all equally likely, and none has the words
  // typed, none is offered: the typed name does not tell them apart.
  function likely() {
    const changed = changes();
    let ix = null;
    const build = (ms) => {
      const words = new Map(); // word: positions of the congregants whose names have it
      const lists = new Array(ms.length);
      const firstOf = new Map(); // name: the position of its first congregant
      for (let i = 0; i < ms.length; i++) {
        const ws = nameWords(ms[i].name).map(fold);
        lists[i] = ws;
        if (!firstOf.has(ms[i].name)) firstOf.set(ms[i].name, i);
        for (const w of ws) {
          const at = words.get(w);
          if (!at) words.set(w, [i]);
          else if (at[at.length - 1] !== i) at.push(i);
        }
      }
      const short = new Map(); // a word with one letter left out: the words it comes from
      for (const w of words.keys()) {
        if (w.length < NEAR_MIN) continue;
        for (let j = 0; j < w.length; j++) {
          if (j && w[j] === w[j - 1]) continue;
          const v = w.slice(0, j) + w.slice(j + 1);
          const from = short.get(v);
          if (!from) short.set(v, [w]);
          else from.push(w);
        }
      }
      return { ms, words, lists, firstOf, short };
    };
    // The words of the names that the typed word can mean: itself, and one letter away.
    const near = (q) => {
      const out = ix.words.has(q) ? [q] : [];
      if (q.length < NEAR_MIN) return out;
      const add = (w) => {
        if (w !== q && w.length >= NEAR_MIN && out.indexOf(w) < 0 && ix.words.has(w) && apart(q, w) === 1) out.push(w);
      };
      for (const w of ix.short.get(q) || []) add(w);
      for (let j = 0; j < q.length; j++) {
        const v = q.slice(0, j) + q.slice(j + 1);
        add(v);
        for (const w of ix.short.get(v) || []) add(w);
      }
      return out;
    };
    // Each typed word against its own word of the name: how many were one letter off, or -1.
    const fit = (typed, ws) => {
      if (typed.length > ws.length) return -1;
      const used = new Array(ws.length).fill(false);
      const left = [];
      for (const q of typed) {
        const k = ws.findIndex((w, i) => !used[i] && w === q);
        if (k >= 0) used[k] = true;
        else left.push(q);
      }
      for (const q of left) {
        const k = ws.findIndex((w, i) => !used[i] && q.length >= NEAR_MIN && w.length >= NEAR_MIN && apart(q, w) === 1);
        if (k < 0) return -1;
        used[k] = true;
      }
      return left.length;
    };
    return function (ms, name) {
      if (changed(ms) || !ix) ix = build(ms);
      const none = { found: [], sure: false, same: false };
      const typed = nameWords(name).map(fold);
      if (!typed.length) return none;
      // The candidates come from the typed word with the fewest congregants behind it.
      let from = null;
      let size = Infinity;
      for (const q of typed) {
        const ws = near(q);
        let n = 0;
        for (const w of ws) n += ix.words.get(w).length;
        if (n < size) (size = n), (from = ws);
        if (!n) break;
      }
      const seen = new Set();
      const hits = [];
      for (const w of from) {
        for (const i of ix.words.get(w)) {
          if (seen.has(i)) continue;
          seen.add(i);
          const c = ms[i];
          if (ix.firstOf.get(c.name) !== i) continue;
          const off = fit(typed, ix.lists[i]);
          if (off < 0) continue;
          hits.push({ c, i, rank: off * 100 + (ix.lists[i].length - typed.length), arch: c.arch ? 1 : 0 });
        }
      }
      hits.sort((a, b) => a.rank - b.rank || a.arch - b.arch || a.i - b.i);
      const best = hits.length ? hits[0].rank : 0;
      let ties = 0;
      while (ties < hits.length && hits[ties].rank === best) ties++;
      if (ties > LIKELY_MAX && best > 0) return none;
      return { found: hits.slice(0, LIKELY_MAX).map((h) => h.c), sure: ties === 1, same: hits.length > 0 && best === 0 };
    };
  }

  // The figures of every congregant and the key figures, kept from one call to the next for one
  // window. While the congregants' ids stand as they were and the entries begin with the frozen
  // records walked before, only the entries added since are walked, and only their congregants'
  // figures made again: after one entry is recorded, one entry rather than 300,000. Any other
  // change, or another month, walks them all. Either way the sums are made in the same order, so
  // the figures are the very numbers a fresh walk gives. entriesOf(id) gives what Core.entriesOf
  // does; the entries of a congregant asked for once are then kept up in the same way. The info
  // map and entriesOf are the keeper's own: only the latest call's are current.
  function figures() {
    let k = null;
    return function (d) {
      const ms = d.members;
      const es = d.entries;
      const ym = today().slice(0, 7);
      const kept = k && !k.loose && k.ym === ym && sameIds(ms, k.ids);
      if (kept && !begins(es, k.seen)) {
        if (!changed(k, ms, es)) k = fresh(ms, ym);
      } else if (!kept) {
        k = fresh(ms, ym);
      }
      const from = k.seen.length;
      walk(es, from, k);
      const tail = es.slice(from);
      if (!frozen(tail)) k.loose = true;
      if (from) for (const e of tail) k.seen.push(e);
      else k.seen = tail;
      const at = (e) => position(k.p.at, k.p.other, e.member);
      if (!k.info || k.p.other.size) {
        k.info = infoOf(k, ms, es);
      } else {
        for (let j = from; j < es.length; j++) {
          const i = at(es[j]);
          if (i !== undefined) k.info[ms[i].id] = figuresAt(k, i);
        }
      }
      // Core.entriesOf's own matching, by ===: a Map would also match NaN to NaN.
      for (let j = from; j < es.length && k.asked.size; j++) {
        const m = es[j].member;
        const list = m === m && k.asked.get(m);
        if (list) list.push(j);
      }
      const entries = (id) => {
        let list = k.asked.get(id);
        if (!list || id !== id) {
          list = [];
          for (let j = 0; j < es.length; j++) if (es[j].member === id) list.push(j);
          k.asked.set(id, list);
        }
        return byDate(list.map((j) => es[j]));
      };
      return { info: k.info, totals: totalsOf(k, ms), entriesOf: entries };
    };
  }

  // A change inside the entries (one corrected, deleted or put back) is taken from the figures as
  // it came: the entries that left are taken out, those that came in are walked, rather than all
  // 300,000 walked again. False when the change is too large for that to pay.
  const CHANGED_MAX = 5000;
  function changed(k, ms, es) {
    const was = k.seen;
    const n = Math.min(es.length, was.length);
    let p = 0;
    while (p < n && es[p] === was[p]) p++;
    let s = 0;
    while (s < n - p && es[es.length - 1 - s] === was[was.length - 1 - s]) s++;
    const gone = was.slice(p, was.length - s);
    const came = es.slice(p, es.length - s);
    if (gone.length + came.length > CHANGED_MAX || !frozen(came)) return false;
    const { at, other } = k.p;
    const touched = new Set();
    for (const e of gone) {
      const i = unwalk(k, e);
      if (i !== undefined) touched.add(i);
    }
    walk(came, 0, k);
    for (const e of came) {
      const i = position(at, other, e.member);
      if (i !== undefined) touched.add(i);
    }
    // A congregant whose last payment left looks for the one before it.
    for (const i of touched) if (k.lastAt[i] && gone.indexOf(k.lastAt[i]) >= 0) lastPayOf(k, es, i);
    k.seen = es.slice();
    k.asked.clear();
    if (k.info && !other.size) for (const i of touched) k.info[ms[i].id] = figuresAt(k, i);
    else k.info = null;
    return true;
  }

  // The walk of one entry undone; the congregant's position, or undefined for nobody's entry.
  function unwalk(k, e) {
    const { c, figs, month } = k;
    const a = amount(e);
    const w = when(dateOf(e), c);
    const pay = e.kind === 'pay';
    if (w === 2) {
      if (pay) month[0] -= a;
      else if (charge(e.kind)) month[1] -= a;
    }
    const i = position(k.p.at, k.p.other, e.member);
    if (i === undefined) return undefined;
    const f = 4 * i;
    if (pay) {
      figs[f] = r2(figs[f] + a);
      if (w !== 0) figs[f + 2] = r2(figs[f + 2] - a);
    } else {
      figs[f] = r2(figs[f] - a);
      if (w !== 0 && e.kind !== 'adj') figs[f + 1] = r2(figs[f + 1] - a);
    }
    return i;
  }

  // The last payment of the congregant at position i, found again among all entries.
  function lastPayOf(k, es, i) {
    const f = 4 * i;
    k.lastAt[i] = null;
    k.figs[f + 3] = -1;
    for (const e of es) {
      if (e.kind !== 'pay' || position(k.p.at, k.p.other, e.member) !== i) continue;
      const date = dateOf(e);
      const day = dayNumber(date);
      const prev = k.figs[f + 3];
      if (day === day && prev === prev ? day > prev : date > (k.lastAt[i] ? dateOf(k.lastAt[i]) : '')) {
        k.lastAt[i] = e;
        k.figs[f + 3] = day;
      }
    }
  }

  function sameIds(ms, ids) {
    if (ms.length !== ids.length) return false;
    for (let i = 0; i < ms.length; i++) if (ms[i].id !== ids[i]) return false;
    return true;
  }

  // Per congregant's position four numbers sharing a cache line (balance, year, paid, last
  // payment's day); the entry holding each last payment date, whose text is looked up at the end.
  function fresh(ms, ym) {
    const n = ms.length;
    const figs = new Float64Array(4 * n);
    for (let i = 3; i < 4 * n; i += 4) figs[i] = -1; // -1 stands for "", before every date
    return {
      ym,
      c: monthCodes(ym),
      ids: ms.map((c) => c.id),
      p: positions(ms),
      figs,
      lastAt: new Array(n).fill(null), // the entry of each last payment
      asked: new Map(), // per id asked for, its entries' indices in order
      month: new Float64Array(2), // this month's payments and charges, of every entry
      seen: [],
      loose: false, // an entry walked was not frozen: the next call walks them all
      info: null,
    };
  }

  function dateOf(e) {
    return typeof e.date === 'string' ? e.date : '';
  }

  // The loop alone, allocating nothing, so that the engine keeps it optimised from call to call.
  function walk(es, from, kept) {
    const { c, figs, lastAt, month } = kept;
    const { at, other } = kept.p;
    for (let k = from; k < es.length; k++) {
      const e = es[k];
      const a = amount(e);
      const date = dateOf(e);
      const w = when(date, c);
      const pay = e.kind === 'pay';
      if (w === 2) {
        if (pay) month[0] += a;
        else if (charge(e.kind)) month[1] += a;
      }
      const i = position(at, other, e.member);
      if (i === undefined) continue;
      const f = 4 * i;
      if (pay) {
        figs[f] = r2(figs[f] - a);
        const day = dayNumber(date);
        const prev = figs[f + 3];
        if (day === day && prev === prev ? day > prev : date > (lastAt[i] ? dateOf(lastAt[i]) : '')) {
          lastAt[i] = e;
          figs[f + 3] = day;
        }
        if (w !== 0) figs[f + 2] = r2(figs[f + 2] + a);
      } else {
        figs[f] = r2(figs[f] + a);
        if (w !== 0 && e.kind !== 'adj') figs[f + 1] = r2(figs[f + 1] + a);
      }
    }
  }

  function figuresAt(k, i) {
    const f = k.figs;
    const at = k.lastAt[i];
    return { bal: f[4 * i], lastPay: at ? dateOf(at) : '', year: f[4 * i + 1], yearPaid: f[4 * i + 2] };
  }

  function infoOf(k, ms, es) {
    // No prototype: looking up "constructor" must find nobody.
    const map = Object.create(null);
    // Congregants sharing an id share the figures of the last of them. Each id's key stands where
    // the id first stood, as in a Map of the ids; with ids other than text only a Map keeps that
    // order apart from the text that names them alike.
    if (k.p.other.size === 0) {
      for (const c of ms) map[c.id] = figuresAt(k, k.p.at[c.id]);
      return map;
    }
    const last = new Map();
    for (let i = 0; i < ms.length; i++) last.set(ms[i].id, i);
    for (const [id, i] of last) map[id] = figuresAt(k, i);
    return map;
  }

  function totalsOf(k, ms) {
    let owe = 0;
    let n = 0;
    let members = 0;
    for (const c of ms) {
      const b = k.figs[4 * position(k.p.at, k.p.other, c.id)];
      if (b > 0.004) {
        owe += b;
        n++;
      }
      if (!c.arch) members++;
    }
    return { owe: r2(owe), n, got: r2(k.month[0]), ned: r2(k.month[1]), members };
  }

  function info(d) {
    return figures()(d).info;
  }

  function totals(d) {
    return figures()(d).totals;
  }

  function duesDone(d, ym) {
    return d.entries.some((e) => e.kind === 'dues' && e.tag === ym);
  }

  // What a run for month ym would charge now: those not charged for it yet, so a congregant added
  // after the month's run is still due.
  // A month whose dues day falls in a closed year (settings.start) is charged no more: its run's
  // entries went into the archive with the year.
  function closedMonth(d, ym) {
    const start = d.settings && d.settings.start;
    return !!start && ym + '-01' < start;
  }

  function duesDue(d, ym) {
    if (closedMonth(d, ym)) return { n: 0, sum: 0 };
    const done = new Set();
    for (const e of d.entries) if (e.kind === 'dues' && e.tag === ym) done.add(e.member);
    let n = 0;
    let sum = 0;
    for (const c of d.members) {
      if (c.arch || !c.dues || done.has(c.id)) continue;
      done.add(c.id);
      n++;
      sum += c.dues;
    }
    return { n, sum: r2(sum) };
  }

  // A run that would take the ledger past MAX_ENTRIES charges nobody (full): the half of a run is
  // harder to mend than none.
  function chargeDues(d, ym) {
    if (closedMonth(d, ym)) return { n: 0, sum: 0 };
    if (d.entries.length + duesDue(d, ym).n > MAX_ENTRIES) return { n: 0, sum: 0, full: true };
    const done = new Set();
    for (const e of d.entries) if (e.kind === 'dues' && e.tag === ym) done.add(e.member);
    const date = ym + '-01';
    const note = 'דמי חבר ' + monthName(ym);
    let n = 0;
    let sum = 0;
    for (const c of d.members) {
      if (c.arch || !c.dues || done.has(c.id)) continue;
      const e = entry({ member: c.id, date, kind: 'dues', amt: c.dues, note, tag: ym });
      d.entries.push(e);
      done.add(c.id);
      n++;
      sum += e.amt;
    }
    return { n, sum: r2(sum) };
  }

  // The month a text begins with, counted from year 0 (y * 12 + month - 1); NaN when it does not
  // begin with a month key. Written out digit by digit: the engine runs that about three times
  // faster than a loop.
  function monthNumber(s) {
    const a = s.charCodeAt(0) - 48;
    const b = s.charCodeAt(1) - 48;
    const c = s.charCodeAt(2) - 48;
    const d = s.charCodeAt(3) - 48;
    const t = s.charCodeAt(5) - 48;
    const u = s.charCodeAt(6) - 48;
    if (!(a >= 0 && a <= 9 && b >= 0 && b <= 9 && c >= 0 && c <= 9 && d >= 0 && d <= 9 &&
      s.charCodeAt(4) === 45 && t >= 0 && t <= 1 && u >= 0 && u <= 9)) return NaN;
    const m = t * 10 + u;
    return m >= 1 && m <= 12 ? (((a * 10 + b) * 10 + c) * 10 + d) * 12 + m - 1 : NaN;
  }

  // One pass over the entries for all the months at once. The months follow each other, so an
  // entry's month is found by arithmetic on its date's digits rather than by a lookup.
  function months(d, n) {
    const list = [];
    for (let i = n - 1; i >= 0; i--) list.push({ ym: monthBack(i), in: 0, ned: 0, dues: 0, other: 0 });
    if (!list.length) return list;
    const first = monthNumber(list[0].ym);
    for (const e of d.entries) {
      const date = e.date;
      if (typeof date !== 'string') continue;
      const k = monthNumber(date) - first;
      if (!(k >= 0 && k < list.length)) continue;
      const m = list[k];
      const a = amount(e);
      if (e.kind === 'pay') m.in += a;
      else if (e.kind === 'neder') m.ned += a;
      else if (e.kind === 'dues') m.dues += a;
      else if (e.kind === 'charge') m.other += a;
    }
    return list;
  }

  // Reminders

  // Phones

  // Direction marks and isolates come in with numbers pasted from spreadsheets and phones.
  const PHONE_MARKS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069\uFEFF]/g;
  // Israeli numbers without their 0: a mobile is 5 and eight digits; a landline is 2, 3, 4, 8 or 9
  // and seven digits, or 7 and eight (the 07x lines).
  const MOBILE = /^5\d{8}$/;
  const LANDLINE = /^(?:[23489]\d{7}|7\d{8})$/;
  const AREA = /^[23489]\d{7}$/;
  const NO_WA = {
    '': 'אין טלפון',
    land: 'טלפון קווי: אין אליו וואטסאפ',
    odd: 'המספר לא זוהה: וואטסאפ נשלח לנייד (05X) או למספר מחו״ל שנכתב עם +',
    none: 'במספר הטלפון אין ספרות שאפשר לחייג',
  };

  // A phone number read: text, the number as the ledger writes it (as typed, without direction
  // marks, with the 0 put back that a spreadsheet strips from an Israeli number: added); intl, its
  // digits as an international number without the +; kind: 'mobile' or 'land' for an Israeli
  // number, 'abroad' for one written with + (or 00), 'odd' for one not recognised, '' for none; wa,
  // the digits a WhatsApp link takes ('' when the number has no WhatsApp, and why).
  function phone(v) {
    const typed = clean(text(v == null ? '' : v).replace(PHONE_MARKS, ''), 30);
    const digits = typed.replace(/\D/g, '');
    const plus = /^[^0-9]*\+/.test(typed) || /^00[1-9]/.test(digits);
    const out = { text: typed, intl: digits, kind: typed ? 'odd' : '', added: false, wa: '', why: '' };
    let nat = null; // the Israeli number without its 0
    if (plus) {
      const d = digits.replace(/^00/, '');
      out.intl = d;
      if (d.startsWith('972')) nat = d.slice(3);
      else if (d.length >= 7 && d.length <= 15) out.kind = 'abroad';
    } else if (digits.startsWith('972') && (digits.length === 11 || digits.length === 12)) {
      nat = digits.slice(3);
    } else if (digits[0] === '0') {
      nat = digits.slice(1);
    } else if (MOBILE.test(digits) || AREA.test(digits)) {
      nat = digits;
      out.added = true;
      out.text = typed.replace(/\d/, '0$&');
    }
    if (nat !== null) {
      nat = nat.replace(/^0/, ''); // "+972 (0)54..."
      out.intl = '972' + nat;
      out.kind = MOBILE.test(nat) ? 'mobile' : LANDLINE.test(nat) ? 'land' : 'odd';
    }
    if (out.kind === 'mobile' || out.kind === 'abroad') out.wa = out.intl;
    else out.why = NO_WA[out.kind === 'odd' && !digits ? 'none' : out.kind];
    return out;
  }

  // A number's digits as click-to-chat links and other international forms take them.
  function phoneIntl(v) {
    return phone(v).intl;
  }

  // split/join, not replace: a "$&" in a name must arrive as typed.
  function message(d, c, bal) {
    const s = d.settings;
    return text(s.msg)
      .split('{שם}').join(text(c.name))
      .split('{יתרה}').join(money(bal))
      .split('{ביתכנסת}').join(s.name || '');
  }

  // Printouts

  const CREDIT = 'הופק בתוכנה החינמית "Sorvel" של Tavrel · @SITEHOST@';

  // The credit goes into the bottom margin box of every page: a fixed block placed in the margin
  // is cut off and pushed onto a page of its own when printed, so the .cr block at the end of the
  // body is for the screen only.
  const CSS = [
    '@page{size:A4 portrait;margin:13mm 14mm 15mm;@bottom-center{content:"' +
      CREDIT.replace(/[\\"]/g, '\\$&') + '";vertical-align:top;padding-top:6mm;font-family:\'Segoe UI\',Arial,' +
      'sans-serif;font-size:7pt;color:#6b7285}}',
    '*{box-sizing:border-box}',
    "html,body{margin:0;background:#fff;color:#18213d;font-family:'Segoe UI',Arial,sans-serif;font-size:10.5pt;" +
      'print-color-adjust:exact;-webkit-print-color-adjust:exact}',
    '.hd{display:flex;justify-content:space-between;align-items:flex-end;border-bottom:2.5px solid #0b1d49;' +
      'padding-bottom:3mm;margin-bottom:5mm}',
    '.hd h1{margin:0;font-size:19pt;color:#0b1d49}',
    '.hd p{margin:0;color:#5a6788;text-align:left;font-size:9.5pt}',
    '.to{background:#f5f7fb;border-radius:3mm;padding:3.5mm 4.5mm;margin-bottom:5mm;display:flex;' +
      'justify-content:space-between;align-items:center}',
    '.to b{font-size:14pt}',
    '.to span{display:block;color:#535a72;font-size:9.5pt}',
    '.bal{text-align:left}',
    // Amounts read left to right everywhere, so that the shekel sign stands right of the digits.
    '.bal b{font-size:20pt;color:#b3261e;direction:ltr;unicode-bidi:isolate}',
    '.bal.ok b{color:#17733f}',
    'table{width:100%;border-collapse:collapse}',
    'th{background:#0b1d49;color:#fff;padding:1.8mm 2.5mm;text-align:right;font-weight:600}',
    'td{padding:1.6mm 2.5mm;border-bottom:1px solid #e3e7f0}',
    // Left to right, or a negative balance shows its minus sign after the digits.
    'td.n{text-align:left;font-variant-numeric:tabular-nums;white-space:nowrap;direction:ltr}',
    '.p{color:#17733f}',
    // A group, not a footer: a total repeated at the foot of every page would mislead.
    'tfoot{display:table-row-group}',
    'tfoot td{font-weight:700;background:#f5f7fb}',
    'tr{break-inside:avoid;page-break-inside:avoid}',
    '.rc{border:1.5px solid #0b1d49;border-radius:4mm;padding:7mm 8mm;margin-bottom:10mm}',
    '.rc h2{margin:0 0 4mm;font-size:16pt;color:#0b1d49;display:flex;justify-content:space-between}',
    '.rc h2 span{font-size:11pt;color:#5a6788}',
    '.rc .big{font-size:22pt;font-weight:800;color:#17733f;margin:3mm 0;direction:ltr;text-align:right}',
    '.rc p{margin:1.5mm 0;font-size:11pt}',
    '.rc .sg{display:flex;justify-content:space-between;margin-top:12mm;color:#5a6788;font-size:9pt}',
    '.rc .sg div{border-top:1px solid #18213d;padding-top:1.5mm;width:60mm;text-align:center}',
    '.rc .ft{margin-top:4mm;font-size:8pt;color:#6b7285}',
    '.cr{margin-top:8mm;text-align:center;font-size:7pt;color:#6b7285}',
    '@media print{.cr{display:none}}',
  ].join('\n');

  // A margin box of the pages, in the credit's letters; the text goes in as a CSS string.
  function marginBox(where, content) {
    return '@' + where + '{content:' + content + ';vertical-align:bottom;padding-bottom:4mm;font-family:\'Segoe UI\',' +
      'Arial,sans-serif;font-size:8pt;color:#535a72}';
  }

  function cssText(s) {
    return '"' + text(s).replace(/[\\"]/g, '\\$&').replace(/[\n\r]/g, ' ') + '"';
  }

  // The pages of a statement after its first carry the congregant's name and "עמוד N מתוך M".
  function statementCss(name) {
    return CSS + '\n@page{' + marginBox('top-right', cssText(name)) +
      marginBox('top-left', '"עמוד " counter(page) " מתוך " counter(pages)') + '}' +
      '\n@page:first{@top-right{content:none}@top-left{content:none}}';
  }

  // Many statements in one printout: each congregant's pages are named after them, and carry the
  // name at their top (page numbers would count the whole printout).
  function statementsCss(list) {
    return CSS + list.map((c, i) => '\n.s' + i + '{page:s' + i + '}@page s' + i + '{' +
      marginBox('top-right', cssText(c.name)) + '}').join('');
  }

  const SEP = ' · ';
  // Phones read left to right but stand at the right edge like the other cells.
  const PHONE = '<td dir="ltr" style="text-align:right">';

  // A phone among the contact details: one left-to-right run, or "054 555 1212" reads backwards
  // and a "+" lands at the end.
  function tel(p) {
    return p ? { tel: p } : '';
  }

  function contact(parts) {
    return parts
      .filter((p) => p && (typeof p === 'string' || p.tel))
      .map((p) => (typeof p === 'string' ? esc(p) : '<bdi dir="ltr">' + esc(p.tel) + '</bdi>'))
      .join(SEP);
  }

  function shul(d) {
    return d.settings.name || 'בית הכנסת';
  }

  function head(d, sub) {
    const s = d.settings;
    return '<div class="hd"><div><h1>' + esc(shul(d)) + '</h1>' +
      (sub ? '<div style="color:#5a6788;margin-top:1mm">' + esc(sub) + '</div>' : '') +
      '</div><p>' + contact([s.addr, tel(s.phone)]) + '<br>הודפס ' + dShow(today()) + '</p></div>';
  }

  function receipt(d, e) {
    const s = d.settings;
    const c = byId(d.members, e.member) || member({ name: '' });
    const when = ['בתאריך ' + dWith(d, e.date)];
    if (own(METHODS, e.method) && e.method) when.push(METHODS[e.method]);
    if (e.note) when.push(e.note);
    return '<div class="rc">' +
      '<h2>' + esc(shul(d)) + ' · אישור תשלום<span>מס\u05F3 ' + int(e.rec, 0, Infinity, 0) + '</span></h2>' +
      '<p>' + contact([s.addr, tel(s.phone)]) + '</p>' +
      '<p style="margin-top:5mm">התקבל מאת: <b>' + esc(c.name) + '</b>' + (c.addr ? SEP + esc(c.addr) : '') + '</p>' +
      '<div class="big">' + money(e.amt) + '</div>' +
      '<p>' + esc(when.join(SEP)) + '</p>' +
      '<p>תודה רבה! תזכו למצוות.</p>' +
      '<div class="sg"><div>חתימת הגבאי</div><div>חותמת</div></div>' +
      '<div class="ft">אישור פנימי על קבלת תשלום. אינו קבלה לצורך זיכוי ממס.</div>' +
      '</div>';
  }

  function cells(tag, list) {
    return list.map((t) => '<' + tag + '>' + t + '</' + tag + '>').join('');
  }

  // A statement of all the congregant's entries, a yearly summary of year Y, or a statement of the
  // period from..to (either end may be open), which opens with the balance carried into it.
  function statement(d, figs, c, Y, from, to) {
    const B = figs[c.id].bal;
    let rows = entriesOf(d, c.id);
    const period = !Y && !!(from || to);
    let run = 0;
    // A year's summary is of its own pledges and payments: a balance carried in is none of them.
    if (Y) rows = rows.filter(inYear(Y)).filter((e) => !carried(e));
    else if (period) {
      for (const e of rows) if (from && e.date < from) run = r2(run + signed(e));
      rows = rows.filter((e) => (!from || e.date >= from) && (!to || e.date <= to));
    }
    const label = B > 0 ? 'יתרה לתשלום' : B < 0 ? 'יתרת זכות' : 'אין חוב';
    const heads = ['תאריך', 'פירוט', 'חיוב', 'תשלום'];
    if (!Y) heads.push('יתרה');
    let plus = 0;
    let minus = 0;
    const body = rows.map((e) => {
      const v = signed(e);
      run = r2(run + v);
      if (v > 0) plus = r2(plus + v);
      if (v < 0) minus = r2(minus - v);
      let what = KINDS[e.kind][1];
      if (e.note) what += SEP + e.note;
      if (e.kind === 'pay' && e.method && own(METHODS, e.method)) what += SEP + METHODS[e.method];
      return '<tr><td>' + dWith(d, e.date) + '</td><td>' + esc(what) + '</td>' +
        '<td class="n">' + (v > 0 ? money(v) : '') + '</td>' +
        '<td class="n p">' + (v < 0 ? money(-v) : '') + '</td>' +
        (Y ? '' : '<td class="n">' + money(run) + '</td>') + '</tr>';
    });
    if (period && from) {
      const opening = r2(run - rows.reduce((s, e) => s + signed(e), 0));
      body.unshift('<tr><td>' + dWith(d, from) + '</td><td>יתרת פתיחה</td><td class="n"></td><td class="n p"></td>' +
        '<td class="n">' + money(opening) + '</td></tr>');
    }
    const foot = Y
      ? '<tfoot><tr><td colspan="2">סה\u05F4כ ' + esc(yearName(Y)) + '</td><td class="n">' + money(plus) +
        '</td><td class="n p">' + money(minus) + '</td></tr></tfoot>'
      : '';
    const sub = Y ? 'סיכום שנת ' + yearName(Y) : period ? 'דף חשבון ' + span(from, to) : '';
    return head(d, sub) +
      '<div class="to"><div><b>' + (Y ? 'סיכום שנתי' : 'דף חשבון') + SEP + esc(c.name) + '</b>' +
      '<span>' + contact([tel(c.phone), c.addr, c.seat ? 'מקום ' + c.seat : '']) + '</span></div>' +
      '<div class="bal' + (B <= 0 ? ' ok' : '') + '"><span>' + label + '</span><b>' + money(Math.abs(B)) + '</b></div></div>' +
      '<table><thead><tr>' + cells('th', heads) + '</tr></thead><tbody>' + body.join('') + '</tbody>' + foot + '</table>';
  }

  // A year of a yearly summary: four digits of a civil year, or of a Hebrew one (5000 and above,
  // which no civil date of the ledger reaches), from Rosh Hashanah to the eve of the next.
  function hebYear(Y) {
    const y = /^\d{4}$/.test(Y) ? +Y : 0;
    return y >= 5560 && y <= 6060 ? y : 0;
  }

  function inYear(Y) {
    const y = hebYear(Y);
    if (!y) return (e) => prefix(e.date, 4) === Y;
    const from = dayKey(rosh(y));
    const to = dayKey(rosh(y + 1));
    return (e) => typeof e.date === 'string' && e.date >= from && e.date < to;
  }

  function yearName(Y) {
    const y = hebYear(Y);
    return y ? gem(y % 1000) : Y;
  }

  // The Hebrew years that have entries, newest first, this one always among them.
  function hYears(d) {
    const ys = new Set([hOf(dayNo(today())).y]);
    for (const e of d.entries) {
      const n = calDay(e.date);
      if (n === n) ys.add(hOf(n).y);
    }
    return [...ys].sort().reverse().map((y) => ({ value: String(y), name: gem(y % 1000) }));
  }

  // A period's ends as the printouts write them; an open end is written as such.
  function span(from, to) {
    return (from ? 'מ־' + dShow(from) : 'עד') + (to ? (from ? ' עד ' : ' ') + dShow(to) : ' והלאה');
  }

  const byName = new Intl.Collator('he').compare;

  function roster(d) {
    const list = d.members.filter((c) => !c.arch).sort((a, b) => byName(a.name, b.name));
    const rows = list.map((c) =>
      '<tr><td>' + esc(c.name) + '</td>' + PHONE + esc(c.phone) + '</td><td>' + esc(c.addr) + '</td><td>' +
      esc(c.seat) + '</td><td>' + esc(own(TRIBES, c.tribe) ? TRIBES[c.tribe] : '') + '</td></tr>');
    return head(d, 'רשימת מתפללים') +
      '<table><thead><tr>' + cells('th', ['שם', 'טלפון', 'כתובת', 'מקום', 'כהן/לוי']) + '</tr></thead><tbody>' +
      rows.join('') + '</tbody></table>';
  }

  function debts(d, figs) {
    const list = d.members.filter((c) => figs[c.id].bal > 0.004);
    // Stable: equal balances keep their document order.
    list.sort((a, b) => figs[b.id].bal - figs[a.id].bal);
    let sum = 0;
    const rows = list.map((c) => {
      const f = figs[c.id];
      sum = r2(sum + f.bal);
      return '<tr><td>' + esc(c.name) + '</td>' + PHONE + esc(c.phone) + '</td><td>' + esc(c.seat) + '</td><td>' +
        dShow(f.lastPay) + '</td><td class="n">' + money(f.bal) + '</td></tr>';
    });
    return head(d, 'יתרות לתשלום') +
      '<table><thead><tr>' + cells('th', ['שם', 'טלפון', 'מקום', 'תשלום אחרון', 'יתרה']) + '</tr></thead><tbody>' +
      rows.join('') + '</tbody><tfoot><tr><td colspan="4">סה\u05F4כ ' + list.length + ' מתפללים</td><td class="n">' +
      money(sum) + '</td></tr></tfoot></table>';
  }

  // The year's totals per congregant, as the board reads them: the balance carried in, the year's
  // pledges, dues, other charges (corrections with them, by their sign) and payments, and the
  // balance carried out. Everyone with an entry up to the year's end is listed.
  // A balance carried in by an earlier closing (closeYear) is the year's opening balance.
  function yearClose(d, Y) {
    const { from, to } = yearSpan(Y);
    const rows = new Map();
    for (const e of d.entries) {
      if (!(e.date < to)) continue;
      let r = rows.get(e.member);
      if (!r) rows.set(e.member, (r = { open: 0, ned: 0, dues: 0, other: 0, paid: 0 }));
      if (e.date < from || (e.date === from && carried(e))) r.open = r2(r.open + signed(e));
      else if (e.kind === 'pay') r.paid = r2(r.paid + e.amt);
      else if (e.kind === 'neder') r.ned = r2(r.ned + e.amt);
      else if (e.kind === 'dues') r.dues = r2(r.dues + e.amt);
      else r.other = r2(r.other + e.amt);
    }
    const list = d.members.filter((c) => rows.has(c.id)).sort((a, b) => byName(a.name, b.name));
    const sum = { open: 0, ned: 0, dues: 0, other: 0, paid: 0, close: 0 };
    const keys = ['open', 'ned', 'dues', 'other', 'paid', 'close'];
    const body = list.map((c) => {
      const r = rows.get(c.id);
      r.close = r2(r.open + r.ned + r.dues + r.other - r.paid);
      for (const k of keys) sum[k] = r2(sum[k] + r[k]);
      return '<tr><td>' + esc(c.name) + (c.arch ? ' (ארכיון)' : '') + '</td>' +
        keys.map((k) => '<td class="n' + (k === 'paid' ? ' p' : '') + '">' + money(r[k]) + '</td>').join('') + '</tr>';
    });
    return head(d, 'סגירת שנת ' + yearName(Y)) +
      '<table><thead><tr>' +
      cells('th', ['שם', 'יתרת פתיחה', 'נדרים ועליות', 'דמי חבר', 'חיובים אחרים ותיקונים', 'תשלומים', 'יתרת סגירה']) +
      '</tr></thead><tbody>' + body.join('') + '</tbody><tfoot><tr><td>סה\u05F4כ ' + list.length + ' מתפללים</td>' +
      keys.map((k) => '<td class="n' + (k === 'paid' ? ' p' : '') + '">' + money(sum[k]) + '</td>').join('') +
      '</tr></tfoot></table>';
  }

  // A year's first day and the next year's, as date keys: a civil year, or a Hebrew one (hebYear).
  // Both empty for anything else.
  function yearSpan(Y) {
    const h = hebYear(Y);
    if (h) return { from: dayKey(rosh(h)), to: dayKey(rosh(h + 1)) };
    const y = /^\d{4}$/.test(Y) ? +Y : 0;
    if (y < 1800 || y > 2299) return { from: '', to: '' };
    return { from: y + '-01-01', to: y + 1 + '-01-01' };
  }

  const CARRIED = 'open'; // the tag of a balance carried into the ledger by a closing

  function carried(e) {
    return e.kind === 'adj' && e.tag === CARRIED;
  }

  // The years a closing can take, newest first, by the calendar the reports count in: those over
  // by today that have entries.
  function closable(d) {
    const now = today();
    const list = d.settings && d.settings.hy ? hYears(d) : years(d).map((y) => ({ value: y, name: y }));
    return list.filter((y) => {
      const to = yearSpan(y.value).to;
      return to && to <= now && d.entries.some((e) => e.date < to);
    });
  }

  // Closing year Y (civil, or Hebrew: hebYear) into an archive: its entries and all earlier ones
  // leave the ledger, and each congregant whose balance at its end was not zero gets it back as one
  // opening entry on the next year's first day, so that every balance stays as it was. Changes
  // nothing of d; gives the new entries and settings, how many entries went and how many balances
  // were carried, or null for a year not over by today. Receipt numbers given before go on counting:
  // settings.rec never goes back, and settings.start (the first day the ledger holds whole)
  // keeps the dues run from charging a closed month again.
  function closeYear(d, Y) {
    const to = yearSpan(Y).to;
    if (!to || to > today()) return null;
    const sums = new Map();
    const kept = [];
    let top = 0;
    for (const e of d.entries) {
      if (e.rec > top) top = e.rec;
      if (!(e.date < to)) {
        kept.push(e);
        continue;
      }
      sums.set(e.member, r2((sums.get(e.member) || 0) + signed(e)));
    }
    const note = 'יתרה מועברת מ-' + yearName(Y);
    const open = [];
    let n = 0;
    const carry = (id) => {
      let left = sums.get(id);
      if (left === undefined) return;
      sums.delete(id);
      if (Math.abs(left) < 0.005) return;
      // One entry holds at most MAX_AMOUNT either way: a larger balance takes several.
      while (Math.abs(left) >= 0.005) {
        const amt = Math.max(-MAX_AMOUNT, Math.min(MAX_AMOUNT, left));
        open.push(entry({ member: id, date: to, kind: 'adj', amt, note, tag: CARRIED }));
        left = r2(left - amt);
      }
      n++;
    };
    for (const c of d.members) carry(c.id);
    for (const id of [...sums.keys()]) carry(id); // entries of no congregant in the list
    const s = d.settings || {};
    const rec = Math.max(int(s.rec, 1, 10000000, 1), top + 1);
    const start = typeof s.start === 'string' && s.start > to ? s.start : to;
    return {
      entries: open.concat(kept),
      settings: Object.assign({}, s, { rec, start }),
      gone: d.entries.length - kept.length,
      carried: n,
      from: to,
    };
  }

  // A year's closing reads of each congregant five sums only: the entries up to the year's end as
  // one entry per sum (several for a sum past what one entry holds), however many there are. The
  // opening balance is dated the day before the year, the others on its first day.
  function closeSums(d, Y) {
    const { from, to } = yearSpan(Y);
    if (!to) return [];
    const eve = dayKey(dayNo(from) - 1);
    const rows = new Map();
    for (const e of d.entries) {
      if (!(typeof e.date === 'string' && e.date < to)) continue;
      let r = rows.get(e.member);
      if (!r) rows.set(e.member, (r = { open: 0, neder: 0, dues: 0, charge: 0, pay: 0 }));
      const kind = own(KINDS, e.kind) ? e.kind : 'neder'; // as the printout's repair reads it
      const k = e.date < from || (e.date === from && carried(e)) ? 'open' : kind === 'adj' ? 'charge' : kind;
      r[k] = r2(r[k] + (k === 'open' ? signed(e) : amount(e)));
    }
    const out = [];
    for (const [member, r] of rows) {
      for (const k of Object.keys(r)) {
        let left = r[k];
        if (!left && k !== 'open') continue;
        do {
          const amt = Math.max(-MAX_AMOUNT, Math.min(MAX_AMOUNT, left));
          out.push({ member, date: k === 'open' ? eve : from, kind: k === 'open' ? 'adj' : k, amt });
          left = r2(left - amt);
        } while (Math.abs(left) >= 0.005);
      }
    }
    return out;
  }

  // Every congregant of the job's ledger on pages of their own, in the order of the names: the
  // window sends the ones chosen, with their entries.
  function statementList(d) {
    return d.members.slice().sort((a, b) => byName(a.name, b.name));
  }

  function statements(d, figs, Y) {
    return statementList(d).map((c, i) =>
      '<section class="s' + i + '"' + (i ? ' style="break-before:page"' : '') + '>' + statement(d, figs, c, Y) +
      '</section>').join('');
  }

  // The ledger of the given congregants and their entries only, with the rest of the document (the
  // settings, the yahrzeits): what a job about them needs, at a size that does not grow with the
  // entries of everyone else.
  function part(d, ids) {
    const want = new Set(ids);
    return Object.assign({}, d, {
      members: d.members.filter((c) => want.has(c.id)),
      entries: d.entries.filter((e) => want.has(e.member)),
      cur: '',
    });
  }

  // A kit job with only the part of its ledger that its printout reads: one receipt of the largest
  // ledger carries one entry and its congregant, not 300,000 entries. kitParts makes the same
  // printout of the job and of its slim form.
  function slim(job) {
    const d = job && job.data;
    if (!d || !Array.isArray(d.members) || !Array.isArray(d.entries)) return job;
    const only = (members, entries) => Object.assign({}, d, { members, entries, cur: '' });
    let data = d;
    if (filled(job.rec)) {
      const e = byId(d.entries, job.rec);
      const c = e ? byId(d.members, e.member) : null;
      data = only(c ? [c] : [], e ? [e] : []);
    } else if (filled(job.member)) {
      data = part(d, [job.member]);
    } else if (job.kind === 'list' || job.kind === 'yz') {
      data = only(d.members, []);
    } else if (job.kind === 'close' && filled(job.year)) {
      data = only(d.members, closeSums(d, text(job.year)));
    } else if (!filled(job.kind)) {
      const figs = info(d);
      data = part(d, d.members.filter((c) => figs[c.id].bal > 0.004).map((c) => c.id));
    }
    return Object.assign({}, job, { data });
  }

  // The years that have entries, newest first, this year always among them.
  function years(d) {
    const ys = new Set([today().slice(0, 4)]);
    for (const e of d.entries) ys.add(prefix(e.date, 4));
    return [...ys].sort().reverse();
  }

  // The week's yahrzeits for the board: from the day given (today when none), through the week
  // that the next Sabbath announces.
  function yzSheet(d, from) {
    const w = yzWeek(d, okDate(from) ? from : today());
    const rows = w.rows.map((x) =>
      '<tr><td>' + hDate(x.date) + '</td><td>' + WEEKDAYS[weekday(dayNo(x.date))] + ' ' + dShow(x.date) + '</td><td>' +
      esc(yzName(x.r)) + '</td><td>' + esc(x.r.rel) + '</td><td>' + esc(x.c ? x.c.name : '') + '</td>' + PHONE +
      esc(x.c ? x.c.phone : '') + '</td></tr>');
    if (!rows.length) rows.push('<tr><td colspan="6">אין אזכרות בימים האלה.</td></tr>');
    return head(d, 'אזכרות השבוע · ' + dShow(w.from) + '–' + dShow(w.to)) +
      '<table><thead><tr>' + cells('th', ['תאריך עברי', 'תאריך', 'לעילוי נשמת', 'קרבה', 'מתפלל', 'טלפון']) +
      '</tr></thead><tbody>' + rows.join('') + '</tbody></table>';
  }

  function filled(v) {
    return v !== undefined && v !== null && v !== '' && v !== false;
  }

  function kitParts(job) {
    job = job || {};
    const d = normalize(job.data);
    const figs = info(d);
    const none = { title: '', css: CSS, body: '' };
    const credit = '<div class="cr">' + esc(CREDIT) + '</div>';
    if (filled(job.rec)) {
      const e = byId(d.entries, job.rec);
      if (!e) return none;
      return { title: 'אישור תשלום ' + e.rec, css: CSS, body: receipt(d, e) + credit };
    }
    const Y = filled(job.year) ? text(job.year) : '';
    if (filled(job.member)) {
      const c = byId(d.members, job.member);
      if (!c) return none;
      const from = okDate(job.from) ? job.from : '';
      const to = okDate(job.to) ? job.to : '';
      return {
        title: Y ? 'סיכום ' + yearName(Y) + ' ' + c.name : 'דף חשבון ' + c.name + (from || to ? ' ' + span(from, to) : ''),
        css: statementCss(c.name),
        body: statement(d, figs, c, Y, from, to) + credit,
      };
    }
    if (job.kind === 'list') return { title: 'רשימת מתפללים', css: CSS, body: roster(d) + credit };
    if (job.kind === 'close' && Y) return { title: 'סגירת שנת ' + yearName(Y), css: CSS, body: yearClose(d, Y) + credit };
    if (job.kind === 'statements') {
      return {
        title: Y ? 'סיכומי שנת ' + Y : 'דפי חשבון',
        css: statementsCss(statementList(d)),
        body: statements(d, figs, Y) + credit,
      };
    }
    if (job.kind === 'yz') return { title: 'אזכרות השבוע', css: CSS, body: yzSheet(d, job.from) + credit };
    return { title: 'יתרות לתשלום', css: CSS, body: debts(d, figs) + credit };
  }

  // Hebrew calendar

  // The browser's own calendar names each day; what follows from it (a year's length, its months,
  // its readings) is counted in days since 1970 from the day of Rosh Hashanah, so the rules below
  // read as they are taught: by the year's length and the weekdays its festivals fall on.
  const HFMT = new Intl.DateTimeFormat('en-u-ca-hebrew', { timeZone: 'UTC', year: 'numeric', month: 'long', day: 'numeric' });
  // Month numbers: Tishrei 1 ... Shevat 5, Adar I 6 (leap years only), Adar (Adar II) 7, Nisan 8 ... Elul 13.
  const HMONTH = { Tishri: 1, Heshvan: 2, Kislev: 3, Tevet: 4, Shevat: 5, 'Adar I': 6, 'Adar II': 7, Adar: 7, Nisan: 8,
    Iyar: 9, Sivan: 10, Tamuz: 11, Av: 12, Elul: 13 };
  const HNAMES = ['תשרי', 'חשוון', 'כסלו', 'טבת', 'שבט', 'אדר א\u05F3', 'אדר ב\u05F3', 'ניסן', 'אייר', 'סיוון', 'תמוז',
    'אב', 'אלול'];
  const SAT = 6;
  const DAY_MS = 86400000;

  function dayNo(k) {
    const d = new Date(0);
    d.setUTCFullYear(+k.slice(0, 4), +k.slice(5, 7) - 1, +k.slice(8, 10));
    return Math.round(d.getTime() / DAY_MS);
  }

  function dayKey(n) {
    const d = new Date(n * DAY_MS);
    return String(d.getUTCFullYear()).padStart(4, '0') + '-' + pad(d.getUTCMonth() + 1) + '-' + pad(d.getUTCDate());
  }

  // The day number of a real date the calendar covers; NaN for any other key ("2024-13-45", a
  // year 0 from a file), which then has no Hebrew date, reading or festival.
  function calDay(k) {
    if (!okDate(k) || k < '1800' || k >= '2300') return NaN;
    const n = dayNo(k);
    return dayKey(n) === k ? n : NaN;
  }

  // 0 Sunday ... 6 Sabbath; 1.1.1970 was a Thursday.
  function weekday(n) {
    return (((n + 4) % 7) + 7) % 7;
  }

  function intl(n) {
    const h = { y: 0, m: 0, d: 0 };
    for (const p of HFMT.formatToParts(new Date(n * DAY_MS + DAY_MS / 2))) {
      if (p.type === 'year') h.y = +p.value;
      else if (p.type === 'month') h.m = HMONTH[p.value] || 0;
      else if (p.type === 'day') h.d = +p.value;
    }
    return h;
  }

  // A day's Hebrew date from the browser's calendar, kept: a redraw asks for the same few hundred.
  const hCache = new Map();
  function hebrew(k) {
    let h = hCache.get(k);
    if (!h) {
      const n = calDay(k);
      if (n !== n) return null;
      if (hCache.size > 20000) hCache.clear();
      h = intl(n);
      h.leap = yearOf(h.y).leap;
      h.wd = weekday(n);
      hCache.set(k, Object.freeze(h));
    }
    return h;
  }

  // The day of 1 Tishrei of year y: a day near it is read and moved by what the calendar says it is.
  const roshCache = new Map();
  function rosh(y) {
    let r = roshCache.get(y);
    if (r !== undefined) return r;
    let n = dayNo(String(y - 3761).padStart(4, '0') + '-09-20');
    for (let i = 0; i < 40; i++) {
      const h = intl(n);
      if (h.y === y && h.m === 1) {
        r = n - (h.d - 1);
        break;
      }
      if (h.y === y - 1 && h.m === 13) {
        r = n + 30 - h.d; // Elul has 29 days
        break;
      }
      n += h.y < y ? 20 : -20;
    }
    roshCache.set(y, r);
    return r;
  }

  // A year's shape: its first day, its length (353 to 355, or 383 to 385 with Adar I), and its
  // months' first days by month number (Adar I absent in a common year).
  const yearCache = new Map();
  function yearOf(y) {
    let Y = yearCache.get(y);
    if (Y) return Y;
    const start = rosh(y);
    const len = rosh(y + 1) - start;
    const leap = len > 380;
    const lens = [0, 30, len % 10 === 5 ? 30 : 29, len % 10 === 3 ? 29 : 30, 29, 30, leap ? 30 : 0, 29, 30, 29, 30, 29, 30, 29];
    const first = [0];
    let n = start;
    for (let m = 1; m <= 13; m++) {
      first.push(n);
      n += lens[m];
    }
    Y = { y, start, len, leap, lens, first };
    yearCache.set(y, Y);
    return Y;
  }

  // The Hebrew date of a day number by counting; the same as hebrew() gives, without the formatter.
  function hOf(n) {
    let y = new Date(n * DAY_MS).getUTCFullYear() + 3760;
    if (n >= rosh(y + 1)) y++;
    const Y = yearOf(y);
    let m = 13;
    while (Y.first[m] > n || !Y.lens[m]) m--;
    return { y, m, d: n - Y.first[m] + 1 };
  }

  // The day number of a Hebrew date; a day beyond its month's end runs into the next month.
  function hDay(y, m, d) {
    const Y = yearOf(y);
    if (m === 6 && !Y.leap) m = 7;
    return Y.first[m] + d - 1;
  }

  function hKey(y, m, d) {
    return dayKey(hDay(y, m, d));
  }

  function monthLen(y, m) {
    return yearOf(y).lens[m];
  }

  function hMonthName(m, leap) {
    return m === 7 && !leap ? 'אדר' : HNAMES[m - 1] || '';
  }

  // Hebrew numerals: 15 and 16 as ט״ו and ט״ז, a geresh after one letter, gershayim before the last.
  const ONES = ' אבגדהוזחט';
  const TENS = ' יכלמנסעפצ';
  const HUNDREDS = ' קרשת';
  function gem(n) {
    n = Math.floor(n);
    if (!(n > 0)) return '';
    let s = '';
    let t = n % 1000;
    while (t >= 400) {
      s += 'ת';
      t -= 400;
    }
    if (t >= 100) {
      s += HUNDREDS[Math.floor(t / 100)];
      t %= 100;
    }
    if (t === 15 || t === 16) {
      s += 'ט' + ONES[t - 9];
    } else {
      if (t >= 10) s += TENS[Math.floor(t / 10)];
      if (t % 10) s += ONES[t % 10];
    }
    return s.length === 1 ? s + '\u05F3' : s.slice(0, -1) + '\u05F4' + s.slice(-1);
  }

  // "כ״ח בכסלו תשפ״ז"; "" for a text that is no date key.
  function hDate(k) {
    const h = hebrew(k);
    if (!h || !h.m) return '';
    return gem(h.d) + ' ב' + hMonthName(h.m, h.leap) + ' ' + gem(h.y % 1000);
  }

  // The weekly readings

  const PARSHOT = ['בראשית', 'נח', 'לך לך', 'וירא', 'חיי שרה', 'תולדות', 'ויצא', 'וישלח', 'וישב', 'מקץ', 'ויגש', 'ויחי',
    'שמות', 'וארא', 'בא', 'בשלח', 'יתרו', 'משפטים', 'תרומה', 'תצוה', 'כי תשא', 'ויקהל', 'פקודי', 'ויקרא', 'צו', 'שמיני',
    'תזריע', 'מצורע', 'אחרי מות', 'קדושים', 'אמור', 'בהר', 'בחוקותי', 'במדבר', 'נשא', 'בהעלותך', 'שלח', 'קרח', 'חוקת',
    'בלק', 'פינחס', 'מטות', 'מסעי', 'דברים', 'ואתחנן', 'עקב', 'ראה', 'שופטים', 'כי תצא', 'כי תבוא', 'נצבים', 'וילך',
    'האזינו', 'וזאת הברכה'];
  // The first portion of each pair that may be read together.
  const VP = 21;
  const TM = 26;
  const AK = 28;
  const BB = 31;
  const CB = 38;
  const MM = 41;
  const NV = 50;

  // What a festival day reads in place of the week's portion, or "".
  function feastReading(m, d, il) {
    if (m === 1) {
      if (d === 1 || d === 2) return 'ראש השנה';
      if (d === 10) return 'יום כיפור';
      if (d === 15 || (d === 16 && !il)) return 'סוכות';
      if (d >= 16 && d <= 21) return 'חול המועד סוכות';
      if (d === 22) return il ? 'שמחת תורה' : 'שמיני עצרת';
      if (d === 23 && !il) return 'שמחת תורה';
    } else if (m === 8) {
      if (d === 15 || (d === 16 && !il)) return 'פסח';
      if (d >= 16 && d <= 20) return 'חול המועד פסח';
      if (d === 21) return 'שביעי של פסח';
      if (d === 22 && !il) return 'אחרון של פסח';
    } else if (m === 10) {
      if (d === 6 || (d === 7 && !il)) return 'שבועות';
    }
    return '';
  }

  // The readings of every Sabbath of Hebrew year y, by day number: { p: [portion, next when
  // joined] } or { feast: name }. The portions run in order over the Sabbaths that no festival
  // takes, and pairs are read together only as far as the year is short of Sabbaths:
  // - after Rosh Hashanah, וילך and האזינו take the Sabbaths before Simchat Torah, האזינו alone
  //   when there is one (Rosh Hashanah on Thursday or on the Sabbath);
  // - the year ends with נצבים on the Sabbath before Rosh Hashanah, joined by וילך when the next
  //   year has room only for האזינו;
  // - in a common year צו is read on the Sabbath before Pesach: ויקהל-פקודי are joined when the
  //   Sabbaths from Bereshit to Pesach are one short of their portions;
  // - outside Israel the second day of Shavuot on a Sabbath takes a week, and חוקת-בלק are joined;
  // - the other pairs are joined as the count demands, מטות-מסעי first, then תזריע-מצורע,
  //   אחרי מות-קדושים and בהר-בחוקותי: a year with a Sabbath to spare (in Israel, the eighth day
  //   of Pesach on a Sabbath is an ordinary week) reads the last of those apart.
  const readCache = new Map();
  function readings(y, il) {
    const id = y * 2 + (il ? 1 : 0);
    let R = readCache.get(id);
    if (R) return R;
    R = new Map();
    const Y = yearOf(y);
    const end = Y.start + Y.len;
    const simchat = hDay(y, 1, il ? 22 : 23);
    const pesach = hDay(y, 8, 15);
    const before = [];
    const after = [];
    let toPesach = 0;
    for (let n = Y.start + ((SAT - weekday(Y.start) + 7) % 7); n < end; n += 7) {
      const h = hOf(n);
      const feast = feastReading(h.m, h.d, il);
      if (feast) R.set(n, { feast });
      else if (n < simchat) before.push(n);
      else {
        after.push(n);
        if (n < pesach) toPesach++;
      }
    }
    // Before Simchat Torah: the last of וילך, האזינו.
    before.forEach((n, i) => R.set(n, { p: [53 - before.length + i] }));
    const next = weekday(end);
    const nvJoined = next === 4 || next === SAT;
    const last = nvJoined ? 52 : 51; // portions to read after Simchat Torah: בראשית up to נצבים or וילך
    const join = new Set();
    if (nvJoined) join.add(NV);
    if (!Y.leap && toPesach === 24) join.add(VP);
    if (!il && weekday(hDay(y, 10, 7)) === SAT) join.add(CB);
    let short = last - after.length - join.size;
    for (const p of [MM, TM, AK, BB]) {
      if (short <= 0) break;
      join.add(p);
      short--;
    }
    let p = 0;
    for (const n of after) {
      if (p >= last) break;
      const two = join.has(p) && p + 1 < last;
      R.set(n, { p: two ? [p, p + 1] : [p] });
      p += two ? 2 : 1;
    }
    readCache.set(id, R);
    return R;
  }

  // The reading of a Sabbath: { p: portions, name: "וישב" or "ויקהל-פקודי" } or { feast }; null on
  // other days.
  function reading(k, il) {
    const n = calDay(k);
    if (n !== n || weekday(n) !== SAT) return null;
    const r = readings(hOf(n).y, il !== false).get(n);
    if (!r) return null;
    return r.feast ? { feast: r.feast } : { p: r.p, name: r.p.map((i) => PARSHOT[i]).join('-') };
  }

  // Festivals, fasts, Rosh Chodesh and the Sabbaths with names, by day number, for year y.
  // A yom tov (a festival day on which the batch sheet is offered, as on a Sabbath) is marked.
  const feastCache = new Map();
  function feasts(y, il) {
    const id = y * 2 + (il ? 1 : 0);
    let F = feastCache.get(id);
    if (F) return F;
    F = new Map();
    const Y = yearOf(y);
    const add = (n, name, holy) => {
      let f = F.get(n);
      if (!f) F.set(n, (f = { names: [], holy: false }));
      f.names.push(name);
      if (holy) f.holy = true;
    };
    const at = (m, d, name, holy) => add(hDay(y, m, d), name, holy);
    // A fast that falls on the Sabbath moves: 3 Tishrei, 17 Tammuz and 9 Av to the Sunday after,
    // 13 Adar (Esther) to the Thursday before.
    const fast = (m, d, name, back) => {
      let n = hDay(y, m, d);
      if (weekday(n) === SAT) n += back ? -2 : 1;
      add(n, name, false);
    };
    at(1, 1, 'ראש השנה א\u05F3', true);
    at(1, 2, 'ראש השנה ב\u05F3', true);
    fast(1, 3, 'צום גדליה', false);
    at(1, 10, 'יום כיפור', true);
    at(1, 15, il ? 'סוכות' : 'סוכות א\u05F3', true);
    if (!il) at(1, 16, 'סוכות ב\u05F3', true);
    for (let d = il ? 16 : 17; d <= 20; d++) at(1, d, 'חול המועד סוכות', false);
    at(1, 21, 'הושענא רבה', false);
    if (il) at(1, 22, 'שמחת תורה', true);
    else {
      at(1, 22, 'שמיני עצרת', true);
      at(1, 23, 'שמחת תורה', true);
    }
    for (let i = 0; i < 8; i++) add(hDay(y, 3, 25) + i, 'חנוכה', false);
    at(4, 10, 'עשרה בטבת', false);
    at(5, 15, 'ט\u05F4ו בשבט', false);
    if (Y.leap) at(6, 14, 'פורים קטן', false);
    fast(7, 13, 'תענית אסתר', true);
    at(7, 14, 'פורים', false);
    at(7, 15, 'שושן פורים', false);
    at(8, 15, il ? 'פסח' : 'פסח א\u05F3', true);
    if (!il) at(8, 16, 'פסח ב\u05F3', true);
    for (let d = il ? 16 : 17; d <= 20; d++) at(8, d, 'חול המועד פסח', false);
    at(8, 21, 'שביעי של פסח', true);
    if (!il) at(8, 22, 'אחרון של פסח', true);
    // Independence Day keeps off the Sabbath and its eve, and since 5764 off Monday too.
    let atz = hDay(y, 9, 5);
    const w = weekday(atz);
    if (w === 5) atz -= 1;
    else if (w === SAT) atz -= 2;
    else if (w === 1 && y >= 5764) atz += 1;
    if (y >= 5708) add(atz, 'יום העצמאות', false);
    at(9, 14, 'פסח שני', false);
    at(9, 18, 'ל\u05F4ג בעומר', false);
    if (y >= 5727) at(9, 28, 'יום ירושלים', false);
    at(10, 6, il ? 'שבועות' : 'שבועות א\u05F3', true);
    if (!il) at(10, 7, 'שבועות ב\u05F3', true);
    fast(11, 17, 'שבעה עשר בתמוז', false);
    fast(12, 9, 'תשעה באב', false);
    at(12, 15, 'ט\u05F4ו באב', false);
    // Rosh Chodesh: the first of each month but Tishrei, and the thirtieth of the month before.
    for (let m = 2; m <= 13; m++) {
      if (!Y.lens[m]) continue;
      const prev = m === 7 && !Y.leap ? 5 : m - 1;
      const name = 'ראש חודש ' + hMonthName(m, Y.leap);
      if (Y.lens[prev] === 30) at(prev, 30, name, false);
      at(m, 1, name, false);
    }
    // The Sabbaths with names: on or before a day, or in a span of days.
    const satOnOrBefore = (n) => n - ((weekday(n) - SAT + 7) % 7);
    add(satOnOrBefore(hDay(y, 1, 9)), 'שבת שובה', false);
    add(satOnOrBefore(hDay(y, 7, 1)), 'שבת שקלים', false);
    add(satOnOrBefore(hDay(y, 7, 13)), 'שבת זכור', false);
    const chodesh = satOnOrBefore(hDay(y, 8, 1));
    add(chodesh - 7, 'שבת פרה', false);
    add(chodesh, 'שבת החודש', false);
    add(satOnOrBefore(hDay(y, 8, 14)), 'שבת הגדול', false);
    add(satOnOrBefore(hDay(y, 12, 9)), 'שבת חזון', false);
    add(satOnOrBefore(hDay(y, 12, 16)), 'שבת נחמו', false);
    feastCache.set(id, F);
    return F;
  }

  function dayOf(k, il) {
    const n = calDay(k);
    if (n !== n) return null;
    return feasts(hOf(n).y, il !== false).get(n) || null;
  }

  // The names of a day: festivals, fasts, Rosh Chodesh, the named Sabbaths.
  function hDays(k, il) {
    const f = dayOf(k, il);
    return f ? f.names.slice() : [];
  }

  const SPECIAL = /^שבת /;

  // The occasion of a day as the batch sheet offers it: "שבת פרשת וישב", "שבת שובה · פרשת האזינו",
  // "שבת חול המועד סוכות", "שמחת תורה", with Rosh Chodesh or Hanukkah after it; "" for a plain weekday.
  function occasion(k, il) {
    if (!okDate(k)) return '';
    il = il !== false;
    const names = hDays(k, il);
    const r = reading(k, il);
    const parts = [];
    if (r && r.feast) {
      const holy = names.filter((x) => !SPECIAL.test(x) && x.indexOf('חול המועד') < 0);
      parts.push(holy.length ? holy[0] : 'שבת ' + r.feast);
      names.forEach((x) => {
        if (x !== parts[0] && !SPECIAL.test(x) && x.indexOf('חול המועד') < 0) parts.push(x);
      });
    } else if (r) {
      const special = names.filter((x) => SPECIAL.test(x));
      parts.push(special.length ? special.join(' · ') + ' · פרשת ' + r.name : 'שבת פרשת ' + r.name);
      // Of the rest, what changes the Sabbath's service.
      names.forEach((x) => {
        if (/^(ראש חודש|חנוכה)/.test(x)) parts.push(x);
      });
    } else {
      names.forEach((x) => parts.push(x));
    }
    return clean(parts.filter((x, i) => parts.indexOf(x) === i).join(' · '), 80);
  }

  // A Sabbath or a yom tov, the days pledges are made on.
  function holyDay(k, il) {
    const n = calDay(k);
    if (n !== n) return false;
    if (weekday(n) === SAT) return true;
    const f = dayOf(k, il);
    return !!(f && f.holy);
  }

  // The latest Sabbath or yom tov on or before k.
  function lastHoly(k, il) {
    for (let i = 0; i < 7; i++) {
      const t = addDays(k, -i);
      if (holyDay(t, il)) return t;
    }
    return k;
  }

  // Lists in and out of spreadsheets

  // A cell that a spreadsheet would run as a formula is written as text (a leading apostrophe);
  // a plain number such as -18 stays a number. Spreadsheets look past blanks and marks that show
  // nothing, and so does the guard; past apostrophes too, so that taking one off on import gives
  // back exactly what went out.
  const FORMULA = /^[=+\-@\t\r]/;
  const PLAIN_NUMBER = /^-?\d+(\.\d+)?$/;
  const BEFORE_FORMULA = /[ \u00A0\u061C\u1680\u180E\u2000-\u200F\u2028-\u202F\u205F-\u2064\u2066-\u206F\u3000\uFEFF]/;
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
  function unguard(s) {
    return s[0] === "'" && runs(s.slice(1)) ? s.slice(1) : s;
  }
  function csvCell(v) {
    const s = guarded(typeof v === 'number' ? String(r2(v)) : v == null ? '' : text(v));
    return /[",\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
  }

  // Rows of cells as the text of a CSV file, with the line ends spreadsheets write. The phones of
  // column phoneCol (below the headings) go out after a left-to-right mark: a spreadsheet then keeps
  // them as text, with their 0, and shows them left to right.
  function csv(rows, phoneCol) {
    return rows.map((r, j) => r.map((v, i) => csvCell(j && i === phoneCol && v ? '\u200E' + text(v) : v)).join(','))
      .join('\r\n') + '\r\n';
  }

  // A file's bytes as text, with the name of the encoding found: a byte-order mark decides, else
  // valid UTF-8, else Windows-1255, which spreadsheets on a Hebrew Windows write by default.
  function decodeFile(bytes) {
    const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const bom = (x, y, z) => b[0] === x && b[1] === y && (z === undefined || b[2] === z);
    if (bom(0xef, 0xbb, 0xbf)) return { text: new TextDecoder('utf-8').decode(b.subarray(3)), encoding: 'UTF-8' };
    if (bom(0xff, 0xfe)) return { text: new TextDecoder('utf-16le').decode(b.subarray(2)), encoding: 'UTF-16' };
    if (bom(0xfe, 0xff)) return { text: new TextDecoder('utf-16be').decode(b.subarray(2)), encoding: 'UTF-16' };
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
  function csvRows(s) {
    const sep = csvSeparator(s);
    const rows = [];
    let row = [];
    let f = '';
    let q = false;
    const end = () => {
      row.push(unguard(f));
      f = '';
    };
    const line = () => {
      end();
      rows.push(row);
      row = [];
    };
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
  function zipEntries(bytes) {
    const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const u16 = (i) => b[i] | (b[i + 1] << 8);
    const u32 = (i) => u16(i) + u16(i + 2) * 65536;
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
      list.push({ name: names.decode(b.subarray(at + 46, at + 46 + n)), method: u16(at + 10), at: data, packed, size });
      at += 46 + n + u16(at + 30) + u16(at + 32);
    }
    return list;
  }

  // An entry's bytes, inflated with the platform's own raw deflate.
  async function unzip(bytes, e) {
    const raw = bytes.subarray(e.at, e.at + e.packed);
    if (e.method === 0) return raw;
    if (e.method !== 8) throw new Error('ZIP method ' + e.method);
    const out = new Blob([raw]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
    return new Uint8Array(await new Response(out).arrayBuffer());
  }

  // "B12" as [row, column] counted from 0; null for anything else.
  function cellRef(ref) {
    const m = /^\$?([A-Za-z]{1,3})\$?([1-9]\d{0,6})$/.exec(text(ref));
    if (!m) return null;
    let col = 0;
    for (const ch of m[1].toUpperCase()) col = col * 26 + ch.charCodeAt(0) - 64;
    return [+m[2] - 1, col - 1];
  }

  // The date key of a spreadsheet's day number (its time of day dropped): days from 1904-01-01
  // in a workbook that counts so, else from 1899-12-31, where day 60 is a 29 February 1900 that
  // never was; '' out of the range spreadsheets show.
  function serialDate(n, date1904) {
    if (typeof n !== 'number' || !(n >= 0) || n >= 2958466) return '';
    let days = Math.floor(n);
    if (date1904) return addDays('1904-01-01', days);
    if (days < 1) return '';
    if (days < 60) days++;
    return addDays('1899-12-30', days);
  }

  // Whether a number format shows a date: the built-in date formats, or a format with a day or a
  // year outside its quoted text, escapes and bracketed parts.
  const DATE_FORMATS = new Set([14, 15, 16, 17, 22, 27, 28, 29, 30, 31, 34, 35, 36, 50, 51, 52, 53, 54, 57, 58]);
  function dateFormat(id, code) {
    if (DATE_FORMATS.has(+id)) return true;
    return /[dy]/i.test(text(code || '').replace(/"[^"]*"|\\.|\[[^\]]*\]/g, ''));
  }

  // The congregant fields an import fills, and the headings that name them.
  const COLUMNS = Object.freeze({
    name: ['שם', 'שם מלא', 'name', 'full name'],
    first: ['שם פרטי', 'first name', 'first'],
    last: ['שם משפחה', 'last name', 'surname', 'family name', 'last'],
    phone: ['טלפון', 'נייד', 'טלפון נייד', 'סלולרי', 'פלאפון', 'מס טלפון', 'מספר טלפון', 'phone', 'mobile', 'tel',
      'telephone'],
    addr: ['כתובת', 'address'],
    seat: ['מקום', 'מושב', 'seat'],
    tribe: ['כהן-לוי', 'כהן/לוי', 'כהן לוי', 'שבט', 'tribe'],
    dues: ['דמי חבר', 'דמי חבר חודשיים', 'dues'],
    note: ['הערה', 'הערות', 'note', 'notes'],
  });
  // Columns the card has no field for yet, kept in the note under their heading.
  const TO_NOTE = Object.freeze(['דואל', 'דואר אלקטרוני', 'אימייל', 'מייל', 'email', 'e-mail', 'mail']);
  const HEADING = /["'\u05F3\u05F4:*]|\s+$|^\s+/g;
  function heading(s) {
    return clean(s, 80).replace(HEADING, '').toLowerCase();
  }

  // The field of each column, from the heading row (null for a column of no field); a file
  // without headings is read as name, phone, address, seat in that order. The note may gather
  // several columns; every other field comes from one.
  function guessColumns(head) {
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
    'כהן': 'kohen', 'כ': 'kohen', kohen: 'kohen', cohen: 'kohen', kohain: 'kohen',
    'לוי': 'levi', 'ל': 'levi', levi: 'levi', levite: 'levi',
    'ישראל': 'yisrael', 'י': 'yisrael', yisrael: 'yisrael', israel: 'yisrael',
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
    for (const f of ['phone', 'addr', 'seat']) if (v[f]) m[f] = v[f];
    const note = noteOf(row, map, head);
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
      if (a.why || a.n < 0) return { why: 'דמי החבר לא מובנים: "' + v.dues + '"' + (a.why ? ' (' + a.why + ')' : '') };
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
  function importPlan(d, rows, map, first, dues, head) {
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
      const rounded = () => r.rounded && plan.rounded.push({ row: n, name: r.m.name, was: r.rounded, dues: r.m.dues });
      if (r.added) plan.zero.push(n);
      if (r.odd) plan.odd.push(n);
      const nk = nameKey(r.m.name);
      const pk = phoneKey(r.m.phone);
      const c = names.get(nk) || (pk && byPhone.get(pk));
      if (c) {
        const fill = {};
        for (const f of ['phone', 'addr', 'seat', 'tribe', 'note']) if (r.m[f] && !c[f]) fill[f] = r.m[f];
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
  function listTable(d, figs, what, from, to) {
    const tribe = (c) => (own(TRIBES, c.tribe) ? TRIBES[c.tribe] : '');
    const day = ' ' + fileDate(today());
    if (what === 'entries') {
      const es = d.entries.filter((e) => (!from || e.date >= from) && (!to || e.date <= to));
      const rows = byDate(es).map((e) => {
        const c = byId(d.members, e.member);
        return [e.date, c ? c.name : '', KINDS[e.kind][1], e.note,
          e.kind === 'pay' ? '' : e.amt, e.kind === 'pay' ? e.amt : '', own(METHODS, e.method) ? METHODS[e.method] : '',
          e.rec || ''];
      });
      const range = (f) => (from || to ? ' ' + f(from) + '–' + f(to) : '');
      return {
        title: 'רישומים' + range(dShow),
        file: 'רישומים' + (range(fileDate) || day),
        rows: [['תאריך', 'מתפלל', 'סוג', 'פירוט', 'חיוב', 'תשלום', 'אמצעי תשלום', 'מס׳ אישור']].concat(rows),
        types: ['date', 'text', 'text', 'text', 'amount', 'amount', 'text', 'int'],
      };
    }
    const list = d.members.filter((c) => !c.arch).sort((a, b) => byName(a.name, b.name));
    if (what === 'balances') {
      const owe = list.filter((c) => figs[c.id].bal > 0.004).sort((a, b) => figs[b.id].bal - figs[a.id].bal);
      return {
        title: 'יתרות לתשלום',
        file: 'יתרות לתשלום' + day,
        phone: 1,
        rows: [['שם', 'טלפון', 'מקום', 'תשלום אחרון', 'יתרה']].concat(
          owe.map((c) => [c.name, c.phone, c.seat, fileDate(figs[c.id].lastPay), figs[c.id].bal])),
        types: ['text', 'text', 'text', 'date', 'amount'],
      };
    }
    return {
      title: 'רשימת מתפללים',
      file: 'רשימת מתפללים' + day,
      phone: 1,
      rows: [['שם', 'טלפון', 'כתובת', 'מקום', 'כהן/לוי', 'דמי חבר', 'הערה']].concat(
        list.map((c) => [c.name, c.phone, c.addr, c.seat, tribe(c), c.dues, c.note])),
      types: ['text', 'text', 'text', 'text', 'text', 'amount', 'text'],
    };
  }

  // A table as the sheet the host writes into a workbook: typed columns under their headings, the
  // phones a column of their own type.
  function listSheet(table) {
    const [head, ...rows] = table.rows;
    const type = (i) => (i === table.phone ? 'phone' : table.types[i]);
    return { title: table.title, cols: head.map((h, i) => ({ head: h, type: type(i) })), rows };
  }

  // A table as the Word document tree the host writes: the synagogue's heading, then the table
  // with its heading row repeated on every page.
  // A phone is a left-to-right run, and a cell of one a left-to-right paragraph.
  function listDoc(d, table) {
    const run = (t, more) => Object.assign({ text: typeof t === 'number' ? money(t) : text(t) }, more);
    const shown = (v, i) => {
      const type = table.types && table.types[i];
      return type === 'date' ? dShow(v) : type === 'int' && typeof v === 'number' ? String(v) : v;
    };
    const [headRow, ...rows] = table.rows;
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
          rows: [headRow.map((h) => ({ paras: [[run(h, { b: true })]], shade: 'E8ECF5' }))].concat(
            rows.map((r) => r.map((v, i) => ({ paras: [[run(shown(v, i), i === table.phone ? { ltr: true } : null)]] })))),
        },
      ],
    };
  }

  // Months and years by the Hebrew calendar, for the reports

  const dayCache = new Map();
  function dayOfKey(k) {
    let n = dayCache.get(k);
    if (n === undefined) {
      if (dayCache.size > 50000) dayCache.clear();
      n = calDay(k);
      dayCache.set(k, n);
    }
    return n;
  }

  function monthsOfYear(y) {
    return yearOf(y).leap ? [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13] : [1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13];
  }

  // As months(d, n), by Hebrew months: the n months up to this one, each with its `name`
  // ("טבת תשפ״ז") and its `ym` (year and month number, "5787-04").
  function hMonths(d, n) {
    const now = hOf(dayNo(today()));
    const list = [];
    let y = now.y;
    let i = monthsOfYear(y).indexOf(now.m);
    for (let c = 0; c < n; c++) {
      const m = monthsOfYear(y)[i];
      const Y = yearOf(y);
      list.unshift({ ym: y + '-' + pad(m), name: hMonthName(m, Y.leap) + ' ' + gem(y % 1000), from: Y.first[m],
        to: Y.first[m] + Y.lens[m], in: 0, ned: 0, dues: 0, other: 0 });
      if (--i < 0) {
        y--;
        i = monthsOfYear(y).length - 1;
      }
    }
    if (!list.length) return list;
    const first = list[0].from;
    const last = list[list.length - 1].to;
    for (const e of d.entries) {
      const t = dayOfKey(e.date);
      if (!(t >= first && t < last)) continue;
      let j = list.length - 1;
      while (list[j].from > t) j--;
      const m = list[j];
      const a = amount(e);
      if (e.kind === 'pay') m.in += a;
      else if (e.kind === 'neder') m.ned += a;
      else if (e.kind === 'dues') m.dues += a;
      else if (e.kind === 'charge') m.other += a;
    }
    for (const m of list) {
      delete m.from;
      delete m.to;
    }
    return list;
  }

  // Per congregant's id, the charges since this Hebrew year's Rosh Hashanah (as `year` of info
  // counts them since January), and that day's key.
  function hYear(d) {
    const y = hOf(dayNo(today())).y;
    const from = dayKey(rosh(y));
    const map = Object.create(null);
    for (const e of d.entries) {
      if (!charge(e.kind) || typeof e.date !== 'string' || e.date < from) continue;
      map[e.member] = r2((map[e.member] || 0) + amount(e));
    }
    return { from, name: gem(y % 1000), by: map };
  }

  // A date as the settings show it: civil, civil and Hebrew, or Hebrew first.
  function dWith(d, k) {
    const c = dShow(k);
    const mode = d && d.settings ? d.settings.hd : 'both';
    const h = mode === 'civil' || !c ? '' : hDate(k);
    if (!h) return c;
    return mode === 'heb' ? h + SEP + c : c + SEP + h;
  }

  // Yahrzeits

  const YZ_OF = ['', 'בן', 'בת'];
  // Dates of passing the Hebrew calendar names well: outside them a civil date is not kept.
  const YZ_FIRST = '1800-01-01';
  const YZ_LAST = '2199-12-31';

  // One remembered person of a congregant: the departed's name, "בן"/"בת" and the parent's name,
  // the relation, and the date of passing, given as a civil date (eve: after sunset, the next
  // Hebrew day) or as a Hebrew date alone. The Hebrew date is what is kept: from a civil date it is
  // worked out again at every repair.
  function yzRec(x, ids) {
    x = x || {};
    const r = {
      id: str(x.id, 30) || uid(),
      member: str(x.member, 30),
      name: clean(x.name, 60),
      of: YZ_OF.indexOf(x.of) >= 0 ? x.of : '',
      parent: clean(x.parent, 60),
      rel: clean(x.rel, 30),
      date: okDate(x.date) && x.date >= YZ_FIRST && x.date <= YZ_LAST ? x.date : '',
      eve: bool(x.eve, false),
      hy: 0,
      hm: 0,
      hd: 0,
    };
    if (ids) r.member = ids.get(r.member) || r.member;
    if (r.date) {
      const h = hOf(dayNo(r.date) + (r.eve ? 1 : 0));
      r.hy = h.y;
      r.hm = h.m;
      r.hd = h.d;
    } else {
      r.eve = false;
      const y = int(x.hy, 0, 9999, 0);
      let m = int(x.hm, 0, 13, 0);
      if (y >= 5560 && y <= 5960 && m >= 1) {
        if (m === 6 && !yearOf(y).leap) m = 7;
        r.hy = y;
        r.hm = m;
        r.hd = int(x.hd, 1, yearOf(y).lens[m], 1);
      }
    }
    return Object.freeze(r);
  }

  // Where a passing in Adar of a common year is remembered in a leap year, by the congregation's
  // custom: Adar I, Adar II, or both.
  const ADAR_MODES = ['a1', 'a2', 'both'];

  // The day numbers of the yahrzeit in Hebrew year y (two only for Adar kept in both), by the
  // customary rules for dates that some years lack:
  // - 30 Cheshvan (30 Kislev): when the first year after the death had no such day, the yahrzeit
  //   is always the last day of that month; otherwise 30 Cheshvan where it exists and 1 Kislev
  //   (1 Tevet) where it does not;
  // - Adar of a common year falls, in a leap year, in Adar I, Adar II or both, as adar says
  //   (settings.adar, Adar I when not given); Adar I and Adar II of a leap year
  //   keep their month in leap years and are Adar in common ones; 30 Adar I, in a common year,
  //   is 30 Shevat (the first day of Rosh Chodesh Adar, as it was of Rosh Chodesh Adar II).
  function yzDays(r, y, adar) {
    const { hy, hm, hd } = r;
    const Y = yearOf(y);
    if (hm === 2 && hd === 30 && yearOf(hy + 1).lens[2] === 29) return [Y.first[3] - 1];
    if (hm === 3 && hd === 30 && yearOf(hy + 1).lens[3] === 29) return [Y.first[4] - 1];
    if (hm === 7 && !yearOf(hy).leap && Y.leap) {
      const a1 = Y.first[6] + hd - 1;
      const a2 = Y.first[7] + hd - 1;
      return adar === 'a2' ? [a2] : adar === 'both' ? [a1, a2] : [a1];
    }
    if (hm === 6 && hd === 30 && !Y.leap) return [Y.first[5] + 29];
    if (hm === 6 && !Y.leap) return [Y.first[7] + hd - 1];
    return [Y.first[hm] + hd - 1];
  }

  // The first yahrzeit on or after day number n; NaN for a record without a date.
  function yzNext(r, n, adar) {
    if (!r.hm) return NaN;
    const y = hOf(n).y;
    for (let t = Math.max(y, r.hy + 1); t <= y + 1 || t === r.hy + 1; t++) {
      for (const at of yzDays(r, t, adar)) if (at >= n) return at;
    }
    return yzDays(r, Math.max(y + 1, r.hy + 1), adar)[0];
  }

  function yzName(r) {
    const of = r.parent ? (r.of ? r.of + ' ' : '') + r.parent : '';
    return r.name + (of ? ' ' + of : '');
  }

  function yzKey(r, k, adar) {
    const n = yzNext(r, dayNo(k), adar);
    return n === n ? dayKey(n) : '';
  }

  // The yahrzeits from day k up to the next Sabbath (k itself when it is one), and those of the
  // week after it, which that Sabbath announces: { from, sat, to, rows: [{ r, date, c }] } in date
  // order, c the congregant who remembers (null when none is left).
  function yzWeek(d, k) {
    const from = dayNo(k);
    const sat = from + ((SAT - weekday(from) + 7) % 7);
    const to = sat + 6;
    const byMember = new Map();
    for (const c of d.members) if (!byMember.has(c.id)) byMember.set(c.id, c);
    const rows = [];
    for (const r of d.yz || []) {
      const n = yzNext(r, from, d.settings.adar);
      if (n <= to) rows.push({ r, date: dayKey(n), n, c: byMember.get(r.member) || null });
    }
    rows.sort((a, b) => a.n - b.n || byName(a.r.name, b.r.name));
    return { from: k, sat: dayKey(sat), to: dayKey(to), rows: rows.map((x) => ({ r: x.r, date: x.date, c: x.c })) };
  }

  const WEEKDAYS = ['יום ראשון', 'יום שני', 'יום שלישי', 'יום רביעי', 'יום חמישי', 'יום שישי', 'שבת'];

  // "ט׳ בטבת תשפ״ז, שבת 19.12.26"
  function yzWhen(k) {
    return hDate(k) + ', ' + WEEKDAYS[weekday(dayNo(k))] + ' ' + dShow(k);
  }

  // The yahrzeit message of congregant c for record r, on the date k.
  function yzMessage(d, c, r, k) {
    const s = d.settings;
    return text(s.ymsg || YMSG)
      .split('{שם}').join(text(c.name))
      .split('{נפטר}').join(yzName(r))
      .split('{תאריך}').join(yzWhen(k))
      .split('{ביתכנסת}').join(s.name || '');
  }

  // Sample ledger

  const NAMES = ['משה כהן', 'אהרן לוי', 'יוסף מזרחי', 'דוד פרידמן', 'יעקב אברהמי', 'שמואל כץ', 'בנימין רוזן',
    'חיים שפירא', 'מנחם סגל', 'נתן ברגר'];
  const ALIYOT = ['שלישי', 'רביעי', 'מפטיר'];
  const GIFTS = [18, 36, 52, 26, 100, 72, 180];

  function sample() {
    const d = blank();
    const T = today();
    const s = d.settings;
    s.name = 'בית הכנסת אוהל משה';
    s.phone = '02-0000000';
    s.addr = 'רחוב הדוגמה 5';
    s.dues = 50;
    for (let i = 0; i < 10; i++) {
      d.members.push(member({
        name: NAMES[i],
        phone: '05' + (2 + (i % 4)) + '-' + (2000000 + ((1234567 * i) % 7999999)),
        seat: String.fromCharCode(0x05d0 + (i % 3)) + (i + 1),
        tribe: i === 0 || i === 5 ? 'kohen' : i === 1 || i === 8 ? 'levi' : 'yisrael',
        dues: i % 4 === 0 ? 0 : 50,
        added: addDays(T, -200),
      }));
    }
    // The six Sabbaths before today, each with its own reading (Israel's, the settings' default).
    let last = addDays(T, -1);
    while (weekday(dayNo(last)) !== SAT) last = addDays(last, -1);
    const weeks = [];
    for (let w = 0; w < 6; w++) {
      const date = addDays(last, -(35 - 7 * w));
      weeks.push(occasion(date, true));
      for (let k = 0; k < 7; k++) {
        d.entries.push(entry({
          member: d.members[(3 * w + 2 * k) % 10].id,
          date,
          kind: 'neder',
          amt: GIFTS[(w + k) % 7],
          note: weeks[w] + (k < 3 ? SEP + ALIYOT[k] : ''),
        }));
      }
    }
    for (let back = 2; back >= 0; back--) chargeDues(d, monthBack(back));
    for (let i = 0; i < 10; i++) {
      if (i % 3 === 2) continue;
      d.entries.push(entry({
        member: d.members[i].id,
        date: addDays(T, -(5 + 2 * i)),
        kind: 'pay',
        amt: 100 + 40 * i,
        method: i % 3 === 0 ? 'cash' : 'transfer',
        rec: s.rec++,
      }));
    }
    s.occ = weeks[5];
    s.occd = last;
    d.cur = d.members[0].id;
    return d;
  }

  function unpack(job) {
    return job;
  }

  return {
    esc, clean, num, uid, byId, today, okDate, addDays, dShow, r2, money, monthName, KINDS, METHODS, TRIBES,
    MAX_MEMBERS, MAX_ENTRIES, cut, member, entry, blank, normalize, signed, entriesOf, info, totals, figures, changes, texts,
    mark, sign, journal, journalSize, lay, duesDone,
    chargeDues, months, phone, phoneIntl, message, kitParts, sample, CREDIT, unpack, hebrew, hDate, hKey, hMonthName, gem,
    monthLen, reading, hDays, occasion, holyDay, lastHoly, csv, decodeFile, csvRows, guessColumns,
    importPlan, listTable, listDoc, COLUMNS, nameWords, likely, surnameFirst, readAmount, duesDue, closedMonth, part, years, slim,
    closable, closeYear,
    hMonths, hYear, hYears, dWith, yzRec, yzKey, yzName, yzWeek, yzWhen, yzMessage,
    fileDate, unguard, listSheet, zipEntries, unzip, cellRef, serialDate, dateFormat,
  };
})();

if (typeof module === 'object' && module) module.exports = Core;
