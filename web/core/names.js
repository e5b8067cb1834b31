// Names: their words, their order, and the congregants a typed name most likely means.

import { changes } from './changes.js';
import { clean } from './text.js';

// The words of a name, whatever stands between them: "כהן, משה" and "משה כהן" have the same two.
const NAME_GAPS = /[,.'"\u05BE\u05F3\u05F4-]/g;
export function nameWords(s) {
  return clean(s, 200)
    .replace(NAME_GAPS, ' ')
    .split(' ')
    .filter((w) => w);
}

// A word as names compare: final forms as their letters, no points, Latin in lower case.
const FINAL = { ך: 'כ', ם: 'מ', ן: 'נ', ף: 'פ', ץ: 'צ' };
function fold(w) {
  return w
    .replace(/[\u0591-\u05BD\u05BF-\u05C7]/g, '')
    .replace(/[ךםןףץ]/g, (ch) => FINAL[ch])
    .toLowerCase();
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
export const NAME_ORDERS = ['last', 'first'];
const LIKELY_MAX = 5;

// Which way the ledger writes its names: 'last' for the surname first ("לוי יצחק"), 'first' for
// the first name first. A guess from the names there: a comma after the first word says
// surname first; else a common first name at the start or at the end of a name counts for its
// side, and the side with more wins (the first name first when none does). Names that are both
// a first name and a surname (לוי, ישראל) say nothing.
const FIRST_NAMES = new Set(
  (
    'אברהם יצחק יעקב משה אהרן אהרון דוד שלמה יוסף שמואל מרדכי חיים מנחם אליהו בנימין מאיר ' +
    'נתן יהודה שמעון ראובן אליעזר צבי זאב ברוך נחום יונתן עזרא אריה דניאל יהושע גבריאל ' +
    'מיכאל רפאל עמרם ניסים שלום אלעזר פנחס חנוך יחזקאל ישעיהו ירמיהו נפתלי מתתיהו עקיבא ' +
    'שרה רבקה רחל לאה מרים חנה אסתר רות דבורה יהודית ציפורה שושנה מלכה חוה אבי יוסי מוטי ' +
    'david moshe yosef avraham yaakov chaim michael daniel sarah rachel'
  ).split(' '),
);
export function guessOrder(members) {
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
export function surnameFirst(name, order) {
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
export function likely() {
  const changed = changes();
  let ix = null;
  function build(ms) {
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
  }
  // The words of the names that the typed word can mean: itself, and one letter away.
  function near(q) {
    const out = ix.words.has(q) ? [q] : [];
    if (q.length < NEAR_MIN) return out;
    function add(w) {
      if (
        w !== q &&
        w.length >= NEAR_MIN &&
        out.indexOf(w) < 0 &&
        ix.words.has(w) &&
        apart(q, w) === 1
      )
        out.push(w);
    }
    for (const w of ix.short.get(q) || []) add(w);
    for (let j = 0; j < q.length; j++) {
      const v = q.slice(0, j) + q.slice(j + 1);
      add(v);
      for (const w of ix.short.get(v) || []) add(w);
    }
    return out;
  }
  // Each typed word against its own word of the name: how many were one letter off, or -1.
  function fit(typed, ws) {
    if (typed.length > ws.length) return -1;
    const used = new Array(ws.length).fill(false);
    const left = [];
    for (const q of typed) {
      const k = ws.findIndex((w, i) => !used[i] && w === q);
      if (k >= 0) used[k] = true;
      else left.push(q);
    }
    for (const q of left) {
      const k = ws.findIndex(
        (w, i) => !used[i] && q.length >= NEAR_MIN && w.length >= NEAR_MIN && apart(q, w) === 1,
      );
      if (k < 0) return -1;
      used[k] = true;
    }
    return left.length;
  }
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
      if (n < size) ((size = n), (from = ws));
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
        hits.push({
          c,
          i,
          rank: off * 100 + (ix.lists[i].length - typed.length),
          arch: c.arch ? 1 : 0,
        });
      }
    }
    hits.sort((a, b) => a.rank - b.rank || a.arch - b.arch || a.i - b.i);
    const best = hits.length ? hits[0].rank : 0;
    let ties = 0;
    while (ties < hits.length && hits[ties].rank === best) ties++;
    if (ties > LIKELY_MAX && best > 0) return none;
    return {
      found: hits.slice(0, LIKELY_MAX).map((h) => h.c),
      sure: ties === 1,
      same: hits.length > 0 && best === 0,
    };
  };
}
