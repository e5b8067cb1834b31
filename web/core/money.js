// Money and month names as the ledger shows them.

import { r2 } from './numbers.js';
import { MONTHS } from './tables.js';

const WHOLE = new Intl.NumberFormat('he-IL', { maximumFractionDigits: 0 });
const CENTS = new Intl.NumberFormat('he-IL', {
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
});
export function money(n) {
  const v = r2(n);
  const a = Math.abs(v);
  return (v < 0 ? '\u2212' : '') + (Number.isInteger(a) ? WHOLE : CENTS).format(a) + ' \u20AA';
}

export function monthName(ym) {
  return (MONTHS[+ym.slice(5, 7) - 1] || '') + ' ' + ym.slice(0, 4);
}
