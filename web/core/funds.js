// Funds: the congregation's list of the funds it gives to, and an entry's fund by its name.

import { clean, str, uid } from './text.js';

export const MAX_FUNDS = 100;
export const GENERAL = 'כללי'; // the fund of an entry that names none
const DEFAULTS = [
  ['building', 'קרן בניין'],
  ['kiddush', 'קידוש'],
  ['torah', 'ספר תורה'],
];

// The settings' funds, repaired: each {id, name}, the ids and the names each once. A ledger from
// before the funds gets the usual ones; a list the congregation emptied stays empty.
export function repairFunds(v) {
  if (!Array.isArray(v)) return DEFAULTS.map(([id, name]) => ({ id, name }));
  const out = [];
  const ids = new Set();
  const names = new Set([GENERAL]);
  for (let i = 0; i < v.length && out.length < MAX_FUNDS; i++) {
    const f = v[i] && typeof v[i] === 'object' ? v[i] : {};
    const name = clean(f.name, 40);
    let id = str(f.id, 20) || uid().slice(-12);
    if (!name || names.has(name)) continue;
    while (ids.has(id)) id += 'x';
    ids.add(id);
    names.add(name);
    out.push({ id, name });
  }
  return out;
}

// The fund of the list that a stored fund names, by its id or else its name; null for the general
// fund, and for a name the list does not hold (a fund taken off the list, or typed in an import).
export function fundOf(d, v) {
  if (!v) return null;
  const list = (d.settings && d.settings.funds) || [];
  for (const f of list) if (f.id === v) return f;
  for (const f of list) if (f.name === v) return f;
  return null;
}

// The key an entry's fund is counted under: a listed fund's id, '' for the general, else as stored.
export function fundKey(d, v) {
  const f = fundOf(d, v);
  return f ? f.id : v || '';
}

export function fundName(d, v) {
  const f = fundOf(d, v);
  return f ? f.name : v || GENERAL;
}
