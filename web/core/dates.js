// Dates: date keys, today, showing a date, month arithmetic.

export function pad(n) {
  return n < 10 ? '0' + n : String(n);
}

function key(d) {
  return (
    String(d.getFullYear()).padStart(4, '0') + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate())
  );
}

export function today() {
  return key(new Date());
}

const DATE = /^\d{4}-\d{2}-\d{2}$/;
export function okDate(s) {
  return typeof s === 'string' && s.length === 10 && DATE.test(s);
}

// At noon a daylight-saving change can never move the calendar day.
export function addDays(k, n) {
  const d = new Date(2000, 0, 1, 12);
  d.setFullYear(+k.slice(0, 4), +k.slice(5, 7) - 1, +k.slice(8, 10) + n);
  return key(d);
}

export function dShow(k) {
  if (!okDate(k)) return '';
  return +k.slice(8, 10) + '.' + +k.slice(5, 7) + '.' + k.slice(2, 4);
}

// A date as file names write it, and as spreadsheets read a date whatever their language.
export function fileDate(k) {
  return okDate(k) ? k : '';
}

// Month key of the month `back` months before today's.
export function monthBack(back) {
  const now = new Date();
  const m = now.getFullYear() * 12 + now.getMonth() - back;
  return String(Math.floor(m / 12)).padStart(4, '0') + '-' + pad((m % 12) + 1);
}

// The month a text begins with, counted from year 0 (y * 12 + month - 1); NaN when it does not
// begin with a month key. Written out digit by digit: the engine runs that about three times
// faster than a loop.
export function monthNumber(s) {
  const a = s.charCodeAt(0) - 48;
  const b = s.charCodeAt(1) - 48;
  const c = s.charCodeAt(2) - 48;
  const d = s.charCodeAt(3) - 48;
  const t = s.charCodeAt(5) - 48;
  const u = s.charCodeAt(6) - 48;
  if (!(
    a >= 0 &&
    a <= 9 &&
    b >= 0 &&
    b <= 9 &&
    c >= 0 &&
    c <= 9 &&
    d >= 0 &&
    d <= 9 &&
    s.charCodeAt(4) === 45 &&
    t >= 0 &&
    t <= 1 &&
    u >= 0 &&
    u <= 9
  ))
    return NaN;
  const m = t * 10 + u;
  return m >= 1 && m <= 12 ? (((a * 10 + b) * 10 + c) * 10 + d) * 12 + m - 1 : NaN;
}
