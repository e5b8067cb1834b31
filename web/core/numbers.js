// Numbers: safe conversion, rounding, and amounts as people write them.

import { text } from './text.js';

// Number conversion, except that objects are not numbers (and so never run their toString).
function toNum(v) {
  if (typeof v === 'number') return v;
  if (typeof v === 'string' || typeof v === 'boolean' || v === null) return Number(v);
  return NaN;
}

export function num(v, lo, hi, def) {
  const n = toNum(v);
  if (!Number.isFinite(n)) return def;
  return n < lo ? lo : n > hi ? hi : n;
}

export function int(v, lo, hi, def) {
  return Math.round(num(v, lo, hi, def)) + 0; // + 0 turns -0 into 0
}

export function bool(v, def) {
  return typeof v === 'boolean' ? v : def;
}

// Math.round takes halves toward +infinity, as the ledger wants: -2.675 gives -2.67.
export function r2(n) {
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
  א: 1,
  ב: 2,
  ג: 3,
  ד: 4,
  ה: 5,
  ו: 6,
  ז: 7,
  ח: 8,
  ט: 9,
  י: 10,
  כ: 20,
  ל: 30,
  מ: 40,
  נ: 50,
  ס: 60,
  ע: 70,
  פ: 80,
  צ: 90,
  ק: 100,
  ר: 200,
  ש: 300,
  ת: 400,
};
// Gershayim before the last letter, or a geresh after the letters, or neither; in Hebrew or
// in ASCII marks, or in the curly ones a phone's keyboard puts in.
const NUMERAL =
  /^(?:([\u05D0-\u05EA]+)["\u05F4\u201C\u201D]([\u05D0-\u05EA])|([\u05D0-\u05EA]+)['\u05F3\u2018\u2019]?)$/;
// The shekel written in letters, before or after the amount as ₪ is: ש״ח with any of the marks
// people type between them (״ " ” “, or two gereshes ׳׳ ''), or with none.
const SHEKEL_END = /^(.*?)(\s*)ש["'\u05F3\u05F4\u2018\u2019\u201C\u201D]{0,2}ח\s*$/;
const SHEKEL_START = /^\s*ש["'\u05F3\u05F4\u2018\u2019\u201C\u201D]{0,2}ח(\s*)(.*)$/;
const MARKS = /[\u200E\u200F\u061C\u202A-\u202E\u2066-\u2069]/g;
export const MAX_AMOUNT = 100000000;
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

export function readAmount(v) {
  let s = shekelOff(text(v == null ? '' : v)).replace(UNSEEN, '');
  if (!s) return { n: 0, heb: false, empty: true, why: '' };
  function bad(why) {
    return { n: NaN, heb: false, empty: false, why: WHY[why] };
  }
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
    if (dot >= 0 && s.indexOf('.', dot + 1) >= 0)
      return bad(/\d/.test(s) && /^[\d.,]+$/.test(s) ? 'dots' : 'what');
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
